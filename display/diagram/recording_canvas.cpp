/*
 * Implements the logging canvas: each drawing call appends one Op that carries the colour, pen
 * width, style and font in force at that moment, while the setters only change those fields. The
 * log therefore keeps call order and state, text metrics come from the font size alone, and the
 * queries filter the log.
 */
#include "display/diagram/recording_canvas.h"

namespace tonalyx {

void RecordingCanvas::setSize(int32_t w, int32_t h) {
    w_ = w;
    h_ = h;
}

void RecordingCanvas::fillRect(const DiaRect& r, uint32_t colour) {
    // The stored colour is the fill argument, not the pen colour.
    ops.push_back(Op{Kind::Fill, r, colour, penWidth_, style_, {}, font_, {}});
}

void RecordingCanvas::setPen(uint32_t colour, LineStyle style, int32_t width) {
    pen_ = colour;
    style_ = style;
    penWidth_ = width;
}

void RecordingCanvas::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The end points are kept as given: (10, 5) - (2, 3) stays with Left greater than Right.
    ops.push_back(Op{Kind::Line, DiaRect{x0, y0, x1, y1}, pen_, penWidth_, style_, {}, font_, {}});
}

void RecordingCanvas::polyline(const DiaPoint* p, int32_t n) {
    ops.push_back(Op{Kind::Polyline, {}, pen_, penWidth_, style_, {}, font_, {p, p + n}});
}

void RecordingCanvas::polyBezier(const DiaPoint* p, int32_t n) {
    ops.push_back(Op{Kind::Bezier, {}, pen_, penWidth_, style_, {}, font_, {p, p + n}});
}

void RecordingCanvas::textOut(int32_t x, int32_t y, std::string_view text) {
    // Text records the font colour, and its rect shrinks to the anchor point.
    ops.push_back(Op{Kind::Text,
                     DiaRect{x, y, x, y},
                     fontColour_,
                     penWidth_,
                     style_,
                     std::string(text),
                     font_,
                     {}});
}

void RecordingCanvas::polygon(const DiaPoint* p, int32_t n, uint32_t fill) {
    ops.push_back(Op{Kind::Polygon, {}, fill, penWidth_, style_, {}, font_, {p, p + n}});
}

void RecordingCanvas::textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) {
    // This relies on textOut appending exactly one op, which ops.back() then gets the angle.
    textOut(x, y, text);
    ops.back().angle = degrees;
}

int32_t RecordingCanvas::textWidth(std::string_view text) {
    // The multiplication comes before the division: 4 characters at size 8 give 4 × 8 × 3 / 4 =
    // 24, and 1 character at size 9 gives 27 / 4 = 6.
    return static_cast<int32_t>(text.size()) * font_.size * 3 / 4;
}

int32_t RecordingCanvas::textHeight(std::string_view) {
    // At size 10 this gives 130 / 8 = 16; the text plays no part.
    return font_.size * 13 / 8;
}

// The pointers point into ops and no longer hold once ops grows or is cleared.
std::vector<const RecordingCanvas::Op*> RecordingCanvas::of(Kind k) const {
    std::vector<const Op*> r;
    for (const auto& o : ops)
        if (o.kind == k) r.push_back(&o);
    return r;
}

const RecordingCanvas::Op* RecordingCanvas::findText(std::string_view text) const {
    for (const auto& o : ops)
        if (o.kind == Kind::Text && o.text == text) return &o;
    return nullptr;
}

} // namespace tonalyx
