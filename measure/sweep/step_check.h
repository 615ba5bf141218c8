// How far a step's recording can be trusted. The sine at the step frequency is fitted to both
// channels over the whole stretch and over its two halves. What the fit leaves is split by the
// tone's phase into the part that repeats with every period (the device's distortion) and the
// part that does not (noise); the noise gives the error the fitted amplitude carries, and a
// robust RMS of all of it (the median of its magnitudes, so that a sample or two of another
// tone at one end does not count) the error two fits of a distorted tone may differ by. A
// stretch is the step's tone when the tone stands out of the noise; it has settled when its
// halves (and successive stretches) agree within their error; a point is flagged when the
// device overloads, when noise or distortion leave it doubtful, or when it never settled.
//
// Pure functions on the engine's thread.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

// Why a point is doubtful; a point may carry several.
enum PointFlag : uint32_t {
    kPointOverload = 1,  // the input's overload bit, or a sample at full scale
    kPointNoisy = 2,     // the noise leaves the point uncertain (see kNoisyError)
    kPointUnsettled = 4, // the tone never held steady; measured from the last stretch anyway
    kPointDistorted = 8, // the harmonics of the tone reach kDistortedRatio
    // An impedance step without a usable voltage ratio: no voltage drop across the device (a
    // short), none across the series resistor (an open), or no voltage across both (undefined:
    // the reference channel hears nothing of the tone). Its phase has no value.
    kPointOpen = 16,
    kPointShort = 32,
    kPointUndefined = 64,
};
// The flags' names, in the order of their bits ("overload", "noisy", ...).
std::vector<std::string> pointFlagNames(uint32_t flags);
// The colour (0x00BBGGRR) a point with these flags is marked in: the gravest flag's.
uint32_t pointFlagColour(uint32_t flags);

struct StepFit {
    int32_t n = 0;
    size_t strong = 0; // the channel with the larger tone
    std::array<std::complex<double>, 2> amp{};
    // The halves' sines, the second turned back to the stretch's first sample.
    std::array<std::complex<double>, 2> half1{}, half2{};
    // What the fit leaves: its RMS, its robust RMS, and that split into the noise and the
    // repeating distortion (RMS each).
    std::array<double, 2> residual{}, spread{}, noise{}, distortion{};
    // The largest sample magnitude.
    std::array<double, 2> peak{};

    // The standard error of each quadrature of a channel's amplitude from the noise, and the
    // one two fits of the same tone are compared with (from all the fit leaves).
    double amplitudeError(size_t c) const;
    double agreementError(size_t c) const;
    // The tone stands out of the noise on the stronger channel.
    bool toneSeen() const;
    // The two halves give the same sine within their expected error (and within 2·10⁻⁴ of the
    // stronger amplitude on a clean device).
    bool halvesAgree() const;
    // Another stretch of the same step gives the same sine (both turned to the stronger
    // channel's phase).
    bool agrees(const StepFit& other) const;
    // The flags a measured point gets from this stretch; `overloadBit` is the input's overload
    // state, `distortionIsObject` a probe whose object is what the sine leaves.
    uint32_t flags(bool overloadBit, bool distortionIsObject) const;
};

// The fit of a stretch of n frames of both channels at f.
StepFit fitStep(const std::array<const double*, 2>& x, int32_t n, double f, double rate);

// A point is noisy when the standard error of its level exceeds this (dB; the error of its phase
// is then about as many hundredths of a degree times 6.6).
inline constexpr double kNoisyError_dB = 0.025;
// A point is distorted when its distortion reaches this ratio of the tone (-40 dB).
inline constexpr double kDistortedRatio = 0.01;

} // namespace tonalyx
