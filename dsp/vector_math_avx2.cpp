// Built with AVX2 (see vector_math.cmake). The C library's vector math calls in four lanes.
#include "dsp/vector_math.h"

#if defined(TONALYX_HAVE_MVEC)
#include <immintrin.h>

#include <limits>

extern "C" __m256d _ZGVdN4v_asin(__m256d);
extern "C" __m256d _ZGVdN4v_log10(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);

namespace tonalyx::vector_math_detail {

void asinBlockAvx2(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_asin(_mm256_loadu_pd(in + i)));
}

void log10BlockAvx2(const double* in, double* out, int32_t n) {
    // A zero lane sends the library's vector log to its scalar fallback (which also raises the
    // divide-by-zero flag), about ten times the cost of four logarithms; a silent input is all
    // zeros. Such lanes take the log of 1 and get their -inf afterwards.
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusInf = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    for (int32_t i = 0; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(in + i);
        const __m256d isZero = _mm256_cmp_pd(x, zero, _CMP_EQ_OQ);
        const __m256d y = _ZGVdN4v_log10(_mm256_blendv_pd(x, one, isZero));
        _mm256_storeu_pd(out + i, _mm256_blendv_pd(y, minusInf, isZero));
    }
}

void sinBlockAvx2(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_sin(_mm256_loadu_pd(in + i)));
}

} // namespace tonalyx::vector_math_detail
#endif
