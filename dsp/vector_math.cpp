#include "dsp/vector_math.h"

#include <cmath>

namespace tonalyx {

namespace {

using BlockFunction = void (*)(const double*, double*, int32_t);

// The vector version over the largest multiple of four values when the processor has AVX2 and
// the build has the vector library; the scalar function over the rest.
template <typename Scalar>
void applyBlock(const double* in, double* out, int32_t n, [[maybe_unused]] BlockFunction avx2,
                Scalar scalar) {
    int32_t i = 0;
#if defined(TONALYX_HAVE_MVEC)
    static const bool haveAvx2 = __builtin_cpu_supports("avx2");
    if (haveAvx2) {
        i = n / 4 * 4;
        avx2(in, out, i);
    }
#endif
    for (; i < n; ++i)
        out[i] = scalar(in[i]);
}

#if defined(TONALYX_HAVE_MVEC)
constexpr BlockFunction kAsinAvx2 = vector_math_detail::asinBlockAvx2;
constexpr BlockFunction kLog10Avx2 = vector_math_detail::log10BlockAvx2;
constexpr BlockFunction kSinAvx2 = vector_math_detail::sinBlockAvx2;
#else
constexpr BlockFunction kAsinAvx2 = nullptr;
constexpr BlockFunction kLog10Avx2 = nullptr;
constexpr BlockFunction kSinAvx2 = nullptr;
#endif

} // namespace

void asinBlock(const double* in, double* out, int32_t n) {
    applyBlock(in, out, n, kAsinAvx2, [](double x) { return std::asin(x); });
}

void log10Block(const double* in, double* out, int32_t n) {
    applyBlock(in, out, n, kLog10Avx2, [](double x) { return std::log10(x); });
}

void sinBlock(const double* in, double* out, int32_t n) {
    applyBlock(in, out, n, kSinAvx2, [](double x) { return std::sin(x); });
}

} // namespace tonalyx
