#include "dsp/complex.h"
#include "dsp/fft.h"
#include "dsp/fft_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> randomBlock(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Direct DFT in long double with exactly reduced angles: an independent reference whose own
// error (~1e-18 relative) is far below what the tests allow.
void directDft(const std::vector<double>& re, const std::vector<double>& im,
               std::vector<long double>& xr, std::vector<long double>& xi) {
    const size_t n = re.size();
    std::vector<long double> c(n), s(n);
    for (size_t p = 0; p < n; ++p) {
        const long double a = 2.0L * std::numbers::pi_v<long double> * p / n;
        c[p] = std::cos(a);
        s[p] = std::sin(a);
    }
    xr.assign(n, 0);
    xi.assign(n, 0);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j) {
            const size_t p = (j * k) % n;
            xr[k] += re[j] * c[p] + im[j] * s[p];
            xi[k] += im[j] * c[p] - re[j] * s[p];
        }
}

// Runs every test body once with the automatically chosen kernels and once with the generic
// ones, so the fallback for processors without AVX2 is checked on every machine.
class BothKernels : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { fftdetail::forceGenericKernels(GetParam()); }
    void TearDown() override { fftdetail::forceGenericKernels(false); }
};

INSTANTIATE_TEST_SUITE_P(Fft, BothKernels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "generic" : "auto"; });

} // namespace

TEST_P(BothKernels, FFTcalcMatchesDirectDftAtEveryLengthUpTo4096) {
    for (int32_t n = 1; n <= 4096; n *= 2) {
        std::vector<double> re = randomBlock(size_t(n), 11u + n),
                            im = randomBlock(size_t(n), 7u * n);
        std::vector<long double> xr, xi;
        directDft(re, im, xr, xi);
        ASSERT_TRUE(FFTcalc(re.data(), im.data(), n));
        long double maxRef = 0, maxErr = 0;
        for (size_t k = 0; k < size_t(n); ++k) {
            maxRef = std::max(maxRef, std::hypot(xr[k], xi[k]));
            maxErr = std::max(maxErr, std::hypot(xr[k] - re[k], xi[k] - im[k]));
        }
        // A radix-2 FFT in double accumulates about log2(n) roundings of 1.1e-16.
        EXPECT_LE(double(maxErr / maxRef), 1e-14) << "n = " << n;
    }
}

TEST(FftCalc, RefusesLengthsThatAreNotPowersOfTwo) {
    for (int32_t n : {0, -8, 3, 12, 1000, 4097, (1 << 30) + 1}) {
        std::vector<double> re(16, 1.0), im(16, 2.0);
        EXPECT_FALSE(FFTcalc(re.data(), im.data(), n)) << n; // refused before any access
        EXPECT_EQ(re, std::vector<double>(16, 1.0));
        EXPECT_EQ(im, std::vector<double>(16, 2.0));
    }
    std::vector<double> re(8);
    EXPECT_FALSE(FFTcalc(re.data(), nullptr, 8));
    EXPECT_FALSE(FFTcalc(nullptr, re.data(), 8));
    EXPECT_FALSE(isFFTLength((int64_t(1) << 31)));
    EXPECT_TRUE(isFFTLength(int64_t(1) << 30));
}
