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
    if (z.network == N::Speaker) {
        Rational r = resistor(z.re);
        if (z.le > 0) r = series(r, inductor(z.le));
        r = series(r, motional(z.re, z.fs, z.qms, z.qes));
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

std::complex<double> networkImpedance(const BenchImpedanceConfig& z, double f) {
    const Rational r = network(z);
    const cd p(0, 2 * std::numbers::pi * f / kNorm);
    return eval(r.n, p) / eval(r.d, p);
}

std::vector<std::array<double, 5>> impedanceSections(const BenchImpedanceConfig& z, double rate) {
    const Rational r = network(z);
    // H = N / (N + Rs D)
    Poly num = r.n;
    Poly den = add(r.n, mul({z.rs}, r.d));
    trim(num);
    trim(den);
    if (den.size() < 2 && num.size() < 2) {
        const double g = num[0] / den[0];
        return {{g, 0, 0, 0, 0}};
    }
    // Bilinear transform, s = K (1 - 1/z) / (1 + 1/z): a root s_r goes to (K + s_r) / (K - s_r);
    // the zeros a proper H lacks lie at z = -1.
    const double K = 2 * rate;
    auto toZ = [&](const std::vector<cd>& sr) {
        std::vector<cd> zr;
        for (cd p : sr) {
            const cd s = p * kNorm;
            zr.push_back((K + s) / (K - s));
        }
        return zr;
    };
    std::vector<cd> zz = toZ(roots(num));
    std::vector<cd> zp = toZ(roots(den));
    while (zz.size() < zp.size())
        zz.push_back(-1.0);
    auto fz = pairUp(zz);
    auto fp = pairUp(zp);
    while (fz.size() < fp.size())
        fz.push_back({0.0, 0.0});
    while (fp.size() < fz.size())
        fp.push_back({0.0, 0.0});
    std::vector<std::array<double, 5>> sec;
    for (size_t i = 0; i < fp.size(); ++i)
        sec.push_back({1.0, fz[i][0], fz[i][1], fp[i][0], fp[i][1]});
    // Gain: analogue and digital agree at 1 kHz (and by the transform at every frequency).
    const double fm = std::min(1000.0, rate / 8);
    const double wd = 2 * std::numbers::pi * fm / rate;
    const cd zm = std::polar(1.0, wd);
    const cd pa(0, K * std::tan(wd / 2) / kNorm);
    const cd ha = eval(num, pa) / eval(den, pa);
    cd hd = 1;
    for (const auto& c : sec)
        hd *= (c[0] + c[1] / zm + c[2] / (zm * zm)) / (1.0 + c[3] / zm + c[4] / (zm * zm));
    const double g = std::abs(hd) > 0 ? (ha / hd).real() : 0.0;
    sec[0][0] *= g;
    sec[0][1] *= g;
    sec[0][2] *= g;
    return sec;
}

ExternalSourceStage::ExternalSourceStage(const BenchExternalConfig& cfg, double rate,
                                         std::shared_ptr<const std::vector<double>> samples)
    : amplitude_(std::pow(10.0, cfg.levelDbfs / 20.0)),
      stepFrames_(std::max<int64_t>(1, static_cast<int64_t>(cfg.stepMs * rate / 1000.0))),
      samples_(std::move(samples)) {
    for (double f : cfg.tones)
        steps_.push_back(2 * std::numbers::pi * f / rate);
}

void ExternalSourceStage::process(double* x, size_t n) {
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
