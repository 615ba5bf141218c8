// Following an external source: the frequency and levels of the one tone a recorded block holds.
// A first FFT of 1024 points estimates the frequency, a second one of a length chosen by that
// estimate finds it on its bin, and the phase advance between the two halves of the stretch
// gives the tone's own frequency; a stretch that does not hold one steady tone gives none.
//
// Runs on the engine's thread; counts the high detections the reference-tone rule asks for.
#pragma once

#include "dsp/correction.h"
#include "measure/analysis_params.h"
#include "measure/sweep/sweep_settings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tonalyx {

struct ExternalTone {
    double f = 0;                   // 0: no steady tone
    std::array<double, 2> level{};  // amplitude of each channel's sine
    std::array<double, 2> values{}; // the point: ratio in dB or absolute levels
};

class ExternalToneDetector {
  public:
    void reset() { highDetections_ = 0; }
    // The tone of a block of both channels (n frames each, after the input filters). With a
    // stereo reference the tone of the two channels' sum counts only when its distortion stays
    // below `p1_thd` or it lies above a quarter of the rate. The levels pass the input correction
    // at the tone's frequency. `firstAfterReference` (state 5 of the reference-tone wait: the
    // sweep has just begun after a gap) takes them from the first sample that reaches half the
    // level on, so that the gap before the tone does not lower them.
    ExternalTone detect(const std::array<const double*, 2>& ch, int32_t n, double rate,
                        const Twobdat& w, edBModi unit, const CalibrationValues& cal,
                        const Tcorri& inCor, bool firstAfterReference = false);

  private:
    double detectOnce(const std::vector<double>& ref, int32_t n, double rate, const Twobdat& w,
                      double* distortion = nullptr) const;
    int32_t highDetections_ = 0;
};

// The frequency a detection gives the point with the reference-tone wait: the first detection
// after the reference tone (state 5) below 200 Hz is the sweep's start and becomes 20.1234 Hz;
// one between 0 and 20 Hz becomes 20 Hz.
double referenceWaitFrequency(double f, int32_t state);

} // namespace tonalyx
