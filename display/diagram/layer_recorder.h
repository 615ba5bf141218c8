// The drawing of a diagram's layer (background, frame, grid, axis labels, range lines) as a
// comparable value. The paint draws its layer into a recorder first, which measures text on the
// real canvas and draws nothing; when the recording equals the one behind the layer the canvas
// kept, the canvas puts those pixels back in one copy instead of filling, stroking and
// rendering text again. Equal recordings are equal calls on the canvas, so the pixels are the
// same as if drawn.
#pragma once

#include "display/diagram/canvas.h"

#include <string>
#include <vector>

namespace tonalyx {

class LayerRecorder final : public DiagramCanvas {
  public:
    // Text metrics, the size and the font come from `target`; it is drawn on only by replay.
    explicit LayerRecorder(DiagramCanvas& target) : target_(target) {}

    void setSize(int32_t, int32_t) override {}
    int32_t width() const override { return target_.width(); }
    int32_t height() const override { return target_.height(); }
    void fillRect(const DiaRect& r, uint32_t colour) override;
    void setPen(uint32_t colour, LineStyle style, int32_t width) override;
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
    void polyline(const DiaPoint* p, int32_t n) override;
    void polyBezier(const DiaPoint* p, int32_t n) override;
    void setFont(const DiaFont& f) override;
    void setFontColour(uint32_t colour) override;
    void textOut(int32_t x, int32_t y, std::string_view text) override;
    int32_t textWidth(std::string_view text) override { return target_.textWidth(text); }
    int32_t textHeight(std::string_view text) override { return target_.textHeight(text); }
    void polygon(const DiaPoint* p, int32_t n, uint32_t fill) override;
    void textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) override;
    void fillSpans(const DiaSpan* s, int32_t n, uint32_t colour) override;
    void wire(const DiaPoint* p, int32_t n) override;

    // Draws every recorded call on `c`, in order.
    void replay(DiagramCanvas& c) const;
    // Only the pen, font and font colour calls: leaves `c` in the state the replay would.
    void replayState(DiagramCanvas& c) const;
    bool sameAs(const LayerRecorder& o) const { return ops_ == o.ops_; }
    void takeFrom(LayerRecorder&& o) { ops_ = std::move(o.ops_); }
    void clear() { ops_.clear(); }

  private:
    enum class Kind : uint8_t {
        Fill,
        Pen,
        Line,
        Polyline,
        Bezier,
        Font,
        FontColour,
        Text,
        Polygon,
        TextRotated,
        Spans,
        Wire
    };
    struct Op {
        Kind kind;
        int32_t a = 0, b = 0, c = 0, d = 0;
        uint32_t colour = 0;
        LineStyle style = LineStyle::Solid;
        double angle = 0;
        std::string text{};
        std::vector<DiaPoint> points{};
        std::vector<DiaSpan> spans{};
        DiaFont font{};
        bool operator==(const Op& o) const;
    };
    void apply(const Op& op, DiagramCanvas& c) const;

    DiagramCanvas& target_;
    std::vector<Op> ops_;
};

} // namespace tonalyx
