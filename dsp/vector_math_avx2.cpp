// Built with AVX2 (see vector_math.cmake). The C library's vector math calls in four lanes.
#include "dsp/vector_math.h"

#if defined(TONALYX_HAVE_MVEC)
#include <immintrin.h>

extern "C" __m256d _ZGVdN4v_asin(__m256d);
extern "C" __m256d _ZGVdN4v_log10(__m256d);

namespace tonalyx::vector_math_detail {

void asinBlockAvx2(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_asin(_mm256_loadu_pd(in + i)));
}

void log10BlockAvx2(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4v_log10(_mm256_loadu_pd(in + i)));
}

} // namespace tonalyx::vector_math_detail
#endif
