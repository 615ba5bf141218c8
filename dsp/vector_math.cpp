#include "dsp/vector_math.h"

#include <cmath>

namespace tonalyx {

namespace {

bool haveAvx2() {
#if defined(TONALYX_HAVE_MVEC)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

} // namespace

void asinBlock(const double* in, double* out, int32_t n) {
    int32_t i = 0;
#if defined(TONALYX_HAVE_MVEC)
    if (haveAvx2()) {
        i = n / 4 * 4;
        vector_math_detail::asinBlockAvx2(in, out, i);
    }
#endif
    for (; i < n; ++i)
        out[i] = std::asin(in[i]);
}

void log10Block(const double* in, double* out, int32_t n) {
    int32_t i = 0;
#if defined(TONALYX_HAVE_MVEC)
    if (haveAvx2()) {
        i = n / 4 * 4;
        vector_math_detail::log10BlockAvx2(in, out, i);
    }
#endif
    for (; i < n; ++i)
        out[i] = std::log10(in[i]);
}

} // namespace tonalyx
