// Bench models with more than one element: the impedance divider (an R-L-C network or the
// electrical model of a loudspeaker on a series resistor) and the external source.
#include "soundservice/device/bench_dut.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

using cd = std::complex<double>;
// Polynomials in p = s / kNorm, lowest power first; the normalisation keeps the coefficients of
// audio-band networks near 1.
constexpr double kNorm = 2 * std::numbers::pi * 1000.0;
using Poly = std::vector<double>;

Poly mul(const Poly& a, const Poly& b) {
    Poly r(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            r[i + j] += a[i] * b[j];
    return r;
}

Poly add(const Poly& a, const Poly& b) {
    Poly r(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        r[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i)
        r[i] += b[i];
    return r;
}

cd eval(const Poly& a, cd p) {
    cd v = 0;
    for (size_t i = a.size(); i-- > 0;)
        v = v * p + a[i];
    return v;
}

struct Rational {
    Poly n, d;
};

Rational resistor(double r) {
    return {{r}, {1.0}};
}
Rational inductor(double l) {
    return {{0.0, l * kNorm}, {1.0}};
}
Rational capacitor(double c) {
    return {{1.0}, {0.0, c * kNorm}};
}
Rational series(const Rational& a, const Rational& b) {
    return {add(mul(a.n, b.d), mul(b.n, a.d)), mul(a.d, b.d)};
}
Rational parallel(const Rational& a, const Rational& b) {
    return {mul(a.n, b.n), add(mul(a.n, b.d), mul(b.n, a.d))};
}

// Motional branch of a driver: Res, Lces, Cmes in parallel.
Rational motional(double re, double fs, double qms, double qes) {
    const double ws = 2 * std::numbers::pi * fs;
    const double res = re * qms / qes;
    const double cmes = qes / (re * ws);
    const double lces = 1.0 / (ws * ws * cmes);
    return parallel(parallel(resistor(res), inductor(lces)), capacitor(cmes));
}

Rational network(const BenchImpedanceConfig& z) {
    using N = BenchImpedanceConfig::Network;
    if (z.network == N::Open) return {{1.0}, {0.0}};
    if (z.network == N::Short) return resistor(0.0);
    if (z.network == N::Speaker) {
        Rational r = resistor(z.re);
        if (z.le > 0) r = series(r, inductor(z.le));
        const auto [fs, qms, qes] = speakerResonance(z);
        r = series(r, motional(z.re, fs, qms, qes));
        if (z.second) r = series(r, motional(z.re, (*z.second)[0], (*z.second)[1], (*z.second)[2]));
        return r;
    }
    std::vector<Rational> parts;
    if (z.r > 0) parts.push_back(resistor(z.r));
    if (z.l > 0) parts.push_back(inductor(z.l));
    if (z.c > 0) parts.push_back(capacitor(z.c));
    if (parts.empty()) return resistor(0.0);
    Rational r = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        r = z.network == N::Series ? series(r, parts[i]) : parallel(r, parts[i]);
    return r;
}

void trim(Poly& a) {
    double big = 0;
    for (double v : a)
        big = std::max(big, std::abs(v));
    while (a.size() > 1 && std::abs(a.back()) <= 1e-14 * big)
        a.pop_back();
}

// All roots of a (degree >= 1) by Durand-Kerner; exact zero roots are split off first.
std::vector<cd> roots(Poly a) {
    trim(a);
    std::vector<cd> out;
    double big = 0;
    for (double v : a)
        big = std::max(big, std::abs(v));
    while (a.size() > 1 && std::abs(a.front()) <= 1e-14 * big) {
        out.push_back(0.0);
        a.erase(a.begin());
    }
    const size_t n = a.size() - 1;
    if (n == 0) return out;
    const double lead = a.back();
    for (double& v : a)
        v /= lead;
    std::vector<cd> z(n);
    for (size_t i = 0; i < n; ++i)
        z[i] = std::pow(cd(0.4, 0.9), static_cast<double>(i));
    for (int it = 0; it < 2000; ++it) {
        double change = 0;
        for (size_t i = 0; i < n; ++i) {
            cd den = 1;
            for (size_t j = 0; j < n; ++j)
                if (j != i) den *= z[i] - z[j];
            const cd step = eval(a, z[i]) / den;
            z[i] -= step;
            change = std::max(change, std::abs(step) / std::max(1.0, std::abs(z[i])));
        }
        if (change < 1e-15) break;
    }
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// Real second-order factors (1, c1, c2) of z-plane roots: conjugate pairs together, real roots
// two by two; an odd real root makes a first-order factor.
std::vector<std::array<double, 2>> pairUp(std::vector<cd> r) {
    std::vector<std::array<double, 2>> f;
    std::vector<double> reals;
    std::vector<bool> used(r.size(), false);
    for (size_t i = 0; i < r.size(); ++i) {
        if (used[i]) continue;
        if (std::abs(r[i].imag()) <= 1e-9 * std::max(1.0, std::abs(r[i]))) {
            reals.push_back(r[i].real());
            used[i] = true;
            continue;
        }
        size_t best = i;
        double dist = 1e300;
        for (size_t j = i + 1; j < r.size(); ++j)
            if (!used[j] && std::abs(r[j] - std::conj(r[i])) < dist) {
                dist = std::abs(r[j] - std::conj(r[i]));
                best = j;
            }
        used[i] = used[best] = true;
        f.push_back({-2 * r[i].real(), std::norm(r[i])});
    }
    for (size_t i = 0; i + 1 < reals.size(); i += 2)
        f.push_back({-(reals[i] + reals[i + 1]), reals[i] * reals[i + 1]});
    if (reals.size() % 2 == 1) f.push_back({-reals.back(), 0.0});
    return f;
}

} // namespace

double speakerVasLitre(const BenchImpedanceConfig& z) {
    const double ws = 2 * std::numbers::pi * z.fs;
    const double cms = 1.0 / (ws * ws * z.mmsGram * 1e-3); // m/N
    const double sd = std::numbers::pi * std::pow(z.diameterMm * 1e-3, 2) / 4;
    return kAirStiffnessPa * sd * sd * cms * 1e3;
}

std::array<double, 3> speakerResonance(const BenchImpedanceConfig& z) {
    double ratio = 1.0; // fs' / fs
    double massRatio = 1.0;
    if (z.addedGram > 0) {
        massRatio = (z.mmsGram + z.addedGram) / z.mmsGram;
        ratio = std::sqrt(1.0 / massRatio);
    } else if (z.boxLitre > 0) {
        ratio = std::sqrt(1.0 + speakerVasLitre(z) / z.boxLitre);
    }
    // Q = w M / R: the mass and the frequency both scale it.
    const double q = ratio * massRatio;
    return {z.fs * ratio, z.qms * q, z.qes * q};
}

std::complex<double> networkImpedance(const BenchImpedanceConfig& z, double f) {
    const Rational r = network(z);
    const cd p(0, 2 * std::numbers::pi * f / kNorm);
    return eval(r.n, p) / eval(r.d, p);
}

namespace {

// (1 - e^(-x)) / x, exact near x = 0 (the ratio of a sampled first-order factor to its analogue
// one); x = (s - r) T.
cd sampledFactorRatio(cd x) {
    if (std::abs(x) < 1e-8) return 1.0 - x / 2.0;
    const double a = x.real(), b = x.imag();
    // expm1(-x) with its real part free of cancellation: e^-a cos b - 1.
    const double sh = std::sin(b / 2);
    const cd em1(std::expm1(-a) * std::cos(b) - 2 * sh * sh, -std::exp(-a) * std::sin(b));
    return -em1 / x;
}

// Solves the symmetric positive definite system m x = b in place (Cholesky); m is n x n.
void choleskySolve(std::vector<double>& m, std::vector<double>& b, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        double d = m[j * n + j];
        for (size_t k = 0; k < j; ++k)
            d -= m[j * n + k] * m[j * n + k];
        d = std::sqrt(std::max(d, 1e-300));
        m[j * n + j] = d;
        for (size_t i = j + 1; i < n; ++i) {
            double v = m[i * n + j];
            for (size_t k = 0; k < j; ++k)
                v -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = v / d;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        double v = b[i];
        for (size_t k = 0; k < i; ++k)
            v -= m[i * n + k] * b[k];
        b[i] = v / m[i * n + i];
    }
    for (size_t i = n; i-- > 0;) {
        double v = b[i];
        for (size_t k = i + 1; k < n; ++k)
            v -= m[k * n + i] * b[k];
        b[i] = v / m[i * n + i];
    }
}

} // namespace

std::complex<double> ImpedanceFilter::response(double f, double rate) const {
    const double w = 2 * std::numbers::pi * f / rate;
    const cd zi = std::polar(1.0, -w);
    cd h = 0, zk = 1;
    for (double c : fir) {
        h += c * zk;
        zk *= zi;
    }
    for (const auto& c : sections)
        h *= (c[0] + c[1] * zi + c[2] * zi * zi) / (1.0 + c[3] * zi + c[4] * zi * zi);
    return h * std::polar(1.0, w * static_cast<double>(delay));
}

ImpedanceFilter impedanceFilter(const BenchImpedanceConfig& z, double rate) {
    const Rational r = network(z);
    // H = N / (N + Rs D)
    Poly num = r.n;
    Poly den = add(r.n, mul({z.rs}, r.d));
    trim(num);
    trim(den);
    ImpedanceFilter out;
    out.delay = kImpedanceDelay;
    const double lead = num.back() / den.back();
    const std::vector<cd> zeros = num.size() > 1 ? roots(num) : std::vector<cd>{};
    const std::vector<cd> poles = den.size() > 1 ? roots(den) : std::vector<cd>{};
    // A root below a quarter of the rate (and every real one) goes to the z-plane at its exact
    // image e^(sT): resonances and long decays live there, sample for sample. What is left is a
    // smooth, short remainder G = H A / B, fitted by an FIR below 0.4535 of the rate (20 kHz at
    // 44.1 kHz). The bilinear transform would instead read the network at (rate/pi) tan(pi f /
    // rate): +185 % of |Z| at 20 kHz for a series R-L-C.
    const double T = 1.0 / rate;
    auto mapped = [&](cd p) { return std::abs(p.imag()) * kNorm * T <= std::numbers::pi / 2; };
    std::vector<cd> mz, mp, restZ, restP;
    for (cd p : zeros)
        (mapped(p) ? mz : restZ).push_back(p);
    for (cd p : poles)
        (mapped(p) && p.real() < 0 ? mp : restP).push_back(p);
    auto toZ = [&](const std::vector<cd>& sr) {
        std::vector<cd> zr;
        for (cd p : sr)
            zr.push_back(std::exp(p * kNorm * T));
        return zr;
    };
    auto fz = pairUp(toZ(mz));
    auto fp = pairUp(toZ(mp));
    while (fz.size() < fp.size())
        fz.push_back({0.0, 0.0});
    while (fp.size() < fz.size())
        fp.push_back({0.0, 0.0});
    for (size_t i = 0; i < fp.size(); ++i)
        out.sections.push_back({1.0, fz[i][0], fz[i][1], fp[i][0], fp[i][1]});

    // Remainder at the digital frequency w (rad per sample): the analogue H at w / T times
    // A(e^jw) / B(e^jw), each mapped root as the ratio of its sampled factor to its analogue one.
    const double c = kNorm * T;
    auto remainder = [&](double w) {
        const cd p(0, w / c);
        cd g = lead;
        for (cd q : restZ)
            g *= p - q;
        for (cd q : restP)
            g /= p - q;
        for (cd q : mp)
            g *= c * sampledFactorRatio((p - q) * c);
        for (cd q : mz)
            g /= c * sampledFactorRatio((p - q) * c);
        return g;
    };
    // Least squares over the band [0, wp]: the normal matrix of e^(-jwk) is Toeplitz in closed
    // form, the right side by the midpoint rule (16384 points keep its error near 1e-6 of G).
    // A small ridge bounds the taps, and with them the gain above the band.
    const size_t L = kImpedanceTaps;
    const double wp = 2 * std::numbers::pi * 0.4535;
    std::vector<double> m(L * L), b(L, 0.0);
    for (size_t i = 0; i < L; ++i)
        for (size_t j = 0; j < L; ++j) {
            const double d = static_cast<double>(i) - static_cast<double>(j);
            m[i * L + j] = i == j ? wp * (1 + 1e-10) : std::sin(d * wp) / d;
        }
    constexpr int K = 16384;
    const double dw = wp / K;
    for (int k = 0; k < K; ++k) {
        const double w = (k + 0.5) * dw;
        const cd step = std::polar(1.0, w);
        cd v = remainder(w) * std::polar(1.0, -w * static_cast<double>(out.delay));
        for (size_t j = 0; j < L; ++j) {
            b[j] += v.real() * dw;
            v *= step;
        }
    }
    choleskySolve(m, b, L);
    out.fir = std::move(b);
    return out;
}

ImpedanceStage::ImpedanceStage(ImpedanceFilter f)
    : fir_(std::move(f.fir)), history_(2 * fir_.size(), 0.0), sections_(std::move(f.sections)) {}

void ImpedanceStage::process(double* x, size_t n) {
    // The history is kept twice over, so the newest L inputs are always one contiguous run.
    const size_t len = fir_.size();
    for (size_t i = 0; i < n; ++i) {
        pos_ = pos_ == 0 ? len - 1 : pos_ - 1;
        history_[pos_] = history_[pos_ + len] = x[i];
        const double* h = history_.data() + pos_;
        double acc = 0;
        for (size_t k = 0; k < len; ++k)
            acc += fir_[k] * h[k];
        x[i] = acc;
    }
    sections_.process(x, n);
}

ExternalSourceStage::ExternalSourceStage(const BenchExternalConfig& cfg, double rate,
                                         std::shared_ptr<const std::vector<double>> samples)
    : amplitude_(std::pow(10.0, cfg.levelDbfs / 20.0)),
      stepFrames_(std::max<int64_t>(1, static_cast<int64_t>(cfg.stepMs * rate / 1000.0))),
      samples_(std::move(samples)) {
    for (double f : cfg.tones)
        steps_.push_back(2 * std::numbers::pi * f / rate);
    if (cfg.diracMs > 0) {
        diracPeriod_ = std::max<int64_t>(1, std::llround(cfg.diracMs * rate / 1000.0));
        diracAt_ = std::min<int64_t>(std::llround(0.3 * rate), diracPeriod_ / 2);
        samples_.reset();
    }
}

void ExternalSourceStage::process(double* x, size_t n) {
    if (diracPeriod_ > 0) {
        for (size_t i = 0; i < n; ++i) {
            if (frame_ == diracAt_) x[i] += amplitude_;
            if (++frame_ == diracPeriod_) frame_ = 0;
        }
        return;
    }
    if (samples_ && !samples_->empty()) {
        const auto len = static_cast<int64_t>(samples_->size());
        for (size_t i = 0; i < n; ++i) {
            x[i] += (*samples_)[static_cast<size_t>(frame_)];
            if (++frame_ == len) frame_ = 0;
        }
        return;
    }
    if (steps_.empty()) return;
    const auto tones = static_cast<int64_t>(steps_.size());
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>((frame_ / stepFrames_) % tones);
        x[i] += amplitude_ * std::sin(phase_);
        phase_ += steps_[k];
        if (phase_ >= 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
        if (++frame_ == stepFrames_ * tones) frame_ = 0;
    }
}

std::array<std::shared_ptr<const std::vector<double>>, 2> loadExternalFile(const std::string& file,
                                                                           double rate) {
    std::array<std::shared_ptr<const std::vector<double>>, 2> out{};
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) return out;
    // At most 10 minutes at the bench rate; a file of another rate is not resampled.
    const sf_count_t limit = static_cast<sf_count_t>(rate * 600);
    if (info.channels < 1 || info.channels > 64 || info.frames <= 0 ||
        std::abs(info.samplerate - rate) > 0.5 || info.frames > limit) {
        sf_close(f);
        return out;
    }
    std::vector<double> all(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(f, all.data(), info.frames);
    sf_close(f);
    if (got <= 0) return out;
    for (int c = 0; c < 2; ++c) {
        auto v = std::make_shared<std::vector<double>>(static_cast<size_t>(got));
        const int src = std::min(c, info.channels - 1);
        for (sf_count_t i = 0; i < got; ++i)
            (*v)[static_cast<size_t>(i)] = all[static_cast<size_t>(i * info.channels + src)];
        out[static_cast<size_t>(c)] = std::move(v);
    }
    return out;
}

} // namespace tonalyx
