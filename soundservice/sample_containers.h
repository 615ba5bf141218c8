// Reading the sample containers of the sound path (8-bit offset binary, 16-bit and 32-bit
// two's complement, 24-bit audio left-justified in 32) as doubles.
#pragma once

#include <cstdint>
#include <cstring>

namespace tonalyx {

// 32-bit containers have two full scales, both on purpose: the engines take 0x7FFFFF00 (the
// largest 24-bit value) as 1.0, so that a full-scale signal passes a 24-bit device unchanged and
// reads back as 1.0; the device layer converts the raw container, where 2^31 is exact both ways.
inline constexpr double kEngineFullScale32 = 2147483392.0;
inline constexpr double kContainerFullScale32 = 2147483648.0;

// One sample of `bytes` container bytes (1, 2, else 4): 8-bit (u - 128) / 128, 16-bit s / 32768,
// 32-bit s / fullScale32.
inline double containerSampleToDouble(const uint8_t* p, int bytes, double fullScale32) {
    if (bytes == 1) return (static_cast<int>(p[0]) - 128) / 128.0;
    if (bytes == 2) {
        int16_t s;
        std::memcpy(&s, p, 2);
        return s / 32768.0;
    }
    int32_t s;
    std::memcpy(&s, p, 4);
    return s / fullScale32;
}

} // namespace tonalyx
