// Least-squares fit of a driver's electrical model to a measured impedance curve:
//   Z(f) = Re + jwLe [+ (jwLe2 || Re2)] + Res / (1 + jQms (f/fs - fs/f)),   Res = Re Qms / Qes.
// The grid reading of the parameters (tsp.h) takes fs, f1 and f2 from the nearest points and
// knows nothing of the voice coil's inductance; the fit uses every point and the phase when the
// curve has one.
#pragma once

#include <complex>
#include <span>

namespace tonalyx {

struct SpeakerFit {
    bool ok = false;
    bool semiInductance = false; // Le2 and Re2 were fitted
    double re = 0;               // ohm
    double le = 0;               // H
    double le2 = 0, re2 = 0;     // H, ohm (semi-inductance; 0 without it)
    double fs = 0;               // Hz
    double qms = 0, qes = 0, qts = 0;
    double residualPercent = 0; // RMS of |Zfit - Z| / |Z| over the points, %
    int iterations = 0;
};

struct SpeakerFitOptions {
    bool semiInductance = false;
    int maxIterations = 200;
};

// The model's impedance at f Hz.
std::complex<double> speakerModelImpedance(const SpeakerFit& m, double f);

// Fits the points (f > 0, finite |Z| > 0); phaseDeg empty: the magnitude alone. Lengths that
// differ are read over the shortest. Needs 6 usable points around a maximum (else ok = false).
SpeakerFit fitSpeakerModel(std::span<const double> freq, std::span<const double> zMag,
                           std::span<const double> phaseDeg, const SpeakerFitOptions& options = {});

} // namespace tonalyx
