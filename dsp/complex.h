// Complex values of the spectral and filter code.
#pragma once

namespace tonalyx {

// Plain record: a complex value with its magnitude and phase, as the filter responses and the
// spectra hand it around.
struct TComplex {
    double Re = 0;
    double Im = 0;
    double Be = 0; // magnitude
    double Ph = 0; // phase
};

} // namespace tonalyx
