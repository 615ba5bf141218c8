/*
 * Builds two tables once, on first use, from decimal text: the log grid and the 1-2-5 step series
 * with the label decimals of each step. The step, grid and tick functions answer from these
 * tables. The tick builders return ScaleTicks values whose equality lets a caller compare a scale
 * with the one drawn before.
 */
#include "display/diagram/scale_ticks.h"

#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace tonalyx {

namespace {

// Grid values and steps are decimal numbers: take the double nearest to each decimal text, so
// comparisons with typed or stored values behave as the decimal would.
double decimal(int mantissa, int exponent) {
    // For example, mantissa 2 and exponent -3 give "2e-3", which strtod reads as the double
    // nearest 0.002, not a product of factors.
    const std::string text = std::to_string(mantissa) + "e" + std::to_string(exponent);
    return std::strtod(text.c_str(), nullptr);
}

const std::array<double, kLogGridCount>& logGridValues() {
    // The function-local static is built on the first call only.
    static const auto table = [] {
        std::array<double, kLogGridCount> t{};
        int k = 0;
        for (int e = -5; e <= 6; ++e)
            for (int d = 1; d <= 9; ++d)
                t[k++] = decimal(d, e);
        return t;
    }();
    return table;
}

// The 1-2-5 steps from 1e-8 to 5e6 and the label decimals that belong to each.
const std::vector<NiceStep>& stepSeries() {
    static const auto series = [] {
        std::vector<NiceStep> s;
        // There are 15 decades × 3 = 45 steps.
        for (int e = -8; e <= 6; ++e)
            for (int m : {1, 2, 5})
                s.push_back({decimal(m, e), 0});
        // The 25 decimals cover the steps from 1e-8 through 1 (0.5 gets 1); every step from 2 up
        // gets 0.
        static const int32_t dec[] = {8, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 5, 5,
                                      4, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1};
        for (size_t k = 0; k < s.size(); ++k)
            s[k].decimals = k < std::size(dec) ? dec[k] : 0;
        return s;
    }();
    return series;
}

} // namespace

NiceStep niceStep(double rough) {
    const auto& s = stepSeries();
    if (std::isnan(rough) || std::isinf(rough)) return {10, 0};
    // Zero, negative values and anything below 1e-8 get the first step, 1e-8 with 8 decimals. The
    // comparison below is strict, so a rough of 0.2 gives 0.5.
    if (rough < s.front().value) return s.front();
    for (const auto& e : s)
        if (e.value > rough) return e;
    // Beyond 5e6 the series goes on (1e7, 2e7, 5e7, ...).
    for (int e = 7; e <= 307; ++e)
        for (int m : {1, 2, 5}) {
            const double v = decimal(m, e);
            if (v > rough) return {v, 0};
        }
    return {10, 0};
}

NiceStep angleStep(double rough) {
    // This test also sends NaN to niceStep, which returns 10 for it.
    if (!(rough >= 1)) return niceStep(rough);
    static constexpr double kSeries[] = {2, 5, 10, 15, 30, 45, 90, 180, 360};
    for (const double v : kSeries)
        if (v > rough) return {v, 0};
    // A rough of 400 gives 360 × (1 + 1) = 720, and so does a rough of 360.
    return {360 * (std::floor(rough / 360) + 1), 0};
}

double niceStepAbove(double rough) {
    if (rough >= 5e6) return rough;
    static constexpr double kSeries[] = {1, 2, 5};
    // dec grows by repeated multiplication, so the top value is 5 × 1e6, and any rough below 0.01
    // gets 0.01.
    for (double dec = 0.01; dec < 1e7; dec *= 10)
        for (const double m : kSeries) {
            const double v = m * dec;
            // 1-2-5 values are built from powers of ten that are not exact in binary; compare
            // with a relative margin so 0.1 is not "greater than" 0.1.
            if (v > rough * (1 + 1e-12)) return v;
        }
    return rough;
}

double logGridValue(int32_t i) {
    // Infinity ensures that no finite hi reaches an entry past the grid.
    if (i < 0) return logGridValues()[0];
    if (i >= kLogGridCount) return HUGE_VAL;
    return logGridValues()[i];
}

int32_t logIndexBelow(double v) {
    // The negated test also sends NaN to 0.
    if (!(v >= 1e-5)) return 0;
    const auto& t = logGridValues();
    if (v >= t[kLogGridCount - 1]) return kLogGridCount - 1;
    // upper_bound finds the first entry above v, and one less is the last at or below it: 2.5
    // lands on entry 47 (value 3), so the result is 46 (value 2).
    const auto it = std::upper_bound(t.begin(), t.end(), v);
    return static_cast<int32_t>(it - t.begin()) - 1;
}

int32_t logIndexFrom(double v) {
    if (v <= 1e-5) return 0;
    const auto& t = logGridValues();
    for (int32_t i = 0; i < kLogGridCount; ++i)
        if (t[i] >= v) return i;
    return kLogGridCount;
}

bool logGridLabelled(int32_t i) {
    if (i < 0 || i >= kLogGridCount) return false;
    // For example, entry 46 gives 46 % 9 + 1 = 2, so it is labelled.
    const int digit = i % 9 + 1;
    return digit == 1 || digit == 2 || digit == 3 || digit == 5;
}

int32_t tickCount(double range, double step) {
    // Halves go to even: a range of 2.5 with step 1 gives 2, and 3.5 gives 4. A zero step, or NaN,
    // fails the finite test below.
    const double n = roundHalfEven(range / step);
    if (!std::isfinite(n) || n < 0) return -1;
    // The result is clamped so the cast cannot overflow.
    return n >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(n);
}

ScaleTicks stepTicks(double origin, double step, int32_t count) {
    ScaleTicks s;
    s.step = step;
    if (count < 0) return s;
    // There are count + 1 ticks; a count of 0 gives only the origin.
    s.ticks.reserve(size_t(count) + 1);
    for (int32_t i = 0; i <= count; ++i)
        s.ticks.push_back({i == 0 ? origin : i * step + origin, i});
    return s;
}

ScaleTicks alignedTicks(double lo, double hi, double step, int32_t maxTicks) {
    ScaleTicks s;
    s.step = step;
    const double q = lo / step;
    // For q = 2.3, q - 0.5 = 1.8 rounds to m = 2. For negative q the code rounds q + 0.5 instead:
    // q = -2.3 gives -1.8, so m = -2.
    double m = q >= 0 ? roundHalfEven(q - 0.5) : roundHalfEven(q + 0.5);
    // A zero step turns q into an infinity or NaN, and the ticks then start at 0.
    if (!std::isfinite(m)) m = 0;
    double J = m * step;
    // maxTicks is the only bound when the step is zero or negative, since J then never passes hi.
    for (int32_t i = 0; J <= hi && i < maxTicks; ++i) {
        s.ticks.push_back({J, i});
        J += step;
    }
    return s;
}

ScaleTicks logTicks(int32_t first, double hi) {
    ScaleTicks s;
    // A negative first starts at 0. One tick is pushed even when hi lies below the first entry.
    for (int32_t i = std::max(first, 0); i < kLogGridCount; ++i) {
        s.ticks.push_back({logGridValue(i), i});
        // With first 45 (value 1) and hi 3.5, the ticks are 45, 46 and 47; 4 is above hi, so the
        // loop stops. A NaN hi stops after one tick.
        if (!(i + 1 < kLogGridCount && hi >= logGridValue(i + 1))) break;
    }
    return s;
}

} // namespace tonalyx
