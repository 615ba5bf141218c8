// Statistics, element-wise arithmetic, decibel conversion, smoothing, MLS, ordering and clean-up
// on Tsamplemem.
#include "dsp/correction.h"
#include "dsp/mls.h"
#include "dsp/samplemem.h"
#include "dsp/vector_math.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace tonalyx {

namespace {
// Marks points that have no value: the dB conversions write it for zero input, and the minimum
// searches and smoothing ignore points at or below it.
constexpr double kFloor = kNoValueDb;

// Ranges are inclusive at both ends: von 2 and bis 5 cover four points, and von == bis is a single
// point.
bool validRange(int32_t von, int32_t bis, int32_t count) {
    return von >= 0 && von <= bis && bis < count;
}
} // namespace

// ---------------------------------------------------------------- statistics

int32_t Tsamplemem::getmaxIndex() const {
    // Index of the largest magnitude. On a tie the first index is kept, and an all-zero or empty
    // series gives 0.
    int32_t best = 0;
    double bestAbs = 0;
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i) {
        const double a = std::fabs(Fsmpoi[i]);
        if (a > bestAbs) {
            bestAbs = a;
            best = i;
        }
    }
    return best;
}

double Tsamplemem::getmaxVal() const {
    // -1e17 comes back when there is no buffer or no point.
    double m = -1e17;
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        m = std::max(m, Fsmpoi[i]);
    return m;
}

double Tsamplemem::getminVal() const {
    // Only points above kFloor count, so dB spectra with empty bins give their lowest real level.
    // 1e17 comes back when no point qualifies.
    double m = 1e17;
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        if (Fsmpoi[i] > kFloor) m = std::min(m, Fsmpoi[i]);
    return m;
}

double Tsamplemem::getminFreq() const {
    // The first point above kFloor in storage order; it is the smallest one only when the series
    // ascends.
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        if (Fsmpoi[i] > kFloor) return Fsmpoi[i];
    return 1e17;
}

double Tsamplemem::getmaxVal_vb(int32_t von, int32_t bis) const {
    if (!Fsmpoi || !validRange(von, bis, Fsamples)) {
        fail("\r\ngetmaxVal_vb von, bis, Samples: %lld,%lld, %lld", von, bis, Fsamples);
        return 0.0;
    }
    // bis + 1 because the range is inclusive.
    return *std::max_element(Fsmpoi + von, Fsmpoi + bis + 1);
}

double Tsamplemem::getminVal_vb(int32_t von, int32_t bis) const {
    if (!Fsmpoi || !validRange(von, bis, Fsamples)) {
        fail("\r\ngetmaxVal_vb von, bis, Samples: %lld,%lld, %lld", von, bis, Fsamples);
        return 0.0;
    }
    return *std::min_element(Fsmpoi + von, Fsmpoi + bis + 1);
}

namespace {
// Sum of dev(x - mean) over x[von..bis] divided by n - 1 (sample statistics).
template <typename Dev>
double spreadAroundMean(const double* x, int32_t von, int32_t bis, Dev dev) {
    // n is a double, so bis - von + 1 cannot overflow. The divisor n - 1 is zero for a single
    // point, which is why the callers return 0 for von == bis. Example: 1, 2, 3 have mean 2,
    // squared deviations 1 + 0 + 1 = 2, divided by 2 gives 1.
    const double n = static_cast<double>(bis) - von + 1;
    double sum = 0;
    for (int32_t i = von; i <= bis; ++i)
        sum += x[i];
    const double mean = sum / n;
    double acc = 0;
    for (int32_t i = von; i <= bis; ++i)
        acc += dev(x[i] - mean);
    return acc / (n - 1);
}
} // namespace

double Tsamplemem::getRMStdLevel(int32_t von, int32_t bis) const {
    if (!Fsmpoi || !validRange(von, bis, Fsamples)) {
        fail("\r\ngetRMStsLevel von, bis, Samples: %lld,%lld, %lld", von, bis, Fsamples);
        return 0.0;
    }
    if (von == bis) return 0.0;
    // Sample standard deviation of the range.
    return std::sqrt(spreadAroundMean(Fsmpoi, von, bis, [](double d) { return d * d; }));
}

double Tsamplemem::getARMtdLevel(int32_t von, int32_t bis) const {
    if (!Fsmpoi || !validRange(von, bis, Fsamples)) {
        fail("\r\ngetRMStsLevel von, bis, Samples: %lld,%lld, %lld", von, bis, Fsamples);
        return 0.0;
    }
    if (von == bis) return 0.0;
    // Mean absolute deviation with the same n - 1 divisor and no square root; for 1, 2, 3 it is (1
    // + 0 + 1) / 2 = 1.
    return spreadAroundMean(Fsmpoi, von, bis, [](double d) { return std::fabs(d); });
}

// Strictly greater than val, and Fsamples when no point qualifies; getPeak below uses >= and
// returns -1 instead.
int32_t Tsamplemem::getmaxIndexGT(double val) const {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        if (std::fabs(Fsmpoi[i]) > val) return i;
    return Fsamples;
}

int32_t Tsamplemem::getPeak(double level) const {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        if (std::fabs(Fsmpoi[i]) >= level) return i;
    return -1;
}

// Looks for the first burst: a 64-point moving average of |x| switches on at triggLevLin and off
// below a third of it, so noise near the threshold does not toggle it. The first 0.01 * sf points
// are skipped. Llen_ms is the counter turned into milliseconds, and eidx is set only when a burst
// ends after more than 30 counted samples. It returns 0.0 in every case.
double Tsamplemem::getmaxValIPSlengthIO(double triggLevLin, double sf, double& Llen_ms,
                                        int32_t& bidx, int32_t& eidx) const {
    Llen_ms = 0;
    bidx = 0;
    eidx = 0;
    // Nothing is measured when sf is not positive (NaN included) or the series is shorter than
    // 0.01 * sf points.
    if (!Fsmpoi || !(sf > 0) || 0.01 * sf > Fsamples) return 0.0;
    constexpr int kWindow = 64;
    double window[kWindow] = {};
    int slot = 0;
    double windowSum = 0;
    bool on = false;
    int64_t counter = 0;
    for (int32_t i = toInt32(0.01 * sf); i < Fsamples; ++i) {
        const double a = std::fabs(Fsmpoi[i]);
        // Running sum: the new magnitude is added and the magnitude it replaces in the ring of 64
        // is dropped.
        windowSum += a - window[slot];
        window[slot] = a;
        slot = (slot + 1) % kWindow;
        // Recomputing the sum now and then keeps the running sum from drifting.
        if (slot == 0) {
            windowSum = 0;
            for (double w : window)
                windowSum += w;
        }
        const double avg = windowSum / kWindow;
        const bool wasOn = on;
        if (avg >= triggLevLin)
            on = true;
        else if (avg < triggLevLin / 3)
            on = false;
        if (on && !wasOn) {
            counter = 0;
            bidx = i;
        } else if (on && wasOn) {
            ++counter;
        } else if (!on && wasOn) {
            // A shorter burst is dropped, and the search goes on for the next one.
            if (counter > 30) {
                eidx = i;
                break;
            }
            counter = 0;
        } else {
            counter = 0;
        }
    }
    Llen_ms = static_cast<double>(counter) / sf * 1000;
    return 0.0;
}

// The same search without returning the indices.
double Tsamplemem::getmaxValIPSlength(double triggLevLin, double sf, double& Llen_ms) const {
    int32_t b, e;
    return getmaxValIPSlengthIO(triggLevLin, sf, Llen_ms, b, e);
}

// Returns the index where the first negative run at or after beg (at least 1) ends. It skips to a
// negative point, then past the negative run. The result is 0 when no negative point follows, and
// Fsamples when the series ends negative. Example: 1, -2, -1, 3 with beg 1 gives 3.
int64_t Tsamplemem::posoverzero(int64_t beg) const {
    if (!Fsmpoi) return 0;
    int64_t i = std::max<int64_t>(beg, 1);
    while (i < Fsamples && Fsmpoi[i] >= 0)
        ++i;
    if (i >= Fsamples) return 0;
    while (i < Fsamples && Fsmpoi[i] < 0)
        ++i;
    return i;
}

std::string Tsamplemem::makeStr(int32_t von, int32_t bis) const {
    if (!Fsmpoi || !validRange(von, bis, Fsamples)) {
        fail("\r\ngetRMStsLevel von, bis, Samples: %lld,%lld, %lld", von, bis, Fsamples);
        return "Exception";
    }
    std::string s;
    for (int32_t i = von; i <= bis; ++i)
        s += formatReal(" %1.1f", Fsmpoi[i]);
    return s;
}

// ---------------------------------------------------------------- arithmetic

int32_t Tsamplemem::calcDats(double fak, double ofs) {
    // y = ofs + fak * x for every point; these arithmetic helpers return 0 in every case.
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = ofs + fak * Fsmpoi[i];
    return 0;
}

int32_t Tsamplemem::log10x20(double fak, double ofs) {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = ofs + fak * 20 * std::log10(Fsmpoi[i]);
    return 0;
}

int32_t Tsamplemem::calcPowDats(double fak, double ofs) {
    // A negative argument gives NaN.
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = std::sqrt(ofs + fak * Fsmpoi[i]);
    return 0;
}

int32_t Tsamplemem::calcConst_sd(double offs) {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = offs - Fsmpoi[i];
    return 0;
}

int32_t Tsamplemem::calcConst_rt(double offs) {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = Fsmpoi[i] - offs;
    return 0;
}

int32_t Tsamplemem::invertDats() {
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] = -Fsmpoi[i];
    return 0;
}

namespace {
template <typename Op> void pairwise(Tsamplemem& a, const Tsamplemem& b, Op op) {
    if (!a.Fsmpoi || !b.Fsmpoi) return;
    const int32_t n = std::min(a.Fsamples, b.Fsamples);
    for (int32_t i = 0; i < n; ++i)
        a.Fsmpoi[i] = op(a.Fsmpoi[i], b.Fsmpoi[i], i);
}
} // namespace

int32_t Tsamplemem::add(const Tsamplemem& sdL) {
    pairwise(*this, sdL, [](double x, double y, int32_t) { return x + y; });
    return 0;
}

int32_t Tsamplemem::meanWith(const Tsamplemem& sum, double fak) {
    // A fak of 0.5 gives the mean of the two series; it also clears bWithOffset.
    pairwise(*this, sum, [fak](double x, double y, int32_t) { return 0.0 + fak * (y + x); });
    bWithOffset = false;
    return 0;
}

int32_t Tsamplemem::sub(const Tsamplemem& sdL) {
    pairwise(*this, sdL, [](double x, double y, int32_t) { return x - y; });
    return 0;
}

int32_t Tsamplemem::multi(const Tsamplemem& sdL) {
    pairwise(*this, sdL, [](double x, double y, int32_t) { return x * y; });
    return 0;
}

int32_t Tsamplemem::divide(const Tsamplemem& sdL) {
    pairwise(*this, sdL, [](double x, double y, int32_t) { return x / y; });
    return 0;
}

// Adds y squared plus the square of a ramp r that grows from 0 toward radPs over sdL's length; at
// i = count / 2 it adds (radPs / 2)^2. Only the shorter length is processed.
int32_t Tsamplemem::PowAdd(const Tsamplemem& sdL, double radPs) {
    const double count = sdL.Fsamples;
    pairwise(*this, sdL, [&](double x, double y, int32_t i) {
        const double r = radPs * i / count;
        return x + y * y + r * r;
    });
    return 0;
}

// The length used is the shortest of the three series.
int32_t Tsamplemem::addVect(const Tsamplemem& sdL, const Tsamplemem& sdLph) {
    if (!Fsmpoi || !sdL.Fsmpoi || !sdLph.Fsmpoi) return 0;
    const int32_t n = std::min({Fsamples, sdL.Fsamples, sdLph.Fsamples});
    for (int32_t i = 0; i < n; ++i)
        Fsmpoi[i] += sdL.Fsmpoi[i] * sdLph.Fsmpoi[i];
    return 0;
}

// Turns phase into milliseconds as phase * 1000 / (2π x). Unequal lengths do nothing and return 0.
// Example: phase π at x = 500 gives 1 ms.
int32_t Tsamplemem::Phase2GDms(const Tsamplemem& sdx) {
    if (sdx.Fsamples != Fsamples || !Fsmpoi || !sdx.Fsmpoi) return 0;
    for (int32_t i = 0; i < Fsamples; ++i)
        Fsmpoi[i] = Fsmpoi[i] * 1000 / (sdx.Fsmpoi[i] * 2 * std::numbers::pi);
    return Fsamples;
}

int32_t Tsamplemem::doAlles(double MultiL) {
    // Scaling by one is skipped.
    if (MultiL == 1) return 0;
    for (int32_t i = 0; Fsmpoi && i < Fsamples; ++i)
        Fsmpoi[i] *= MultiL;
    return 0;
}

// ---------------------------------------------------------------- decibels with correction

int32_t Tsamplemem::corriFastandLog(double Fak, double Offs, const Tsamplemem* Xax, bool log,
                                    const Tcorri* cor) {
    if (!Fsmpoi) return 0;
    // An inactive table corrects nothing: leave it out of the loop over every bin.
    if (cor && !cor->getaktiv()) cor = nullptr;
    // Only bins that have an x value are corrected; without an axis withX is 0 and no bin is
    // corrected.
    const int32_t withX = (Xax && Xax->Fsmpoi) ? std::min(Fsamples, Xax->Fsamples) : 0;
    // The logarithms of a chunk at once, in vector registers where possible: a live spectrum
    // converts 65536 bins at every frame.
    constexpr int32_t kChunk = 256;
    std::array<double, kChunk> lg;
    for (int32_t base = 0; base < Fsamples; base += kChunk) {
        const int32_t m = std::min(kChunk, Fsamples - base);
        // Zero bins are logged too, but their results are unused: those bins get kFloor and skip
        // the correction.
        if (log) log10Block(Fsmpoi + base, lg.data(), m);
        for (int32_t j = 0; j < m; ++j) {
            const int32_t i = base + j;
            double v;
            if (log) {
                if (Fsmpoi[i] == 0) {
                    Fsmpoi[i] = kFloor;
                    continue;
                }
                // Example: with Fak 1 and Offs 0, a magnitude of 1 gives 0 dB and 10 gives 20 dB.
                v = Offs + Fak * 20 * lg[size_t(j)];
            } else {
                v = Offs + Fak * Fsmpoi[i];
            }
            if (cor && i < withX) v = cor->corri(v, Xax->Fsmpoi[i], 0);
            Fsmpoi[i] = v;
        }
    }
    return 0;
}

int32_t Tsamplemem::corri(double Fak, double Offs, double sf, double fftp, const Tcorri* cor) {
    return corriInd(Fak, Offs, sf, fftp, cor, 0);
}

int32_t Tsamplemem::corriInd(double Fak, double Offs, double sf, double fftp, const Tcorri* cor,
                             int32_t Ind) {
    // Converts at most fftp/2 bins from Ind, capped at the series end, and returns how many were
    // converted. Bin i gets the frequency fstep * i, counted from index 0, with fstep = sf / fftp.
    // Example: sf 48000 and fftp 1024 give 46.875 Hz per bin.
    const int32_t half = toInt32(fftp / 2);
    if (!Fsmpoi || half <= 0 || Ind < 0 || Ind >= Fsamples) {
        fail("\r\nSM corri ind: %lld fftp/2: %lld samples: %lld", Ind, half, Fsamples);
        return 0;
    }
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(Ind) + half, Fsamples));
    const double fstep = (sf / 2) / (fftp / 2);
    for (int32_t i = Ind; i < end; ++i) {
        if (Fsmpoi[i] == 0) {
            Fsmpoi[i] = kFloor;
            continue;
        }
        const double v = Offs + Fak * 20 * std::log10(Fsmpoi[i]);
        Fsmpoi[i] = cor ? cor->corri(v, fstep * i, 0) : v;
    }
    return end - Ind;
}

// ---------------------------------------------------------------- smoothing

int32_t Tsamplemem::smoothOktFD(int32_t mode) {
    if (!Fsmpoi) return 0;
    // Each valid point is averaged over overlapping windows of half-widths 2, 3 and 6. Mode 2 adds
    // 10, mode 1 adds 10 and 40, and mode 10 adds 10, 40 and 160. Points inside several windows
    // count several times, so the nearest neighbours weigh most.
    int32_t widths[6] = {2, 3, 6, 0, 0, 0};
    int nw = 3;
    if (mode == 1 || mode == 2 || mode == 10) widths[nw++] = 10;
    if (mode == 1 || mode == 10) widths[nw++] = 40;
    if (mode == 10) widths[nw++] = 160;
    for (int32_t i = 0; i < Fsamples; ++i) {
        // The negated test skips NaN points as well as points at or below kFloor.
        if (!(Fsmpoi[i] > kFloor)) continue;
        double sum = 0;
        int64_t count = 0;
        for (int w = 0; w < nw; ++w) {
            const int32_t lo = std::max(0, i - widths[w]);
            const int32_t hi = static_cast<int32_t>(
                std::min<int64_t>(int64_t(i) + widths[w], int64_t(Fsamples) - 1));
            for (int32_t j = lo; j <= hi; ++j) {
                if (!(Fsmpoi[j] > kFloor)) continue;
                sum += Fsmpoi[j];
                ++count;
            }
        }
        // The point itself is above the floor, so count > 0. The pass is in place on purpose:
        // later windows see the already smoothed earlier points.
        Fsmpoi[i] = sum / static_cast<double>(count);
    }
    return 0;
}

int32_t Tsamplemem::octave13FD(const Tsamplemem& xa) {
    if (!Fsmpoi || !xa.Fsmpoi) return Fsamples;
    const int32_t count = std::min(Fsamples, xa.Fsamples);
    // q is the third-octave ratio 2^(1/3), about 1.26. Starting at the edge 16.35, points are
    // summed while x stays below the current edge, n points get their average, and the edge grows
    // by q.
    const double q = std::pow(10.0, std::log10(2.0) / 3);
    double e = 16.35;
    int32_t i = 0;
    while (i < count - 1) {
        double sum = 0;
        int32_t n = 0;
        while (i < count - 1 && xa.Fsmpoi[i] < e) {
            ++i;
            sum += Fsmpoi[i];
            ++n;
        }
        if (n > 0)
            for (int32_t p = i - n; p <= i - 1; ++p)
                Fsmpoi[p] = sum / n;
        e *= q;
        // x values that never fall below a band edge (NaN, infinity) end the bands.
        if (std::isinf(e)) break;
    }
    return Fsamples;
}

// ---------------------------------------------------------------- MLS

int32_t Tsamplemem::fillwithMLS(int32_t fhSize, double level_dB) {
    if (fhSize < kMlsMinOrder || fhSize > kMlsMaxOrder || !Fsmpoi ||
        Fsamples < 2 * (int32_t(1) << fhSize)) {
        fail("\r\nSM fillwithMLS order: %lld samples: %lld", fhSize, Fsamples);
        return -1;
    }
    // Example: order 10 gives len 1024 and needs at least 2048 points.
    const int32_t len = int32_t(1) << fhSize;
    std::vector<int8_t> seq(2 * static_cast<size_t>(len));
    if (!MLSgenerate(fhSize, seq.data())) return -1;
    // level_dB -20 gives amp 0.1; the first len points get the seq values times amp and the rest
    // is zeroed.
    const double amp = std::pow(10.0, level_dB / 20);
    for (int32_t i = 0; i < len; ++i)
        Fsmpoi[i] = seq[i] * amp;
    std::fill(Fsmpoi + len, Fsmpoi + Fsamples, 0.0);
    bWithOffset = false;
    return 0;
}

// Reads L = 2^order - 1 points from ind and scatters them by shift-register state. It then runs
// the transform, reads it back through a second register sequence and writes points ind + L down
// to ind, scaled by -1 / L.
int32_t Tsamplemem::FastHamadard(int32_t MLSSIZE, int32_t ind) {
    const auto taps = MLSfeedback(MLSSIZE);
    if (taps.empty() || ind < 0 || !Fsmpoi ||
        int64_t(ind) + (int64_t(1) << MLSSIZE) > int64_t(Fsamples)) {
        fail("\r\nSM FastHamadard order: %lld ind: %lld samples: %lld", MLSSIZE, ind, Fsamples);
        return -1;
    }
    const int32_t N = MLSSIZE;
    const uint32_t size = uint32_t(1) << N;
    const uint32_t L = size - 1;
    std::vector<double> W(size, 0.0);

    // Input permutation: the register state after each step addresses the Hadamard row of that
    // sample.
    uint32_t state = 0xFFFFFF;
    for (uint32_t c = 0; c < L; ++c) {
        uint32_t p = 0;
        for (int32_t t : taps)
            p += (state >> (t - 1)) & 1u;
        // The parity of the tapped bits is shifted in and the result is masked to N bits, so the
        // state stays inside W.
        state = ((state << 1) | (p & 1u)) & L;
        W[state] = Fsmpoi[ind + c];
    }

    // Unnormalised fast Walsh-Hadamard transform.
    for (uint32_t half = 1; half < size; half <<= 1)
        for (uint32_t block = 0; block < size; block += 2 * half)
            for (uint32_t j = block; j < block + half; ++j) {
                // Sum and difference of points half apart, with no scaling. For four points a, b,
                // c, d the two stages give a+b+c+d, a-b+c-d, a+b-c-d, a-b-c+d.
                const double a = W[j], b = W[j + half];
                W[j] = a + b;
                W[j + half] = a - b;
            }

    // Output permutation.
    std::vector<uint32_t> T(static_cast<size_t>(N) + 1);
    // T[m] holds the bit of register stage m; below, XOR over the tapped stages yields each output
    // address.
    for (int32_t m = 1; m <= N; ++m)
        T[m] = uint32_t(1) << (m - 1);
    int32_t u[4];
    const int32_t k = static_cast<int32_t>(taps.size());
    for (int32_t j = 0; j < k; ++j)
        u[j] = taps[j];
    // The unscaled transform grows by up to L, and -1 / L brings it back.
    const double scale = -1.0 / L;
    for (uint32_t c = 0; c <= L; ++c) {
        uint32_t p = 0;
        for (int32_t j = 0; j < k; ++j)
            p ^= T[u[j]];
        T[u[k - 1]] = p;
        for (int32_t j = 0; j < k; ++j)
            u[j] = u[j] >= 2 ? u[j] - 1 : N;
        const int64_t o = std::clamp<int64_t>(int64_t(ind) + L - c, 0, int64_t(Fsamples) - 1);
        Fsmpoi[o] = W[p & L] * scale;
    }
    return 0;
}

// ---------------------------------------------------------------- ordering and clean-up

namespace {
// Stable ascending order of the indices: an element moves before another only when it is
// strictly smaller, the same exchanges a bubble sort would make, in n log n.
std::vector<int32_t> stableOrder(const double* v, int32_t n) {
    std::vector<int32_t> idx(static_cast<size_t>(n)), tmp(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        idx[i] = i;
    // Bottom-up merge sort over runs of width 1, 2, 4 and so on. On equal values the left run
    // wins, which keeps the order stable. Example: 3, 1, 3 gives the order 1, 0, 2.
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            int32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi)
                tmp[o++] = (v[idx[b]] < v[idx[a]]) ? idx[b++] : idx[a++];
            while (a < mid)
                tmp[o++] = idx[a++];
            while (b < hi)
                tmp[o++] = idx[b++];
        }
        idx.swap(tmp);
        if (int64_t(width) * 2 > n) break;
    }
    return idx;
}

void applyOrder(Tsamplemem& m, const std::vector<int32_t>& order) {
    // A full copy is needed because the permutation is written back in place.
    std::vector<double> copy(m.Fsmpoi, m.Fsmpoi + m.Fsamples);
    for (size_t i = 0; i < order.size(); ++i)
        m.Fsmpoi[i] = copy[order[i]];
}
} // namespace

// Sorts ascending and moves up to two companions of equal length the same way, so x values keep
// their y values. A null companion, this object itself, or one of another length stays as it is,
// and sek2 equal to sek1 is used only once.
void Tsamplemem::sort(Tsamplemem* sek1, Tsamplemem* sek2) {
    Tsamplemem* companions[2] = {sek1, sek2 != sek1 ? sek2 : nullptr};
    if (!Fsmpoi || Fsamples < 2) return;
    const auto order = stableOrder(Fsmpoi, Fsamples);
    for (Tsamplemem* c : companions)
        if (c && c != this && c->Fsmpoi && c->Fsamples == Fsamples) applyOrder(*c, order);
    applyOrder(*this, order);
}

void Tsamplemem::sortCH(int32_t anz, Tsamplemem* const* sar) {
    if (!Fsmpoi || Fsamples < 2) return;
    // Unlike sort, the companions are all or nothing: one unusable entry leaves every companion
    // unchanged, but this series is still sorted.
    bool all = anz > 0 && sar != nullptr;
    for (int32_t k = 0; all && k < anz; ++k)
        all = sar[k] && sar[k] != this && sar[k]->Fsmpoi && sar[k]->Fsamples == Fsamples;
    const auto order = stableOrder(Fsmpoi, Fsamples);
    if (all)
        for (int32_t k = 0; k < anz; ++k)
            applyOrder(*sar[k], order);
    applyOrder(*this, order);
}

void Tsamplemem::remDouble() {
    // Raises a repeated nonzero value by 0.01. The next comparison sees the raised value, so 5, 5,
    // 5 becomes 5, 5.01, 5; repeated zeros stay.
    for (int32_t i = 0; Fsmpoi && i + 1 < Fsamples; ++i)
        if (Fsmpoi[i + 1] == Fsmpoi[i] && Fsmpoi[i] != 0) Fsmpoi[i + 1] += 0.01;
}

// Keeps one point, the last, of each run of equal neighbours and moves companions of equal length
// alike. It then shrinks them all and returns the new length; 1, 1, 2, 3, 3 becomes 1, 2, 3.
int32_t Tsamplemem::remDouble2(Tsamplemem* sek1, Tsamplemem* sek2) {
    if (!Fsmpoi || Fsamples < 2) return Fsamples;
    Tsamplemem* companions[2] = {sek1, sek2 != sek1 ? sek2 : nullptr};
    int32_t out = 0;
    for (int32_t i = 0; i < Fsamples; ++i) {
        // Keep the last of each run of equal values.
        if (i + 1 < Fsamples && Fsmpoi[i + 1] == Fsmpoi[i]) continue;
        for (Tsamplemem* c : companions)
            if (c && c != this && c->Fsmpoi && c->Fsamples == Fsamples)
                c->Fsmpoi[out] = c->Fsmpoi[i];
        Fsmpoi[out++] = Fsmpoi[i];
    }
    // The companion test is repeated against the old length, so only companions that were
    // compacted above are shrunk.
    const int32_t old = Fsamples;
    for (Tsamplemem* c : companions)
        if (c && c != this && c->Fsmpoi && c->Fsamples == old) c->resize2(out);
    resize2(out);
    return out;
}

void Tsamplemem::differenz() {
    // Forward difference with the last point set to 0: 1, 4, 9 becomes 3, 5, 0.
    if (!Fsmpoi || Fsamples < 1) return;
    for (int32_t i = 0; i + 1 < Fsamples; ++i)
        Fsmpoi[i] = Fsmpoi[i + 1] - Fsmpoi[i];
    Fsmpoi[Fsamples - 1] = 0;
}

void Tsamplemem::Mirror() {
    // Reverses in place; an empty buffer is left alone.
    if (Fsmpoi) std::reverse(Fsmpoi, Fsmpoi + Fsamples);
}

} // namespace tonalyx
