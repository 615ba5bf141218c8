// Settings and run state of the sweep (`Twobdat`, section "WOB" with the tracking filter under
// "SweepTrackFilter") and the arithmetic every sweep step shares: the frequency of a step, the
// recording time and sample count of a step, the per-mode bounds of the recording time and the
// level of one sine channel.
//
// Plain data and pure functions; the engine (sweep_engine.h) owns the one Twobdat in use.
#pragma once

#include "dsp/filter_block.h"

#include <complex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tonalyx {

class IniDocument;

enum tmRefMess : int32_t { mRefRight = 0, mRefLeft = 1, mRefStereo = 2 };
enum tmImpMode : int32_t { mImpVar1 = 0, mImpVar2 = 1 };

// Sweep modes are measuring modes.
inline constexpr int32_t kSweepResponse = 3;
inline constexpr int32_t kSweepImpedance = 6;
inline constexpr int32_t kSweepDistortion = 7;
inline constexpr int32_t kSweepSpeaker = 8;

// The tracking filter block a Twobdat owns; copies are deep.
class OwnedFilterBlock {
  public:
    OwnedFilterBlock();
    OwnedFilterBlock(const OwnedFilterBlock& o);
    OwnedFilterBlock& operator=(const OwnedFilterBlock& o);
    OwnedFilterBlock(OwnedFilterBlock&&) noexcept = default;
    OwnedFilterBlock& operator=(OwnedFilterBlock&&) noexcept = default;
    ~OwnedFilterBlock();
    tFilterBlock& operator*() const { return *p_; }
    tFilterBlock* operator->() const { return p_.get(); }
    // A new tracking filter (see makeTrackFilterBlock).
    void reset();

  private:
    std::unique_ptr<tFilterBlock> p_;
};

struct Twobdat {

    // The values of a fresh load (every key missing). `TOR` alone differs from the dialog's
    // default: a missing key loads as 22000 Hz.
    void setLoadDefaults();
    // The dialog's "default" button: the columns the dialog resets.
    void setDialogDefaults();

    bool wobAktiv = false;
    bool firstSinOut = false;
    bool open = false;
    bool wobbelnStart = false;
    bool wobbelnStop = false;
    bool wobbelnAktiv = false;
    bool wobSync = true;
    bool wobCC = false;
    bool wobCCready = false;
    bool woblin = false;
    bool wobphase = false;
    bool nextCurve = false;
    bool waitOn1kHz = false;
    bool wobconti = false;
    int32_t pause_s = 0;
    int32_t startmess_ms = 100;
    int32_t StartTHDmess_ms = 0;
    int32_t mtime = 0;
    int32_t wobAnzSteps = 50;
    int32_t wobSyncSteps = 50;
    int32_t wobisSteps = 0;
    double totalasyncmess_s = 70.0;
    double wobisfreq = 20.0;
    double wobfrom = 20.0;
    double wobto = 22000.0;
    double p1_1khz = 1000.0;
    double p1_llev = 0.025;
    double p1_hlev = 0.25;
    double p1_thd = -4.0;
    double pmin = -180.0, pmax = 180.0;
    double pegdigR = 0.0, pegdigL = 0.0;
    double Rs = 8.0;
    double Rshunt = 0.1;
    double Ushunt_mV = 10.0;
    double thresholdLevel_dB = -50.0;
    double HFmoveCurve_dB = 0.0;
    int32_t mSweepMode = kSweepResponse;
    tmRefMess RefMess = mRefStereo;
    tmImpMode mImpMode = mImpVar1;
    bool TrackFilter = false;
    OwnedFilterBlock TrackFilterBlock;
    // The |Z| axis of the impedance modes: fitted to the points at every step (a loudspeaker's
    // resonance peak may stand far above its nominal impedance), and logarithmic.
    bool ZAutoRange = true;
    bool ZLogAxis = false;
};

// A new tracking filter: stage 1 a band-pass (type 6) at 20 Hz, gain 0, Q 2, order 8,
// characteristic 0; the other stages off.
std::unique_ptr<tFilterBlock> makeTrackFilterBlock();

// Section "WOB" and the tracking filter under "SweepTrackFilter". The load starts from the load
// defaults and a new tracking filter and coerces every value into its range.
void saveWobdat(const Twobdat& w, IniDocument& ini);
void loadWobdat(Twobdat& w, const IniDocument& ini);

// Frequency of step k of n: linear or logarithmic between from and to; the logarithmic value is
// rounded to single precision, and a logarithmic sweep of one step or from 0 Hz gives 666 Hz.
double sweepStepFrequency(const Twobdat& w, int32_t k, int32_t n);

// Bounds of the recording time per step: waves per step and the shortest and longest time, ms.
struct StepTimeBounds {
    int32_t AnzWELL = 20;
    int32_t MINTIM = 100;
    int32_t MAXTIM = 100000;
};
// By mode: 3 twenty waves within 100 ms .. capTime(100000); 6 and 8 twenty-five waves within
// 100 .. capTime(500); 7 twenty waves from one FFT length + 20 ms to capTime(that + 40).
// capTime(a) keeps a below four times the duration of 2097152 frames at the input rate.
StepTimeBounds calcMinMaxTime(int32_t mode, int32_t samplesFFT, double inputRate);
// AnzWELL waves at f, in whole ms (t - 0.5 rounded half to even), within the bounds.
int32_t stepTime_ms(const StepTimeBounds& b, double f);
// Interleaved stereo samples of `ms` at `rate`, a multiple of 8.
int32_t stepSamples(double rate, int32_t ms);
// Mode 7: the FFT length of a step (32768 up to 1500 Hz, else 4096) and the settling time it
// needs (the FFT length in ms + 150).
struct ThdStepTiming {
    int32_t fftLength;
    int32_t settle_ms;
};
ThdStepTiming ermiTHDStartmess(double f, double rate);

// The sine at `f` in x[0 .. n-1] as a complex amplitude (peak, phase of the cosine at sample 0),
// fitted by least squares together with a DC term, so blocks of any length and partial periods
// read exactly. `residual` (optional) receives the RMS of what the fit leaves, re its amplitude.
std::complex<double> sineAmplitude(const double* x, int32_t n, double f, double rate,
                                   double* residual = nullptr);
// The frequency of the one tone in x, refined from `guess` (within a few bins) by the phase
// advance between the two halves of the block; 0 when the block holds no steady tone.
double refineToneFrequency(const double* x, int32_t n, double guess, double rate);

} // namespace tonalyx
