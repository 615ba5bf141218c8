// Thinning of a curve's points to pixel columns: many points in one column draw as one vertical
// run, so a column keeps its first, lowest, highest (in their order) and last point, which cover
// the same pixels as all of them. Chunks of mapped points go in; the runs come out as points of a
// polyline.
#pragma once

#include "display/diagram/canvas.h"

#include <cstdint>
#include <vector>

namespace tonalyx {

// The points of one pixel column of a curve: x, the first, last, lowest and highest y, and the
// order in which the lowest and highest came.
struct ColumnRun {
    int32_t x, first, last, lo, hi, loAt, hiAt;
};

// The runs as they stand between chunks of points.
struct RunState {
    bool open = false;
    ColumnRun run{};
    int32_t seq = 0; // number of the last point taken, for the order of the extremes
};

// A finished run's points, none twice in a row.
void emitRun(std::vector<DiaPoint>& out, ColumnRun r);

// One chunk of m points (column, row, whether kept) into the runs, a point at a time: rows above
// T or below B go to `above` and `below` and set bit 0 or 1 of result.
void addPoints(const int32_t* cols, const int32_t* rows, const uint8_t* keep, int32_t m, int32_t T,
               int32_t B, int32_t above, int32_t below, RunState& s, int32_t& result,
               std::vector<DiaPoint>& out);

// The same runs a stretch at a time (the kept points of one column in a row), where clipping
// keeps the order of rows: above <= T <= B <= below.
void addStretches(const int32_t* cols, const int32_t* rows, const uint8_t* keep, int32_t m,
                  int32_t T, int32_t B, int32_t above, int32_t below, RunState& s, int32_t& result,
                  std::vector<DiaPoint>& out);

} // namespace tonalyx
