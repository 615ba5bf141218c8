// The per-frame output filter: runs the left and right output filter blocks on every generated
// output frame, on the sound library's output thread.
//
// The GUI thread edits tFilterBlock objects; the audio thread never sees them. Instead the GUI
// thread compiles both blocks into an immutable coefficient set (digital sections of the
// applied slots, designed at the output rate, plus the delay) and publishes it. The audio
// thread picks up a newly published set at the start of a frame and hands the set it stops
// using back through a small lock-free bag; the publisher frees only sets handed back or never
// picked up. The audio thread never waits, locks or allocates, and never sees a filter half
// redesigned.
//
// The filter state (per slot, per section) belongs to the audio thread and continues across a
// republish: a slot keeps its history when its coefficients change. A slot that was not applied
// in the previous set starts from silence, as do sections added to a slot; a set designed for
// another rate starts everything from silence (a new stream).
#pragma once

#include "dsp/filter_block.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tonalyx {

class OutputFilterRunner {
  public:
    struct Section {
        double b0, b1, b2, a0, a1; // feedback coefficients with the sign they are added with
    };
    struct Slot {
        int32_t sections = 0;
        Section sec[kMaxBiquads];
    };
    struct Chain {
        int32_t delay = 0;
        int32_t count = 0;                   // applied slots
        uint8_t order[tFilterBlock::kSlots]; // their slot numbers, in chain order
        bool applied[tFilterBlock::kSlots];
        Slot slot[tFilterBlock::kSlots];
    };
    struct Set {
        double rate = 0;
        Chain chain[2];
    };

    OutputFilterRunner() = default;
    // The audio thread must have stopped calling process().
    ~OutputFilterRunner();
    OutputFilterRunner(const OutputFilterRunner&) = delete;
    OutputFilterRunner& operator=(const OutputFilterRunner&) = delete;

    // Publisher side (any non-audio thread; publishers are serialised among themselves).
    // Compiles both blocks for `sampleRate` and publishes the set. The blocks are not changed.
    void publish(const tFilterBlock& left, const tFilterBlock& right, double sampleRate);
    // Publishes a pass-through set.
    void publishBypass(double sampleRate);
    // Asks the audio thread to zero its filter and delay state at its next frame.
    void requestReset() { resetRequested_.store(true, std::memory_order_release); }
    // Frees the sets the audio thread has handed back. Called by publish(); a host may also
    // call it from a timer.
    void collect();

    // Audio thread: filters one frame in place.
    void process(double* left, double* right) noexcept;

    // Builds the set publish() would publish (tests, benchmarks).
    static Set compile(const tFilterBlock& left, const tFilterBlock& right, double sampleRate);

  private:
    static constexpr int kBag = 4;
    struct SlotState {
        double h[2 * (kMaxBiquads + 1)]; // (previous, one before) per stage; stage 0 = input
    };
    struct ChannelState {
        SlotState slot[tFilterBlock::kSlots];
        double delay[tFilterBlock::kMaxDelay + 1];
        int pos;
    };

    void adopt(Set* next) noexcept;
    void zeroAll() noexcept;
    static double runChain(const Chain& c, ChannelState& st, double x) noexcept;

    std::mutex publishMutex_; // publishers only; the audio thread never takes it
    std::atomic<Set*> pending_{nullptr};
    std::atomic<Set*> bag_[kBag] = {};
    std::atomic<bool> resetRequested_{false};

    // Audio thread only.
    Set* active_ = nullptr;
    ChannelState state_[2] = {};
};

// The program-wide runner used by the hook below.
OutputFilterRunner& outputFilterRunner();

// The output sample hook registered with the sound library: filters one frame in place through
// the program-wide runner.
void outputFilterHook(double* left, double* right);

} // namespace tonalyx
