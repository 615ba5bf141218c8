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
