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
// The filter state belongs to the audio thread and continues across a republish. Both channels
// run as one cascade of section positions, left and right side by side in two-lane vectors (the
// shorter chain padded with exact identity sections); the history between two positions is the
// signal there, shared by the section before and the one after, exactly as in a filter block.
// On a republish a section that stays (same slot, same section) keeps its history; a section
// that is new (a slot newly applied, sections added) starts from its input's history times its
// DC gain, the state it would have settled in on a steady input, so a settled level passes on
// without a step; a set designed for another rate starts everything from silence (a new stream).
#pragma once

#include "dsp/filter_block.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tonalyx {

class OutputFilterRunner {
  public:
    using v2d = double __attribute__((vector_size(16))); // left, right
    static constexpr int kMaxPositions = tFilterBlock::kSlots * kMaxBiquads;
    // Coefficients of one position; feedback with the sign it is added with.
    struct Coeffs {
        v2d b1, b2, a0, a1, b0;
    };
    struct Set {
        double rate = 0;
        int32_t positions = 0;
        int32_t delay[2] = {0, 0};
        // Which slot and section each position runs per channel; -1 for padding.
        int8_t slotOf[2][kMaxPositions];
        int8_t sectionOf[2][kMaxPositions];
        Coeffs pos[kMaxPositions];
        v2d dcGain[kMaxPositions]; // per position, for starting new sections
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

    // Sets allocated by publishers and not yet freed, over all runners (tests).
    static int liveSets() { return liveSets_.load(std::memory_order_relaxed); }

    // Builds the set publish() would publish (tests, benchmarks).
    static Set compile(const tFilterBlock& left, const tFilterBlock& right, double sampleRate);

  private:
    static constexpr int kBag = 4;
    static constexpr int kDelayLen = tFilterBlock::kMaxDelay + 1;
    struct Stage {
        v2d prev, before; // the signal one and two samples ago
    };

    static void destroy(Set* s);
    void adopt(Set* next) noexcept;
    void zeroAll() noexcept;
    void runFrame(const Set& s, double& left, double& right) noexcept;

    static inline std::atomic<int> liveSets_{0};

    std::mutex publishMutex_; // publishers only; the audio thread never takes it
    std::atomic<Set*> pending_{nullptr};
    std::atomic<Set*> bag_[kBag] = {};
    std::atomic<bool> resetRequested_{false};

    // Audio thread only.
    Set* active_ = nullptr;
    Stage stage_[kMaxPositions + 1] = {}; // stage p: input of position p
    Stage spare_[kMaxPositions + 1] = {}; // rebuilt into on a republish
    int16_t where_[tFilterBlock::kSlots][kMaxBiquads] = {};
    double delay_[2][kDelayLen] = {};
    int delayPos_ = 0;
};

// The program-wide runner used by the hook below.
OutputFilterRunner& outputFilterRunner();

// The output sample hook registered with the sound library: filters one frame in place through
// the program-wide runner.
void outputFilterHook(double* left, double* right);

} // namespace tonalyx
