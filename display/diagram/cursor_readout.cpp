/*
 * Reads curve values for the diagram's value cursor. curveValueAt finds the two points around x on
 * a rising x axis by binary search and interpolates value and phase linearly between them.
 * readCurvesAt applies it to every drawn slot, and neighbourPointX steps along the first drawn
 * curve's axis. cursorLines turns one or two readings into text, pairing the curves of A and B by
 * slot for the differences. Nothing here keeps state: each call reads the diagram as it stands.
 */
#include "display/diagram/cursor_readout.h"

#include "display/diagram/diagram.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

// Visible, marked valid, holding points and an x axis with samples; readCurvesAt and
// neighbourPointX both skip any curve that fails this.
bool drawn(const Tcurve& c) {
    return c.Fcvis && c.ValidData && c.points() > 0 && c.xaxis && c.xaxis->samples() > 0;
}

// A value the diagram treats as "none" (cleared slots, floor of a resampled level).
bool noValue(double v) {
    // NaN and infinities count as no value, as does anything at or below the floor.
    return !std::isfinite(v) || v <= kNoValueDb;
}

// Fixed-point text without a "-0.00" for a value that rounds to zero.
std::string fixed(double v, int32_t decimals) {
    std::string t = formatFixed(v, decimals);
    // Only text made of '-', '0' and '.' that starts with '-' loses its sign: "-0.00" becomes
    // "0.00", "-0.01" stays.
    if (t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    return t;
}

std::string xText(const TDiagramm& d, double x) {
    // Hertz get one decimal and any other x unit three, followed by a blank and the unit.
    return formatFixed(x, d.xEinH == "Hz" ? 1 : 3) + " " + d.xEinH;
}

} // namespace

std::optional<double> curveValueAt(const Tcurve& c, double x, std::optional<double>* phase) {
    if (!c.OriY || !c.xaxis) return std::nullopt;
    // Only the points both arrays hold are read, so an axis and a value array of different lengths
    // are never indexed past either end.
    const int32_t n = std::min(c.OriY->samples(), c.xaxis->samples());
    if (n <= 0 || !std::isfinite(x)) return std::nullopt;
    const Tsamplemem& xs = *c.xaxis;
    // An x equal to the first or last point is still read; anything outside gives no value.
    if (x < xs.getsmAr(0) || x > xs.getsmAr(n - 1)) return std::nullopt;
    // The axis rises: the first point at or above x.
    int32_t lo = 0, hi = n - 1;
    // lo ends at the smallest index whose x is at or above x; one exists because x is at most the
    // last point. Axis 10, 20, 30 and x = 25: mid 1 (20 < 25) moves lo to 2, so i1 = 2 and i0 = 1.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (xs.getsmAr(mid) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    // At the first point lo is 0 and i0 is clamped to 0 too, so both ends are the same point.
    const int32_t i1 = lo, i0 = std::max(lo - 1, 0);
    const double x0 = xs.getsmAr(i0), x1 = xs.getsmAr(i1);
    // Equal x at both ends gives t = 1, which is the value at i1 without a division by zero; x =
    // 25 between 20 and 30 gives t = 0.5.
    const double t = x1 > x0 ? (x - x0) / (x1 - x0) : 1.0;
    auto lerp = [&](const Tsamplemem& m) {
        return m.getsmAr(i0) + t * (m.getsmAr(i1) - m.getsmAr(i0));
    };
    const double y0 = c.OriY->getsmAr(i0), y1 = c.OriY->getsmAr(i1);
    // A neighbour without a value drops the reading rather than interpolating towards the floor.
    if (noValue(y0) || noValue(y1)) return std::nullopt;
    if (phase) {
        // Cleared first, so a phase from an earlier call never survives a curve that has none.
        phase->reset();
        // The phase is read only when its array covers all n points. It is interpolated in
        // radians, then turned into degrees.
        if (c.OriPh && c.OriPh->samples() >= n) *phase = lerp(*c.OriPh) * 180.0 / std::numbers::pi;
    }
    return lerp(*c.OriY);
}

std::vector<CursorValue> readCurvesAt(const TDiagramm& d, double x) {
    std::vector<CursorValue> out;
    for (int32_t k = 0; k < TDiagramm::kCurves; ++k) {
        const Tcurve& c = *d.aline[k];
        if (!drawn(c)) continue;
        std::optional<double> ph;
        const auto y = curveValueAt(c, x, &ph);
        if (!y) continue;
        // Clamped so that an out-of-range group still names the unit of an existing y group.
        const int32_t g = std::clamp(c.Cygroup, 0, TDiagramm::kCurves - 1);
        out.push_back({k, c.Name, d.aYgroup[g].fEinh, *y, ph});
    }
    return out;
}

double neighbourPointX(const TDiagramm& d, double x, int32_t dir) {
    for (const auto& cp : d.aline) {
        const Tcurve& c = *cp;
        if (!drawn(c)) continue;
        const Tsamplemem& xs = *c.xaxis;
        const int32_t n = xs.samples();
        if (dir > 0) {
            // Strictly above and below, so stepping from a point that sits exactly at x moves on
            // to the next one.
            for (int32_t i = 0; i < n; ++i)
                if (xs.getsmAr(i) > x) return xs.getsmAr(i);
        } else {
            for (int32_t i = n - 1; i >= 0; --i)
                if (xs.getsmAr(i) < x) return xs.getsmAr(i);
        }
        // Only the first drawn curve is searched: the function returns here whether or not it
        // found a neighbour.
        return x;
    }
    return x;
}

std::vector<std::string> cursorLines(const TDiagramm& d, double a, std::optional<double> b) {
    std::vector<std::string> lines;
    const auto va = readCurvesAt(d, a);
    lines.push_back("A: " + xText(d, a));
    auto valueText = [](const CursorValue& v) {
        std::string t = v.name + ": " + fixed(v.y, 2) + " " + v.unit;
        if (v.phase) t += ", " + fixed(*v.phase, 1) + "°";
        return t;
    };
    for (const CursorValue& v : va)
        lines.push_back(valueText(v));
    if (!b) return lines;
    const auto vb = readCurvesAt(d, *b);
    lines.push_back("B: " + xText(d, *b));
    for (const CursorValue& v : vb)
        lines.push_back(valueText(v));
    // B minus A, in the x axis's units.
    lines.push_back("Δx: " + xText(d, *b - a));
    // One difference for each slot read at both cursors, in B's order; a curve with no value at
    // either cursor gets no Δ line.
    for (const CursorValue& w : vb)
        for (const CursorValue& v : va)
            if (v.slot == w.slot)
                lines.push_back("Δ " + v.name + ": " + fixed(w.y - v.y, 2) + " " +
                                (v.unit.rfind("dB", 0) == 0 ? std::string("dB") : v.unit));
    return lines;
}

} // namespace tonalyx
