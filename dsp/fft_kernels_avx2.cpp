// Transform kernels for processors with AVX2 and FMA. This file alone is compiled with those
// instruction sets (dsp/fft.cmake); dsp/fft.cpp calls it only after checking the processor.
#include "dsp/fft_kernels.h"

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

#include "dsp/fft_kernels.inc"

} // namespace

const fftdetail::KernelSet& fftdetail::kernelsAvx2() {
    return kKernels;
}

} // namespace tonalyx
