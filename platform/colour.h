// Colours are stored as 0x00BBGGRR integers (settings files, curve records).
#pragma once

#include <cstdint>

namespace tonalyx {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Packs red into the low byte and blue into bits 16..23, so r=0x12, g=0x34, b=0x56 gives
// 0x00563412; the top byte stays zero.
constexpr uint32_t bgrFromRgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}
constexpr uint32_t bgrFromRgb(Rgb c) {
    return bgrFromRgb(c.r, c.g, c.b);
}
// Inverse of bgrFromRgb; the top byte of bgr is dropped, so 0xFF563412 also gives r=0x12, g=0x34,
// b=0x56.
constexpr Rgb rgbFromBgr(uint32_t bgr) {
    return Rgb{uint8_t(bgr & 0xFF), uint8_t((bgr >> 8) & 0xFF), uint8_t((bgr >> 16) & 0xFF)};
}

} // namespace tonalyx

#ifdef QT_GUI_LIB
#include <QColor>
namespace tonalyx {
inline QColor toQColor(uint32_t bgr) {
    Rgb c = rgbFromBgr(bgr);
    return QColor(c.r, c.g, c.b);
}
inline uint32_t fromQColor(const QColor& c) {
    return bgrFromRgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}
} // namespace tonalyx
#endif
