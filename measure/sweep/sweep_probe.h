// What a sweep measures at a step: one probe per measured quantity. The engine finds the stretch
// of the recording that holds the step's tone and fits its sine on both channels; the probe
// says how much recording a step needs, whether its steps can be pipelined, and turns the stretch
// into the two values of the step's point (a level and a phase, an impedance and its phase, the
// distortion of each channel, ...). A new kind of sweep is a new probe and a line in
// makeSweepProbe.
//
// Probes run on the engine's thread, one step at a time; they keep no state between steps.
#pragma once

#include "dsp/correction.h"
#include "measure/analysis_params.h"
#include "measure/sweep/sweep_settings.h"

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace tonalyx {

// The stretch of a step: both input channels (after the input filters and, when it is on, the
// tracking filter), the step frequency and the least-squares sine of each channel over it.
struct StepRecording {
    std::array<const double*, 2> ch{};
    int32_t frames = 0;
    double f = 0;
    double rate = 48000;
    std::array<std::complex<double>, 2> amp{};
    // The standard error of each quadrature of amp (from the noise the fit leaves).
    std::array<double, 2> ampError{};
};

// The settings a probe reads: the sweep's, the unit and calibration of absolute levels, the
// input correction, the analysis settings (copies the engine owns) and its FFT settings.
struct ProbeContext {
    const Twobdat* w = nullptr;
    const CalibrationValues* cal = nullptr;
    const Tcorri* inCor = nullptr;
    const cAnaPara* ana = nullptr;
    cFFTdat* fft = nullptr;
};

class SweepProbe {
  public:
    virtual ~SweepProbe() = default;
    // Frames of recording a step at f takes, `rec_ms` being the step's recording time.
    virtual int32_t stepFrames(double f, int32_t rec_ms, double rate) const;
    // Whether what the step's sine leaves is the object of measurement (no point of this probe
    // is flagged distorted).
    virtual bool distortionIsObject() const { return false; }
    // Whether the stretch's two halves must give the same sine (a stretch reaching into the
    // previous tone fails it); a probe whose object is what the sine leaves cannot ask that.
    virtual bool comparesHalves() const { return true; }
    // Whether steps may be measured from their place in the recording while the generator
    // runs ahead (the step's recording is its own time, not an FFT length).
    virtual bool pipelinable() const { return true; }
    // The values of the step's point.
    virtual std::array<double, 2> measure(const StepRecording& r, const ProbeContext& ctx) = 0;
    // Flags (PointFlag) the probe's own quantity gives the point beyond the recording's.
    virtual uint32_t flags(const StepRecording&, const ProbeContext&) const { return 0; }
};

// Level and phase: H = left/right or right/left with arg H, or each channel absolutely in the
// program's level unit.
class LevelPhaseProbe : public SweepProbe {
  public:
    std::array<double, 2> measure(const StepRecording& r, const ProbeContext& ctx) override;
};

// Impedance: Z = Rs V_Z / (V - V_Z) from the complex amplitudes; |Z| in ohm and its phase.
// Where the ratio has no meaning the point is flagged and its phase has no value (NaN): a V_Z
// indistinguishable from zero is a short (|Z| 0), a V - V_Z indistinguishable from zero an open
// (|Z| NaN), a V indistinguishable from zero undefined (|Z| NaN).
class ImpedanceProbe : public SweepProbe {
  public:
    std::array<double, 2> measure(const StepRecording& r, const ProbeContext& ctx) override;
    uint32_t flags(const StepRecording& r, const ProbeContext& ctx) const override;
};
// The standard errors a voltage must stand out of to count as not zero.
inline constexpr double kImpedanceSigmas = 5;

// The |Z| axis that holds every value of `z` (non-finite values skipped) with a margin, on round
// values: linear from 0, or logarithmic over at least a decade. Both ends NaN when no value is
// finite and positive.
struct AxisRange {
    double lo = 0, hi = 0;
};
AxisRange impedanceAxis(const std::vector<double>& z, bool log);

// Harmonic distortion of each channel from the magnitude spectrum of the step's FFT length.
class ThdProbe : public SweepProbe {
  public:
    int32_t stepFrames(double f, int32_t rec_ms, double rate) const override;
    bool distortionIsObject() const override { return true; }
    bool comparesHalves() const override { return false; }
    bool pipelinable() const override { return false; }
    std::array<double, 2> measure(const StepRecording& r, const ProbeContext& ctx) override;
};

// The probe of a sweep mode (3, 6, 7 or 8).
std::unique_ptr<SweepProbe> makeSweepProbe(int32_t mode);

// The level scaling of channel ch in the program's unit: an offset in dB for the dB-type units,
// a factor for mV and Pa (each channel with its own microphone).
double chLevelOffset(int ch, edBModi fdbMode, const CalibrationValues& cal);
// The absolute level of a sine of amplitude `amp` on channel ch in the program's unit.
double absoluteLevel(double amp, int ch, edBModi fdbMode, const CalibrationValues& cal);

} // namespace tonalyx
