// Mapping of curve points to pixels where both axes are linear: the hot loop of a time signal
// of hundreds of thousands of points, with a vector version picked at run time.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tonalyx {

// roundI for a finite value, inline: a curve rounds two coordinates per point, hundreds of
// thousands per frame. Adding and taking away 1.5 * 2^52 rounds half to even in the default
// rounding mode, as toInt32 does; the clamp keeps that exact and saturates far outside any
// image, where the callers clip anyway.
inline int32_t roundFinite(double v) {
    constexpr double kRounder = 6755399441055744.0;
    const double r = (std::clamp(v, -1e9, 1e9) + kRounder) - kRounder;
    return static_cast<int32_t>(r);
}

struct LinearPixelMap {
    double xmin, xmax, xscale, left, right, ymin, pix;
    int32_t L, lastColumn, B;
};

// For each of the m points: its column (limited to L … lastColumn), its row, and whether it is
// drawn at all (finite x, y and column, and x not 0 except for the first point of the range when
// firstIsRangeStart).
void linearPixels(const LinearPixelMap& map, const double* xs, const double* ys, int32_t m,
                  bool firstIsRangeStart, int32_t* cols, int32_t* rows, uint8_t* keep);

namespace curve_pixels_detail {
void linearPixelsScalar(const LinearPixelMap& map, const double* xs, const double* ys, int32_t m,
                        bool firstIsRangeStart, int32_t* cols, int32_t* rows, uint8_t* keep);
// Same bits as the scalar loop: no fused multiply-add, the same rounding and limits.
void linearPixelsAvx2(const LinearPixelMap& map, const double* xs, const double* ys, int32_t m,
                      int32_t* cols, int32_t* rows, uint8_t* keep);
} // namespace curve_pixels_detail

} // namespace tonalyx
