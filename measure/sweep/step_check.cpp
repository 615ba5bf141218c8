#include "measure/sweep/step_check.h"

#include "measure/sweep/sweep_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace tonalyx {

namespace {
// On a clean device the halves and successive stretches must agree this closely (relative to
// the stronger channel): a stretch that still holds a trace of the previous frequency differs
// from the next one by about that trace.
constexpr double kCleanAgreement = 2e-4;
// Agreement and visibility in standard errors of the fit: a difference of two estimates is
// beyond noise when it exceeds five of its standard errors (chance about 4·10⁻⁶), a tone is seen
// when it stands eight standard errors out of the noise.
constexpr double kAgreeSigmas = 5;
constexpr double kSeenSigmas = 8;
// A sample at or beyond this is at the input's full scale.
constexpr double kFullScale = 0.9999;

// What the fit leaves, split by the tone's phase: a device's distortion repeats with every
// period (harmonics, and what a digital clip folds back below half the rate alike), noise does
// not. The mean of the remainder over each of kPhaseBins phase bins is the distortion's
// waveform, the scatter within the bins the noise.
constexpr int kPhaseBins = 64;

struct Remainder {
    double robust = 0;     // median-based RMS of the whole remainder
    double noise = 0;      // RMS of the scatter within the phase bins
    double distortion = 0; // RMS of the repeating part (0 when it is not told from noise)
};

Remainder splitRemainder(const double* x, int32_t n, std::complex<double> a, double w) {
    Remainder out;
    if (n < 2 * kPhaseBins) return out;
    std::vector<double> r(static_cast<size_t>(n));
    double dc = 0;
    const std::complex<double> step(std::cos(w), std::sin(w));
    std::complex<double> p(1, 0);
    for (int32_t i = 0; i < n; ++i) {
        r[static_cast<size_t>(i)] = x[i] - (a * p).real();
        dc += r[static_cast<size_t>(i)];
        p *= step;
        if ((i & 1023) == 1023) p /= std::abs(p);
    }
    dc /= n;
    std::array<double, kPhaseBins> sum{}, sq{};
    std::array<int32_t, kPhaseBins> cnt{};
    const double turn = 2 * std::numbers::pi;
    for (int32_t i = 0; i < n; ++i) {
        const double v = r[static_cast<size_t>(i)] - dc;
        double ph = std::fmod(w * i, turn);
        if (ph < 0) ph += turn;
        const auto b = std::min(kPhaseBins - 1, static_cast<int>(ph / turn * kPhaseBins));
        sum[static_cast<size_t>(b)] += v;
        sq[static_cast<size_t>(b)] += v * v;
        ++cnt[static_cast<size_t>(b)];
        r[static_cast<size_t>(i)] = std::abs(v);
    }
    double within = 0, between = 0;
    int32_t used = 0;
    for (size_t b = 0; b < sum.size(); ++b) {
        if (cnt[b] == 0) continue;
        ++used;
        within += sq[b] - sum[b] * sum[b] / cnt[b];
        between += sum[b] * sum[b] / cnt[b];
    }
    const double noiseVar = n > used ? std::max(0.0, within) / (n - used) : 0.0;
    out.noise = std::sqrt(noiseVar);
    // Each bin's mean still holds its share of the noise, and that share scatters: a repeating
    // part is only told from the noise when it stands five of that scatter's deviations out.
    const double d2 = between / n - noiseVar * used / n;
    const double scatter = noiseVar * std::sqrt(2.0 * used) / n;
    out.distortion = d2 > 5 * scatter ? std::sqrt(d2) : 0.0;
    const auto mid = r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2);
    std::nth_element(r.begin(), mid, r.end());
    out.robust = *mid * 1.482602218505602;
    return out;
}
} // namespace

std::vector<std::string> pointFlagNames(uint32_t flags) {
    static const char* const kNames[] = {"overload", "noisy", "unsettled", "distorted",
                                         "open",     "short", "undefined"};
    std::vector<std::string> names;
    for (uint32_t b = 0; b < std::size(kNames); ++b)
        if (flags & (1u << b)) names.emplace_back(kNames[b]);
    return names;
}

uint32_t pointFlagColour(uint32_t flags) {
    if (flags & (kPointOpen | kPointShort | kPointUndefined)) return 0xFF00FF; // magenta
    if (flags & kPointOverload) return 0x0000FF;                               // red
    if (flags & kPointDistorted) return 0x0080FF;                              // orange
    if (flags & kPointUnsettled) return 0xFFFF00;                              // cyan
    return 0x00D7FF;                                                           // gold: noisy
}

StepFit fitStep(const std::array<const double*, 2>& x, int32_t n, double f, double rate) {
    StepFit s;
    s.n = n;
    const int32_t h = n / 2;
    const double w = 2 * std::numbers::pi * f / rate;
    const std::complex<double> turn = std::polar(1.0, -w * h);
    for (size_t c = 0; c < 2; ++c) {
        s.amp[c] = sineAmplitude(x[c], n, f, rate, &s.residual[c]);
        s.residual[c] *= std::abs(s.amp[c]);
        s.half1[c] = sineAmplitude(x[c], h, f, rate);
        s.half2[c] = sineAmplitude(x[c] + h, n - h, f, rate) * turn;
        const Remainder rem = splitRemainder(x[c], n, s.amp[c], w);
        s.spread[c] = rem.robust;
        s.noise[c] = rem.noise;
        s.distortion[c] = rem.distortion;
        double peak = 0;
        for (int32_t i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(x[c][i]));
        s.peak[c] = peak;
    }
    s.strong = std::abs(s.amp[1]) > std::abs(s.amp[0]) ? 1 : 0;
    return s;
}

double StepFit::amplitudeError(size_t c) const {
    return n > 0 ? noise[c] * std::sqrt(2.0 / n) : 1e300;
}

double StepFit::agreementError(size_t c) const {
    return n > 0 ? spread[c] * std::sqrt(2.0 / n) : 1e300;
}

bool StepFit::toneSeen() const {
    const double a = std::abs(amp[strong]);
    return a > 0 && std::isfinite(a) && a > kSeenSigmas * amplitudeError(strong);
}

bool StepFit::halvesAgree() const {
    const double clean = kCleanAgreement * std::abs(amp[strong]);
    for (size_t c = 0; c < 2; ++c) {
        // Each half has half the samples: its error is sqrt(2) larger, the difference's twice.
        const double tol = std::max(clean, kAgreeSigmas * 2 * agreementError(c));
        if (!(std::abs(half1[c] - half2[c]) <= tol)) return false;
    }
    return true;
}

bool StepFit::agrees(const StepFit& o) const {
    // Turned to the phase of this stretch's stronger channel (successive stretches start at
    // different phases of the tone).
    const double a = std::abs(amp[strong]), b = std::abs(o.amp[strong]);
    if (!(a > 0) || !(b > 0)) return false;
    const std::complex<double> t1 = std::conj(amp[strong]) / a;
    const std::complex<double> t2 = std::conj(o.amp[strong]) / b;
    for (size_t c = 0; c < 2; ++c) {
        const double err = std::hypot(agreementError(c), o.agreementError(c));
        const double tol = std::max(kCleanAgreement * a, kAgreeSigmas * err);
        if (!(std::abs(amp[c] * t1 - o.amp[c] * t2) <= tol)) return false;
    }
    return true;
}

uint32_t StepFit::flags(bool overloadBit, bool distortionIsObject) const {
    uint32_t f = 0;
    if (overloadBit || std::max(peak[0], peak[1]) >= kFullScale) f |= kPointOverload;
    // The relative error of each channel's amplitude adds up in a ratio (and is the larger one's
    // in a pair of absolute levels): one standard error in dB.
    double rel = 0;
    for (size_t c = 0; c < 2; ++c) {
        const double a = std::abs(amp[c]);
        rel += a > 0 ? std::pow(amplitudeError(c) / a, 2) : 1.0;
    }
    if (20 * std::log10(1 + std::sqrt(rel)) > kNoisyError_dB) f |= kPointNoisy;
    if (!distortionIsObject) {
        for (size_t c = 0; c < 2; ++c) {
            const double a = std::abs(amp[c]);
            // The distortion's RMS against the tone's (its amplitude over the square root of 2).
            if (a > 0 && distortion[c] * std::numbers::sqrt2 >= kDistortedRatio * a)
                f |= kPointDistorted;
        }
    }
    return f;
}

} // namespace tonalyx
