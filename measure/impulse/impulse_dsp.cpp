/*
 * Stateless arithmetic of the impulse measurement, working on sample buffers and vectors. Buffers
 * arrive as Tsamplemem and are either changed in place, as by the deconvolution, or copied into
 * newly owned buffers; spectra, phases and delays come back as std::vector. impulseIndex is the
 * common way to locate the impulse, both for the cut and for the recorded reference, and
 * unwrapPhase feeds the group delay. Where a function checks its arguments, unusable ones give
 * false, null, nullopt or the no-value level.
 */
#include "measure/impulse/impulse_dsp.h"

#include "dsp/fft.h"
#include "measure/analysis/analysis_functions.h"
#include "soundservice/boundary_records.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

// The lengths are summed in int64, so the products cannot overflow before the final clamp. The
// result is rounded up to a multiple of 8 within [8, INT32_MAX/4 rounded down to 8]. Example at
// 48000 Hz with a 4096-point FFT: a Dirac gives 9600 + 8192 = 17792, an MLS of order 12 adds 1 <<
// 13 = 8192 for 25984, and one burst period at 1000 Hz adds 48. Unknown kinds keep only the 200
// ms.
int32_t ipsRecordLength(const IpsRecordInput& in) {
    // A rate below 1 counts as 1, so the products stay non-negative.
    const double R = std::max(in.rate, 1);
    int64_t n = std::llround(0.2 * R);
    switch (in.signalKind) {
    case kSignalDirac:
        n += 2LL * in.samplesFFT;
        break;
    case kSignalMls:
        // The order is clamped to 2..16, so the shift adds between 8 and 131072 samples, which is
        // twice the sequence length.
        n += 2LL * in.samplesFFT + (int64_t{1} << (std::clamp(in.mlsOrder, 2, 16) + 1));
        break;
    case kSignalBurst:
        // A burst frequency of 0 or less adds no burst length, so there is no division by zero.
        n += 2LL * in.samplesFFT +
             (in.burstFreq > 0 ? std::llround(R * in.burstPeriods / in.burstFreq) : 0);
        break;
    default:
        break;
    }
    // The span is twice bands times stepping. For example, 48000 Hz, 10 bands and 1 ms give 960
    // samples; the clamp caps the span at 8388608.
    if (in.view3d)
        n += std::llround(std::clamp(R * in.zBands * in.stepping_ms * 2 / 1000, 0.0, 8388608.0));
    n = std::clamp<int64_t>((n + 7) / 8 * 8, 8, INT32_MAX / 4 / 8 * 8);
    return static_cast<int32_t>(n);
}

int32_t mlsOrderOfBurst(double length_ms) {
    // The comparison is negated so that NaN also gives 0. Example: 250 ms gives order 12, and 700
    // ms gives 15.
    if (!(length_ms > 60)) return 0;
    if (length_ms <= 300) return 12;
    if (length_ms <= 600) return 14;
    if (length_ms <= 1100) return 15;
    return 16;
}

bool deconvolveSpectral(Tsamplemem& x, const Tsamplemem& r) {
    const int32_t n = x.samples();
    if (n <= 0 || r.samples() <= 0 || !x.smpoi() || !r.smpoi()) return false;
    // m is the smallest power of two not below n; for example, n = 25984 gives 32768. Both x and
    // the first m samples of r are zero-padded to m.
    int64_t m = 1;
    while (m < n)
        m <<= 1;
    // m must also be a length the FFT module accepts.
    if (!isFFTLength(m)) return false;
    const auto M = static_cast<size_t>(m);
    std::vector<double> xr(M, 0.0), xi(M, 0.0), rr(M, 0.0), ri(M, 0.0);
    std::copy(x.smpoi(), x.smpoi() + n, xr.begin());
    std::copy(r.smpoi(), r.smpoi() + std::min<int64_t>(r.samples(), m), rr.begin());
    FFTcalc(xr.data(), xi.data(), static_cast<int32_t>(m));
    FFTcalc(rr.data(), ri.data(), static_cast<int32_t>(m));
    // The reference's DC bin carries no information worth dividing by; the result's is cleared.
    rr[0] = 1e-18;
    // Every bin is checked before anything is divided, so a failure leaves x untouched.
    for (size_t k = 0; k < M; ++k)
        if (rr[k] * rr[k] + ri[k] * ri[k] <= 1e-100) return false;
    for (size_t k = 0; k < M; ++k) {
        const double d = rr[k] * rr[k] + ri[k] * ri[k];
        // X·conj(R)/|R|² is X/R written out without complex types.
        const double re = (xr[k] * rr[k] + xi[k] * ri[k]) / d;
        const double im = (xi[k] * rr[k] - xr[k] * ri[k]) / d;
        // Inverse through the forward transform with real and imaginary parts exchanged.
        xr[k] = im;
        xi[k] = re;
    }
    xr[0] = xi[0] = 0;
    FFTcalc(xr.data(), xi.data(), static_cast<int32_t>(m));
    // After the exchange the real part of the result sits in the imaginary array.
    const double scale = 1.0 / static_cast<double>(m);
    for (int32_t i = 0; i < n; ++i)
        x.smpoi()[i] = xi[static_cast<size_t>(i)] * scale;
    return true;
}

std::unique_ptr<Tsamplemem> mlsReference(int32_t order, int32_t length, double level_dB) {
    if (order < 2 || order > 16) return nullptr;
    // need is twice the sequence length; for example, order 12 gives 8192. A length of 0 or less
    // keeps all need samples.
    const int32_t need = 2 << order;
    auto r = std::make_unique<Tsamplemem>(std::max(length, need));
    // A nonzero answer from fillwithMLS gives null.
    if (r->fillwithMLS(order, level_dB) != 0) return nullptr;
    if (r->samples() > length && length > 0) r->setSamples(length);
    return r;
}

int32_t impulseIndex(const Tsamplemem& x, double level) {
    if (level == -1) return x.getmaxIndex();
    // An index at or past the end means that no sample exceeds level.
    const int32_t i = x.getmaxIndexGT(level);
    // Nothing above the level: the largest sample stands for the impulse.
    return i >= x.samples() ? x.getmaxIndex() : i;
}

CutPoint cutBefore(const Tsamplemem& x, double level, int32_t before) {
    const int32_t p = impulseIndex(x, level);
    CutPoint c;
    // When fewer than `before` samples precede the impulse, before becomes 0 and the cut lands on
    // the impulse itself. Example: p = 500 with before = 300 gives cut 200; p = 100 gives cut 100
    // and before 0.
    c.before = p - before < 0 ? 0 : before;
    c.cut = std::max(p - c.before, 0);
    return c;
}

std::unique_ptr<Tsamplemem> recordedReference(const Tsamplemem& channel, int32_t order,
                                              double triggerLevel) {
    if (order < 2 || order > 16) return nullptr;
    const int32_t len = int32_t{1} << order;
    // The channel must hold two sequence lengths; for example, order 12 needs 8192 samples.
    if (channel.samples() < 2 * len) return nullptr;
    std::unique_ptr<Tsamplemem> r(Tsamplemem::copy(channel));
    const int32_t p = impulseIndex(*r, triggerLevel);
    if (p > 0) r->cutFront(p);
    // The sample count stays the same; everything after the first 2^order samples becomes zero.
    if (r->samples() > len) r->fill(len, r->samples() - 1, 0.0);
    return r;
}

int32_t echoEnd(int32_t count, int32_t begin, double echo_ms, int32_t rate) {
    int64_t e = count - 1;
    // An echo time of -1 or a non-finite one keeps the last sample. Example: 10 ms at 48000 Hz
    // gives sample 480.
    if (echo_ms != -1 && std::isfinite(echo_ms)) e = std::llround(echo_ms * rate / 1000.0);
    // An end at or before begin moves one sample past it. The final clamp can still pull it back
    // to count - 1 when begin is the last sample.
    if (e < begin) e = begin + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(e, 0, std::max(count - 1, 0)));
}

std::optional<WindowedSpectrum> windowedSpectrum(const Tsamplemem& x, int32_t begin, int32_t end,
                                                 int32_t fftLength, int32_t rate,
                                                 int32_t phaseMode) {
    if (!isFFTLength(fftLength) || fftLength < 2 || begin < 0 || begin >= x.samples() || !x.smpoi())
        return std::nullopt;
    // A negative or too-large end means the last sample, and an end before begin is raised to
    // begin, so at least one sample is taken.
    if (end < 0 || end >= x.samples()) end = x.samples() - 1;
    end = std::max(end, begin);
    const int32_t have = std::min(end - begin + 1, fftLength);
    const auto n = static_cast<size_t>(fftLength);
    std::vector<double> v(n, 0.0), ph(phaseMode != 0 ? n : 0, 0.0);
    std::copy(x.smpoi() + begin, x.smpoi() + begin + have, v.begin());
    WindowedSpectrum s;
    // A short window, for example 1000 samples in 4096, is padded with 3096 zeros. FFTbetragCut is
    // given the pad length and answers the first bin it keeps, or a negative value on failure.
    if (have < fftLength) {
        const int32_t k = FFTbetragCut(v.data(), phaseMode ? ph.data() : nullptr, fftLength, rate,
                                       phaseMode, 0, fftLength - have);
        if (k < 0) return std::nullopt;
        s.firstBin = k;
    } else if (FFTbetrag(v.data(), phaseMode ? ph.data() : nullptr, fftLength, rate, phaseMode, 0) <
               0) {
        return std::nullopt;
    }
    // Only the n/2 bins below Nyquist are kept.
    v.resize(n / 2);
    if (phaseMode) ph.resize(n / 2);
    s.magnitude = std::move(v);
    s.phase = std::move(ph);
    return s;
}

std::vector<double> unwrapPhase(const std::vector<double>& p) {
    std::vector<double> u(p);
    constexpr double pi = std::numbers::pi;
    double offset = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        const double d = p[i] - p[i - 1];
        // The offset absorbs whole turns of 2π. Example: 3.0 followed by -3.0 gives d = -6 and
        // floor((6 + π)/2π) = 1, so the second value becomes -3 + 2π ≈ 3.28.
        if (d > pi)
            offset -= 2 * pi * std::floor((d + pi) / (2 * pi));
        else if (d < -pi)
            offset += 2 * pi * std::floor((-d + pi) / (2 * pi));
        u[i] = p[i] + offset;
    }
    return u;
}

std::vector<double> groupDelay_ms(const std::vector<double>& phase_rad,
                                  const std::vector<double>& freq_hz) {
    // Only the common length counts, and fewer than two points give all zeros.
    const size_t n = std::min(phase_rad.size(), freq_hz.size());
    std::vector<double> gd(n, 0.0);
    if (n < 2) return gd;
    const std::vector<double> u = unwrapPhase(phase_rad);
    for (size_t i = 0; i < n; ++i) {
        // Inner bins use a difference over two bins, and the ends use one bin. A linear phase of
        // -2π·f·0.001 gives 1 ms at every bin. Equal neighbouring frequencies give 0 instead of a
        // division by zero.
        const size_t a = i == 0 ? 0 : i - 1;
        const size_t b = i + 1 < n ? i + 1 : n - 1;
        const double df = freq_hz[b] - freq_hz[a];
        gd[i] = df != 0 ? -(u[b] - u[a]) / (2 * std::numbers::pi * df) * 1000 : 0;
    }
    return gd;
}

double peakLevel_dB(const Tsamplemem* x) {
    if (!x || x->samples() <= 0) return NoValue_dB;
    const int32_t i = x->getmaxIndex();
    // Example: a peak of 0.5 gives about -6.02 dB.
    const double v = std::fabs(x->getsmAr(i));
    // log of 0 never rounds: the floor is the level of no value.
    return v > 0 ? std::max(20 * std::log10(v), NoValue_dB) : NoValue_dB;
}

} // namespace tonalyx
