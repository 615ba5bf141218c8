/*
 * Records a layer's canvas calls as Op values instead of drawing them, so that two paints of a
 * layer can be compared call by call. Each drawing method appends one Op that holds its arguments.
 * setFont also passes the font on to the target, so textWidth and textHeight measure with it.
 * apply turns an Op back into the same canvas call. replay runs every recorded Op, while
 * replayState runs only the pen and font ops, leaving the canvas in the state a full replay would.
 */
#include "display/diagram/layer_recorder.h"

#include <algorithm>

namespace tonalyx {

// Spans are compared by x, y0 and y1. Every other field must match as well, points and font
// included, so equal recordings make equal canvas calls.
bool LayerRecorder::Op::operator==(const Op& o) const {
    const auto sameSpans = [&] {
        return std::equal(spans.begin(), spans.end(), o.spans.begin(), o.spans.end(),
                          [](const DiaSpan& x, const DiaSpan& y) {
                              return x.x == y.x && x.y0 == y.y0 && x.y1 == y.y1;
                          });
    };
    return kind == o.kind && a == o.a && b == o.b && c == o.c && d == o.d && colour == o.colour &&
           style == o.style && angle == o.angle && text == o.text && points == o.points &&
           font == o.font && sameSpans();
}

void LayerRecorder::fillRect(const DiaRect& r, uint32_t colour) {
    ops_.push_back({.kind = Kind::Fill,
                    .a = r.Left,
                    .b = r.Top,
                    .c = r.Right,
                    .d = r.Bottom,
                    .colour = colour});
}

void LayerRecorder::setPen(uint32_t colour, LineStyle style, int32_t width) {
    // Only the fields this kind uses are set; the rest keep their defaults, so equal pen calls
    // compare equal whatever the unused fields hold.
    ops_.push_back({.kind = Kind::Pen, .a = width, .colour = colour, .style = style});
}

void LayerRecorder::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ops_.push_back({.kind = Kind::Line, .a = x0, .b = y0, .c = x1, .d = y1});
}

void LayerRecorder::polyline(const DiaPoint* p, int32_t n) {
    // A negative count records an empty list instead of an invalid range: n = -3 gives {p, p}, and
    // replay later passes 0 to the canvas.
    ops_.push_back({.kind = Kind::Polyline, .points = {p, p + std::max(n, 0)}});
}

void LayerRecorder::polyBezier(const DiaPoint* p, int32_t n) {
    ops_.push_back({.kind = Kind::Bezier, .points = {p, p + std::max(n, 0)}});
}

void LayerRecorder::setFont(const DiaFont& f) {
    // Text is measured with the font in force.
    target_.setFont(f);
    // The font is recorded as well, so a replay sets it on the real canvas at the same point in
    // the sequence.
    ops_.push_back({.kind = Kind::Font, .font = f});
}

void LayerRecorder::setFontColour(uint32_t colour) {
    ops_.push_back({.kind = Kind::FontColour, .colour = colour});
}

void LayerRecorder::textOut(int32_t x, int32_t y, std::string_view text) {
    ops_.push_back({.kind = Kind::Text, .a = x, .b = y, .text = std::string(text)});
}

void LayerRecorder::polygon(const DiaPoint* p, int32_t n, uint32_t fill) {
    ops_.push_back({.kind = Kind::Polygon, .colour = fill, .points = {p, p + std::max(n, 0)}});
}

void LayerRecorder::textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) {
    ops_.push_back(
        {.kind = Kind::TextRotated, .a = x, .b = y, .angle = degrees, .text = std::string(text)});
}

void LayerRecorder::fillSpans(const DiaSpan* s, int32_t n, uint32_t colour) {
    ops_.push_back({.kind = Kind::Spans, .colour = colour, .spans = {s, s + std::max(n, 0)}});
}

void LayerRecorder::wire(const DiaPoint* p, int32_t n) {
    ops_.push_back({.kind = Kind::Wire, .points = {p, p + std::max(n, 0)}});
}

void LayerRecorder::apply(const Op& op, DiagramCanvas& c) const {
    // The count comes from the stored vector, so replay passes exactly what was recorded, for
    // example 0 after a clamped negative count.
    const auto n = static_cast<int32_t>(op.points.size());
    switch (op.kind) {
    case Kind::Fill:
        c.fillRect(DiaRect{op.a, op.b, op.c, op.d}, op.colour);
        break;
    case Kind::Pen:
        c.setPen(op.colour, op.style, op.a);
        break;
    case Kind::Line:
        c.line(op.a, op.b, op.c, op.d);
        break;
    case Kind::Polyline:
        c.polyline(op.points.data(), n);
        break;
    case Kind::Bezier:
        c.polyBezier(op.points.data(), n);
        break;
    case Kind::Font:
        c.setFont(op.font);
        break;
    case Kind::FontColour:
        c.setFontColour(op.colour);
        break;
    case Kind::Text:
        c.textOut(op.a, op.b, op.text);
        break;
    case Kind::Polygon:
        c.polygon(op.points.data(), n, op.colour);
        break;
    case Kind::TextRotated:
        c.textOutRotated(op.a, op.b, op.angle, op.text);
        break;
    case Kind::Spans:
        // Spans live in their own vector, so their count is taken from it rather than from n.
        c.fillSpans(op.spans.data(), static_cast<int32_t>(op.spans.size()), op.colour);
        break;
    case Kind::Wire:
        c.wire(op.points.data(), n);
        break;
    }
}

void LayerRecorder::replay(DiagramCanvas& c) const {
    for (const Op& op : ops_)
        apply(op, c);
}

void LayerRecorder::replayState(DiagramCanvas& c) const {
    // Drawing ops are skipped; because the state ops run in recorded order, the last pen, font and
    // font colour end up in force.
    for (const Op& op : ops_)
        if (op.kind == Kind::Pen || op.kind == Kind::Font || op.kind == Kind::FontColour)
            apply(op, c);
}

} // namespace tonalyx
