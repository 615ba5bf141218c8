// Transform kernels for any x86-64 (or other) processor: the four lanes are plain arrays that
// the compiler maps onto whatever vector unit the baseline has.
#include "dsp/fft.h"
#include "dsp/fft_kernels.h"

#include <cmath>

namespace tonalyx {
namespace {

// The four lanes used by the shared kernel source included below, as a plain array. Every helper
// works lane by lane, so the same kernels build without vector instructions.
struct V {
    double v[4];
};

inline V load(const double* p) {
    return {{p[0], p[1], p[2], p[3]}};
}
inline void store(double* p, V a) {
    for (int i = 0; i < 4; ++i)
        p[i] = a.v[i];
}
inline V operator+(V a, V b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline V operator-(V a, V b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline V operator*(V a, V b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
// Computed as a product followed by a sum, with no fused instruction.
inline V fmadd(V a, V b, V c) {
    return a * b + c;
}
inline V fmsub(V a, V b, V c) {
    return a * b - c;
}
inline V set1(double x) {
    return {{x, x, x, x}};
}
inline V vsqrt(V a) {
    return {{std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])}};
}
inline V reverse(V a) {
    return {{a.v[3], a.v[2], a.v[1], a.v[0]}};
}
// Adds lanes 0+2 and 1+3 first, then the two results: the same pairing as the AVX2 hsum, so both
// kernel sets sum in the same order.
inline double hsum(V a) {
    return (a.v[0] + a.v[2]) + (a.v[1] + a.v[3]);
}
// Splits interleaved pairs. For example, a = {r0,i0,r1,i1} and b = {r2,i2,r3,i3} give re =
// {r0,r1,r2,r3} and im = {i0,i1,i2,i3}.
inline void deinterleave(V a, V b, V& re, V& im) {
    re = {{a.v[0], a.v[2], b.v[0], b.v[2]}};
    im = {{a.v[1], a.v[3], b.v[1], b.v[3]}};
}
// Uses temporaries because each output row reads all four inputs.
inline void transpose4(V& a, V& b, V& c, V& d) {
    const V ta = {{a.v[0], b.v[0], c.v[0], d.v[0]}};
    const V tb = {{a.v[1], b.v[1], c.v[1], d.v[1]}};
    const V tc = {{a.v[2], b.v[2], c.v[2], d.v[2]}};
    const V td = {{a.v[3], b.v[3], c.v[3], d.v[3]}};
    a = ta;
    b = tb;
    c = tc;
    d = td;
}

// Has no vector arctangent: each bin goes through binPhase.
void phases(const double* re, const double* im, double* out, size_t n) {
    for (size_t k = 0; k < n; ++k)
        out[k] = binPhase(re[k], im[k]);
}

#include "dsp/fft_kernels.inc"

} // namespace

// Returns the kKernels set defined by the included kernel source, built from the helpers above.
const fftdetail::KernelSet& fftdetail::kernelsGeneric() {
    return kKernels;
}

} // namespace tonalyx
