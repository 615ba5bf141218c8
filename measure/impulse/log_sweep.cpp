#include "measure/impulse/log_sweep.h"

#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

constexpr double kPi = std::numbers::pi;

double sweepRate(const LogSweepParams& p) {
    return std::log(p.to / p.from);
}

// 0 inside the swept band, rising smoothly to 1 one octave beyond either edge: a hard edge
// would make the response ring for a long time.
double outside(double f, const LogSweepParams& p) {
    double oct = 0;
    if (f > p.to) oct = std::log2(f / p.to);
    if (f < p.from) oct = f > 0 ? std::log2(p.from / f) : 1;
    const double s = std::sin(kPi / 2 * std::min(oct, 1.0));
    return s * s;
}

} // namespace

std::vector<double> renderLogSweep(const LogSweepParams& p) {
    if (!(p.from > 0) || !(p.to > p.from) || !(p.seconds > 0) || p.rate <= 0) return {};
    const auto n = static_cast<size_t>(std::llround(p.seconds * p.rate));
    const double L = p.seconds / sweepRate(p);
    const double a = std::pow(10.0, p.level_dB / 20);
    const auto fade = static_cast<size_t>(std::clamp(p.fade_ms / 1000 * p.rate, 0.0, n / 2.0));
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / p.rate;
        double v = a * std::sin(2 * kPi * p.from * L * (std::exp(t / L) - 1));
        const size_t edge = std::min(i, n - 1 - i);
        if (edge < fade) v *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(edge) / fade);
        x[i] = v;
    }
    return x;
}

double harmonicAdvance_s(const LogSweepParams& p, int32_t k) {
    return k > 1 ? p.seconds * std::log(static_cast<double>(k)) / sweepRate(p) : 0.0;
}

std::optional<SweepInverse> sweepInverse(const std::vector<double>& sweep, const LogSweepParams& p,
                                         size_t recordLength) {
    if (recordLength == 0 || sweep.empty() || p.rate <= 0) return std::nullopt;
    // A circular deconvolution: the length holds the record and, ahead of the linear response,
    // the harmonics' advance up to the end of the fifth's window (which wraps to the end of the
    // result), with 50 ms to spare; the whole sweep as well.
    const auto advance = static_cast<int64_t>(std::ceil((harmonicAdvance_s(p, 6) + 0.05) * p.rate));
    const int64_t need =
        std::max(static_cast<int64_t>(recordLength) + advance, static_cast<int64_t>(sweep.size()));
    int64_t m = 1;
    while (m < need)
        m <<= 1;
    if (!isFFTLength(m)) return std::nullopt;
    const auto M = static_cast<size_t>(m);
    SweepInverse inv;
    inv.re.assign(M, 0.0);
    inv.im.assign(M, 0.0);
    std::copy(sweep.begin(), sweep.end(), inv.re.begin());
    FFTcalc(inv.re.data(), inv.im.data(), static_cast<int32_t>(m));
    double peak = 0;
    for (size_t k = 0; k <= M / 2; ++k)
        peak = std::max(peak, inv.re[k] * inv.re[k] + inv.im[k] * inv.im[k]);
    // Outside the swept band the sweep carries nothing to divide by: the division is damped
    // there, inside it is exact.
    const double inBand = peak * 1e-12;
    const double outBand = peak * 1e-3;
    for (size_t k = 0; k < M; ++k) {
        const size_t kk = k <= M / 2 ? k : M - k;
        const double f = static_cast<double>(kk) * p.rate / static_cast<double>(m);
        const double eps = inBand + (outBand - inBand) * outside(f, p);
        const double d = inv.re[k] * inv.re[k] + inv.im[k] * inv.im[k] + eps;
        // conj(X) / (|X|^2 + eps)
        inv.re[k] /= d;
        inv.im[k] = -inv.im[k] / d;
    }
    return inv;
}

std::optional<SweepResponse> deconvolveSweep(const std::vector<double>& recorded,
                                             const SweepInverse& inv) {
    const size_t M = inv.re.size();
    if (recorded.empty() || recorded.size() > M || !isFFTLength(static_cast<int64_t>(M)))
        return std::nullopt;
    const auto m = static_cast<int32_t>(M);
    std::vector<double> yr(M, 0.0), yi(M, 0.0);
    std::copy(recorded.begin(), recorded.end(), yr.begin());
    FFTcalc(yr.data(), yi.data(), m);
    for (size_t k = 0; k < M; ++k) {
        const double re = yr[k] * inv.re[k] - yi[k] * inv.im[k];
        const double im = yr[k] * inv.im[k] + yi[k] * inv.re[k];
        yr[k] = im; // inverse through the forward transform, parts exchanged
        yi[k] = re;
    }
    FFTcalc(yr.data(), yi.data(), m);
    SweepResponse r;
    r.h.resize(M);
    const double scale = 1.0 / static_cast<double>(M);
    for (size_t i = 0; i < M; ++i)
        r.h[i] = yi[i] * scale;
    // The linear response lies in the record's span; the harmonics wrap to its end.
    size_t best = 0;
    const size_t span = std::min(M, recorded.size());
    for (size_t i = 0; i < span; ++i)
        if (std::fabs(r.h[i]) > std::fabs(r.h[best])) best = i;
    r.delay = static_cast<int32_t>(best);
    return r;
}

std::optional<SweepResponse> deconvolveSweep(const std::vector<double>& recorded,
                                             const std::vector<double>& sweep,
                                             const LogSweepParams& p) {
    const auto inv = sweepInverse(sweep, p, recorded.size());
    if (!inv) return std::nullopt;
    return deconvolveSweep(recorded, *inv);
}

std::vector<double> circularSegment(const std::vector<double>& h, int64_t start, int32_t length,
                                    int32_t fade) {
    std::vector<double> s(static_cast<size_t>(std::max(length, 0)));
    const auto n = static_cast<int64_t>(h.size());
    if (n == 0) return s;
    fade = std::clamp(fade, 0, length);
    for (int32_t i = 0; i < length; ++i) {
        int64_t j = (start + i) % n;
        if (j < 0) j += n;
        double v = h[static_cast<size_t>(j)];
        const int32_t fromEnd = length - 1 - i;
        if (fromEnd < fade) v *= 0.5 - 0.5 * std::cos(kPi * fromEnd / fade);
        s[static_cast<size_t>(i)] = v;
    }
    return s;
}

std::vector<double> harmonicSegment(const SweepResponse& r, const LogSweepParams& p, int32_t k,
                                    int32_t pre, int32_t linearLength) {
    const double rate = p.rate;
    const auto arrival =
        static_cast<int64_t>(r.delay) - std::llround(harmonicAdvance_s(p, k) * rate);
    int32_t length = linearLength;
    if (k > 1) {
        // Up to the next harmonic's pre-roll, so neighbours never overlap.
        const double gap = (harmonicAdvance_s(p, k + 1) - harmonicAdvance_s(p, k)) * rate;
        length = std::max(static_cast<int32_t>(gap) - pre, 16) + pre;
        // What lies beyond a few tens of ms is aliasing and noise, not the harmonic's response.
        length = std::min({length, linearLength, pre + static_cast<int32_t>(0.05 * rate)});
    }
    std::vector<double> s = circularSegment(r.h, arrival - pre, length, length / 8);
    // The harmonics sit between other responses: their window fades in as well.
    const int32_t in = k > 1 ? pre / 2 : 0;
    for (int32_t i = 0; i < in && i < length; ++i)
        s[static_cast<size_t>(i)] *= 0.5 - 0.5 * std::cos(kPi * i / in);
    return s;
}

std::vector<PointResponse> responseAt(const std::vector<double>& segment, int32_t pre, double rate,
                                      const std::vector<double>& freqs) {
    std::vector<PointResponse> out(freqs.size());
    // The phasor e^(-j w (i - pre)) turns by one step per sample and is set exactly from its
    // index every kAnchor samples: the rounding of a rotation grows with the steps taken, and
    // a sine and cosine per sample cost most of a sweep's analysis.
    constexpr size_t kAnchor = 1024;
    for (size_t j = 0; j < freqs.size(); ++j) {
        const double w = 2 * kPi * freqs[j] / rate;
        const double stepRe = std::cos(w), stepIm = -std::sin(w);
        double re = 0, im = 0;
        for (size_t start = 0; start < segment.size(); start += kAnchor) {
            const double a = w * (static_cast<double>(start) - pre);
            double pr = std::cos(a), pi = -std::sin(a);
            const size_t end = std::min(segment.size(), start + kAnchor);
            for (size_t i = start; i < end; ++i) {
                re += segment[i] * pr;
                im += segment[i] * pi;
                const double t = pr * stepRe - pi * stepIm;
                pi = pr * stepIm + pi * stepRe;
                pr = t;
            }
        }
        out[j].gain = std::hypot(re, im);
        out[j].phase = std::atan2(im, re);
    }
    return out;
}

} // namespace tonalyx
