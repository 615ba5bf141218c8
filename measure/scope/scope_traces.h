// The oscilloscope's trace processing, without any window: the time base and the sample count
// it needs, the automatic choice of the sample rate, triggering, cutting and scaling a frame of
// both channels into screen units, and the cursor read-outs. The window paints what it holds;
// the command line runs it headless.
//
// Screen units: one screen height is 1.0 (8 divisions); a point lies (value + offset) screen
// heights above the bottom, the offset being 1 - the channel's position.
#pragma once

#include "measure/scope/scope_settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tonalyx {

// One division of the calibrated trace: a full-scale sample is 2 sqrt 2 InCalVal_mV peak to
// peak, and 8 divisions make the screen, so volts become screen heights at 1/16000 of the
// full-scale millivolts per volt per division.
inline constexpr double kScopeScreenPerMilliVoltPerDiv = 1.0 / 16000.0;
// The point budget of the automatic rate choice.
inline constexpr int32_t kScopeRatePoints = 1000;

struct ScopeTrigger {
    bool found = false; // a trigger was found in this frame
    int32_t index = 0;  // sample index of the trigger (or of the search start)
    int32_t start = 0;  // first sample shown
};

// Tries a sample rate: stops recording, sets the rate, starts again; true when it runs.
using ScopeRateSwitch = std::function<bool(uint32_t rate)>;

class ScopeTraces {
  public:
    ScopeTraces();

    const TOsziData& data() const { return data_; }
    // Takes the dialog's record; a changed time base is applied (see setTimeIndex).
    void setData(const TOsziData& d, const ScopeRateSwitch& rates = {});

    // Full scale of the input in mV peak to peak.
    void setCalibration(double fullScale_mVss) { fullScale_mVss_ = fullScale_mVss; }
    double fullScale_mVss() const { return fullScale_mVss_; }
    void setSampleRate(uint32_t rate) { rate_ = rate; }
    uint32_t sampleRate() const { return rate_; }

    // Clamps and applies a time-base index: the horizontal range, the automatic rate (with
    // `rates`), and the samples per frame it needs (returned; the capture ring's size).
    int32_t setTimeIndex(int32_t idx, const ScopeRateSwitch& rates = {});
    double timeBase() const { return timeBase_; } // s/div, kScopeXYMode in X/Y mode
    bool xyMode() const { return timeBase_ < 0; }
    double xmax_ms() const { return xmax_; }
    int32_t samplesPerFrame() const { return sdDp_; }

    // 2.5 screens of both channels at `rate`: rate x time base x 25 samples (10000 in X/Y mode),
    // computed in integer microseconds, rounded half to even, plus one, down to an even count.
    int32_t getSampleCount(uint32_t rate) const;
    // Points of `span_s` seconds at `rate`: round(span x rate) + 2.
    static int32_t getPoints(uint32_t rate, double span_s);

    // The automatic rate for the current time base: the highest candidate that runs and shows
    // fewer than 1000 points; the first that runs when none does; 8000 Hz (the lowest working
    // rate) for a slow time base with no candidate at all. Remembered per time base for the run.
    uint32_t searchOptSF(const ScopeRateSwitch& rates);
    // Status text of the last rate choice ("" when the rate is fine).
    const std::string& rateStatus() const { return rateStatus_; }

    // Arms one capture (single-shot mode).
    void armSingleShot() { singleShot_ = true; }
    bool singleShotArmed() const { return singleShot_; }

    // One frame of the two channels (left = channel 1, right = channel 2, `n` samples each);
    // gains in dB are the preamplifier's, applied once to their channel. True when the traces
    // were replaced (a trigger, automatic mode or X/Y); otherwise the previous ones stay.
    bool process(const double* left, const double* right, int32_t n, double gain1_dB = 0,
                 double gain2_dB = 0);
    // The trigger search on `channel` (already scaled by the gain): first sample i >= max(start,
    // delay samples, 1) where the slope crosses the level.
    ScopeTrigger findTrigg(const std::vector<double>& channel, double span_s, double vdiv) const;

    const ScopeTrigger& lastTrigger() const { return trigger_; }
    bool triggerFound() const { return trigger_.found; }
    int32_t captures() const { return captures_; }

    // The traces in screen units, the time axis in ms (X/Y: the horizontal screen position).
    const std::vector<double>& y1() const { return y1_; }
    const std::vector<double>& y2() const { return y2_; }
    const std::vector<double>& x() const { return x_; }
    double offset1() const { return 1 - data_.Cha1pos; }
    double offset2() const { return 1 - data_.Cha2pos; }
    bool shown1() const { return data_.Cha1On; }
    bool shown2() const { return data_.Cha2On && !data_.Add12 && !xyMode(); }
    double voltsPerDiv(int channel) const;

    // The level mark: screen height of the trigger level of the trigger channel.
    double triggerMarkHeight() const;

  private:
    TOsziData data_;
    double fullScale_mVss_ = 2 * 1.4142135623730951 * 497.0;
    uint32_t rate_ = 48000;
    double timeBase_ = 5e-3;
    double xmax_ = 50;
    int32_t sdDp_ = 6000;
    bool singleShot_ = false;
    ScopeTrigger trigger_;
    int32_t captures_ = 0;
    std::array<uint32_t, kScopeScaleCount> rateOfTimeBase_{};
    std::string rateStatus_;
    std::vector<double> y1_, y2_, x_;
    std::vector<double> a_, b_; // scratch of one frame
};

// The cursor read-outs of a drag of dx, dy pixels on a screen of width x height pixels.
struct ScopeCursorTexts {
    std::string time, frequency, voltage;
};
ScopeCursorTexts scopeCursorTexts(int dxPixels, int dyPixels, int width, int height,
                                  const ScopeTraces& traces);

} // namespace tonalyx
