/*
 * Fits a loudspeaker impedance model to a measured curve by damped least squares: voice-coil
 * resistance and inductance, resonance frequency with Qms and Qes, and optionally a second
 * inductance shunted by a resistance. fitSpeakerModel filters and sorts the points, and
 * initialGuess reads starting values from the curve. Each iteration builds a Jacobian of residuals
 * by central differences, solves the damped normal equations with solve, and keeps a step only
 * when the summed squared relative error falls. speakerModelImpedance evaluates the model inside
 * the fit and for callers.
 */
#include "measure/loudspeaker/speaker_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace tonalyx {

namespace {

using cd = std::complex<double>;
// Five base parameters plus Le2 and Re2 for the semi-inductance model; the Jacobian rows and the
// matrix in solve are sized by it.
constexpr int kMaxParams = 7;

struct Point {
    double f;
    cd z;       // phase 0 when the curve has none
    double mag; // |Z| measured
};

// Parameters: ln Re, Le in mH, ln fs, ln Qms, ln Qes [, Le2 in mH, ln Re2]. Logarithms keep the
// positive ones positive and scale the steps; the inductances may reach 0 and are clamped.
struct Model {
    // 5 or 7; only the first n entries of p are varied by the fit.
    int n = 5;
    std::array<double, kMaxParams> p{};

    SpeakerFit fit() const {
        SpeakerFit m;
        m.re = std::exp(p[0]);
        m.le = p[1] * 1e-3;
        m.fs = std::exp(p[2]);
        m.qms = std::exp(p[3]);
        m.qes = std::exp(p[4]);
        // Qms and Qes combine like parallel resistors, e.g. 5 and 0.5 give 2.5 / 5.5 ≈ 0.455.
        m.qts = m.qms * m.qes / (m.qms + m.qes);
        if (n == 7) {
            m.semiInductance = true;
            m.le2 = p[5] * 1e-3;
            m.re2 = std::exp(p[6]);
        }
        return m;
    }
    void clamp() {
        // Only the inductances are plain values that a step can push below zero; the logarithmic
        // parameters stay positive when exponentiated.
        p[1] = std::max(p[1], 0.0);
        if (n == 7) p[5] = std::max(p[5], 0.0);
    }
};

void residuals(const Model& model, const std::vector<Point>& pts, bool complexData,
               std::vector<double>& r) {
    const SpeakerFit m = model.fit();
    r.clear();
    for (const Point& pt : pts) {
        const cd z = speakerModelImpedance(m, pt.f);
        if (complexData) {
            const cd d = (z - pt.z) / pt.mag;
            r.push_back(d.real());
            r.push_back(d.imag());
        } else {
            r.push_back((std::abs(z) - pt.mag) / pt.mag);
        }
    }
}

double sumSquares(const std::vector<double>& r) {
    double s = 0;
    for (double v : r)
        s += v * v;
    return s;
}

// Solves a x = b (n x n, row-major) by elimination with partial pivoting; false if singular.
bool solve(std::array<double, kMaxParams * kMaxParams> a, std::array<double, kMaxParams>& b,
           int n) {
    // Works on its own copy of a, since a is passed by value; b is overwritten with the solution.
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r * n + c]) > std::abs(a[piv * n + c])) piv = r;
        // A pivot of 1e-300 or less, or NaN, makes the system count as singular.
        if (!(std::abs(a[piv * n + c]) > 1e-300)) return false;
        if (piv != c) {
            for (int k = 0; k < n; ++k)
                std::swap(a[c * n + k], a[piv * n + k]);
            std::swap(b[c], b[piv]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (int k = c; k < n; ++k)
                a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    // Back substitution, from the last row up, on the upper triangle left by elimination.
    for (int c = n - 1; c >= 0; --c) {
        double v = b[c];
        for (int k = c + 1; k < n; ++k)
            v -= a[c * n + k] * b[k];
        b[c] = v / a[c * n + c];
    }
    return true;
}

// Starting values from the curve itself: Re the minimum, fs the maximum refined by a parabola
// over ln f, the Q's from where the curve crosses sqrt(Re Zmax) (interpolated), Le from the
// reactance left at the top frequency.
Model initialGuess(const std::vector<Point>& pts, bool complexData, bool semi) {
    // On equal magnitudes the earlier point is kept.
    size_t imax = 0, imin = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (pts[i].mag > pts[imax].mag) imax = i;
        if (pts[i].mag < pts[imin].mag) imin = i;
    }
    const double re = pts[imin].mag;
    const double zmax = pts[imax].mag;
    double fs = pts[imax].f;
    // A parabola in ln f through the peak and its two neighbours refines fs. It is used only if it
    // opens downward and its vertex falls between the outer points; otherwise the sampled peak
    // stays.
    if (imax > 0 && imax + 1 < pts.size()) {
        const double x0 = std::log(pts[imax - 1].f), x1 = std::log(pts[imax].f),
                     x2 = std::log(pts[imax + 1].f);
        const double y0 = pts[imax - 1].mag, y1 = pts[imax].mag, y2 = pts[imax + 1].mag;
        const double den = (x0 - x1) * (x0 - x2) * (x1 - x2);
        const double a = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) / den;
        const double b = (x2 * x2 * (y0 - y1) + x1 * x1 * (y2 - y0) + x0 * x0 * (y1 - y2)) / den;
        if (a < 0) {
            const double xv = -b / (2 * a);
            if (xv > x0 && xv < x2) fs = std::exp(xv);
        }
    }
    // For example, Re 6 and Zmax 54 give k = 9 and a crossing level r1 = 18 ohm.
    const double k = zmax / re;
    const double r1 = std::sqrt(re * zmax);
    // Walks away from the peak until a neighbouring pair straddles r1, then interpolates the
    // crossing in ln f; it returns 0 if the curve never crosses on that side.
    auto cross = [&](size_t from, int dir) {
        for (size_t i = from; dir < 0 ? i > 0 : i + 1 < pts.size(); dir < 0 ? --i : ++i) {
            const Point& a = pts[i];
            const Point& b = pts[dir < 0 ? i - 1 : i + 1];
            if ((a.mag - r1) * (b.mag - r1) <= 0 && a.mag != b.mag) {
                const double t = (r1 - a.mag) / (b.mag - a.mag);
                return std::exp(std::log(a.f) + t * (std::log(b.f) - std::log(a.f)));
            }
        }
        return 0.0;
    };
    const double f1 = cross(imax, -1), f2 = cross(imax, +1);
    double qms = 5, qes = 0.5;
    // For example, k = 9, f1 = 40 and f2 = 90 give Qms = 3 * 60 / 50 = 3.6 and Qes = 3.6 / 8 =
    // 0.45. Without both crossings, or with k near 1, the defaults 5 and 0.5 remain.
    if (f1 > 0 && f2 > f1 && k > 1.01) {
        qms = std::sqrt(k) * std::sqrt(f1 * f2) / (f2 - f1);
        qes = qms / (k - 1);
    }
    const Point& top = pts.back();
    const double w = 2 * std::numbers::pi * top.f;
    // Measured at the highest frequency: the reactance over ω with phase, or sqrt(|Z|² - Re²) / ω
    // without it. For example, |Z| = 10 and Re = 6 at 10 kHz give 8 / 62832 ≈ 0.127 mH.
    double le = complexData ? std::max(0.0, top.z.imag()) / w
                            : std::sqrt(std::max(0.0, top.mag * top.mag - re * re)) / w;
    Model m;
    m.n = semi ? 7 : 5;
    m.p = {std::log(re), le * 1e3, std::log(fs), std::log(qms), std::log(qes), 0, 0};
    // The starting inductance is split evenly between the two branches, and Re2 starts at five
    // times Re, but never below 5 ohm.
    if (semi) {
        m.p[1] = le * 0.5e3;
        m.p[5] = le * 0.5e3;
        m.p[6] = std::log(std::max(re, 1.0) * 5);
    }
    return m;
}

} // namespace

std::complex<double> speakerModelImpedance(const SpeakerFit& m, double f) {
    const double w = 2 * std::numbers::pi * f;
    cd z(m.re, w * m.le);
    // The shunted branch, jωLe2 in parallel with Re2, is added only when both values are positive.
    if (m.semiInductance && m.le2 > 0 && m.re2 > 0) {
        const cd zl(0, w * m.le2);
        z += zl * m.re2 / (zl + m.re2);
    }
    // The motional part peaks at Re * Qms / Qes at fs, where the denominator is 1, and the
    // inductive terms add to that.
    const double res = m.re * m.qms / m.qes;
    z += res / cd(1.0, m.qms * (f / m.fs - m.fs / f));
    return z;
}

SpeakerFit fitSpeakerModel(std::span<const double> freq, std::span<const double> zMag,
                           std::span<const double> phaseDeg, const SpeakerFitOptions& options) {
    // Only the shortest of the arrays counts. Passing phases switches the fit to complex
    // residuals.
    size_t n = std::min(freq.size(), zMag.size());
    const bool complexData = !phaseDeg.empty();
    if (complexData) n = std::min(n, phaseDeg.size());
    std::vector<Point> pts;
    for (size_t i = 0; i < n; ++i) {
        const double f = freq[i], m = zMag[i];
        const double ph = complexData ? phaseDeg[i] : 0.0;
        // Points with zero, negative or non-finite frequency or magnitude, or non-finite phase,
        // are skipped.
        if (!(f > 0) || !std::isfinite(f) || !(m > 0) || !std::isfinite(m) || !std::isfinite(ph))
            continue;
        pts.push_back({f, std::polar(m, ph * std::numbers::pi / 180), m});
    }
    // initialGuess relies on ascending order: it uses neighbours of the peak, walks outward from
    // it and takes pts.back() as the top frequency.
    std::sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.f < b.f; });
    SpeakerFit none;
    // With fewer than six usable points, a default-constructed SpeakerFit is returned.
    if (pts.size() < 6) return none;

    Model model = initialGuess(pts, complexData, options.semiInductance);
    const int np = model.n;
    std::vector<double> r, rp, rm, rTry;
    residuals(model, pts, complexData, r);
    double cost = sumSquares(r);
    double lambda = 1e-3;
    std::vector<std::array<double, kMaxParams>> jac;
    int it = 0;
    bool converged = false;
    for (; it < options.maxIterations && !converged; ++it) {
        // Central differences: the parameters are of order 1 (logarithms, millihenries).
        jac.assign(r.size(), {});
        for (int k = 0; k < np; ++k) {
            // The step is relative to the parameter but never below 1e-6, so a parameter near zero
            // still gets a usable difference.
            const double h = 1e-6 * std::max(1.0, std::abs(model.p[k]));
            Model a = model, b = model;
            a.p[k] += h;
            b.p[k] -= h;
            residuals(a, pts, complexData, rp);
            residuals(b, pts, complexData, rm);
            for (size_t i = 0; i < r.size(); ++i)
                jac[i][k] = (rp[i] - rm[i]) / (2 * h);
        }
        std::array<double, kMaxParams * kMaxParams> jtj{};
        std::array<double, kMaxParams> jtr{};
        for (size_t i = 0; i < r.size(); ++i)
            for (int a = 0; a < np; ++a) {
                // jtr holds -Jᵀr, so the solved step satisfies (JᵀJ + damping) step = -Jᵀr.
                jtr[a] -= jac[i][a] * r[i];
                for (int b = 0; b < np; ++b)
                    jtj[a * np + b] += jac[i][a] * jac[i][b];
            }
        bool improved = false;
        // Each failed or singular attempt multiplies lambda by 10. After 12 failures the outer
        // loop ends with the current model.
        for (int tries = 0; tries < 12 && !improved; ++tries) {
            auto a = jtj;
            auto step = jtr;
            for (int k = 0; k < np; ++k)
                a[k * np + k] += lambda * std::max(jtj[k * np + k], 1e-12);
            if (!solve(a, step, np)) {
                lambda *= 10;
                continue;
            }
            Model trial = model;
            for (int k = 0; k < np; ++k)
                trial.p[k] += step[k];
            trial.clamp();
            residuals(trial, pts, complexData, rTry);
            const double c = sumSquares(rTry);
            if (std::isfinite(c) && c < cost) {
                const double gain = cost - c;
                model = trial;
                r = rTry;
                cost = c;
                // A step that lowers the cost divides lambda by 10, down to 1e-12, moving the next
                // step toward Gauss-Newton.
                lambda = std::max(lambda / 10, 1e-12);
                improved = true;
                // The fit stops once a step lowers the cost by no more than 1e-12 of what remains.
                converged = gain <= 1e-12 * cost + 1e-30;
            } else {
                lambda *= 10;
            }
        }
        if (!improved) break;
    }
    SpeakerFit out = model.fit();
    out.iterations = it;
    // RMS of each point's relative error, times 100: with phase the complex distance, otherwise
    // the magnitude difference, each over |Z| measured. If every point misses by 2 %, the result
    // is 2.
    double sq = 0;
    for (const Point& pt : pts)
        sq += std::norm((complexData ? speakerModelImpedance(out, pt.f)
                                     : cd(std::abs(speakerModelImpedance(out, pt.f)))) -
                        (complexData ? pt.z : cd(pt.mag))) /
              (pt.mag * pt.mag);
    out.residualPercent = std::sqrt(sq / static_cast<double>(pts.size())) * 100;
    // ok is false when any fitted value or the residual is NaN or infinite.
    out.ok = std::isfinite(out.re) && std::isfinite(out.fs) && std::isfinite(out.qms) &&
             std::isfinite(out.qes) && std::isfinite(out.le) && std::isfinite(out.residualPercent);
    return out;
}

} // namespace tonalyx
