// The array functions against the library's scalar ones: the demodulator's phase steps, the
// spectra's decibels and the generator's tones go through them, so they must hold to a few units
// in the last place over the whole domain, at its ends and special values, for any length.
#include "dsp/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tonalyx {
namespace {

struct Case {
    const char* name;
    void (*block)(const double*, double*, int32_t);
    double (*scalar)(double);
    std::vector<double> in;
};

std::vector<double> asinInputs() {
    std::vector<double> in{0.0, -0.0, 1.0, -1.0, 1e-300, -1e-12, 0.5, -0.5, 0.9999999, 0.4123};
    for (int k = -1000; k <= 1000; ++k)
        in.push_back(k / 1000.0 * 0.999999);
    return in;
}

std::vector<double> log10Inputs() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> in{0.0, -0.0, 1.0, 10.0, 1e-300, 4.9e-324, 1e300, inf, -1.0, 0.1, 0.5};
    for (int k = -300; k <= 300; ++k)
        in.push_back(std::pow(10.0, k / 10.0) * 1.2345);
    return in;
}

std::vector<double> sinInputs() {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> in{
        0.0, -0.0, 3.141592653589793, 6.283185307179586, 1e-300, -1e-12, 1e6, -12345.678, 1e22,
        inf, -inf, std::nan("")};
    // The generator's phases: one turn and a little beyond, plus its phase offsets.
    for (int k = -2000; k <= 2000; ++k)
        in.push_back(k * 0.00314159 * 1.0001);
    return in;
}

TEST(VectorMath, ArrayFunctionsMatchTheLibraryToAFewUlps) {
    const std::vector<Case> cases{
        {"asin", asinBlock, [](double x) { return std::asin(x); }, asinInputs()},
        {"log10", log10Block, [](double x) { return std::log10(x); }, log10Inputs()},
        {"sin", sinBlock, [](double x) { return std::sin(x); }, sinInputs()}};
    for (const Case& c : cases) {
        for (size_t n : {c.in.size(), c.in.size() - 1, size_t{3}, size_t{0}}) {
            std::vector<double> out(n);
            c.block(c.in.data(), out.data(), static_cast<int32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                const double want = c.scalar(c.in[i]);
                const std::string what = std::string(c.name) + "(" + std::to_string(c.in[i]) +
                                         ") at " + std::to_string(i);
                if (!std::isfinite(want)) {
                    EXPECT_TRUE(std::isnan(want) ? std::isnan(out[i]) : out[i] == want) << what;
                    continue;
                }
                const double size = std::fabs(want);
                const double ulp =
                    std::nextafter(size, std::numeric_limits<double>::infinity()) - size;
                EXPECT_LE(std::fabs(out[i] - want), 4 * std::max(ulp, 1e-300)) << what;
                EXPECT_EQ(std::signbit(out[i]), std::signbit(want)) << what;
            }
        }
    }
}

} // namespace
} // namespace tonalyx
