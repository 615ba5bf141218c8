// Time-domain filtering of whole series through the IIR filters and filter blocks, and the
// quadrature FM demodulator of the wow and flutter analysis.
#include "dsp/filter_block.h"
#include "dsp/iir_filter.h"
#include "dsp/samplemem.h"

#include <array>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

// Indices of the slots that change the signal: a Flat slot is skipped outright.
struct SlotList {
    std::array<int, tFilterBlock::kSlots> idx{};
    int count = 0;
};

SlotList nonFlatSlots(const tFilterBlock& EQ) {
    SlotList s;
    for (int i = 0; i < tFilterBlock::kSlots; ++i)
        if (EQ.aEq[i].Typ() != iirFlat) s.idx[s.count++] = i;
    return s;
}

double runSlots(tFilterBlock& EQ, const SlotList& s, double x) {
    for (int k = 0; k < s.count; ++k)
        x = EQ.aEq[s.idx[k]].NewCycle(x);
    return x;
}

} // namespace

int32_t Tsamplemem::timeDomainFilterEQ(double SF, tFilterBlock& EQ) {
    setFilterSampleRate(SF);
    if (EQ.bypass || !Fsmpoi) return Fsamples;
    // The slot states continue from the previous call on purpose: consecutive blocks of one
    // recording are filtered as one stream.
    const SlotList s = nonFlatSlots(EQ);
    for (int32_t i = 0; i < Fsamples; ++i)
        Fsmpoi[i] = runSlots(EQ, s, Fsmpoi[i]);
    return Fsamples;
}

int32_t Tsamplemem::timeDomainFilterTrackEQ(double Mfreq, double SF, tFilterBlock& EQ) {
    setFilterSampleRate(SF);
    if (EQ.bypass) return Fsamples;
    for (auto& slot : EQ.aEq) {
        slot.setFreq(Mfreq); // a frequency outside the limits keeps the old one
        slot.ParamUpdate();
        slot.ClearData();
    }
    return timeDomainFilterEQ(SF, EQ);
}

int32_t Tsamplemem::timeDomainFilterSingleF(double SF, TIIRObj* SingleF) {
    setFilterSampleRate(SF);
    if (!SingleF || !Fsmpoi) return Fsamples;
    for (int32_t i = 0; i < Fsamples; ++i)
        Fsmpoi[i] = SingleF->NewCycle(Fsmpoi[i]);
    return Fsamples;
}

int32_t Tsamplemem::timeDomainFilterEQRL(double SF, tFilterBlock& EQL, tFilterBlock& EQR) {
    setFilterSampleRate(SF);
    if (EQL.bypass && EQR.bypass) return Fsamples;
    EQL.clearFilters();
    EQR.clearFilters();
    if (!Fsmpoi) return Fsamples;
    // A bypassed block passes its channel unchanged even when the other channel is filtered.
    const SlotList none;
    const SlotList sl = EQL.bypass ? none : nonFlatSlots(EQL);
    const SlotList sr = EQR.bypass ? none : nonFlatSlots(EQR);
    for (int32_t i = 0; i + 1 < Fsamples; i += 2) {
        Fsmpoi[i] = runSlots(EQL, sl, Fsmpoi[i]);
        Fsmpoi[i + 1] = runSlots(EQR, sr, Fsmpoi[i + 1]);
    }
    if (Fsamples % 2 == 1) Fsmpoi[Fsamples - 1] = runSlots(EQL, sl, Fsmpoi[Fsamples - 1]);
    return Fsamples;
}

int32_t Tsamplemem::FM_Demodulation(int32_t /*Mode*/, double TraegerF, double SF) {
    // Four Bessel (-3 dB) low-passes of order 8, made once and kept for the life of the program.
    static std::array<TIIRObj, 4> lp = [] {
        std::array<TIIRObj, 4> f;
        for (auto& x : f)
            x.SetParam(iirLowpass, 8, 1000, 0, 1, kIirAmaxReplacement, 1, charBessel3dB);
        return f;
    }();
    setFilterSampleRate(SF);
    // Every block starts from rest: blocks handed in one after the other are not contiguous,
    // and the ringing of the previous block (maybe at another carrier) would show up as
    // deviation at the start of this one.
    for (auto& f : lp) {
        f.setFreq(2 * TraegerF);
        f.ClearData();
    }
    if (!Fsmpoi || Fsamples < 1) return 0;

    const double w = 2 * std::numbers::pi * TraegerF / SF;
    double sum = 0;
    int32_t i = 0;
    for (; i + 1 < Fsamples; i += 2) {
        const double x0 = Fsmpoi[i], x1 = Fsmpoi[i + 1];
        const double I1 = lp[0].NewCycle(std::cos(i * w) * x0);
        const double Q1 = lp[1].NewCycle(-std::sin(i * w) * x0);
        const double I2 = lp[2].NewCycle(std::cos((i + 1) * w) * x1);
        const double Q2 = lp[3].NewCycle(-std::sin((i + 1) * w) * x1);
        const double den = (I2 * I2 + Q2 * Q2) + (I1 * I1 + Q1 * Q1);
        if (!std::isfinite(den)) {
            // A NaN or infinite input would stay in the filter states for the rest of the
            // block: start them afresh.
            for (auto& f : lp)
                f.ClearData();
        }
        const double arg = 2 * (I1 * Q2 - Q1 * I2) / den;
        // Silence (den 0) and a saturated argument carry no frequency: 0 instead of NaN.
        const double y = (den > 0 && std::fabs(arg) <= 1) ? std::asin(arg) : 0.0;
        sum += x0 + x1 + y;
        Fsmpoi[i] = y;
    }
    // A last sample without a partner has no phase step: no deviation rather than a raw sample
    // among the demodulated ones.
    if (i < Fsamples) {
        sum += Fsmpoi[i];
        Fsmpoi[i] = 0;
    }
    const double mean = sum / Fsamples;
    for (int32_t k = 0; k < Fsamples; ++k)
        Fsmpoi[k] = 6.8 * Fsmpoi[k] - mean;
    return 0;
}

} // namespace tonalyx
