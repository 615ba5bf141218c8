// Built with AVX2 but without FMA (see curve_pixels.cmake): every lane computes exactly what the
// scalar loop computes, so the picture does not depend on the processor.
#include "display/diagram/curve_pixels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cfloat>

namespace tonalyx::curve_pixels_detail {

void linearPixelsAvx2(const LinearPixelMap& mp, const double* xs, const double* ys, int32_t m,
                      int32_t* cols, int32_t* rows, uint8_t* keep) {
    const __m256d xmin = _mm256_set1_pd(mp.xmin), xmax = _mm256_set1_pd(mp.xmax);
    const __m256d xscale = _mm256_set1_pd(mp.xscale), left = _mm256_set1_pd(mp.left);
    const __m256d right = _mm256_set1_pd(mp.right), ymin = _mm256_set1_pd(mp.ymin);
    const __m256d pix = _mm256_set1_pd(mp.pix), zero = _mm256_setzero_pd();
    // Clearing the sign bit gives |v|. Its ordered compare with DBL_MAX is false for NaN and
    // infinities, which matches std::isfinite.
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d largest = _mm256_set1_pd(DBL_MAX), below = _mm256_set1_pd(-1e300);
    const __m256d lo = _mm256_set1_pd(-1e9), hi = _mm256_set1_pd(1e9);
    const __m256d rounder = _mm256_set1_pd(6755399441055744.0);
    const __m128i colLo = _mm_set1_epi32(mp.L), colHi = _mm_set1_epi32(mp.lastColumn);
    const __m128i bottom = _mm_set1_epi32(mp.B);
    const auto finite = [&](__m256d v) {
        return _mm256_cmp_pd(_mm256_and_pd(v, absMask), largest, _CMP_LE_OQ);
    };
    // roundFinite in four lanes: max before min leaves a finite value as std::clamp does; no NaN
    // reaches here.
    const auto round = [&](__m256d v) {
        v = _mm256_min_pd(_mm256_max_pd(v, lo), hi);
        return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(v, rounder), rounder));
    };
    int32_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d xv = _mm256_loadu_pd(xs + j), yv = _mm256_loadu_pd(ys + j);
        __m256d xp = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(xv, xmin), xscale), left);
        // The xmin blend is applied last, so it wins as the scalar loop's first branch does. For
        // NaN both compares are false and the formula's value stays.
        xp = _mm256_blendv_pd(xp, right, _mm256_cmp_pd(xv, xmax, _CMP_GT_OQ));
        xp = _mm256_blendv_pd(xp, left, _mm256_cmp_pd(xv, xmin, _CMP_LT_OQ));
        const __m256d usable =
            _mm256_and_pd(_mm256_and_pd(finite(xv), finite(yv)),
                          _mm256_and_pd(finite(xp), _mm256_cmp_pd(xv, zero, _CMP_NEQ_UQ)));
        const __m256d d = _mm256_mul_pd(_mm256_sub_pd(yv, ymin), pix);
        // An ordered compare of d with itself is false only for NaN, which gets -1e300 as in the
        // scalar d == d test.
        const __m256d dd = _mm256_blendv_pd(below, d, _mm256_cmp_pd(d, d, _CMP_ORD_Q));
        // Unusable lanes take the left edge as their column before rounding and the L … lastColumn
        // clamp, as in the scalar loop.
        const __m128i c = round(_mm256_blendv_pd(left, xp, usable));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + j),
                         _mm_min_epi32(_mm_max_epi32(c, colLo), colHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + j), _mm_sub_epi32(bottom, round(dd)));
        // movemask puts lane k's sign bit at bit k, and a true compare sets every bit of its lane,
        // so each keep byte is 0 or 1.
        const int bits = _mm256_movemask_pd(usable);
        for (int k = 0; k < 4; ++k)
            keep[j + k] = static_cast<uint8_t>((bits >> k) & 1);
    }
    // The last one to three points go through the scalar loop with firstIsRangeStart false, so an
    // x of 0 is dropped there too.
    if (j < m) linearPixelsScalar(mp, xs + j, ys + j, m - j, false, cols + j, rows + j, keep + j);
}

} // namespace tonalyx::curve_pixels_detail
#endif
