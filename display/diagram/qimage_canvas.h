// The diagram canvas for the screen, printing and pictures: QPainter on a QImage. Needs a
// QGuiApplication for its fonts (the command line runs one on the offscreen platform).
#pragma once

#include "display/diagram/canvas.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

class QImageCanvas final : public DiagramCanvas {
  public:
    explicit QImageCanvas(int32_t w = 60, int32_t h = 40);
    ~QImageCanvas() override;

    void setSize(int32_t w, int32_t h) override;
    int32_t width() const override { return image_.width(); }
    int32_t height() const override { return image_.height(); }
    void fillRect(const DiaRect& r, uint32_t colour) override;
    void setPen(uint32_t colour, LineStyle style, int32_t width) override;
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    // As wire: a curve of a few thousand points costs the painter far more than its pixels.
    void polyline(const DiaPoint* p, int32_t n) override;
    void polyBezier(const DiaPoint* p, int32_t n) override;
    void setFont(const DiaFont& f) override;
    void setFontColour(uint32_t colour) override;
    void textOut(int32_t x, int32_t y, std::string_view text) override;
    int32_t textWidth(std::string_view text) override;
    int32_t textHeight(std::string_view text) override;
    void polygon(const DiaPoint* p, int32_t n, uint32_t fill) override;
    void textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) override;
    // Written straight into the image: a painter call per span costs far more than the pixels.
    void fillSpans(const DiaSpan* s, int32_t n, uint32_t colour) override;
    // With a solid one-pixel pen the segments are stepped here and written straight into the
    // image (every point of the line, ends included); other pens go to the painter.
    void wire(const DiaPoint* p, int32_t n) override;

    // One picture of the layer, copied back at each paint that draws the same layer.
    bool keepsLayers() const override { return keepLayers_; }
    void keepLayer() override;
    bool restoreLayer() override;
    // Off: every paint draws everything (the comparison in tests and benchmarks).
    void setKeepsLayers(bool on);
    // Paints that put the kept layer back.
    int64_t layersRestored() const { return restored_; }

    // The picture; painting is finished first.
    const QImage& image();

  private:
    QPainter& painter();
    void painterPolyline(const DiaPoint* p, int32_t n);
    void axisLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void finish();

    QImage image_;
    QImage layer_;
    bool keepLayers_ = true;
    int64_t restored_ = 0;
    std::unique_ptr<QPainter> painter_;
    QPen pen_;
    QFont font_;
    QColor fontColour_;
    // Text widths per font; widths_ indexes the current font's (none before the first setFont).
    struct FontWidths {
        DiaFont font;
        std::map<std::string, int32_t, std::less<>> widths;
    };
    std::vector<FontWidths> widthCache_;
    size_t widths_ = 0;
};

} // namespace tonalyx
