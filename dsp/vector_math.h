// Elementary functions over whole arrays, in vector registers where the processor allows.
#pragma once

#include <cstdint>

namespace tonalyx {

// out[i] = asin(in[i]) for |in[i]| <= 1, within a few units in the last place of std::asin.
void asinBlock(const double* in, double* out, int32_t n);
// out[i] = log10(in[i]), within a few units in the last place of std::log10 (0 gives -inf, a
// negative value NaN).
void log10Block(const double* in, double* out, int32_t n);
// out[i] = sin(in[i]), within a few units in the last place of std::sin (in and out may be the
// same array).
void sinBlock(const double* in, double* out, int32_t n);

namespace vector_math_detail {
// The AVX2 versions for a multiple of four values.
void asinBlockAvx2(const double* in, double* out, int32_t n);
void log10BlockAvx2(const double* in, double* out, int32_t n);
void sinBlockAvx2(const double* in, double* out, int32_t n);
} // namespace vector_math_detail

} // namespace tonalyx
