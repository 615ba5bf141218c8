// The schedule of a synchronous sweep's steps once the loop delay is known: the generator steps
// on its own schedule (settling plus recording time per step, not shifted by a late timer), and
// each step waits for the stretch of the recording its tone occupies, found by the library's
// positions (where the input's last block ended, where the generator's last tone began) and the
// loop delay measured once from the first tone's arrival.
//
// The scheduler keeps the positions, the loop delay and the steps played but not yet measured;
// the engine plays the tones it asks for, runs its timer and measures the stretches it hands
// out. Single-threaded: the engine's thread makes every call.
#pragma once

#include "measure/sweep/sweep_settings.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tonalyx {

class SoundPort;

// A step that waits longer than this (beyond its own recording time) for a steady tone, or a
// stretch for its recording, is given up.
inline constexpr int64_t kSteadyTimeout_ms = 3000;

// The newest frames of both input channels, after the input filters.
struct RecordedBlock {
    std::vector<double> ch[2];
    int32_t frames = 0;
};

// When the steps of a sweep play: frequency, settling and recording time of step k.
struct StepPlan {
    const Twobdat* w = nullptr;
    StepTimeBounds bounds;
    double rate = 48000;
    double frequency(int32_t k) const { return sweepStepFrequency(*w, k, w->wobAnzSteps); }
    int32_t settle_ms() const { return std::max(0, w->startmess_ms); }
    int32_t record_ms(double f) const { return stepTime_ms(bounds, f); }
    int32_t recordFrames(double f) const { return stepSamples(rate, record_ms(f)) / 2; }
};

class StepScheduler {
  public:
    struct Host {
        // The generator plays f (with the step's levels).
        std::function<void(double f)> play;
        // The step timer: (re)started for ms, or stopped.
        std::function<void(int32_t ms)> startTimer;
        std::function<void()> stopTimer;
        // The newest `frames` of the recording; false when there are not that many.
        std::function<bool(int32_t frames, RecordedBlock& out)> fetch;
    };
    // A stretch of the recording that holds step k's tone: block.ch[c][off .. off + len).
    struct Stretch {
        int32_t k = 0;
        double f = 0;
        RecordedBlock block;
        size_t off = 0;
        int32_t len = 0;
    };
    enum class Next { Wait, Ready, Lost };

    StepScheduler(SoundPort* port, Host host);

    // A new sweep: positions and delay are found again. `ringFrames` is the recording the
    // library keeps.
    void reset(int32_t ringFrames);
    bool running() const { return pipelined_; }
    int32_t ringFrames() const { return ringFrames_; }
    // The sweep stopped or ended: nothing is played ahead any more (the loop delay stays for
    // an automatic restart).
    void stop() {
        pipelined_ = false;
        played_.clear();
    }

    // After every fetch: where the input's newest block ends.
    void noteInputEnd();
    int64_t inputEnd() const { return inEnd_; }
    // The first step's sine (for the tone's arrival), and where its tone began (read before the
    // generator leaves it).
    void noteFirstStep(const std::array<std::complex<double>, 2>& amp, double dc);
    void noteFirstToneStart();
    // The loop delay from the recording since the start: the first tone's arrival; false when
    // it cannot be found (the steps then wait one by one).
    bool measureLoopDelay(const StepPlan& plan);

    // Step k at f is playing: from now on the generator steps on the schedule.
    void enter(const StepPlan& plan, int32_t k, double f);
    // Back to waiting step by step: the first step not yet measured.
    int32_t leave();
    // The step timer ran out: the next step plays. False when the output never reported the
    // current tone's start (the schedule has nothing to trust).
    bool onTimer(const StepPlan& plan);
    // The oldest played step's stretch once it is recorded. Lost: it can no longer be had (not
    // in the ring, a position that makes no sense, waited too long).
    Next nextStretch(const StepPlan& plan, Stretch& s);
    // The oldest played step was measured.
    void stretchDone() { played_.pop_front(); }

  private:
    void pollToneStart();

    // A step the generator has played (or plays), waiting for its stretch of the recording.
    struct PlayedStep {
        int32_t k = 0;
        double f = 0;
        int64_t start = 0;           // output frame where its tone began
        std::optional<int64_t> next; // where the next tone began (the last step: its end)
        int32_t recFrames = 0;
        std::chrono::steady_clock::time_point playedAt;
    };

    SoundPort* port_;
    Host host_;
    bool pipelined_ = false;
    std::optional<int64_t> loopFrames_; // output frame -> input frame of the same sound
    std::deque<PlayedStep> played_;
    int32_t genStep_ = 0;
    double genFreq_ = 0;
    std::optional<int64_t> genStart_;
    int64_t toneStart_ = 0; // the last tone start the output reported (unwrapped)
    int64_t inEnd_ = 0;     // the end of the last fetched block (unwrapped)
    int32_t ringFrames_ = 0;
    std::chrono::steady_clock::time_point genSetAt_;
    std::array<std::complex<double>, 2> firstAmp_{};
    double firstDc_ = 0;
};

} // namespace tonalyx
