/*
 * Keeps one frequency buffer, two value buffers and one flags vector per sweep. `store` writes
 * them by step index and `append` grows each of them by one. `points` drops entries whose
 * frequency is not above zero, sorts the rest by frequency and keeps the later of any equal
 * frequencies. `curves` turns those points into the diagram's buffers with one or two channels and
 * their units.
 */
#include "measure/sweep/sweep_points.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/sweep/step_check.h"
#include "measure/sweep/sweep_settings.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tonalyx {

SweepPointStore::SweepPointStore() {
    // Starting with `clear(0)` means the buffers always exist, since `size`, `store` and `points`
    // dereference them without checks.
    clear(0);
}

void SweepPointStore::clear(int32_t n) {
    Wobsdx = std::make_unique<Tsamplemem>(std::max(0, n));
    for (auto& m : Wobsdata) {
        m = std::make_unique<Tsamplemem>(std::max(0, n));
        m->fillComplete(NoValue_dB);
    }
    flags_.assign(static_cast<size_t>(std::max(0, n)), 0);
}

void SweepPointStore::store(int32_t k, double f, const std::array<double, 2>& values, int32_t mode,
                            uint32_t flags) {
    if (k < 0 || k >= Wobsdx->samples()) return;
    flags_.resize(static_cast<size_t>(Wobsdx->samples()), 0);
    flags_[static_cast<size_t>(k)] = flags;
    // In impedance and loudspeaker modes, a step at the previous step's frequency keeps the
    // frequency it already had (0 after `clear`), though its values are still written. For
    // example, steps 3 and 4 both at 1000 Hz leave step 4 at 0, so `points` skips it and the curve
    // keeps step 3.
    const bool same = k > 0 && Wobsdx->getsmAr(k - 1) == f;
    if (!same || mode == kSweepResponse || mode == kSweepDistortion) Wobsdx->setsmAr(k, f);
    for (int c = 0; c < 2; ++c)
        Wobsdata[static_cast<size_t>(c)]->setsmAr(k, values[static_cast<size_t>(c)]);
}

void SweepPointStore::forget(int32_t k) {
    // Only the frequency is zeroed; `points` then skips the step, and its old values stay in the
    // buffers.
    if (k >= 0 && k < Wobsdx->samples()) Wobsdx->setsmAr(k, 0);
}

void SweepPointStore::append(double f, const std::array<double, 2>& values, uint32_t flags) {
    const auto n = static_cast<int32_t>(Wobsdx->samples());
    // Padding to n first makes the pushed flag land at index n, next to the new sample.
    flags_.resize(static_cast<size_t>(n), 0);
    flags_.push_back(flags);
    Wobsdx->setSamples(n + 1);
    Wobsdx->setsmAr(n, f);
    for (int c = 0; c < 2; ++c) {
        Tsamplemem& m = *Wobsdata[static_cast<size_t>(c)];
        m.setSamples(n + 1);
        m.setsmAr(n, values[static_cast<size_t>(c)]);
    }
}

std::vector<SweepPoint> SweepPointStore::points(int32_t upto) const {
    std::vector<SweepPoint> pts;
    upto = std::min(upto, Wobsdx->samples());
    for (int32_t i = 0; i < upto; ++i) {
        const double f = Wobsdx->getsmAr(i);
        // Skips 0, negative and NaN frequencies, which are the steps never measured or forgotten.
        if (!(f > 0)) continue;
        const auto k = static_cast<size_t>(i);
        pts.push_back({f,
                       {Wobsdata[0]->getsmAr(i), Wobsdata[1]->getsmAr(i)},
                       k < flags_.size() ? flags_[k] : 0});
    }
    // A stable sort keeps equal frequencies in index order, so the loop below keeps the later one.
    // For example, 1000 Hz at index 2 (−3) and at index 7 (−5) leave one point of −5.
    std::stable_sort(pts.begin(), pts.end(),
                     [](const SweepPoint& a, const SweepPoint& b) { return a.f < b.f; });
    std::vector<SweepPoint> uniq;
    for (const auto& p : pts) {
        if (!uniq.empty() && uniq.back().f == p.f)
            uniq.back() = p;
        else
            uniq.push_back(p);
    }
    return uniq;
}

std::unique_ptr<TGdata> SweepPointStore::curves(const TGdata& form, const Twobdat& w, int32_t upto,
                                                double inputRate) const {
    auto g = std::make_unique<TGdata>(form);
    const std::vector<SweepPoint> uniq = points(upto);
    // Channel 1 is kept for a stereo reference, a phase curve or the loudspeaker mode.
    const bool keep1 = w.RefMess == mRefStereo || w.wobphase || w.mSweepMode == kSweepSpeaker ||
                       (w.mSweepMode == kSweepImpedance && w.wobphase);
    const int chans = keep1 ? 2 : 1;
    const auto m = static_cast<int32_t>(uniq.size());
    g->sdX = std::make_unique<Tsamplemem>(m);
    g->pointNotes.clear();
    g->asdDia.clear();
    g->eMode.assign(static_cast<size_t>(chans), edBFS);
    for (int c = 0; c < chans; ++c)
        g->asdDia.push_back(std::make_unique<Tsamplemem>(m));
    for (int32_t i = 0; i < m; ++i) {
        const auto& p = uniq[static_cast<size_t>(i)];
        g->sdX->setsmAr(i, p.f);
        if (p.flags != 0) {
            std::string text;
            for (const std::string& n : pointFlagNames(p.flags))
                text += (text.empty() ? "" : ", ") + n;
            g->pointNotes.push_back({i, pointFlagColour(p.flags), text});
        }
        for (int c = 0; c < chans; ++c)
            g->asdDia[static_cast<size_t>(c)]->setsmAr(i, p.v[static_cast<size_t>(c)]);
    }
    if (w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker) g->eMode[0] = eOhm;
    // Impedance without phase or stereo keeps only channel 0, so no degrees unit is set.
    if (chans > 1 &&
        (w.wobphase || w.mSweepMode == kSweepImpedance || w.mSweepMode == kSweepSpeaker))
        g->eMode[1] = eGrad;
    g->sfi = static_cast<int32_t>(inputRate);
    g->xlinear = w.woblin;
    return g;
}

} // namespace tonalyx
