/*
 * Runs both output channels through one cascade of compiled biquad positions and then through a
 * per-channel delay ring, with coefficient sets passed by pointer from publisher threads to the
 * audio thread. compile() turns two filter blocks into an immutable Set. publish() allocates that
 * set and swaps it into pending_, freeing any set still waiting there and any sets the audio
 * thread returned through bag_. process() takes a pending set only when a bag slot is free: it
 * adopts the set, parks the old one in that slot and then filters the frame with runFrame() under
 * flush-to-zero. liveSets_ counts each allocation and each deletion.
 */
#include "dsp/output_filter_hook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tonalyx {

namespace {

// Decaying filter tails would otherwise end in subnormal numbers, which cost the output thread
// a hundred times the normal time per operation. Flush-to-zero and denormals-are-zero are set
// only while the hook runs; the thread's own mode is restored afterwards.
class FlushDenormals {
  public:
#if defined(__SSE2__)
    // Saves the whole control word, so the destructor restores the thread's mode exactly. Without
    // SSE2 the class is empty and changes nothing.
    FlushDenormals() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | 0x8040);
    }
    ~FlushDenormals() {
        _mm_setcsr(saved_);
    }

  private:
    unsigned saved_;
#endif
};

// Has static storage, so it is destroyed at exit, and the audio thread must have stopped calling
// the hook by then.
OutputFilterRunner gRunner;

} // namespace

// Order: sets already handed back, then a set never picked up, then the active one. Each goes
// through destroy(), so liveSets_ drops once per set.
OutputFilterRunner::~OutputFilterRunner() {
    collect();
    destroy(pending_.exchange(nullptr));
    destroy(active_);
}

// Null is ignored. The decrement pairs with the fetch_add in publish().
void OutputFilterRunner::destroy(Set* s) {
    if (!s) return;
    delete s;
    liveSets_.fetch_sub(1, std::memory_order_relaxed);
}

// Each position starts as an exact identity (b0 = 1, all other coefficients 0, DC gain 1), and
// slotOf/sectionOf bytes start at -1. Per channel, p counts the sections of applied slots in slot
// order. For example, with 3 left sections and 5 right ones, positions is 5 and left positions 3
// and 4 stay identity with slot -1.
OutputFilterRunner::Set OutputFilterRunner::compile(const tFilterBlock& left,
                                                    const tFilterBlock& right, double sampleRate) {
    Set s;
    s.rate = sampleRate;
    for (auto& c : s.pos)
        c = Coeffs{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1}};
    for (auto& g : s.dcGain)
        g = v2d{1, 1};
    std::memset(s.slotOf, -1, sizeof s.slotOf);
    std::memset(s.sectionOf, -1, sizeof s.sectionOf);
    const tFilterBlock* blocks[2] = {&left, &right};
    for (int ch = 0; ch < 2; ++ch) {
        const tFilterBlock& b = *blocks[ch];
        // Clamped so that runFrame's read index stays inside the ring of kMaxDelay + 1 values.
        s.delay[ch] = std::clamp(b.Delay_samps, 0, tFilterBlock::kMaxDelay);
        int p = 0;
        for (int i = 0; i < tFilterBlock::kSlots; ++i) {
            if (!b.slotApplied(i)) continue;
            TIIRObj f(b.aEq[i]);
            f.ParamUpdateAt(sampleRate);
            for (int k = 0; k < f.Biquads(); ++k, ++p) {
                const TDCoeff& d = f.digitalSections()[k];
                Coeffs& c = s.pos[p];
                c.b1[ch] = d.b[1];
                c.b2[ch] = d.b[2];
                c.a0[ch] = d.a[0];
                c.a1[ch] = d.a[1];
                c.b0[ch] = d.b[0];
                // Response to a constant input in the form runFrame uses (feedback added): with b
                // = {0.5, 0, 0}, a0 = 0.5 and a1 = 0 this gives 0.5 / 0.5 = 1. A pole at DC gives
                // a non-finite value, and 1 is used instead.
                const double dc = (d.b[0] + d.b[1] + d.b[2]) / (1 - d.a[0] - d.a[1]);
                s.dcGain[p][ch] = std::isfinite(dc) ? dc : 1.0;
                s.slotOf[ch][p] = static_cast<int8_t>(i);
                s.sectionOf[ch][p] = static_cast<int8_t>(k);
            }
        }
        s.positions = std::max(s.positions, p);
    }
    return s;
}

void OutputFilterRunner::publish(const tFilterBlock& left, const tFilterBlock& right,
                                 double sampleRate) {
    // Compiling and allocating happen before the lock is taken, and the set is counted as live
    // from here on.
    auto next = std::make_unique<Set>(compile(left, right, sampleRate));
    liveSets_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(publishMutex_);
    collect();
    // A set the audio thread never picked up was never seen by it: free it here.
    destroy(pending_.exchange(next.release(), std::memory_order_acq_rel));
}

void OutputFilterRunner::publishBypass(double sampleRate) {
    tFilterBlock none;
    publish(none, none, sampleRate);
}

// exchange() empties each slot, so each returned set is freed once. The acquire pairs with the
// release store in process(), so the audio thread's last use of a set comes before it is freed.
void OutputFilterRunner::collect() {
    for (auto& b : bag_)
        destroy(b.exchange(nullptr, std::memory_order_acquire));
}

void OutputFilterRunner::zeroAll() noexcept {
    std::memset(stage_, 0, sizeof stage_);
    std::memset(delay_, 0, sizeof delay_);
    delayPos_ = 0;
}

// A first set or a rate change restarts from silence. Otherwise histories are rebuilt into spare_
// while the old values in stage_ stay readable.
void OutputFilterRunner::adopt(Set* next) noexcept {
    Set* old = active_;
    active_ = next;
    if (!old || old->rate != next->rate) {
        zeroAll();
        return;
    }
    // Rebuild the histories for the new positions, channel by channel.
    std::memset(spare_, 0, sizeof spare_);
    for (int ch = 0; ch < 2; ++ch) {
        // Where each (slot, section) of the old set had its output stage; 0 = nowhere.
        std::memset(where_, 0, sizeof where_);
        for (int q = 0; q < old->positions; ++q)
            if (old->slotOf[ch][q] >= 0)
                where_[old->slotOf[ch][q]][old->sectionOf[ch][q]] = static_cast<int16_t>(q + 1);
        // Stage 0 is the cascade input and carries over unchanged.
        spare_[0].prev[ch] = stage_[0].prev[ch];
        spare_[0].before[ch] = stage_[0].before[ch];
        for (int p = 0; p < next->positions; ++p) {
            const int slot = next->slotOf[ch][p], sec = next->sectionOf[ch][p];
            const int from = slot >= 0 ? where_[slot][sec] : 0;
            if (from > 0) {
                spare_[p + 1].prev[ch] = stage_[from].prev[ch];
                spare_[p + 1].before[ch] = stage_[from].before[ch];
            } else {
                // New here: the state a steady input would have left it in.
                const double g = next->dcGain[p][ch];
                // Positions are rebuilt in order, so spare_[p] is final before it is scaled here.
                // For example, a settled input of 0.5 into a new section with DC gain 2 starts its
                // output history at 1.0.
                spare_[p + 1].prev[ch] = g * spare_[p].prev[ch];
                spare_[p + 1].before[ch] = g * spare_[p].before[ch];
            }
        }
    }
    std::memcpy(stage_, spare_, sizeof stage_);
}

// The output stage of position p is the input stage of p + 1, and position p + 1 shifts it in
// turn. The last stage is shifted after the loop.
void OutputFilterRunner::runFrame(const Set& s, double& left, double& right) noexcept {
    v2d x = {left, right};
    const int n = s.positions;
    for (int p = 0; p < n; ++p) {
        const Coeffs& c = s.pos[p];
        Stage& in = stage_[p];
        const Stage& out = stage_[p + 1];
        // Same operations in the same order as TIIRObj::NewCycle, per lane.
        const v2d y =
            ((c.b1 * in.prev + c.b2 * in.before) + (c.a0 * out.prev + c.a1 * out.before)) +
            c.b0 * x;
        in.before = in.prev;
        in.prev = x;
        x = y;
    }
    stage_[n].before = stage_[n].prev;
    stage_[n].prev = x;
    // The write index moves backwards, so delayPos_ + d reads the value written d frames ago, and
    // a delay of 0 returns this frame's value.
    delayPos_ = delayPos_ == 0 ? kDelayLen - 1 : delayPos_ - 1;
    delay_[0][delayPos_] = x[0];
    delay_[1][delayPos_] = x[1];
    const int at0 = delayPos_ + s.delay[0], at1 = delayPos_ + s.delay[1];
    left = delay_[0][at0 >= kDelayLen ? at0 - kDelayLen : at0];
    right = delay_[1][at1 >= kDelayLen ? at1 - kDelayLen : at1];
}

void OutputFilterRunner::process(double* left, double* right) noexcept {
    // The relaxed load is only a cheap test. The exchange below acquires the publisher's release.
    if (pending_.load(std::memory_order_relaxed) != nullptr) {
        // Hand the current set back first; with the bag full the swap waits for a later frame.
        int free = -1;
        for (int i = 0; i < kBag && free < 0; ++i)
            if (bag_[i].load(std::memory_order_acquire) == nullptr) free = i;
        if (free >= 0) {
            if (Set* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
                Set* old = active_;
                adopt(next);
                // Release, so that collect() sees the audio thread as finished with the old set.
                if (old) bag_[free].store(old, std::memory_order_release);
            }
        }
    }
    // Testing with a plain load first avoids a read-modify-write on every frame.
    if (resetRequested_.load(std::memory_order_relaxed) &&
        resetRequested_.exchange(false, std::memory_order_acquire))
        zeroAll();
    const Set* s = active_;
    // Until a set is published, frames pass through unchanged.
    if (!s) return;
    FlushDenormals ftz;
    runFrame(*s, *left, *right);
}

OutputFilterRunner& outputFilterRunner() {
    return gRunner;
}

void outputFilterHook(double* left, double* right) {
    gRunner.process(left, right);
}

} // namespace tonalyx
