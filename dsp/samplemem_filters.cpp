// Time-domain filtering of whole series through the IIR filters and filter blocks, and the
// quadrature FM demodulator of the wow and flutter analysis.
#include "dsp/filter_block.h"
#include "dsp/iir_filter.h"
#include "dsp/samplemem.h"
#include "dsp/vector_math.h"

#include <algorithm>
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
    // Slot after slot over the whole series gives the same values as all slots per sample.
    const SlotList s = nonFlatSlots(EQ);
    for (int k = 0; k < s.count; ++k)
        EQ.aEq[s.idx[k]].filterBlock(Fsmpoi, Fsamples);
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
    SingleF->filterBlock(Fsmpoi, Fsamples);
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
    // The mixer works on chunks of sample pairs: it runs each low-pass over a chunk in one go,
    // and takes the carrier phase exactly at the start of a chunk, rotated by a table of the
    // phase steps inside it, so it needs two sines per chunk instead of four per pair.
    constexpr int32_t kPairs = 256;
    const int32_t pairs = Fsamples / 2;
    std::array<double, 2 * kPairs> cosStep, sinStep;
    for (int32_t m = 0; m < std::min(2 * kPairs, 2 * pairs); ++m) {
        cosStep[m] = std::cos(m * w);
        sinStep[m] = std::sin(m * w);
    }
    std::array<std::array<double, kPairs>, 4> mixed, base;
    std::array<double, kPairs> phaseStep;
    double sum = 0;
    for (int32_t p0 = 0; p0 < pairs; p0 += kPairs) {
        const int32_t count = std::min(kPairs, pairs - p0);
        double* x = Fsmpoi + 2 * p0;
        const double c0 = std::cos(2 * p0 * w), s0 = std::sin(2 * p0 * w);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t m = 2 * j;
            const double ca = c0 * cosStep[m] - s0 * sinStep[m];
            const double sa = s0 * cosStep[m] + c0 * sinStep[m];
            const double cb = c0 * cosStep[m + 1] - s0 * sinStep[m + 1];
            const double sb = s0 * cosStep[m + 1] + c0 * sinStep[m + 1];
            mixed[0][j] = ca * x[m];
            mixed[1][j] = -sa * x[m];
            mixed[2][j] = cb * x[m + 1];
            mixed[3][j] = -sb * x[m + 1];
        }
        int32_t from = 0;
        while (from < count) {
            for (int f = 0; f < 4; ++f)
                std::copy(mixed[f].begin() + from, mixed[f].begin() + count,
                          base[f].begin() + from);
            TIIRObj::filterBlock4(lp,
                                  {base[0].data() + from, base[1].data() + from,
                                   base[2].data() + from, base[3].data() + from},
                                  count - from);
            // The pairs up to the first whose power is not finite: a NaN or infinite input would
            // stay in the filter states for the rest of the block, so they start afresh after
            // that pair.
            int32_t end = count;
            bool broken = false;
            for (int32_t j = from; j < end; ++j) {
                const double I1 = base[0][j], Q1 = base[1][j], I2 = base[2][j], Q2 = base[3][j];
                const double den = (I2 * I2 + Q2 * Q2) + (I1 * I1 + Q1 * Q1);
                const double arg = 2 * (I1 * Q2 - Q1 * I2) / den;
                // Silence (den 0) and a saturated argument carry no frequency: asin(0) = 0
                // instead of NaN.
                phaseStep[j] = (den > 0 && std::fabs(arg) <= 1) ? arg : 0.0;
                if (!std::isfinite(den)) {
                    end = j + 1;
                    broken = true;
                }
            }
            // The arcsines of those pairs at once, in vector registers where possible.
            asinBlock(phaseStep.data() + from, phaseStep.data() + from, end - from);
            for (int32_t j = from; j < end; ++j) {
                const double y = phaseStep[j];
                sum += x[2 * j] + x[2 * j + 1] + y;
                x[2 * j] = y;
            }
            if (broken)
                for (auto& f : lp)
                    f.ClearData();
            from = end;
        }
    }
    int32_t i = 2 * pairs;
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
