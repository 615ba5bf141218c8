#include "measure/analysis/analysis_functions.h"

#include "dsp/correction.h"
#include "dsp/fft.h"
#include "dsp/iir_filter.h"
#include "dsp/samplemem.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace tonalyx {

namespace {

// Band RMS times window factor of a full-scale sine, the constant of the historic factor table.
constexpr double kWindowRmsProduct = 0.762;

// Spectrum geometry of the settings: bins in use and their spacing.
struct Bins {
    int32_t count = 0;
    double fstep = 0;
};

Bins binsOf(const Tsamplemem& spectra, double rate, int32_t points) {
    Bins b;
    if (!(rate > 0) || points < 2 || !spectra.smpoi()) return b;
    b.fstep = rate / points;
    b.count = std::min(spectra.samples(), points / 2);
    return b;
}

// Bin level in dB whatever the unit.
double binDb(const Tsamplemem& spectra, int32_t k, bool linear) {
    const double v = spectra.smpoi()[k];
    return linear ? calcLevdB(v) : v;
}

// Bin level in dB with the weighting added; an empty bin (exactly 0) stays empty.
double weightedDb(double v, double f, const Tcorri* w) {
    if (!w) return v;
    if (v == 0.0) return NoValue_dB;
    return w->corri(v, f, 0.0);
}

// (10^(dB/20))^2 as one exponential.
double power(double dB) {
    if (dB <= NoValue_dB) return 0.0;
    return std::exp(dB * (std::numbers::ln10 / 10.0));
}

bool inBand(double f, const cAnaPara& ap) {
    return f >= ap.lfvon && f <= ap.lfbis;
}

// Sum of the band bins strictly within +-width of fc.
double windowPower(const Tsamplemem& spectra, const cAnaPara& ap, const Bins& b, bool linear,
                   double fc, double width) {
    if (!(fc > 0)) return 0.0;
    const int32_t lo =
        std::max<int32_t>(0, static_cast<int32_t>(std::floor((fc - width) / b.fstep)));
    const int32_t hi =
        std::min<int32_t>(b.count - 1, static_cast<int32_t>(std::ceil((fc + width) / b.fstep)));
    double sum = 0;
    for (int32_t k = lo; k <= hi; ++k) {
        const double f = k * b.fstep;
        if (f > fc - width && f < fc + width && inBand(f, ap))
            sum += power(binDb(spectra, k, linear));
    }
    return sum;
}

// The first bin k (of b.count) with k fstep > x, or b.count; the last with k fstep < x, or -1.
int32_t firstBinAbove(double x, const Bins& b) {
    int64_t k = std::clamp<int64_t>(static_cast<int64_t>(std::floor(x / b.fstep)), 0, b.count);
    while (k > 0 && static_cast<int32_t>(k - 1) * b.fstep > x)
        --k;
    while (k < b.count && !(static_cast<int32_t>(k) * b.fstep > x))
        ++k;
    return static_cast<int32_t>(k);
}

int32_t lastBinBelow(double x, const Bins& b) {
    int64_t k = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(x / b.fstep)), -1, b.count - 1);
    while (k >= 0 && !(static_cast<int32_t>(k) * b.fstep < x))
        --k;
    while (k + 1 < b.count && static_cast<int32_t>(k + 1) * b.fstep < x)
        ++k;
    return static_cast<int32_t>(k);
}

const Tcorri* usable(const Tcorri* t) {
    return t && t->getaktiv() && t->getPaare() > 0 ? t : nullptr;
}

} // namespace

double calcLevdB(double x) {
    if (!(x > 0)) return NoValue_dB;
    return std::max(20.0 * std::log10(x), NoValue_dB);
}

bool isLinearUnit(edBModi unit) {
    return unit == dbMode_Pa || unit == dbMode_milliVolt;
}

double windowLevelFactor(int32_t win) {
    if (win < 0 || win >= FFTwindowKinds) win = 0;
    const auto& a = FFTwindowCoefficients[static_cast<size_t>(win)];
    // Mean square of a periodic cosine sum over whole periods: a0^2 + sum ai^2 / 2.
    double ms = a[0] * a[0];
    for (size_t i = 1; i < a.size(); ++i)
        ms += a[i] * a[i] / 2;
    const double scale =
        win == 0 ? 1.0 : std::pow(10.0, FFTwinCorr_dB[static_cast<size_t>(win)] / 20);
    return kWindowRmsProduct / (scale * std::sqrt(ms));
}

double findFundamental(const Tsamplemem& spectra, cAnaPara& ap, edBModi unit) {
    const Bins b = binsOf(spectra, ap.fsampFreq, ap.lsampFFTPoints);
    if (b.fstep > 0) ap.fstep = b.fstep;
    const bool linear = isLinearUnit(unit);
    const double t = 20.0 * std::log10(static_cast<double>(ap.fFundlow));
    // The first highest bin above the lower limit, if it clears the threshold: the threshold
    // rises with the level, so no lower bin clears it when the highest does not.
    double best = -1920;
    int32_t kbest = -1;
    const double above = ap.GTfreq;
    const int32_t k0 = !(above < b.count * b.fstep) ? b.count // beyond the last bin, or NaN
                       : above < 0                  ? 0
                                                    : firstBinAbove(above, b);
    for (int32_t k = k0; k < b.count; ++k) {
        const double v = binDb(spectra, k, linear);
        if (v > best) {
            best = v;
            kbest = k;
        }
    }
    if (kbest >= 0 && !(best + FFTLevelOffset_dB > t)) kbest = -1;
    const double f0 = kbest > 1 ? kbest * b.fstep : 0.0;
    ap.fresultFundamental = static_cast<float>(f0);
    return f0;
}

void binPowers(const Tsamplemem& spectra, edBModi unit, std::vector<double>& out) {
    const bool linear = isLinearUnit(unit);
    const int32_t n = spectra.smpoi() ? spectra.samples() : 0;
    out.resize(static_cast<size_t>(std::max(n, 0)));
    for (int32_t k = 0; k < n; ++k)
        out[static_cast<size_t>(k)] = power(binDb(spectra, k, linear));
}

namespace {
// The bins of the band lfvon .. lfbis: one run, since k fstep rises with k; found with the very
// comparisons inBand makes, so that a sum over the run takes the bins a test of each would take.
std::pair<int32_t, int32_t> bandRun(const Bins& b, const cAnaPara& ap) {
    int32_t lo = 0, hi = b.count; // first bin at or above lfvon
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (mid * b.fstep >= ap.lfvon)
            hi = mid;
        else
            lo = mid + 1;
    }
    int32_t first = lo;
    lo = 0, hi = b.count; // first bin above lfbis (or not at or below it)
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (!(mid * b.fstep <= ap.lfbis))
            hi = mid;
        else
            lo = mid + 1;
    }
    return {first, lo - 1};
}

// The powers to use for `spectra` in place of the per-bin conversion, or null.
const double* precomputed(const std::vector<double>* powers, const Bins& b,
                          const Tcorri* weighting) {
    if (!powers || weighting || powers->size() < static_cast<size_t>(b.count)) return nullptr;
    return powers->data();
}
} // namespace

double bandLevel(const Tsamplemem& spectra, cAnaPara& ap, cFFTdat& fd, const CalibrationValues* cal,
                 int32_t channel, const Tcorri* weighting, edBModi unit,
                 const std::vector<double>* powers) {
    const Bins b = binsOf(spectra, ap.fsampFreq, fd.SamplesFFT);
    const bool linear = isLinearUnit(unit);
    double d = 0, c = 1;
    if (cal) {
        // The factors of `unit`; the settings keep the ones of their own unit.
        if (unit == fd.fdbMode) {
            setLevelCor(fd, *cal);
            d = channel == 0 ? fd.CorLOffsL : fd.CorLOffsR;
            c = channel == 0 ? fd.CorLFakL : fd.CorLFakR;
        } else {
            cFFTdat scratch;
            scratch.fdbMode = unit;
            setLevelCor(scratch, *cal);
            d = channel == 0 ? scratch.CorLOffsL : scratch.CorLOffsR;
            c = channel == 0 ? scratch.CorLFakL : scratch.CorLFakR;
        }
    }
    weighting = usable(weighting);
    double sum = 0;
    if (const double* p = precomputed(powers, b, weighting)) {
        const auto [first, last] = bandRun(b, ap);
        for (int32_t k = first; k <= last; ++k)
            sum += p[k];
    } else {
        for (int32_t k = 0; k < b.count; ++k) {
            const double f = k * b.fstep;
            if (!inBand(f, ap)) continue;
            sum += power(weightedDb(binDb(spectra, k, linear), f, weighting));
        }
    }
    const double S = std::sqrt(sum) / std::sqrt(2.0);
    ap.fresultFS = S;
    const double wf = windowLevelFactor(fd.FFTwin);
    if (linear) return wf * c * S;
    if (S == 0) return NoValue_dB;
    const double level = d + 20.0 * std::log10(S * wf);
    if (unit == dbMode_Sone && channel == 0) {
        if (!usable(&fd.SoneCor)) return NoValue_dB;
        return fd.SoneCor.getCorVal(level);
    }
    return level;
}

DistortionSums distortionSums(const Tsamplemem& spectra, cAnaPara& ap, const Tcorri* weighting,
                              edBModi unit, const std::vector<double>* powers) {
    DistortionSums s;
    const Bins b = binsOf(spectra, ap.fsampFreq, ap.lsampFFTPoints);
    if (b.fstep > 0) ap.fstep = b.fstep;
    ap.GTfreq = 0;
    if (ap.bFundAuto) findFundamental(spectra, ap, unit);
    const double f0 = ap.fresultFundamental;
    if (!(f0 > 0) || b.count == 0) return s;
    s.f0 = f0;
    const bool linear = isLinearUnit(unit);
    weighting = usable(weighting);
    const double nyquist = ap.fsampFreq / 2;
    for (int n = 2; n <= 9; ++n)
        s.inRange[static_cast<size_t>(n)] = n * f0 + 3 * b.fstep <= nyquist;
    // The bins of each harmonic's window in range (f strictly within +-6 bins of n f0), found
    // with the very comparisons a test of every bin against every window would make: k fstep
    // rises with k, so a window is one run of bins, and the runs rise with n.
    struct Run {
        int32_t lo, hi;
        int n;
    };
    std::array<Run, 8> runs;
    size_t nRuns = 0;
    for (int n = 2; n <= 9; ++n) {
        if (!s.inRange[static_cast<size_t>(n)]) continue;
        const double low = n * f0 - 6 * b.fstep, high = n * f0 + 6 * b.fstep;
        runs[nRuns++] = {firstBinAbove(low, b), lastBinBelow(high, b), n};
    }
    const double* known = precomputed(powers, b, weighting);
    const auto binPower = [&](int32_t k) {
        return known ? known[k]
                     : power(weightedDb(binDb(spectra, k, linear), k * b.fstep, weighting));
    };
    size_t first = 0; // the first run that does not end before the bin
    // A bin near the fundamental or in a harmonic's window, tested as a bin of any kind.
    const auto sortBin = [&](int32_t k) {
        const double f = k * b.fstep;
        const double p = binPower(k);
        s.T += p;
        if (!inBand(f, ap)) return;
        bool used = f > f0 - 12 * b.fstep && f < f0 + 12 * b.fstep;
        while (first < nRuns && runs[first].hi < k)
            ++first;
        for (size_t j = first; j < nRuns && runs[j].lo <= k; ++j) {
            if (k > runs[j].hi) continue;
            const int n = runs[j].n;
            used = true;
            s.Hn[static_cast<size_t>(n)] += p;
            if (ap.Hx & (1 << (n - 1))) s.H += p;
        }
        if (!used && p != 0) s.N += p;
    };
    // Every other bin counts to the total, and within the band to the noise: the bins go in
    // rising order through these stretches and the windows, so each sum takes its terms in the
    // order a test of every bin would (and the same bits).
    // Plain names, not a structured binding: the lambda below captures them, which clang 14
    // refuses for bindings.
    const std::pair<int32_t, int32_t> band = bandRun(b, ap);
    const int32_t bandFirst = band.first, bandLast = band.second;
    int32_t k = 0;
    const auto plainUpTo = [&](int32_t end) {
        // The sums in locals: through the struct every addition would wait for a store.
        double T = s.T, N = s.N;
        for (const int32_t stop = std::min(end, bandFirst); k < stop; ++k)
            T += binPower(k);
        for (const int32_t stop = std::min(end, bandLast + 1); k < stop; ++k) {
            const double p = binPower(k);
            T += p;
            if (p != 0) N += p;
        }
        for (; k < end; ++k)
            T += binPower(k);
        s.T = T;
        s.N = N;
    };
    std::array<std::pair<int32_t, int32_t>, 9> windows;
    size_t nWindows = 0;
    for (size_t j = 0; j < nRuns; ++j)
        windows[nWindows++] = {runs[j].lo, runs[j].hi};
    windows[nWindows++] = {firstBinAbove(f0 - 12 * b.fstep, b), lastBinBelow(f0 + 12 * b.fstep, b)};
    std::sort(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(nWindows));
    for (size_t j = 0; j < nWindows; ++j) {
        const auto [lo, hi] = windows[j];
        if (hi < k) continue;
        plainUpTo(std::max(lo, k));
        for (; k <= hi; ++k)
            sortBin(k);
    }
    plainUpTo(b.count);
    return s;
}

double distortionRatio(const Tsamplemem& spectra, cAnaPara& ap, const Tcorri* weighting,
                       std::string* debug, edBModi unit) {
    return distortionRatio(distortionSums(spectra, ap, weighting, unit), ap, debug);
}

double distortionRatio(const DistortionSums& s, cAnaPara& ap, std::string* debug) {
    if (s.f0 == 0) return NoValue_dB;
    const double noise = (ap.Hx & 1) ? s.N : 0.0;
    double result = NoValue_dB;
    if (s.T != 0 && s.H + noise != 0) result = calcLevdB(std::sqrt((s.H + noise) / s.T));
    ap.fresultLevel = s.T / 2;
    ap.fresultTHD = result;
    ap.fresultNoise = noise / 2;
    if (debug) {
        *debug += "fu " + formatReal("%f", s.f0) + ", Glev " + formatReal("%1.6f", s.T) +
                  ", KxLev " + formatReal("%1.8f", s.H) + ", NLev " + formatReal("%1.8f", noise) +
                  ", erg " + formatReal("%1.6f", result) + "\n";
    }
    return result;
}

double signalToNoise(const Tsamplemem& spectra, const cAnaPara& ap, const Tcorri* weighting,
                     edBModi unit, const DistortionSums* unweighted) {
    cAnaPara noiseOnly;
    noiseOnly.copyfrom(ap);
    noiseOnly.Hx = 1;
    noiseOnly.GTfreq = 0;
    double r;
    if (unweighted && !usable(weighting)) {
        // The same fundamental, total and noise; the noise-only selection takes no harmonic.
        DistortionSums s = *unweighted;
        s.H = 0;
        r = distortionRatio(s, noiseOnly);
    } else {
        r = distortionRatio(spectra, noiseOnly, weighting, nullptr, unit);
    }
    return r <= NoValue_dB ? NoValue_dB : -r;
}

double imdRatio(const Tsamplemem& spectra, const cAnaPara& ap, double f2, double f1, edBModi unit) {
    const Bins b = binsOf(spectra, ap.fsampFreq, ap.lsampFFTPoints);
    if (b.count == 0) return NoValue_dB;
    const bool linear = isLinearUnit(unit);
    const double D = windowPower(spectra, ap, b, linear, f1, 4 * b.fstep);
    double C = 0;
    for (double p : {f1 - f2, f1 + f2, f1 - 2 * f2, f1 + 2 * f2})
        C += windowPower(spectra, ap, b, linear, p, 4 * b.fstep);
    const double threshold = 20.0 * std::log10(static_cast<double>(ap.fFundlow));
    if (D == 0 || 10.0 * std::log10(D) + FFTLevelOffset_dB <= threshold || C == 0)
        return NoValue_dB;
    return calcLevdB(std::sqrt(C / D));
}

double modDistRatio(const Tsamplemem& spectra, const cAnaPara& ap, double f2, double f1,
                    edBModi unit) {
    const double none = std::pow(10.0, NoValue_dB / 20);
    const Bins b = binsOf(spectra, ap.fsampFreq, ap.lsampFFTPoints);
    if (b.count == 0) return none;
    const bool linear = isLinearUnit(unit);
    const double w = 2 * b.fstep;
    const double P1 = windowPower(spectra, ap, b, linear, f1, w);
    const double P2 = windowPower(spectra, ap, b, linear, f2, w);
    // The difference tone lies at |f2 - f1| whichever tone is the main one.
    const double Q1 = windowPower(spectra, ap, b, linear, std::fabs(f2 - f1), w);
    const double Q2 = windowPower(spectra, ap, b, linear, 2 * f1 - f2, w);
    const double den = std::sqrt(P1 / 2) + std::sqrt(P2 / 2);
    if (den == 0) return none;
    return std::sqrt(Q1 / 2 + Q2 / 2) / den;
}

double wowFlutterCarrier(const cAnaPara& ap) {
    return ap.WuFfreq == e3khz ? 3000.0 : 3150.0;
}

namespace {

// Filter stages over the series of every channel. Both channels share each design, so two of
// them run side by side in vector lanes, all stages in one pass, with the bits each channel
// would get from the stages one after the other.
void filterStages(const std::vector<TIIRObj>& designs, std::array<Tsamplemem*, 2> x, double SF) {
    if (x[0] && x[1] && x[0]->samples() == x[1]->samples()) {
        std::vector<std::array<TIIRObj, 2>> chain;
        for (const TIIRObj& d : designs) {
            chain.push_back({d, d});
            for (auto& g : chain.back())
                g.ClearData();
        }
        setFilterSampleRate(SF);
        TIIRObj::filterChain2(chain, {x[0]->smpoi(), x[1]->smpoi()}, x[0]->samples());
        return;
    }
    for (Tsamplemem* m : x) {
        if (!m) continue;
        for (const TIIRObj& d : designs) {
            TIIRObj f = d;
            f.ClearData();
            m->timeDomainFilterSingleF(SF, &f);
        }
    }
}

TIIRObj flutterFilter(int typ, int grad, double freq, double q, int chr) {
    TIIRObj f;
    f.SetParam(typ, grad, freq, 0, q, kIirAmaxReplacement, 1, chr);
    return f;
}

double flutterDetector(const Tsamplemem& x, double SF, const cAnaPara& ap) {
    const int32_t from = std::max<int32_t>(0, toInt32(SF * 0.5));
    const double* v = x.smpoi();
    const int32_t n = x.samples();
    if (from >= n) return 0;
    double sumAbs = 0, sumSq = 0, peak = 0;
    for (int32_t i = from; i < n; ++i) {
        sumAbs += std::fabs(v[i]);
        sumSq += v[i] * v[i];
        peak = std::max(peak, std::fabs(v[i]));
    }
    const double count = n - from;
    switch (static_cast<int>(ap.WuFeFilter)) {
    case eNab:
        return sumAbs / count;
    case eJIS:
        return std::sqrt(sumSq / count);
    case eDINIEC:
        return peak / std::sqrt(2.0);
    default: // "2 Sigma 5s", only from the settings file
        return peak;
    }
}

bool flutterInput(const Tsamplemem* time) {
    return time && time->samples() >= 2 && time->smpoi();
}

} // namespace

std::array<double, 2> wowFlutterDetectors(const Tsamplemem* timeL, const Tsamplemem* timeR,
                                          const cAnaPara& ap) {
    std::array<double, 2> det{0, 0};
    const double SF = ap.fsampFreq;
    if (!(SF > 0)) return det;
    const double fn = wowFlutterCarrier(ap);
    std::array<std::unique_ptr<Tsamplemem>, 2> copies;
    std::array<Tsamplemem*, 2> x{};
    for (size_t c = 0; c < 2; ++c) {
        const Tsamplemem* t = c == 0 ? timeL : timeR;
        if (!flutterInput(t)) continue;
        copies[c].reset(Tsamplemem::copy(*t));
        x[c] = copies[c].get();
    }
    // Stages with the design rate set explicitly: the module rate is set by each filtering call.
    setFilterSampleRate(SF);
    filterStages({flutterFilter(iirHighpass, 4, fn - 500, 1, charBessel3dB),
                  flutterFilter(iirLowpass, 4, fn + 500, 1, charBessel3dB)},
                 x, SF);
    // The demodulator's scale 6.8 is right at 48 kHz: its output is a phase step per sample.
    const double rateScale = SF / 48000.0;
    for (Tsamplemem* m : x) {
        if (!m) continue;
        m->FM_Demodulation(ap.WuFmode, fn, SF);
        m->calcDats(rateScale, 0.0);
    }
    std::vector<TIIRObj> after{flutterFilter(iirLowpass, 12, 200, 1, charBessel3dB)};
    if (ap.WuFBP && ap.WuFeFilter <= eDINIEC)
        after.push_back(flutterFilter(iirBandpass, 1, 4, 0.5, charBessel3dB));
    if (ap.WuFmode != eWuF)
        after.push_back(flutterFilter(ap.WuFmode == eWow ? iirLowpass : iirHighpass, 8, 10, 1,
                                      charButterworth));
    filterStages(after, x, SF);
    for (size_t c = 0; c < 2; ++c)
        if (x[c]) det[c] = flutterDetector(*x[c], SF, ap);
    return det;
}

double wowFlutter(const Tsamplemem& spectra, const Tsamplemem& time, cAnaPara& ap,
                  std::optional<double> detector) {
    cAnaPara search;
    search.copyfrom(ap);
    const double fm = findFundamental(spectra, search, dBMode_dbFS);
    const double fn = wowFlutterCarrier(ap);
    ap.fresultFundamental = static_cast<float>(fn);
    const double SF = ap.fsampFreq;
    if (fm == 0 || !(SF > 0) || !flutterInput(&time)) {
        ap.fresultWufDrift = 100;
        return 0;
    }
    const double det = detector ? *detector : wowFlutterDetectors(&time, nullptr, ap)[0];
    ap.fresultWufDrift = (fm - fn) / fn * 100;
    return calcLevdB(std::fabs(det));
}

void applyAnalysisFilterToDiagram(Tsamplemem& spectra, const Tsamplemem& xaxis, const cAnaPara& ap,
                                  const Tcorri* weighting) {
    if (!ap.bFilterFFT || !usable(weighting)) return;
    spectra.corriFastandLog(1.0, 0.0, &xaxis, false, weighting);
}

void applyDisplayCorrection(Tsamplemem& spectra, const Tsamplemem& xaxis, const Tcorri* cor) {
    if (!usable(cor) || cor->getapplDir() != 1) return;
    spectra.corriFastandLog(1.0, 0.0, &xaxis, false, cor);
}

} // namespace tonalyx
