// Where the ticks of a scale go, apart from their label text and from drawing: the 1-2-5 steps,
// the decimal log grid, evenly stepped ticks from an origin, ticks on the multiples of a step,
// and a drawn scale as a comparable value. The 2D diagram's axes, the waterfall's level and time
// axes and the level meter's strip take their ticks from here; a scale that compares equal to
// the one drawn before draws the same pixels, so its layer can be kept.
//
// Plain functions on values; no drawing, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tonalyx {

struct NiceStep {
    double value = 10;
    int32_t decimals = 0; // decimals that show the step
};

// The smallest value of the 1-2-5 series above `rough` (the series starts at 1e-8 and goes on
// past 5e6); 10 for a value that is not finite.
NiceStep niceStep(double rough);
// Steps of an angle in degrees: the smallest of 1, 2, 5, 10, 15, 30, 45, 90, 180 and the
// multiples of 360 above `rough` (below 1 the 1-2-5 series), so that the ticks of a phase fall on
// the angles one reads a phase by.
NiceStep angleStep(double rough);
// The unit text of an angle in degrees.
inline constexpr const char* kDegreeUnit = "\u00B0";
// The waterfall's series: the smallest 1-2-5 value from 0.01 strictly above `rough`, and
// `rough` itself from 5e6 on.
double niceStepAbove(double rough);

// The decimal log grid: 1 … 9 of each decade from 1e-5 to 9e6, each the double nearest to its
// decimal text.
inline constexpr int32_t kLogGridCount = 108;
// Entry i; the first below 0, infinity beyond the last.
double logGridValue(int32_t i);
// The last entry at or below v (0 below the grid).
int32_t logIndexBelow(double v);
// The first entry at or above v (0 from 1e-5 down, kLogGridCount above the grid).
int32_t logIndexFrom(double v);
// Entries 1, 2, 3 and 5 of a decade carry a label.
bool logGridLabelled(int32_t i);

struct ScaleTick {
    double value = 0;
    int32_t index = 0; // step count from the origin, or the log grid entry
    friend bool operator==(const ScaleTick&, const ScaleTick&) = default;
};

struct ScaleTicks {
    double step = 0; // 0 for a log grid
    std::vector<ScaleTick> ticks;
    friend bool operator==(const ScaleTicks&, const ScaleTicks&) = default;
};

// Steps of `step` in `range`, rounded with halves to even (at most INT32_MAX); -1 when that is
// not a finite, non-negative number.
int32_t tickCount(double range, double step);
// origin + i × step for i = 0 … count (the first exactly the origin).
ScaleTicks stepTicks(double origin, double step, int32_t count);
// The multiples of `step` from the one nearest below lo (ties away from the range) up to hi,
// each the previous plus the step; at most maxTicks.
ScaleTicks alignedTicks(double lo, double hi, double step, int32_t maxTicks);
// Log grid entries from `first` while hi reaches the next entry.
ScaleTicks logTicks(int32_t first, double hi);

// A scale as drawn: its labels at their pixel rows on a background colour (0x00BBGGRR).
struct DrawnScale {
    uint32_t background = 0;
    std::vector<std::pair<std::string, int32_t>> labels;
    friend bool operator==(const DrawnScale&, const DrawnScale&) = default;
};

} // namespace tonalyx
