// Column thinning a stretch at a time against the point-by-point loop: the same polyline points
// in the same order, and the same clipping bits, over signals whose extremes come in every order,
// rows clipped at both edges, dropped points inside and between stretches, columns that come back
// and chunks that split a column.
#include "display/diagram/column_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace tonalyx {
namespace {

struct Points {
    std::vector<int32_t> cols, rows;
    std::vector<uint8_t> keep;
};

// Runs of one column (1 to `perColumn` points), the column mostly rising by one, now and then
// jumping back or repeating after a dropped stretch.
Points makePoints(std::mt19937& rng, int32_t n, int32_t perColumn, int32_t T, int32_t B,
                  double dropped, bool smooth) {
    Points p;
    std::uniform_int_distribution<int32_t> runLength(1, perColumn), jump(0, 19),
        row(T - 15, B + 15);
    std::bernoulli_distribution drop(dropped);
    int32_t col = 100, left = 0;
    double phase = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (left == 0) {
            left = runLength(rng);
            const int32_t j = jump(rng);
            col += j == 0 ? -3 : j == 1 ? 0 : 1;
        }
        --left;
        p.cols.push_back(col);
        phase += 0.07;
        p.rows.push_back(
            smooth ? T + static_cast<int32_t>((B - T + 20) * (0.5 + 0.6 * std::sin(phase))) - 10
                   : row(rng));
        p.keep.push_back(drop(rng) ? 0 : 1);
    }
    return p;
}

TEST(ColumnRuns, StretchesGiveThePointwiseRuns) {
    const int32_t T = 20, B = 220, above = 17, below = 223;
    std::mt19937 rng(11);
    struct Case {
        int32_t perColumn;
        double dropped;
        bool smooth;
    };
    const Case cases[] = {{1, 0, false},   {2, 0.3, false},  {95, 0, true},   {95, 0.05, false},
                          {300, 0, false}, {300, 0.5, true}, {7, 0.9, false}, {40, 0, false}};
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            const Points p = makePoints(rng, 3000, c.perColumn, T, B, c.dropped, c.smooth);
            std::vector<DiaPoint> a, b;
            RunState sa, sb;
            int32_t ra = 0, rb = 0;
            std::uniform_int_distribution<int32_t> chunk(1, 300);
            for (int32_t at = 0; at < 3000;) {
                const int32_t m = std::min(3000 - at, chunk(rng));
                addPoints(&p.cols[at], &p.rows[at], &p.keep[at], m, T, B, above, below, sa, ra, a);
                addStretches(&p.cols[at], &p.rows[at], &p.keep[at], m, T, B, above, below, sb, rb,
                             b);
                at += m;
            }
            if (sa.open) emitRun(a, sa.run);
            if (sb.open) emitRun(b, sb.run);
            const std::string what = "per column " + std::to_string(c.perColumn) + ", dropped " +
                                     std::to_string(c.dropped) + ", round " + std::to_string(round);
            ASSERT_EQ(ra, rb) << what;
            ASSERT_EQ(a.size(), b.size()) << what;
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE(a[i] == b[i])
                    << what << ", point " << i << ": (" << a[i].x << ", " << a[i].y << ") against ("
                    << b[i].x << ", " << b[i].y << ")";
        }
    }
}

} // namespace
} // namespace tonalyx
