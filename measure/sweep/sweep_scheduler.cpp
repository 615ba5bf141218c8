#include "measure/sweep/sweep_scheduler.h"

#include "measure/core/sinks.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {
// The library reports positions as their low 31 bits: the value nearest to `prev` with them.
int64_t unwrap31(int64_t prev, int32_t v) {
    constexpr int64_t kSpan = int64_t(1) << 31;
    int64_t d = (int64_t(v) - (prev & (kSpan - 1))) & (kSpan - 1);
    if (d >= kSpan / 2) d -= kSpan;
    return prev + d;
}
} // namespace

StepScheduler::StepScheduler(SoundPort* port, Host host) : port_(port), host_(std::move(host)) {}

void StepScheduler::reset(int32_t ringFrames) {
    pipelined_ = false;
    loopFrames_.reset();
    played_.clear();
    toneStart_ = 0;
    inEnd_ = 0;
    ringFrames_ = ringFrames;
}

void StepScheduler::noteInputEnd() {
    if (port_) inEnd_ = unwrap31(inEnd_, port_->getFuturePara(3));
}

void StepScheduler::noteFirstStep(const std::array<std::complex<double>, 2>& amp, double dc) {
    firstAmp_ = amp;
    firstDc_ = dc;
}

void StepScheduler::noteFirstToneStart() {
    if (port_) toneStart_ = unwrap31(toneStart_, port_->getFuturePara(4));
}

bool StepScheduler::measureLoopDelay(const StepPlan& plan) {
    if (loopFrames_) return true;
    const size_t s = std::abs(firstAmp_[1]) > std::abs(firstAmp_[0]) ? 1 : 0;
    const double amp = std::abs(firstAmp_[s]);
    if (!(amp > 0) || inEnd_ <= 0 || inEnd_ > ringFrames_) return false;
    // Everything recorded since the start (the recording cannot have lost less than that).
    RecordedBlock d;
    if (!host_.fetch(static_cast<int32_t>(inEnd_), d)) return false;
    const int64_t first = inEnd_ - d.frames;
    if (first < 0) return false;
    // The first tone's arrival: the first sample a tenth of its amplitude away from the level
    // it swings about. A noise spike before it only makes the delay shorter (the steps then
    // settle for less, which the steadiness checks see).
    const std::vector<double>& x = d.ch[s];
    int32_t onset = -1;
    for (int32_t i = 0; i < d.frames; ++i) {
        if (std::abs(x[static_cast<size_t>(i)] - firstDc_) >= 0.1 * amp) {
            onset = i;
            break;
        }
    }
    // Without a millisecond of quiet before it, the recording began after the tone arrived.
    if (onset < static_cast<int32_t>(plan.rate / 1000)) return false;
    // A sine starting at phase 0 needs a little of its period to reach a tenth; the generator
    // fades in over its first buffer.
    const double margin = plan.rate * (0.005 + 0.05 / std::max(1.0, plan.w->wobfrom));
    loopFrames_ = first + onset - toneStart_ - static_cast<int64_t>(margin);
    return true;
}

void StepScheduler::enter(const StepPlan& plan, int32_t k, double f) {
    pipelined_ = true;
    played_.clear();
    genStep_ = k;
    genFreq_ = f;
    genStart_.reset();
    genSetAt_ = std::chrono::steady_clock::now();
    host_.stopTimer();
    host_.startTimer(plan.settle_ms() + plan.record_ms(genFreq_));
}

int32_t StepScheduler::leave() {
    host_.stopTimer();
    pipelined_ = false;
    const int32_t k = played_.empty() ? genStep_ : played_.front().k;
    played_.clear();
    return k;
}

void StepScheduler::pollToneStart() {
    if (genStart_ || port_ == nullptr) return;
    const int64_t v = unwrap31(toneStart_, port_->getFuturePara(4));
    if (v == toneStart_) return;
    toneStart_ = v;
    genStart_ = v;
    if (!played_.empty() && played_.back().k == genStep_ - 1 && !played_.back().next)
        played_.back().next = v;
}

bool StepScheduler::onTimer(const StepPlan& plan) {
    pollToneStart();
    // The output has not taken the frequency in a whole step: no position to trust.
    if (!genStart_) return false;
    const auto now = std::chrono::steady_clock::now();
    const auto settleFrames =
        static_cast<int32_t>(std::lround(plan.settle_ms() * plan.rate / 1000));
    PlayedStep p;
    p.k = genStep_;
    p.f = genFreq_;
    p.start = *genStart_;
    p.recFrames = plan.recordFrames(genFreq_);
    p.playedAt = now;
    played_.push_back(p);
    if (genStep_ + 1 >= plan.w->wobAnzSteps) {
        // The last tone plays on: its stretch is the one it was given.
        played_.back().next = p.start + settleFrames + p.recFrames;
        return true;
    }
    const double f = plan.frequency(genStep_ + 1);
    host_.play(f);
    ++genStep_;
    genStart_.reset();
    if (f == genFreq_) {
        // The same tone goes on: no new start to wait for.
        played_.back().next = p.start + settleFrames + p.recFrames;
        genStart_ = p.start + settleFrames + p.recFrames;
    }
    genFreq_ = f;
    // On the schedule: a timer a little late does not shift the later steps; one far behind (a
    // stalled machine) starts the schedule afresh from now.
    using ms = std::chrono::milliseconds;
    const int32_t period = plan.settle_ms() + plan.record_ms(f);
    const auto due = genSetAt_ + ms(plan.settle_ms() + plan.record_ms(played_.back().f));
    genSetAt_ = std::max(due, now - ms(period / 2));
    const auto left = std::chrono::duration_cast<ms>(genSetAt_ + ms(period) - now).count();
    host_.startTimer(static_cast<int32_t>(std::max<int64_t>(1, left)));
    return true;
}

StepScheduler::Next StepScheduler::nextStretch(const StepPlan& plan, Stretch& s) {
    pollToneStart();
    if (!pipelined_ || played_.empty() || !played_.front().next || !loopFrames_) return Next::Wait;
    const PlayedStep& p = played_.front();
    const int64_t end = *p.next + *loopFrames_;
    const int64_t start = std::max(p.start + *loopFrames_, end - p.recFrames);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - p.playedAt)
                            .count();
    if (end <= start || waited > kSteadyTimeout_ms) return Next::Lost;
    // The newest block, long enough to reach back to the stretch (the recording holds at least
    // what was recorded when it was last asked).
    const int64_t want = std::max(end - start, inEnd_ + int64_t(plan.rate / 4) - start);
    const auto n = static_cast<int32_t>(std::min<int64_t>({want, inEnd_, ringFrames_}));
    if (!host_.fetch(n, s.block)) return Next::Wait;
    if (inEnd_ < end) return Next::Wait; // not yet recorded
    const int64_t first = inEnd_ - s.block.frames;
    if (start < first) {
        if (start < inEnd_ - ringFrames_) return Next::Lost;
        return Next::Wait; // the next, longer block reaches it
    }
    s.k = p.k;
    s.f = p.f;
    s.off = static_cast<size_t>(start - first);
    s.len = static_cast<int32_t>(end - start);
    return Next::Ready;
}

} // namespace tonalyx
