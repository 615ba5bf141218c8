#include "display/diagram/canvas.h"

namespace tonalyx {

uint32_t resolveSystemColour(uint32_t colour) {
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

} // namespace tonalyx
