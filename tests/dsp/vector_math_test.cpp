// The array arcsine against std::asin: the phase steps of the wow and flutter demodulator go
// through it, so it must hold to a few units in the last place over the whole domain, at the
// ends and at zero, for any length.
#include "dsp/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tonalyx {
namespace {

TEST(VectorMath, ArcsineMatchesTheLibraryToAFewUlps) {
    std::vector<double> in{0.0, -0.0, 1.0, -1.0, 1e-300, -1e-12, 0.5, -0.5, 0.9999999, 0.4123};
    for (int k = -1000; k <= 1000; ++k)
        in.push_back(k / 1000.0 * 0.999999);
    for (size_t n : {in.size(), in.size() - 1, size_t{3}, size_t{0}}) {
        std::vector<double> out(n);
        asinBlock(in.data(), out.data(), static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const double want = std::asin(in[i]);
            const double ulp = std::fabs(std::nextafter(want, 2.0 * want + 1.0) - want);
            EXPECT_LE(std::fabs(out[i] - want), 4 * std::max(ulp, 1e-300))
                << "asin(" << in[i] << ") at " << i << " of " << n;
            EXPECT_EQ(std::signbit(out[i]), std::signbit(want)) << in[i];
        }
    }
}

} // namespace
} // namespace tonalyx
