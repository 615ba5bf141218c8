// What a measurement hands to the diagram window and how it reaches the curves. A hand-over is
// kept and drawn later from the queue's own posted step, never inside the measurement's call;
// every hand-over is answered exactly once: when drawn, when found withdrawn (a mode switch freed
// the measurement in between), or when the queue is destroyed with it still waiting.
//
// GUI thread only.
#pragma once

#include "display/curves/curve_slots.h"
#include "measure/core/hand_over.h"
#include "measure/core/step_chain.h"

#include <array>
#include <cstddef>
#include <deque>
#include <functional>

namespace tonalyx {

class TGdata;

struct HandOverCount {
    int received = 0, drawn = 0, withdrawn = 0;
};

class HandOverQueue {
  public:
    // draw: called from the event loop with the data of each hand-over that was not withdrawn,
    // and the same data for exchanging blocks when the lender allows it (else null).
    using Draw = std::function<void(const TGdata&, TGdata* exchange)>;
    explicit HandOverQueue(Draw draw);
    ~HandOverQueue();
    HandOverQueue(const HandOverQueue&) = delete;
    HandOverQueue& operator=(const HandOverQueue&) = delete;

    void put(HandOver handOver);
    const HandOverCount& count() const { return count_; }
    // Received and not yet drawn.
    size_t waiting() const { return queue_.size(); }

  private:
    void drawNext();

    Draw draw_;
    std::deque<HandOver> queue_;
    StepChain step_;
    HandOverCount count_;
};

// The channel records of a 2D or sweep hand-over (at most eight, in channel order); the result
// is the number of records filled. Time signals go with the sweep and with measuring mode 1.
// With `exchange` (g itself, lent exchangeable) the records let the slots take the spectrum and
// phase blocks.
int32_t curveRecordsOf(const TGdata& g, std::array<tDiaCurveData, CurveSlots::kLegendSlots>& dc,
                       TGdata* exchange = nullptr);

} // namespace tonalyx
