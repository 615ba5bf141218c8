/*
 * Turns the oscilloscope's settings into a time base, a sample count per frame and an automatic
 * input rate, then cuts each recorded frame of both channels at a trigger and scales it into
 * screen units for painting. setData and setTimeIndex keep data_, timeBase_, xmax_ and sdDp_
 * consistent with each other. searchOptSF tries rates through the caller's ScopeRateSwitch and
 * remembers the one it picks for each time-base index. process reads timeBase_ and rate_ as
 * setTimeIndex left them, and it sets data_.VperDia before findTrigg reads it. scopeCursorTexts
 * turns a drag into time, frequency and voltage texts from the same scales.
 */
#include "measure/scope/scope_traces.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Keeps an index inside the kScopeScaleCount-long tables that the time base and volts-per-division
// lookups use.
int32_t clampIndex(int32_t i) {
    return std::clamp(i, 0, kScopeScaleCount - 1);
}

} // namespace

// Runs without a rate switch, so no automatic rate search happens: only the default time base's
// range and sample count are set up.
ScopeTraces::ScopeTraces() {
    setTimeIndex(data_.timeBidx);
}

void ScopeTraces::setData(const TOsziData& d, const ScopeRateSwitch& rates) {
    // Both are compared before data_ is overwritten; a record with the same time base and the same
    // automatic-rate flag leaves the rate and the sample count untouched.
    const bool timeChanged = d.timeBidx != data_.timeBidx;
    const bool autoChanged = d.AutoSampleRate != data_.AutoSampleRate;
    data_ = d;
    data_.PegCha1Idx = clampIndex(d.PegCha1Idx);
    data_.PegCha2Idx = clampIndex(d.PegCha2Idx);
    data_.LineWidth = std::clamp(d.LineWidth, 1, 20);
    if (timeChanged || autoChanged) setTimeIndex(d.timeBidx, rates);
}

int32_t ScopeTraces::setTimeIndex(int32_t idx, const ScopeRateSwitch& rates) {
    idx = clampIndex(idx);
    data_.timeBidx = idx;
    timeBase_ = kScopeTimeBase[static_cast<size_t>(idx)];
    // The horizontal range in ms covers 10 divisions: 5e-3 s/div gives 50 ms. X/Y mode uses 0.2,
    // the screen width in X/Y units.
    xmax_ = timeBase_ < 0 ? 0.2 : timeBase_ * 10000;
    // Without a switch, as from the constructor, rate_ stays as it is.
    if (data_.AutoSampleRate && rates) searchOptSF(rates);
    sdDp_ = getSampleCount(rate_);
    return sdDp_;
}

int32_t ScopeTraces::getSampleCount(uint32_t rate) const {
    int64_t n = 9999;
    if (timeBase_ >= 0) {
        // Integer microseconds: a time base of 0.1 ms times 44100 Hz must not land a hair
        // below a half and round the wrong way.
        const auto tb_us = static_cast<int64_t>(std::llround(timeBase_ * 1e6));
        // Example: 5 ms at 48000 Hz gives tb_us 5000, num 6,000,000,000 and n 6000 with no
        // remainder.
        const int64_t num = static_cast<int64_t>(rate) * tb_us * 25;
        n = num / 1000000;
        const int64_t rem = num % 1000000;
        // Half-way remainders round to even: 0.2 ms at 44100 Hz gives num 220,500,000, n 220 and
        // rem 500,000, so n stays 220.
        if (rem > 500000 || (rem == 500000 && (n % 2) == 1)) ++n;
    }
    // Odd counts go up to the next even one (221 becomes 222); X/Y mode's 9999 becomes 10000.
    return static_cast<int32_t>((n + 1) & ~int64_t{1});
}

int32_t ScopeTraces::getPoints(uint32_t rate, double span_s) {
    // Example: 10 divisions of 5 ms at 48000 Hz give round(0.05 × 48000) + 2 = 2402 points.
    return static_cast<int32_t>(std::nearbyint(span_s * rate)) + 2;
}

uint32_t ScopeTraces::searchOptSF(const ScopeRateSwitch& rates) {
    const auto idx = static_cast<size_t>(data_.timeBidx);
    // A remembered choice is only applied again; if the switch refuses it, rate_ keeps its current
    // value and the cache entry stays.
    if (rateOfTimeBase_[idx] != 0) {
        if (rateOfTimeBase_[idx] != rate_ && rates(rateOfTimeBase_[idx]))
            rate_ = rateOfTimeBase_[idx];
        return rate_;
    }
    // X/Y mode has no span, so every candidate gives 2 points and the first one that runs is
    // taken.
    const double span = timeBase_ < 0 ? 0 : 10 * timeBase_;
    std::string refused;
    uint32_t chosen = 0, lastTried = 0;
    bool lastRan = false;
    // Candidates are tried from the end of kScopeRates towards the front. Each try switches the
    // device, so the device is left at lastTried, which need not be the chosen rate.
    for (auto it = kScopeRates.rbegin(); it != kScopeRates.rend() && chosen == 0; ++it) {
        lastTried = *it;
        lastRan = rates(*it);
        if (!lastRan) {
            refused += (refused.empty() ? "" : ", ") + std::to_string(*it);
            continue;
        }
        if (getPoints(*it, span) < kScopeRatePoints) chosen = *it;
    }
    // A slow time base fits no candidate into the point budget: the lowest rate that runs.
    for (auto it = kScopeRates.begin(); it != kScopeRates.end() && chosen == 0; ++it) {
        // The rate the first loop tried last is already running, so it is taken without switching
        // again.
        if (*it == lastTried && lastRan) {
            chosen = *it;
            break;
        }
        lastTried = *it;
        lastRan = rates(*it);
        if (lastRan) chosen = *it;
    }
    // When nothing ran, a red status ('R') and the first table entry are stored; that entry is
    // cached for the time base as well, so the search is not repeated.
    if (chosen == 0) {
        rateStatus_ = "Rno sample rate works for the oscilloscope (" + refused + " Hz refused)";
        chosen = kScopeRates.front();
    } else {
        rateStatus_ = refused.empty() ? std::string()
                                      : "Y" + refused + " Hz refused by the device, " +
                                            std::to_string(chosen) + " Hz chosen";
        // Switches the device back to the chosen rate when a later try left it elsewhere or
        // failed.
        if (chosen != lastTried || !lastRan) rates(chosen);
    }
    rateOfTimeBase_[idx] = chosen;
    rate_ = chosen;
    return chosen;
}

double ScopeTraces::voltsPerDiv(int channel) const {
    // Any channel other than 1 reads channel 2's scale.
    return kScopeVoltsPerDiv[static_cast<size_t>(channel == 1 ? data_.PegCha1Idx
                                                              : data_.PegCha2Idx)];
}

double ScopeTraces::triggerMarkHeight() const {
    // Example: a trigger level of 0.5 puts the mark at the trigger channel's offset, and 0.25 puts
    // it half a screen above that.
    return 1 - 2 * data_.triggLev + (data_.triggCha1 ? offset1() : offset2());
}

ScopeTrigger ScopeTraces::findTrigg(const std::vector<double>& channel, double span_s,
                                    double vdiv) const {
    const auto n = static_cast<int32_t>(channel.size());
    // Samples times k, divided by volts per division, are in screen heights; here the level c is
    // multiplied by vdiv into the samples' units instead.
    const double k = fullScale_mVss_ * kScopeScreenPerMilliVoltPerDiv;
    const auto delay = static_cast<int32_t>(std::nearbyint(data_.Triggdelaytime_s * rate_));
    // Starts early enough that a full screen of VperDia samples can still follow the trigger,
    // which is why process sets VperDia first. Example: n 6000, VperDia 2402 and 2400 samples of
    // span give 6000 − 4804 − 2400 = −1204, which is raised to 1.
    int32_t s = n - 2 * data_.VperDia - static_cast<int32_t>(std::nearbyint(rate_ * span_s));
    // Index 0 has no predecessor, and a delayed trigger needs its delay before it on screen.
    s = std::max({s, delay, 1});
    ScopeTrigger t;
    // Without a hit, the search start is returned as the index, and process uses it as the frame
    // start in automatic mode.
    t.index = s;
    const double c = (1 - 2 * data_.triggLev) * vdiv;
    // The last candidate leaves VperDia samples after it.
    const int32_t end = n - data_.VperDia - 1;
    for (int32_t i = s; i <= end; ++i) {
        const double a = channel[static_cast<size_t>(i)] * k;
        const double d = a - channel[static_cast<size_t>(i - 1)] * k;
        // On the rising slope, a hit is a previous sample at or below the level with the current
        // one at or above it.
        const bool hit =
            data_.triggSlopeP ? (d >= 0 && c <= a && a <= c + d) : (d < 0 && c <= a && a <= c - d);
        if (hit) {
            t.found = true;
            t.index = i;
            break;
        }
    }
    return t;
}

bool ScopeTraces::process(const double* left, const double* right, int32_t n, double gain1_dB,
                          double gain2_dB) {
    // Two samples or fewer, or a missing channel, leave the previous traces and the trigger
    // untouched.
    if (n <= 2 || !left || !right) return false;
    // dB become linear amplitude factors: 6 dB gives about 1.995.
    const double g1 = std::pow(10.0, gain1_dB / 20), g2 = std::pow(10.0, gain2_dB / 20);
    a_.assign(left, left + n);
    b_.assign(right, right + n);
    for (double& v : a_)
        v *= g1;
    for (double& v : b_)
        v *= g2;

    // Points across the screen (512 in X/Y mode), never more than the frame holds.
    data_.VperDia = std::min(timeBase_ >= 0 ? getPoints(rate_, 10 * timeBase_) : 512, n);
    bool found = true;
    int32_t start = 0;
    // A time base of zero or below skips the trigger search, and the frame starts at sample 0.
    if (timeBase_ > 0) {
        const bool one = data_.triggCha1;
        trigger_ = findTrigg(one ? a_ : b_, 10 * timeBase_, voltsPerDiv(one ? 1 : 2));
        // Automatic mode shows frames without a trigger, except in single-shot mode.
        found = trigger_.found || (data_.triggAuto && !data_.TriggSingle);
        if (data_.TriggSingle) {
            // Single-shot mode takes only a triggered frame while armed and disarms on it, so
            // later frames are refused until armSingleShot.
            found = trigger_.found && singleShot_;
            if (found) singleShot_ = false;
        }
        // The shown part begins the trigger delay before the trigger.
        start = std::max(0, trigger_.index - static_cast<int32_t>(
                                                 std::nearbyint(data_.Triggdelaytime_s * rate_)));
    } else {
        trigger_ = {};
    }
    trigger_.start = start;
    // trigger_ has already been updated even when the frame is refused.
    if (!found) return false;

    const int32_t count = std::max(0, std::min(data_.VperDia, n - start));
    const double k = fullScale_mVss_ * kScopeScreenPerMilliVoltPerDiv;
    // Example: at the default full scale of about 1405.8 mVss and 1 V/div, a full-scale sample of
    // 1.0 (0.703 V peak, 0.703 of a division) becomes about 0.088 screen heights.
    const double s1 = k / voltsPerDiv(1) * (data_.Cha1inv ? -1 : 1);
    const double s2 = k / voltsPerDiv(2) * (data_.Cha2inv ? -1 : 1);
    y1_.resize(static_cast<size_t>(count));
    y2_.resize(static_cast<size_t>(count));
    x_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const auto j = static_cast<size_t>(start + i), u = static_cast<size_t>(i);
        y1_[u] = data_.Cha1gnd ? 0.0 : a_[j] * s1;
        y2_[u] = data_.Cha2gnd ? 0.0 : b_[j] * s2;
        x_[u] = i * 1000.0 / rate_;
    }
    // The sum comes after grounding and inversion, so each channel's own settings apply before it.
    if (data_.Add12)
        for (size_t i = 0; i < y1_.size(); ++i)
            y1_[i] += y2_[i];
    if (xyMode()) {
        // Channel 2 drives the horizontal axis (0 .. 0.2 across the screen).
        for (size_t i = 0; i < y2_.size(); ++i) {
            // Example: channel 2 at position 0.5 has offset 0.5, which gives 0.1, the middle of
            // the 0 .. 0.2 range.
            x_[i] = y2_[i] * 0.16 + offset2() / 5;
            y2_[i] = 0;
        }
    }
    // Counts replaced frames only.
    ++captures_;
    return true;
}

ScopeCursorTexts scopeCursorTexts(int dxPixels, int dyPixels, int width, int height,
                                  const ScopeTraces& traces) {
    ScopeCursorTexts t;
    // A width of 0 or less gives a zero interval and with it the placeholder frequency.
    double dt = width > 0 ? std::abs(dxPixels) * traces.xmax_ms() / width : 0; // ms
    // With tenfold magnification the screen spans a tenth of xmax.
    if (traces.data().x10Mag) dt /= 10;
    // Example: 0.5 ms reads "500.0 µs" with "2.000 kHz"; 20 ms reads "20.000 ms" with "50.0 Hz".
    t.time = dt >= 1 ? formatReal("%.3f", dt) + " ms" : formatReal("%.1f", dt * 1000) + " µs";
    // No interval, no frequency: a placeholder instead of an infinite one.
    if (dt <= 0)
        t.frequency = "--- Hz";
    else if (dt <= 10)
        t.frequency = formatReal("%.3f", 1 / dt) + " kHz";
    else
        t.frequency = formatReal("%.1f", 1000 / dt) + " Hz";
    // A division is an eighth of the height, scaled by the trigger channel's volts per division.
    // Example: 100 of 400 pixels at 0.5 V/div are 2 divisions, "1.000 Vss".
    const double v = height > 0 ? std::abs(dyPixels) / (height / 8.0) *
                                      traces.voltsPerDiv(traces.data().triggCha1 ? 1 : 2)
                                : 0;
    t.voltage = v >= 1 ? formatReal("%.3f", v) + " Vss" : formatReal("%.1f", v * 1000) + " mVss";
    return t;
}

} // namespace tonalyx
