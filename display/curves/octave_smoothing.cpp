/*
 * Smooths a curve over 1/N octave by averaging power, not the shown values, and then converting
 * the mean back. Prefix sums turn each band's sum into one subtraction. Two indices that only move
 * forward find the bands, so a pass is linear once x ascends. smoothedValues picks levels or
 * magnitudes from the curve's value kind.
 */
#include "display/curves/octave_smoothing.h"

#include "display/curves/curve.h"
#include "dsp/samplemem.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tonalyx {

std::unique_ptr<Tsamplemem> smoothFractionalOctave(const Tsamplemem& x, const Tsamplemem& y,
                                                   int32_t N, bool levels) {
    const int32_t n = x.samples();
    // y may be longer than x; only its first n values are used.
    if (N <= 0 || n <= 0 || y.samples() < n) return nullptr;
    auto out = std::make_unique<Tsamplemem>(n);
    // Prefix sums of the powers; long double keeps a quiet band beside a loud one exact enough.
    std::vector<long double> sum(size_t(n) + 1, 0.0L);
    for (int32_t i = 0; i < n; ++i) {
        const double v = y.getsmAr(i);
        const long double p = levels ? std::pow(10.0L, (long double)v / 10) : (long double)v * v;
        // A non-finite power adds zero but still counts in its band's point count.
        sum[size_t(i) + 1] = sum[size_t(i)] + (std::isfinite(double(p)) ? p : 0.0L);
    }
    // N = 3 gives half ≈ 1.1225, a band from f/1.1225 to f·1.1225, one third of an octave wide.
    const double half = std::pow(2.0, 1.0 / (2.0 * N));
    int32_t lo = 0, hi = 0; // band [lo, hi) of the current point; both only move up
    for (int32_t i = 0; i < n; ++i) {
        const double f = x.getsmAr(i);
        // Points at non-positive or non-finite f are copied unchanged, and lo and hi stay where
        // they are.
        if (!(f > 0) || !std::isfinite(f)) {
            out->setsmAr(i, y.getsmAr(i));
            continue;
        }
        const double fl = f / half, fh = f * half;
        // Written as a negated comparison, so a NaN axis value is also stepped over.
        while (lo < n && !(x.getsmAr(lo) >= fl))
            ++lo;
        // Keeping hi at or above lo makes count non-negative.
        if (hi < lo) hi = lo;
        while (hi < n && x.getsmAr(hi) <= fh)
            ++hi;
        const int32_t count = hi - lo;
        const long double mean = count > 0 ? (sum[size_t(hi)] - sum[size_t(lo)]) / count : 0.0L;
        double v = 0;
        if (levels)
            v = mean > 0 ? double(10.0L * std::log10(mean)) : kNoValueDb;
        else
            v = double(std::sqrt(std::max(mean, 0.0L)));
        out->setsmAr(i, v);
    }
    return out;
}

std::unique_ptr<Tsamplemem> smoothedValues(const Tcurve& c) {
    if (c.smoothOctave <= 0 || !c.OriY || !c.xaxis || c.points() < 2) return nullptr;
    return smoothFractionalOctave(*c.xaxis, *c.OriY, c.smoothOctave, isLogValueKind(c.FValuelogY));
}

} // namespace tonalyx
