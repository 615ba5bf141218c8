// A canvas that draws nothing and logs every operation, with fixed font metrics (each character
// is 3/4 of the font size wide, a line 13/8 of it high: 6 x 13 pixels at 8 pt), so tests can
// check ticks, labels and points exactly without a font system.
#pragma once

#include "display/diagram/canvas.h"

#include <vector>

namespace tonalyx {

class RecordingCanvas final : public DiagramCanvas {
  public:
    enum class Kind { Fill, Line, Polyline, Bezier, Text, Polygon };
    struct Op {
        Kind kind;
        DiaRect rect;     // Fill: the rectangle; Line: (x0, y0) - (x1, y1) as Left/Top/Right/Bottom
        uint32_t colour;  // fill, pen or font colour in force
        int32_t penWidth; // pen width in force
        LineStyle style;  // pen style in force
        std::string text; // Text
        DiaFont font;     // font in force
        std::vector<DiaPoint> points; // Polyline, Bezier, Polygon
        double angle = 0;             // Text: rotation in degrees
    };

    explicit RecordingCanvas(int32_t w = 60, int32_t h = 40) : w_(w), h_(h) {}

    void setSize(int32_t w, int32_t h) override;
    int32_t width() const override { return w_; }
    int32_t height() const override { return h_; }
    void fillRect(const DiaRect& r, uint32_t colour) override;
    void setPen(uint32_t colour, LineStyle style, int32_t width) override;
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void polyline(const DiaPoint* p, int32_t n) override;
    void polyBezier(const DiaPoint* p, int32_t n) override;
    void setFont(const DiaFont& f) override { font_ = f; }
    void setFontColour(uint32_t colour) override { fontColour_ = colour; }
    void textOut(int32_t x, int32_t y, std::string_view text) override;
    int32_t textWidth(std::string_view text) override;
    int32_t textHeight(std::string_view text) override;
    // Polygon: `colour` is the fill; Text: `angle` is the rotation.
    void polygon(const DiaPoint* p, int32_t n, uint32_t fill) override;
    void textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) override;

    void clear() { ops.clear(); }
    // Operations of one kind, in order.
    std::vector<const Op*> of(Kind k) const;
    // The first text operation with exactly this text; null when there is none.
    const Op* findText(std::string_view text) const;

    std::vector<Op> ops;

  private:
    int32_t w_, h_;
    uint32_t pen_ = 0;
    LineStyle style_ = LineStyle::Solid;
    int32_t penWidth_ = 1;
    DiaFont font_;
    uint32_t fontColour_ = 0;
};

} // namespace tonalyx
