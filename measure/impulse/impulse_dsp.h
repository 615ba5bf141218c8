// The arithmetic of the impulse-response measurement, free of the measurement's states and of
// any sound device: how long a shot is recorded, recognising and deconvolving an MLS, where the
// impulse starts, the windowed spectrum of a response and its phase and group delay. The
// measurement object and the command line call these; the tests check them against closed forms.
#pragma once

#include "dsp/samplemem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tonalyx {

// What fixes the length of one recorded shot.
struct IpsRecordInput {
    int32_t rate = 48000;
    int32_t signalKind = 5; // the generator's right-channel kind
    int32_t mlsOrder = 12;
    int32_t burstPeriods = 1; // AnzWave
    double burstFreq = 1000;  // GenFreqR
    int32_t samplesFFT = 4096;
    // The 3D form adds its bands' time span.
    bool view3d = false;
    int32_t zBands = 0;
    double stepping_ms = 1;
};

// Samples of one channel a shot records: 200 ms, plus twice the FFT length and the excitation's
// own length for the impulse kinds; a multiple of 8.
int32_t ipsRecordLength(const IpsRecordInput& in);

// The MLS order a burst of `length_ms` above the trigger stands for; 0 below 60 ms.
int32_t mlsOrderOfBurst(double length_ms);

// Linear deconvolution of x by r through one spectral division on the smallest power of two
// that holds x: x is replaced by the first count(x) samples of the result. False (x unchanged)
// when a bin of r is (nearly) zero or an argument is unusable.
bool deconvolveSpectral(Tsamplemem& x, const Tsamplemem& r);

// The reference of an MLS deconvolution without a reference channel: `length` samples holding
// the sequence of `order` at -9 dB re full scale, the level the generator plays it at.
std::unique_ptr<Tsamplemem> mlsReference(int32_t order, int32_t length, double level_dB = -9);

// The reference taken from a recorded channel: cut in front of its trigger, kept for 2^order
// samples; null when the channel holds fewer than 2 * 2^order samples.
std::unique_ptr<Tsamplemem> recordedReference(const Tsamplemem& channel, int32_t order,
                                              double triggerLevel);

// Index of the impulse: the first |x| above `level`, or the largest |x| for a level of -1.
int32_t impulseIndex(const Tsamplemem& x, double level);

// Where a response is cut so that `before` samples precede its impulse: max(p - before, 0), and
// the samples that then really precede it.
struct CutPoint {
    int32_t cut = 0;
    int32_t before = 0;
};
CutPoint cutBefore(const Tsamplemem& x, double level, int32_t before);

// The spectrum of one window of a response, from `begin` to `end` (inclusive; -1: the end of
// the record), zero-padded to `fftLength`. Bins below the resolution of a padded window are
// cleared. `phaseMode` 0 none, 1 phase in radians, 2 phase delay in ms. Magnitudes are the
// transform's |X| / n with the current window table (makeFFTwindow).
struct WindowedSpectrum {
    std::vector<double> magnitude; // fftLength / 2 bins
    std::vector<double> phase;     // as phaseMode says (empty for 0)
    int32_t firstBin = 0;
};
std::optional<WindowedSpectrum> windowedSpectrum(const Tsamplemem& x, int32_t begin, int32_t end,
                                                 int32_t fftLength, int32_t rate,
                                                 int32_t phaseMode);

// Sample index of the echo time `echo_ms` (-1: none), clamped to the record and kept at least one
// sample behind `begin`.
int32_t echoEnd(int32_t count, int32_t begin, double echo_ms, int32_t rate);

// Group delay in ms of a phase curve in radians over ascending frequencies in Hz: the negative
// derivative of the unwrapped phase, by central differences (one-sided at the ends).
std::vector<double> groupDelay_ms(const std::vector<double>& phase_rad,
                                  const std::vector<double>& freq_hz);

// The phase unwrapped along the bins (jumps above pi folded).
std::vector<double> unwrapPhase(const std::vector<double>& phase_rad);

// Levels in dB of the largest |x| of each channel (-192 for none or silence).
double peakLevel_dB(const Tsamplemem* x);

} // namespace tonalyx
