// The drawing surface of the diagram: the few operations its paint needs, in integer pixels with
// the origin at the top-left corner and y growing downwards. Two implementations: a recording
// canvas with fixed font metrics for exact headless checks, and QPainter on a QImage for the
// screen, printing and pictures.
#pragma once

#include "display/curves/curve.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tonalyx {

// std::lround for pixel coordinates (|x| < 2^31) without the library call: a paint rounds
// millions of them. Halves go away from zero, as with std::lround; x - trunc(x) is exact.
inline int32_t roundPixel(double x) {
    const auto i = static_cast<int32_t>(x);
    const double f = x - i;
    return f >= 0.5 ? i + 1 : f <= -0.5 ? i - 1 : i;
}

struct DiaPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const DiaPoint&, const DiaPoint&) = default;
};

struct DiaRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t width() const { return Right - Left; }
    int32_t height() const { return Bottom - Top; }
    friend bool operator==(const DiaRect&, const DiaRect&) = default;
};

struct DiaFont {
    std::string name = "Arial";
    int32_t size = 8; // points
    bool bold = false;
    bool italic = false;
    friend bool operator==(const DiaFont&, const DiaFont&) = default;
};

// Pixels x, y0 .. y1 - 1 of one column.
struct DiaSpan {
    int32_t x = 0, y0 = 0, y1 = 0;
};

// Colours are 0x00BBGGRR; a high byte 0xFF marks a system colour index in the low byte.
uint32_t resolveSystemColour(uint32_t colour);

class DiagramCanvas {
  public:
    virtual ~DiagramCanvas() = default;

    // New size; the content is undefined afterwards.
    virtual void setSize(int32_t w, int32_t h) = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;

    virtual void fillRect(const DiaRect& r, uint32_t colour) = 0;
    virtual void setPen(uint32_t colour, LineStyle style, int32_t width) = 0;
    // From (x0, y0) to (x1, y1); the end point itself is not painted.
    virtual void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
    virtual void polyline(const DiaPoint* p, int32_t n) = 0;
    // n = 3k + 1 points: start, then (control, control, end) per segment.
    virtual void polyBezier(const DiaPoint* p, int32_t n) = 0;

    virtual void setFont(const DiaFont& f) = 0;
    virtual void setFontColour(uint32_t colour) = 0;
    // Text with its top-left corner at (x, y), on a transparent background.
    virtual void textOut(int32_t x, int32_t y, std::string_view text) = 0;
    virtual int32_t textWidth(std::string_view text) = 0;
    virtual int32_t textHeight(std::string_view text) = 0;

    // Closed polygon filled with `fill`, outlined with the pen (the 3D view's walls and areas).
    // The default draws the outline only.
    virtual void polygon(const DiaPoint* p, int32_t n, uint32_t fill);
    // Text rotated counter-clockwise by `degrees` about its top-left corner (x, y). The default
    // draws it unrotated.
    virtual void textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text);
    // Many one-pixel-wide spans in one colour (the 3D view's filled areas). The default fills a
    // rectangle per span.
    virtual void fillSpans(const DiaSpan* s, int32_t n, uint32_t colour);
    // A polyline of many short segments (the 3D view's spectra). The default is polyline().
    virtual void wire(const DiaPoint* p, int32_t n) { polyline(p, n); }

    // A kept layer: keepLayer remembers the picture as it is now, restoreLayer puts it back
    // (false, nothing changed, when none is kept or the size changed since). A paint whose
    // background, grid and labels come out as last time copies them instead of drawing them.
    // The default keeps nothing, so every paint draws all of its calls.
    virtual bool keepsLayers() const { return false; }
    virtual void keepLayer() {}
    virtual bool restoreLayer() { return false; }
};

} // namespace tonalyx
