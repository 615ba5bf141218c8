// Private to the IIR filter unit: what its parts (parameters, design, running, response, export)
// share.
#pragma once

#include "dsp/iir_filter.h"

#include <atomic>
#include <complex>
#include <numbers>

namespace tonalyx::iir_detail {

using cplx = std::complex<double>;

inline constexpr double kPi = std::numbers::pi;

// False for NaN.
inline bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

// The module-wide sampling rate behind setFilterSampleRate. Every part reads it without a call:
// NewCycle checks it once per sample.
inline std::atomic<double> moduleRate{48000.0};

// The state of one cascade: the last two inputs of each stage at 3 k and 3 k + 1.
using History = std::array<double, 3 * (kMaxBiquads + 1)>;

// Four cascades of one design (nb sections) in the lanes of one AVX vector, each with the bits
// it would get alone. Only for processors with AVX2.
void runCascade4Avx2(int nb, const TIIR& c, const std::array<History*, 4>& v,
                     const std::array<double*, 4>& x, int32_t n);

// A chain of `total` sections (c) over two series, in1[j] and in2[j] (j = 0 .. total) the
// histories of its joints for both series, in one AVX vector: the first half of the sections
// runs one sample ahead of the second, so each lane does what the cascade does and gives its
// bits. False (nothing done) for an odd or too large `total`. Only for processors with AVX2.
bool runChain2Avx2(int total, const TDCoeff* c, std::array<double, 2>* in1,
                   std::array<double, 2>* in2, const std::array<double*, 2>& x, int32_t n);

// Tests: true keeps filterBlock4 and filterChain2 on the two-lane vectors every processor has.
inline std::atomic<bool> noAvx2Lanes{false};

} // namespace tonalyx::iir_detail

namespace tonalyx {

inline double TIIRObj::rate() const {
    return ownRate_ > 0 ? ownRate_ : iir_detail::moduleRate.load(std::memory_order_relaxed);
}

inline void TIIRObj::ensureRate() {
    const double fs = rate();
    if (fs != FRate) design(fs);
}

} // namespace tonalyx
