#include "measure/impulse/reverb_time.h"

#include "dsp/fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

// Least-squares slope (dB per sample) of decay over the indices where it lies in [lo, hi] dB,
// taken from the first entry into the range to the first exit below it.
std::optional<double> slopeOver(const std::vector<double>& d, double hi, double lo) {
    size_t a = d.size(), b = d.size();
    for (size_t i = 0; i < d.size(); ++i) {
        if (a == d.size() && d[i] <= hi) a = i;
        if (d[i] < lo) {
            b = i;
            break;
        }
    }
    if (a >= d.size() || b >= d.size() || b <= a + 2) return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(b - a);
    for (size_t i = a; i < b; ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += d[i];
        sxx += x * x;
        sxy += x * d[i];
    }
    const double den = n * sxx - sx * sx;
    if (den <= 0) return std::nullopt;
    const double slope = (n * sxy - sx * sy) / den;
    if (!(slope < 0)) return std::nullopt;
    return slope;
}

} // namespace

std::vector<double> octaveBand(const std::vector<double>& x, double centre, double rate) {
    // In the frequency domain, with edges that fall over a sixth of an octave: recursive
    // filters' skirts let a neighbour band's longer decay into the band and lengthen its time.
    int64_t m = 1;
    while (m < static_cast<int64_t>(2 * x.size()))
        m <<= 1;
    if (x.empty() || !isFFTLength(m)) return x;
    const auto M = static_cast<size_t>(m);
    std::vector<double> re(M, 0.0), im(M, 0.0);
    std::copy(x.begin(), x.end(), re.begin());
    FFTcalc(re.data(), im.data(), static_cast<int32_t>(m));
    const double half = 1.0 / 12; // octaves either side of an edge
    for (size_t k = 0; k < M; ++k) {
        const size_t kk = k <= M / 2 ? k : M - k;
        const double f = static_cast<double>(kk) * rate / static_cast<double>(m);
        double w = 0;
        if (f > 0) {
            // Distance in octaves inside the band from its nearer edge.
            const double d = 0.5 - std::abs(std::log2(f / centre));
            w = d >= half    ? 1
                : d <= -half ? 0
                             : 0.5 + 0.5 * std::sin(std::numbers::pi / 2 * d / half);
        }
        // Inverse by the exchange of parts.
        const double r = re[k] * w, i = im[k] * w;
        re[k] = i;
        im[k] = r;
    }
    FFTcalc(re.data(), im.data(), static_cast<int32_t>(m));
    std::vector<double> y(x.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = im[i] / static_cast<double>(m);
    return y;
}

BandDecay decayOf(const std::vector<double>& band, double rate) {
    BandDecay out;
    const size_t n = band.size();
    if (n < 64 || !(rate > 0)) return out;
    // The noise floor: the mean energy of the last tenth of the record.
    const size_t tail = std::max<size_t>(n / 10, 1);
    double noise = 0;
    for (size_t i = n - tail; i < n; ++i)
        noise += band[i] * band[i];
    noise /= static_cast<double>(tail);
    // Energy in blocks of 10 ms, to find where the decay meets the floor.
    const auto block = static_cast<size_t>(std::max(1.0, rate / 100));
    std::vector<double> level;
    for (size_t i = 0; i + block <= n; i += block) {
        double e = 0;
        for (size_t k = i; k < i + block; ++k)
            e += band[k] * band[k];
        level.push_back(10 * std::log10(e / static_cast<double>(block) + 1e-300));
    }
    const double floor_dB = 10 * std::log10(noise + 1e-300);
    const size_t peak =
        static_cast<size_t>(std::max_element(level.begin(), level.end()) - level.begin());
    // A band that hardly rises above its floor has no decay to measure.
    if (level.empty() || level[peak] < floor_dB + 20) return out;
    // The fit runs from the peak to the last block 10 dB above the floor.
    size_t last = peak;
    for (size_t i = peak; i < level.size(); ++i)
        if (level[i] > floor_dB + 10) last = i;
    size_t cross = n;
    double tau = 0; // energy decay constant, samples
    if (last > peak + 1) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double m = static_cast<double>(last - peak + 1);
        for (size_t i = peak; i <= last; ++i) {
            const double x = static_cast<double>(i);
            sx += x;
            sy += level[i];
            sxx += x * x;
            sxy += x * level[i];
        }
        const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx); // dB per block
        const double icpt = (sy - slope * sx) / m;
        if (slope < 0) {
            const double at = (floor_dB - icpt) / slope; // blocks
            cross = static_cast<size_t>(std::clamp(at * block + block / 2.0, 0.0, double(n)));
            tau = 10 / (std::numbers::ln10 * -slope) * static_cast<double>(block);
        }
    }
    // Backward integration of the energy above the floor, up to where the decay meets it, plus
    // the decay's energy beyond that point (the floor's level, decaying with tau).
    std::vector<double> s(cross, 0.0);
    double acc = noise * tau;
    for (size_t i = cross; i-- > 0;) {
        acc += std::max(band[i] * band[i] - noise, 0.0);
        s[i] = acc;
    }
    if (s.empty() || !(s[0] > 0)) return out;
    out.decay_dB.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out.decay_dB[i] = 10 * std::log10(std::max(s[i] / s[0], 1e-30));
    double start = 0;
    for (double v : band)
        start = std::max(start, v * v);
    out.noise_dB = 10 * std::log10(std::max(noise, 1e-300) / std::max(start, 1e-300));
    const auto seconds = [&](std::optional<double> slope) -> std::optional<double> {
        if (!slope) return std::nullopt;
        return -60 / (*slope * rate);
    };
    out.edt_s = seconds(slopeOver(out.decay_dB, 0, -10));
    out.t20_s = seconds(slopeOver(out.decay_dB, -5, -25));
    out.t30_s = seconds(slopeOver(out.decay_dB, -5, -35));
    return out;
}

std::vector<BandDecay> reverberationTimes(const std::vector<double>& ir, double rate) {
    std::vector<BandDecay> out;
    for (double f : kOctaveBands) {
        if (f * std::numbers::sqrt2 >= 0.45 * rate) break;
        BandDecay d = decayOf(octaveBand(ir, f, rate), rate);
        d.band_hz = f;
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace tonalyx
