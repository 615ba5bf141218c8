/*
 * Maps a chunk of curve points to pixel columns and rows on linear axes, choosing at run time
 * between the plain loop and an AVX2 loop. On x86-64 with AVX2, linearPixels sends the one point
 * that may start the range through the scalar loop and the rest to the vector loop. The vector
 * loop treats every x of 0 as unusable. Otherwise the scalar loop does the whole chunk.
 */
#include "display/diagram/curve_pixels.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace curve_pixels_detail {

void linearPixelsScalar(const LinearPixelMap& mp, const double* xs, const double* ys, int32_t m,
                        bool firstIsRangeStart, int32_t* cols, int32_t* rows, uint8_t* keep) {
    for (int32_t j = 0; j < m; ++j) {
        const double xv = xs[j], yv = ys[j];
        // Below xmin the column is the left edge and above xmax the right edge. Both compares are
        // false for NaN, which then reaches the formula and fails the finiteness test.
        const double xp = xv < mp.xmin   ? mp.left
                          : xv > mp.xmax ? mp.right
                                         : (xv - mp.xmin) * mp.xscale + mp.left;
        const bool usable = std::isfinite(xv) && std::isfinite(yv) && std::isfinite(xp) &&
                            !(xv == 0 && (j > 0 || !firstIsRangeStart));
        // A row that is not a number lies below the plot; infinities clamp to far outside it.
        const double d = (yv - mp.ymin) * mp.pix;
        // An unusable point still gets a defined column (the left edge); keep tells the run code
        // to ignore it.
        cols[j] = std::clamp(roundFinite(usable ? xp : mp.left), mp.L, mp.lastColumn);
        // d == d is false only for NaN, which becomes -1e300. The clamp in roundFinite turns it
        // into -1e9, so the row lies far below B.
        rows[j] = mp.B - roundFinite(d == d ? d : -1e300);
        keep[j] = usable;
    }
}

} // namespace curve_pixels_detail

void linearPixels(const LinearPixelMap& map, const double* xs, const double* ys, int32_t m,
                  bool firstIsRangeStart, int32_t* cols, int32_t* rows, uint8_t* keep) {
    using namespace curve_pixels_detail;
#if defined(__x86_64__)
    // The processor check runs once per process, held in a function-local static.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && m > 0) {
        // The one point that may sit at x = 0 goes the scalar way.
        const int32_t head = firstIsRangeStart ? 1 : 0;
        if (head) linearPixelsScalar(map, xs, ys, 1, true, cols, rows, keep);
        linearPixelsAvx2(map, xs + head, ys + head, m - head, cols + head, rows + head,
                         keep + head);
        return;
    }
#endif
    linearPixelsScalar(map, xs, ys, m, firstIsRangeStart, cols, rows, keep);
}

} // namespace tonalyx
