// Private to the IIR filter unit: what its parts (parameters, design, running, response, export)
// share.
#pragma once

#include <complex>
#include <numbers>

namespace tonalyx::iir_detail {

using cplx = std::complex<double>;

inline constexpr double kPi = std::numbers::pi;

// False for NaN.
inline bool inRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

} // namespace tonalyx::iir_detail
