// Maximum-length sequences: the feedback taps per order and the +1/-1 generator shared by the
// output engine's MLS signal and the sample memory's MLS excitation and deconvolution.
#pragma once

#include <cstdint>
#include <span>

namespace tonalyx {

inline constexpr int32_t kMlsMinOrder = 2;
inline constexpr int32_t kMlsMaxOrder = 16;

// Feedback taps of order n (delays in samples, ascending); empty for orders without taps
// (the table holds 2 .. 24).
std::span<const int32_t> MLSfeedback(int32_t n);

// Writes 2^n values of +1/-1 (one period of 2^n - 1 plus the first value again) followed by
// 2^n zeros into buffer, which must hold 2 * 2^n cells. Returns false, writing nothing, for an
// order outside 2 .. 16.
bool MLSgenerate(int32_t n, int8_t* buffer);

} // namespace tonalyx
