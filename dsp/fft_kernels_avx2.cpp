// Transform kernels for processors with AVX2 and FMA. This file alone is compiled with those
// instruction sets (dsp/fft.cmake); dsp/fft.cpp calls it only after checking the processor.
#include "dsp/fft.h"
#include "dsp/fft_kernels.h"

#include <cmath>

#include <immintrin.h>

namespace tonalyx {
namespace {

struct V {
    __m256d v;
};

inline V load(const double* p) {
    return {_mm256_loadu_pd(p)};
}
inline void store(double* p, V a) {
    _mm256_storeu_pd(p, a.v);
}
inline V operator+(V a, V b) {
    return {_mm256_add_pd(a.v, b.v)};
}
inline V operator-(V a, V b) {
    return {_mm256_sub_pd(a.v, b.v)};
}
inline V operator*(V a, V b) {
    return {_mm256_mul_pd(a.v, b.v)};
}
inline V fmadd(V a, V b, V c) {
    return {_mm256_fmadd_pd(a.v, b.v, c.v)};
}
inline V fmsub(V a, V b, V c) {
    return {_mm256_fmsub_pd(a.v, b.v, c.v)};
}
inline V set1(double x) {
    return {_mm256_set1_pd(x)};
}
inline V vsqrt(V a) {
    return {_mm256_sqrt_pd(a.v)};
}
inline V reverse(V a) {
    return {_mm256_permute4x64_pd(a.v, 0x1B)};
}
inline double hsum(V a) {
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(a.v), _mm256_extractf128_pd(a.v, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}
inline void deinterleave(V a, V b, V& re, V& im) {
    re.v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a.v, b.v), 0xD8);
    im.v = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a.v, b.v), 0xD8);
}
inline void transpose4(V& a, V& b, V& c, V& d) {
    const __m256d t0 = _mm256_unpacklo_pd(a.v, b.v);
    const __m256d t1 = _mm256_unpackhi_pd(a.v, b.v);
    const __m256d t2 = _mm256_unpacklo_pd(c.v, d.v);
    const __m256d t3 = _mm256_unpackhi_pd(c.v, d.v);
    a.v = _mm256_permute2f128_pd(t0, t2, 0x20);
    b.v = _mm256_permute2f128_pd(t1, t3, 0x20);
    c.v = _mm256_permute2f128_pd(t0, t2, 0x31);
    d.v = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Four bin phases at once: atan2 of finite values, not both zero, folded onto the arctangent
// of min / max in [0, 1], which a rational approximation of relative error below 2e-16 gives
// (above 0.66 about pi/4 through (t - 1) / (t + 1)); pi/2 - a and pi - a take the small part
// of the constant first, so that a small a is not lost in two roundings. Any group with an
// exceptional value goes through binPhase.
void phases(const double* re, const double* im, double* out, size_t n) {
    constexpr double kP[5] = {-8.750608600031904122785e-1, -1.615753718733365076637e1,
                              -7.500855792314704667340e1, -1.228866684490136173410e2,
                              -6.485021904942025371773e1};
    constexpr double kQ[5] = {2.485846490142306297962e1, 1.650270098316988542046e2,
                              4.328810604912902668951e2, 4.853903996359136964868e2,
                              1.945506571482613964425e2};
    constexpr double kPio4Lo = 3.061616997868382943065e-17;
    constexpr double kPio2Hi = 1.57079632679489655800e+00, kPio2Lo = 6.12323399573676603587e-17;
    constexpr double kPiHi = 3.14159265358979311600e+00, kPiLo = 1.22464679914735317723e-16;
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d inf = _mm256_set1_pd(INFINITY);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d x = _mm256_loadu_pd(re + k), y = _mm256_loadu_pd(im + k);
        const __m256d ax = _mm256_andnot_pd(signBit, x), ay = _mm256_andnot_pd(signBit, y);
        const __m256d big = _mm256_max_pd(ax, ay), small = _mm256_min_pd(ax, ay);
        // Infinite or NaN (NaN compares unordered), or both zero.
        const __m256d odd = _mm256_or_pd(_mm256_cmp_pd(big, inf, _CMP_NLT_UQ),
                                         _mm256_cmp_pd(big, zero, _CMP_EQ_OQ));
        if (_mm256_movemask_pd(odd)) {
            for (size_t j = k; j < k + 4; ++j)
                out[j] = binPhase(re[j], im[j]);
            continue;
        }
        __m256d t = _mm256_div_pd(small, big);
        const __m256d upper = _mm256_cmp_pd(t, _mm256_set1_pd(0.66), _CMP_GT_OQ);
        t = _mm256_blendv_pd(t, _mm256_div_pd(_mm256_sub_pd(t, one), _mm256_add_pd(t, one)), upper);
        const __m256d z = _mm256_mul_pd(t, t);
        __m256d p = _mm256_set1_pd(kP[0]);
        for (int i = 1; i < 5; ++i)
            p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(kP[i]));
        __m256d q = _mm256_add_pd(z, _mm256_set1_pd(kQ[0]));
        for (int i = 1; i < 5; ++i)
            q = _mm256_fmadd_pd(q, z, _mm256_set1_pd(kQ[i]));
        // atan(t) = t + t z P / Q, plus pi/4 (in two parts) for the upper range.
        __m256d a = _mm256_fmadd_pd(_mm256_mul_pd(t, z), _mm256_div_pd(p, q), t);
        a = _mm256_add_pd(a, _mm256_and_pd(upper, _mm256_set1_pd(kPio4Lo)));
        a = _mm256_add_pd(a, _mm256_and_pd(upper, _mm256_set1_pd(kPio2Hi / 2)));
        // |im| > |re|: pi/2 - a.
        const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
        a = _mm256_blendv_pd(
            a, _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(kPio2Lo), a), _mm256_set1_pd(kPio2Hi)),
            steep);
        // re < 0: pi - a.
        const __m256d left = _mm256_cmp_pd(x, zero, _CMP_LT_OQ);
        a = _mm256_blendv_pd(
            a, _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(kPiLo), a), _mm256_set1_pd(kPiHi)), left);
        // The sign of im; -pi is the same angle as pi, and no negative zero.
        a = _mm256_or_pd(a, _mm256_and_pd(y, signBit));
        const __m256d minusPi = _mm256_cmp_pd(a, _mm256_set1_pd(-kPiHi), _CMP_LE_OQ);
        a = _mm256_blendv_pd(a, _mm256_set1_pd(kPiHi), minusPi);
        _mm256_storeu_pd(out + k, _mm256_add_pd(a, zero));
    }
    for (; k < n; ++k)
        out[k] = binPhase(re[k], im[k]);
}

#include "dsp/fft_kernels.inc"

} // namespace

const fftdetail::KernelSet& fftdetail::kernelsAvx2() {
    return kKernels;
}

} // namespace tonalyx
