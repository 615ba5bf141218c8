#include "measure/analysis/wow_flutter_stream.h"

#include "dsp/samplemem.h"
#include "dsp/vector_math.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/analysis_params.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace tonalyx {

namespace {

bool usable(const Tsamplemem* t) {
    return t && t->samples() >= 2 && t->smpoi();
}

TIIRObj stage(double rate, int typ, int grad, double freq, double q, int chr) {
    TIIRObj f(rate);
    f.SetParam(typ, grad, freq, 0, q, kIirAmaxReplacement, 1, chr);
    return f;
}

double dcGain(const TIIRObj& f) {
    double g = 1;
    for (int k = 0; k < f.Biquads(); ++k) {
        const TDCoeff& c = f.digitalSections()[k];
        g *= (c.b[0] + c.b[1] + c.b[2]) / (1 - c.a[0] - c.a[1]);
    }
    return g;
}

// Runs the stages over the present channels: both side by side as one fused chain, or one alone.
void runStages(std::vector<std::array<TIIRObj, 2>>& stages, std::array<double*, 2> x,
               std::array<bool, 2> present, int32_t n) {
    if (n <= 0) return;
    if (present[0] && present[1]) {
        TIIRObj::filterChain2(stages, x, n);
        return;
    }
    for (int c = 0; c < 2; ++c)
        if (present[c])
            for (auto& s : stages)
                s[c].filterBlock(x[c], n);
}

} // namespace

WowFlutterStream::WowFlutterStream() = default;

bool WowFlutterStream::restart(const Key& key, const cAnaPara& ap) {
    key_ = key;
    valid_ = false;
    const double SF = key.rate, fn = key.carrier;
    // The mixer's phase is taken from a table over one period of the carrier, so it stays exact
    // however long the stream runs; that needs a whole rate and carrier.
    const double g = std::gcd(static_cast<int64_t>(SF), static_cast<int64_t>(fn));
    if (SF != std::floor(SF) || fn != std::floor(fn) || !(SF > 0) || SF > 1e7) return false;
    const auto period = static_cast<int64_t>(SF / g);
    cosTab_.resize(static_cast<size_t>(period));
    sinTab_.resize(static_cast<size_t>(period));
    for (int64_t m = 0; m < period; ++m) {
        const double a =
            2 * std::numbers::pi *
            static_cast<double>((m * static_cast<int64_t>(fn)) % static_cast<int64_t>(SF)) / SF;
        cosTab_[static_cast<size_t>(m)] = std::cos(a);
        sinTab_[static_cast<size_t>(m)] = std::sin(a);
    }
    bp_.clear();
    after_.clear();
    auto add = [&](std::vector<std::array<TIIRObj, 2>>& to, const TIIRObj& f) {
        to.push_back({f, f});
    };
    add(bp_, stage(SF, iirHighpass, 4, fn - 500, 1, charBessel3dB));
    add(bp_, stage(SF, iirLowpass, 4, fn + 500, 1, charBessel3dB));
    add(after_, stage(SF, iirLowpass, 12, 200, 1, charBessel3dB));
    if (ap.WuFBP && ap.WuFeFilter <= eDINIEC)
        add(after_, stage(SF, iirBandpass, 1, 4, 0.5, charBessel3dB));
    if (ap.WuFmode != eWuF)
        add(after_,
            stage(SF, ap.WuFmode == eWow ? iirLowpass : iirHighpass, 8, 10, 1, charButterworth));
    dcGain_ = 1;
    for (const auto& s : after_)
        dcGain_ *= dcGain(s[0]);
    scale_ = SF / 48000.0;
    const int32_t from = std::max<int32_t>(0, toInt32(SF * 0.5));
    window_ = std::max(0, key.length - from);
    const size_t ring = static_cast<size_t>((window_ / kChunk + 2) * kChunk);
    for (int c = 0; c < 2; ++c) {
        Channel& ch = ch_[size_t(c)];
        for (auto& f : ch.lp)
            f = stage(SF, iirLowpass, 8, 2 * fn, 1, charBessel3dB);
        ch.hasPending = false;
        ch.ring.assign(key.present[size_t(c)] ? ring : 0, 0.0);
        ch.chunks.assign(ch.ring.size() / kChunk, Chunk{});
        ch.means.assign(key.present[size_t(c)] && dcGain_ != 0 ? size_t(key.length) : 0, 0.0);
        work_[size_t(c)].resize(key.present[size_t(c)] ? size_t(key.length) + 1 : 0);
    }
    meansWork_.resize(size_t(key.length) + 2);
    settleWork_.resize(size_t(kSettle));
    settleMeans_.resize(size_t(kSettle));
    total_ = demodPos_ = 0;
    valid_ = true;
    return true;
}

void WowFlutterStream::demodulatePairs(std::array<TIIRObj, 4>& lp, int64_t pos, double* v,
                                       int32_t pairs, double* means) const {
    constexpr int32_t kPairs = 256;
    std::array<std::array<double, kPairs>, 4> base;
    std::array<double, kPairs> phaseStep;
    const auto period = static_cast<int64_t>(cosTab_.size());
    for (int32_t p0 = 0; p0 < pairs; p0 += kPairs) {
        const int32_t count = std::min(kPairs, pairs - p0);
        double* x = v + 2 * p0;
        int64_t m = (pos + 2 * p0) % period;
        for (int32_t j = 0; j < count; ++j) {
            const auto a = static_cast<size_t>(m);
            m = m + 1 == period ? 0 : m + 1;
            const auto b = static_cast<size_t>(m);
            m = m + 1 == period ? 0 : m + 1;
            base[0][size_t(j)] = cosTab_[a] * x[2 * j];
            base[1][size_t(j)] = -sinTab_[a] * x[2 * j];
            base[2][size_t(j)] = cosTab_[b] * x[2 * j + 1];
            base[3][size_t(j)] = -sinTab_[b] * x[2 * j + 1];
        }
        int32_t from = 0;
        while (from < count) {
            TIIRObj::filterBlock4(lp,
                                  {base[0].data() + from, base[1].data() + from,
                                   base[2].data() + from, base[3].data() + from},
                                  count - from);
            // As in the block: a pair whose power is not finite ends the run, and the low-passes
            // start afresh after it.
            int32_t end = count;
            bool broken = false;
            for (int32_t j = from; j < end; ++j) {
                const double I1 = base[0][size_t(j)], Q1 = base[1][size_t(j)],
                             I2 = base[2][size_t(j)], Q2 = base[3][size_t(j)];
                const double den = (I2 * I2 + Q2 * Q2) + (I1 * I1 + Q1 * Q1);
                const double arg = 2 * (I1 * Q2 - Q1 * I2) / den;
                phaseStep[size_t(j)] = (den > 0 && std::fabs(arg) <= 1) ? arg : 0.0;
                if (!std::isfinite(den)) {
                    end = j + 1;
                    broken = true;
                }
            }
            asinBlock(phaseStep.data() + from, phaseStep.data() + from, end - from);
            for (int32_t j = from; j < end; ++j) {
                const double y = phaseStep[size_t(j)];
                const int32_t k = 2 * (p0 + j);
                means[k] = x[2 * j] + y;
                means[k + 1] = x[2 * j + 1];
                // The demodulator's gain belongs to 48 kHz (a phase step per sample).
                x[2 * j] = 6.8 * y * scale_;
                x[2 * j + 1] = 6.8 * x[2 * j + 1] * scale_;
            }
            if (broken)
                for (auto& f : lp)
                    f.ClearData();
            from = end;
        }
    }
}

int32_t WowFlutterStream::demodulate(Channel& ch, double* x, int32_t n) {
    // x has room for one more sample in front: the pending one of the last frame goes there.
    double* s = x;
    if (ch.hasPending) {
        s = x - 1;
        s[0] = ch.pending;
        ++n;
    }
    const int32_t pairs = n / 2;
    ch.hasPending = n % 2 == 1;
    if (ch.hasPending) ch.pending = s[n - 1];
    double* means = meansWork_.data();
    demodulatePairs(ch.lp, demodPos_, s, pairs, means);
    if (!ch.means.empty()) {
        const auto len = static_cast<int64_t>(ch.means.size());
        for (int32_t k = 0; k < 2 * pairs; ++k)
            ch.means[size_t((demodPos_ + k) % len)] = means[k];
    }
    // The outputs of the whole pairs move to where the chain after the demodulator reads them.
    if (s != x) std::memmove(x, s, sizeof(double) * size_t(2 * pairs));
    return 2 * pairs;
}

double WowFlutterStream::blockMean(const Channel& ch, const double* block) {
    // The stream's share of the block, then what the block's own start from rest adds: its
    // band-pass and demodulator ring in at the start, and the block's mean holds that ringing.
    double sum = 0;
    for (double v : ch.means)
        sum += v;
    const int32_t n = std::min<int32_t>(kSettle, key_.length) / 2 * 2;
    const auto len = static_cast<int64_t>(ch.means.size());
    const int64_t first = demodPos_ - len;
    std::copy(block, block + n, settleWork_.data());
    for (auto& s : bp_) {
        TIIRObj f = s[0];
        f.ClearData();
        f.filterBlock(settleWork_.data(), n);
    }
    std::array<TIIRObj, 4> lp = ch.lp;
    for (auto& f : lp)
        f.ClearData();
    demodulatePairs(lp, 0, settleWork_.data(), n / 2, settleMeans_.data());
    for (int32_t k = 0; k < n; ++k)
        sum += settleMeans_[size_t(k)] - ch.means[size_t(((first + k) % len + len) % len)];
    return sum / static_cast<double>(len);
}

void WowFlutterStream::push(Channel& ch, const double* y, int32_t n, int64_t at) {
    // The ring's length is a whole number of chunks and positions count from 0, so a chunk is
    // one run of the ring: copies and statistics go by runs, without a remainder per sample.
    const auto size = static_cast<int64_t>(ch.ring.size());
    int64_t p = at;
    const int64_t end = at + n;
    while (p < end) {
        const int64_t chunkEnd = (p / kChunk + 1) * kChunk;
        const int64_t stop = std::min(end, chunkEnd);
        double* r = ch.ring.data() + p % size;
        std::copy(y + (p - at), y + (stop - at), r);
        p = stop;
        if (p != chunkEnd) break;
        // A chunk is complete: its statistics, summed in order as the block detector does.
        const double* v = ch.ring.data() + (chunkEnd - kChunk) % size;
        Chunk k;
        k.max = -HUGE_VAL;
        k.min = HUGE_VAL;
        for (int32_t i = 0; i < kChunk; ++i) {
            k.sumAbs += std::fabs(v[i]);
            k.sumSq += v[i] * v[i];
            k.sum += v[i];
            k.max = std::max(k.max, v[i]);
            k.min = std::min(k.min, v[i]);
        }
        ch.chunks[size_t(((chunkEnd - kChunk) / kChunk) % int64_t(ch.chunks.size()))] = k;
    }
}

double WowFlutterStream::detector(const Channel& ch, double mean) const {
    if (window_ <= 0 || total_ < window_) return 0;
    const auto size = static_cast<int64_t>(ch.ring.size());
    const int64_t from = total_ - window_;
    // The block subtracts its mean before the chain; at the detector that is the mean times the
    // chain's gain at DC.
    const double offset = mean * scale_ * dcGain_;
    const int standard = key_.standard;
    if (offset != 0 && standard == eNab) {
        double s = 0;
        for (int64_t q = from; q < total_; ++q)
            s += std::fabs(ch.ring[size_t(q % size)] - offset);
        return s / window_;
    }
    Chunk w;
    w.max = -HUGE_VAL;
    w.min = HUGE_VAL;
    auto one = [&](double v) {
        w.sumAbs += std::fabs(v);
        w.sumSq += v * v;
        w.sum += v;
        w.max = std::max(w.max, v);
        w.min = std::min(w.min, v);
    };
    // The partial chunks at both ends are each one run of the ring.
    auto run = [&](int64_t a, int64_t b) {
        const double* v = ch.ring.data() + a % size;
        for (int64_t i = 0; i < b - a; ++i)
            one(v[i]);
    };
    const int64_t headEnd = std::min(total_, (from + kChunk - 1) / kChunk * kChunk);
    run(from, headEnd);
    const int64_t tailStart = std::max(headEnd, total_ / kChunk * kChunk);
    for (int64_t c = headEnd; c < tailStart; c += kChunk) {
        const Chunk& k = ch.chunks[size_t((c / kChunk) % int64_t(ch.chunks.size()))];
        w.sumAbs += k.sumAbs;
        w.sumSq += k.sumSq;
        w.sum += k.sum;
        w.max = std::max(w.max, k.max);
        w.min = std::min(w.min, k.min);
    }
    run(tailStart, total_);
    const double count = window_;
    switch (standard) {
    case eNab:
        return w.sumAbs / count;
    case eJIS:
        return std::sqrt(std::max(0.0, (w.sumSq - 2 * offset * w.sum) / count + offset * offset));
    case eDINIEC:
        return std::max(w.max - offset, offset - w.min) / std::sqrt(2.0);
    default:
        return std::max(w.max - offset, offset - w.min);
    }
}

std::array<double, 2> WowFlutterStream::update(const Tsamplemem* timeL, const Tsamplemem* timeR,
                                               const cAnaPara& ap, int64_t blockEnd) {
    const std::array<const Tsamplemem*, 2> t{timeL, timeR};
    Key key;
    key.rate = ap.fsampFreq;
    key.carrier = wowFlutterCarrier(ap);
    key.mode = ap.WuFmode;
    key.standard = ap.WuFeFilter;
    key.bandpass = ap.WuFBP;
    for (size_t c = 0; c < 2; ++c) {
        key.present[c] = usable(t[c]);
        if (key.present[c]) key.length = t[c]->samples();
    }
    // Without a position nothing says what is new: the block analysis.
    if (blockEnd <= 0 ||
        (key.present[0] && key.present[1] && timeL->samples() != timeR->samples())) {
        valid_ = false;
        return wowFlutterDetectors(timeL, timeR, ap);
    }
    if (!(key.rate > 0) || !(key.present[0] || key.present[1])) {
        valid_ = false;
        return {0, 0};
    }
    // Positions come as their low 31 bits.
    const int64_t fresh = (blockEnd - end_) & 0x7FFFFFFF;
    const bool continues = valid_ && key == key_ && end_ > 0 && fresh <= key.length;
    int32_t n = key.length;
    if (continues) {
        if (fresh == 0) return last_;
        n = static_cast<int32_t>(fresh);
    } else if (!restart(key, ap)) {
        return wowFlutterDetectors(timeL, timeR, ap);
    }
    end_ = blockEnd;
    // The new samples, one slot after the start so the demodulator can put a pending one first.
    std::array<double*, 2> x{};
    for (size_t c = 0; c < 2; ++c) {
        if (!key.present[c]) continue;
        x[c] = work_[c].data() + 1;
        std::copy(t[c]->smpoi() + (key.length - n), t[c]->smpoi() + key.length, x[c]);
    }
    runStages(bp_, x, key.present, n);
    int32_t out = 0;
    for (size_t c = 0; c < 2; ++c)
        if (key.present[c]) out = demodulate(ch_[c], x[c], n);
    demodPos_ += out;
    runStages(after_, x, key.present, out);
    for (size_t c = 0; c < 2; ++c) {
        if (!key.present[c]) continue;
        push(ch_[c], x[c], out, total_);
    }
    total_ += out;
    samplesRun_ += n;
    for (size_t c = 0; c < 2; ++c) {
        if (!key.present[c]) {
            last_[c] = 0;
            continue;
        }
        const double mean = ch_[c].means.empty() ? 0.0 : blockMean(ch_[c], t[c]->smpoi());
        last_[c] = detector(ch_[c], mean);
    }
    return last_;
}

} // namespace tonalyx
