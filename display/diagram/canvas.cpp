/*
 * Resolves system colour indices to fixed RGB values. It also gives default polygon, rotated-text
 * and span drawing built from a canvas's basic line, text and rectangle calls.
 */
#include "display/diagram/canvas.h"

namespace tonalyx {

uint32_t resolveSystemColour(uint32_t colour) {
    // Other colours lose their high byte. An unknown system index falls back to grey.
    if ((colour >> 24) != 0xFF) return colour & 0x00FFFFFF;
    switch (colour & 0xFF) {
    case 0x0F:
        return 0x00F0F0F0; // button face
    case 0x1D:
        return 0x00D77800; // menu highlight
    case 0x05:
        return 0x00FFFFFF; // window
    case 0x08:
        return 0x00000000; // window text
    default:
        return 0x00808080;
    }
}

// Ignores the fill and closes the outline with a line from the last point to the first; fewer than
// two points draw nothing.
void DiagramCanvas::polygon(const DiaPoint* p, int32_t n, uint32_t) {
    if (n < 2) return;
    polyline(p, n);
    line(p[n - 1].x, p[n - 1].y, p[0].x, p[0].y);
}

void DiagramCanvas::textOutRotated(int32_t x, int32_t y, double, std::string_view text) {
    textOut(x, y, text);
}

void DiagramCanvas::fillSpans(const DiaSpan* s, int32_t n, uint32_t colour) {
    for (int32_t i = 0; i < n; ++i)
        fillRect(DiaRect{s[i].x, s[i].y0, s[i].x + 1, s[i].y1}, colour);
}

} // namespace tonalyx
