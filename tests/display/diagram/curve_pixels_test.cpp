// The vector mapping of curve points to pixels against the scalar loop, bit for bit, over points
// that probe every branch: not-a-number and infinite values, x = 0, both ends of the range, ties
// of the rounding and values far outside the picture.
#include "display/diagram/curve_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tonalyx {
namespace {

using namespace curve_pixels_detail;

TEST(CurvePixels, VectorVersionGivesTheScalarPixels) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // x from 10 to 20 over columns 40 … 1239 (0.5 pixels per unit at the ties below), y from -1
    // with 20 pixels per unit.
    const LinearPixelMap map{10, 20, 120, 40, 1240, -1, 20, 40, 1239, 300};
    const std::vector<double> special{0,   -0.0, 10,   20,    9.999,  20.001,   10.0125, 15.0125,
                                      nan, inf,  -inf, 1e300, -1e300, 4.9e-324, 1e9,     -1e9};
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
    std::uniform_real_distribution<double> spread(5, 25);
    std::vector<double> xs(1000), ys(1000);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = i % 3 == 0 ? special[pick(rng)] : spread(rng);
        // Rows at ties: y = -1 + k / 40 lands on half pixels.
        ys[i] = i % 4 == 0 ? special[pick(rng)] : -1 + std::floor(spread(rng) * 40) / 40;
    }
    for (int32_t m : {1, 3, 4, 5, 255, 256, 1000}) {
        std::vector<int32_t> c1(m), r1(m), c2(m), r2(m);
        std::vector<uint8_t> k1(m), k2(m);
        for (bool start : {false, true}) {
            linearPixelsScalar(map, xs.data(), ys.data(), m, start, c1.data(), r1.data(),
                               k1.data());
            linearPixels(map, xs.data(), ys.data(), m, start, c2.data(), r2.data(), k2.data());
            for (int32_t j = 0; j < m; ++j) {
                ASSERT_EQ(k1[j], k2[j]) << "point " << j << " x " << xs[j] << " y " << ys[j];
                ASSERT_EQ(c1[j], c2[j]) << "point " << j << " x " << xs[j];
                ASSERT_EQ(r1[j], r2[j]) << "point " << j << " y " << ys[j];
            }
        }
        linearPixelsAvx2(map, xs.data(), ys.data(), m, c2.data(), r2.data(), k2.data());
        linearPixelsScalar(map, xs.data(), ys.data(), m, false, c1.data(), r1.data(), k1.data());
        EXPECT_EQ(c1, c2);
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(k1, k2);
    }
}

} // namespace
} // namespace tonalyx
