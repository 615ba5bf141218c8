#include "dsp/output_filter_hook.h"

#include <algorithm>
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

OutputFilterRunner gRunner;

} // namespace

OutputFilterRunner::~OutputFilterRunner() {
    collect();
    delete pending_.exchange(nullptr);
    delete active_;
}

OutputFilterRunner::Set OutputFilterRunner::compile(const tFilterBlock& left,
                                                    const tFilterBlock& right, double sampleRate) {
    Set s;
    s.rate = sampleRate;
    const tFilterBlock* blocks[2] = {&left, &right};
    for (int ch = 0; ch < 2; ++ch) {
        const tFilterBlock& b = *blocks[ch];
        Chain& c = s.chain[ch];
        c.delay = std::clamp(b.Delay_samps, 0, tFilterBlock::kMaxDelay);
        c.count = 0;
        for (int i = 0; i < tFilterBlock::kSlots; ++i) {
            c.applied[i] = b.slotApplied(i);
            Slot& sl = c.slot[i];
            sl.sections = 0;
            std::memset(sl.sec, 0, sizeof sl.sec);
            if (!c.applied[i]) continue;
            TIIRObj f(b.aEq[i]);
            f.ParamUpdateAt(sampleRate);
            sl.sections = f.Biquads();
            for (int k = 0; k < sl.sections; ++k) {
                const TDCoeff& d = f.digitalSections()[k];
                sl.sec[k] = Section{d.b[0], d.b[1], d.b[2], d.a[0], d.a[1]};
            }
            c.order[c.count++] = static_cast<uint8_t>(i);
        }
    }
    return s;
}

void OutputFilterRunner::publish(const tFilterBlock& left, const tFilterBlock& right,
                                 double sampleRate) {
    auto next = std::make_unique<Set>(compile(left, right, sampleRate));
    std::lock_guard lock(publishMutex_);
    collect();
    // A set the audio thread never picked up was never seen by it: free it here.
    delete pending_.exchange(next.release(), std::memory_order_acq_rel);
}

void OutputFilterRunner::publishBypass(double sampleRate) {
    tFilterBlock none;
    publish(none, none, sampleRate);
}

void OutputFilterRunner::collect() {
    for (auto& b : bag_)
        delete b.exchange(nullptr, std::memory_order_acquire);
}

void OutputFilterRunner::zeroAll() noexcept {
    std::memset(state_, 0, sizeof state_);
}

void OutputFilterRunner::adopt(Set* next) noexcept {
    Set* old = active_;
    if (!old || old->rate != next->rate) {
        zeroAll();
    } else {
        for (int ch = 0; ch < 2; ++ch) {
            const Chain& o = old->chain[ch];
            const Chain& n = next->chain[ch];
            for (int i = 0; i < tFilterBlock::kSlots; ++i) {
                if (!n.applied[i]) continue;
                double* h = state_[ch].slot[i].h;
                if (!o.applied[i]) {
                    std::memset(h, 0, sizeof state_[ch].slot[i].h);
                } else if (n.slot[i].sections > o.slot[i].sections) {
                    const int from = 2 * (o.slot[i].sections + 1);
                    std::fill(h + from, h + 2 * (kMaxBiquads + 1), 0.0);
                }
            }
        }
    }
    active_ = next;
}

double OutputFilterRunner::runChain(const Chain& c, ChannelState& st, double x) noexcept {
    for (int j = 0; j < c.count; ++j) {
        const int i = c.order[j];
        const Slot& sl = c.slot[i];
        double* h = st.slot[i].h;
        for (int k = 0; k < sl.sections; ++k) {
            const Section& s = sl.sec[k];
            double* v = h + 2 * k;
            // Same operations in the same order as TIIRObj::NewCycle.
            const double y = s.b0 * x + s.b1 * v[0] + s.b2 * v[1] + s.a0 * v[2] + s.a1 * v[3];
            v[1] = v[0];
            v[0] = x;
            x = y;
        }
        double* out = h + 2 * sl.sections;
        out[1] = out[0];
        out[0] = x;
    }
    constexpr int kLen = tFilterBlock::kMaxDelay + 1;
    st.pos = st.pos == 0 ? kLen - 1 : st.pos - 1;
    st.delay[st.pos] = x;
    const int at = st.pos + c.delay;
    return st.delay[at >= kLen ? at - kLen : at];
}

void OutputFilterRunner::process(double* left, double* right) noexcept {
    if (pending_.load(std::memory_order_relaxed) != nullptr) {
        // Hand the current set back first; with the bag full the swap waits for a later frame.
        int free = -1;
        for (int i = 0; i < kBag && free < 0; ++i)
            if (bag_[i].load(std::memory_order_acquire) == nullptr) free = i;
        if (free >= 0) {
            if (Set* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
                Set* old = active_;
                adopt(next);
                if (old) bag_[free].store(old, std::memory_order_release);
            }
        }
    }
    if (resetRequested_.load(std::memory_order_relaxed) &&
        resetRequested_.exchange(false, std::memory_order_acquire))
        zeroAll();
    const Set* s = active_;
    if (!s) return;
    FlushDenormals ftz;
    *left = runChain(s->chain[0], state_[0], *left);
    *right = runChain(s->chain[1], state_[1], *right);
}

OutputFilterRunner& outputFilterRunner() {
    return gRunner;
}

void outputFilterHook(double* left, double* right) {
    gRunner.process(left, right);
}

} // namespace tonalyx
