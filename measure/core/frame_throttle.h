// The controller's frame-interval gate for new-data events: the sound service may report blocks
// far more often than an analysis is worth running; events closer than the interval to the last
// accepted one are dropped, not queued.
#pragma once

#include <cstdint>

namespace tonalyx {

class FrameThrottle {
  public:
    // Starts the interval anew at `now_ms` (a start, the first activation).
    void restart(double now_ms) {
        last_ = now_ms;
        started_ = true;
    }
    // True (and the interval restarted) when at least `interval_ms` have passed since the last
    // accepted event or restart; an event before any restart is accepted.
    bool accept(double now_ms, double interval_ms) {
        if (started_ && now_ms - last_ < interval_ms) {
            ++dropped_;
            return false;
        }
        restart(now_ms);
        ++accepted_;
        return true;
    }
    int64_t accepted() const { return accepted_; }
    int64_t dropped() const { return dropped_; }

  private:
    double last_ = 0;
    bool started_ = false;
    int64_t accepted_ = 0;
    int64_t dropped_ = 0;
};

} // namespace tonalyx
