#include "display/diagram/column_runs.h"

#include <algorithm>

namespace tonalyx {

void emitRun(std::vector<DiaPoint>& out, ColumnRun r) {
    auto push = [&out](DiaPoint p) {
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    };
    push({r.x, r.first});
    if (r.loAt <= r.hiAt) {
        push({r.x, r.lo});
        push({r.x, r.hi});
    } else {
        push({r.x, r.hi});
        push({r.x, r.lo});
    }
    push({r.x, r.last});
}

void addPoints(const int32_t* cols, const int32_t* rows, const uint8_t* keep, int32_t m, int32_t T,
               int32_t B, int32_t above, int32_t below, RunState& s, int32_t& result,
               std::vector<DiaPoint>& out) {
    for (int32_t j = 0; j < m; ++j) {
        if (!keep[j]) continue;
        const int32_t x = cols[j];
        int32_t y = rows[j];
        if (y > B) {
            y = below;
            result |= 2;
        } else if (y < T) {
            y = above;
            result |= 1;
        }
        ++s.seq;
        if (s.open && x == s.run.x) {
            s.run.last = y;
            if (y < s.run.lo) s.run.lo = y, s.run.loAt = s.seq;
            if (y > s.run.hi) s.run.hi = y, s.run.hiAt = s.seq;
            continue;
        }
        if (s.open) emitRun(out, s.run);
        s.open = true;
        s.run = ColumnRun{x, y, y, y, y, s.seq, s.seq};
    }
}

// A time signal has a hundred points per column, and the point-wise loop's branches on new
// extremes, which come at random, cost more than the rest of the paint. The stretch's extremes
// are those of its raw rows, clipped (clipping keeps their order); where each first came is
// looked for only when both are new, the one order emitRun needs.
void addStretches(const int32_t* cols, const int32_t* rows, const uint8_t* keep, int32_t m,
                  int32_t T, int32_t B, int32_t above, int32_t below, RunState& s, int32_t& result,
                  std::vector<DiaPoint>& out) {
    const auto clip = [=](int32_t y) { return y > B ? below : y < T ? above : y; };
    // The number of the first point from j on whose clipped row is lo or hi, and whether it was lo.
    const auto firstExtreme = [&](int32_t j, int32_t seq0, int32_t lo, int32_t hi, bool& isLo) {
        int32_t k = j;
        for (;; ++k) {
            const int32_t y = clip(rows[k]);
            if (y == lo || y == hi) {
                isLo = y == lo;
                break;
            }
        }
        return seq0 + (k - j);
    };
    int32_t j = 0;
    while (j < m) {
        if (!keep[j]) {
            ++j;
            continue;
        }
        const int32_t x = cols[j];
        int32_t e = j + 1;
        int32_t rmin = rows[j], rmax = rows[j];
        for (; e < m && keep[e] && cols[e] == x; ++e) {
            rmin = std::min(rmin, rows[e]);
            rmax = std::max(rmax, rows[e]);
        }
        if (rmax > B) result |= 2;
        if (rmin < T) result |= 1;
        const int32_t lo = clip(rmin), hi = clip(rmax);
        const int32_t seq0 = s.seq + 1;
        s.seq += e - j;
        ColumnRun& r = s.run;
        if (s.open && x == r.x) {
            r.last = clip(rows[e - 1]);
            const bool newLo = lo<r.lo, newHi = hi> r.hi;
            if (newLo && newHi) {
                bool isLo = false;
                const int32_t at = firstExtreme(j, seq0, lo, hi, isLo);
                r.loAt = isLo ? at : at + 1;
                r.hiAt = isLo ? at + 1 : at;
            } else if (newLo) {
                r.loAt = s.seq; // within this stretch: after the highest, which came before it
            } else if (newHi) {
                r.hiAt = s.seq;
            }
            if (newLo) r.lo = lo;
            if (newHi) r.hi = hi;
        } else {
            if (s.open) emitRun(out, r);
            s.open = true;
            r = ColumnRun{x, clip(rows[j]), clip(rows[e - 1]), lo, hi, seq0, seq0};
            if (lo != hi) {
                bool isLo = false;
                const int32_t at = firstExtreme(j, seq0, lo, hi, isLo);
                r.loAt = isLo ? at : at + 1;
                r.hiAt = isLo ? at + 1 : at;
            }
        }
        j = e;
    }
}

} // namespace tonalyx
