#include "dsp/complex.h"
#include "dsp/fft.h"
#include "dsp/fft_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;

// Every allocation of this test program is counted, so a test can show that the spectral
// routines allocate nothing once a length is in use.
namespace {
std::atomic<long> allocations{0};

void* countedAlloc(std::size_t size, std::size_t align) {
    ++allocations;
    const std::size_t rounded = (size + align - 1) / align * align;
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, rounded ? rounded : align)
                  : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size) {
    return countedAlloc(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return countedAlloc(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t a) {
    return countedAlloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return countedAlloc(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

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

TEST(FftWindow, PeriodicHannAndTheCorrectedHamming) {
    ASSERT_TRUE(makeFFTwindow(2, 8));
    const std::vector<double> hann(FFTwindowTable().begin(), FFTwindowTable().end());
    const std::vector<double> expected{0, 0.146446609406726, 0.5, 0.853553390593274,
                                       1, 0.853553390593274, 0.5, 0.146446609406726};
    ASSERT_EQ(hann.size(), expected.size());
    for (size_t i = 0; i < hann.size(); ++i)
        EXPECT_NEAR(hann[i], expected[i], 1e-15) << i;

    // Hamming carries 10^(-0.8/20) = 0.912011: its centre is 1.0 times that, its ends 0.08.
    ASSERT_TRUE(makeFFTwindow(1, 64));
    EXPECT_NEAR(FFTwindowTable()[32], 0.912010839355910, 1e-15);
    EXPECT_NEAR(FFTwindowTable()[0], 0.08 * 0.912010839355910, 1e-15);

    ASSERT_TRUE(makeFFTwindow(0, 64));
    for (double w : FFTwindowTable())
        EXPECT_EQ(w, 0.5);
}

TEST(FftWindow, RefusedLengthsAndUnknownKinds) {
    ASSERT_TRUE(makeFFTwindow(3, 256));
    const double* table = FFTwindowTable().data();
    const double centre = FFTwindowTable()[128];

    // Same length, other kind: the block is reused, not reallocated.
    ASSERT_TRUE(makeFFTwindow(5, 256));
    EXPECT_EQ(FFTwindowTable().data(), table);

    // Lengths that are not powers of two are refused and leave the table as it was.
    for (int32_t n : {0, -256, 3, 100, 257}) {
        EXPECT_FALSE(makeFFTwindow(3, n)) << n;
        ASSERT_EQ(FFTwindowTable().size(), 256u);
    }
    ASSERT_TRUE(makeFFTwindow(3, 256));
    // An unknown kind of the same length leaves the table unchanged ...
    EXPECT_FALSE(makeFFTwindow(9, 256));
    EXPECT_FALSE(makeFFTwindow(-1, 256));
    EXPECT_EQ(FFTwindowTable()[128], centre);
    // ... and of another length leaves the fresh zero table.
    EXPECT_FALSE(makeFFTwindow(42, 512));
    ASSERT_EQ(FFTwindowTable().size(), 512u);
    EXPECT_EQ(*std::max_element(FFTwindowTable().begin(), FFTwindowTable().end()), 0.0);
}

TEST(FftWindow, Names) {
    const char* names[] = {"norm",         "Hamming",         "van Hann",
                           "Blackman",     "Blackman Harris", "Flat Top",
                           "Rife Vince 1", "Rife Vince 2",    "Rife Vince 3"};
    for (int32_t k = 0; k < FFTwindowKinds; ++k)
        EXPECT_STREQ(FFTwindowName(k), names[k]);
    EXPECT_STREQ(FFTwindowName(9), "unknown");
    EXPECT_STREQ(FFTwindowName(-1), "unknown");
}

// FFTbetrag against the textbook definition built from FFTcalc: window, full complex transform,
// divide by n, magnitudes and phases of the lower half.
TEST_P(BothKernels, FFTbetragEqualsWindowedTransformOfTheBlock) {
    for (int32_t n = 2; n <= (1 << 14); n *= 2) {
        const int32_t kind = int32_t(n % 9);
        ASSERT_TRUE(makeFFTwindow(kind, n));
        const std::vector<double> src = randomBlock(size_t(n), 3u + n);
        std::vector<double> re(src), im(size_t(n), 0.0);
        for (size_t i = 0; i < re.size(); ++i)
            re[i] *= FFTwindowTable()[i];
        ASSERT_TRUE(FFTcalc(re.data(), im.data(), n));

        std::vector<double> values(src), phase(size_t(n) / 2, -7.0);
        const double sum = FFTbetrag(values.data(), phase.data(), n, 48000, 1, kind);
        double refSum = 0, maxRef = 0;
        for (size_t k = 0; k < size_t(n) / 2; ++k)
            maxRef = std::max(maxRef, std::hypot(re[k], im[k]) / n);
        for (size_t k = 0; k < size_t(n) / 2; ++k) {
            const double mag = std::hypot(re[k], im[k]) / n;
            refSum += mag;
            EXPECT_NEAR(values[k], mag, 1e-14 * maxRef) << "n = " << n << " k = " << k;
            if (mag > 1e-6 * maxRef) { // the phase of a vanishing bin is noise
                const double d = std::remainder(phase[k] - binPhase(re[k], im[k]), 2 * kPi);
                EXPECT_NEAR(d, 0.0, 1e-9) << "n = " << n << " k = " << k;
            }
            EXPECT_GT(phase[k], -kPi);
            EXPECT_LE(phase[k], kPi);
        }
        EXPECT_NEAR(sum, refSum, 1e-12 * refSum) << "n = " << n;
    }
}

TEST(FftBetrag, NoAllocationOnceALengthIsInUse) {
    for (int32_t n : {1 << 6, 1 << 13, 1 << 16}) {
        ASSERT_TRUE(makeFFTwindow(4, n));
        const std::vector<double> src = randomBlock(size_t(n), 17);
        std::vector<double> values(src), phase(size_t(n) / 2), re(src), im(src);
        FFTbetrag(values.data(), phase.data(), n, 44100, 1, 4); // first block of this length
        FFTcalc(re.data(), im.data(), n);
        const long before = allocations.load();
        for (int block = 0; block < 3; ++block) {
            std::copy(src.begin(), src.end(), values.begin());
            FFTbetrag(values.data(), phase.data(), n, 44100, 1, 4);
            FFTbetragCut(values.data(), phase.data(), n, 44100, 2, 4, n / 4);
            FFTcalc(re.data(), im.data(), n);
            makeFFTwindow(block, n); // a new kind of the same length reuses the table
        }
        EXPECT_EQ(allocations.load(), before) << "n = " << n;
    }
}

TEST(FftBetrag, ConstantBlockWithoutWindowIsHalfInTheDcBin) {
    ASSERT_TRUE(makeFFTwindow(0, 1024));
    std::vector<double> values(1024, 1.0);
    EXPECT_DOUBLE_EQ(FFTbetrag(values.data(), nullptr, 1024, 48000, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(values[0], 0.5);
    for (size_t k = 1; k < 512; ++k)
        ASSERT_NEAR(values[k], 0.0, 1e-16) << k;
}

// A cosine of amplitude A at the centre of bin b shows A/2 times the window's mean (a0) times
// its level correction in bin b, for every window (the other terms of a periodic cosine-sum
// window move energy only into the bins b +- 1 .. 4).
TEST(FftBetrag, CosineAtABinCentreGivesHalfAmplitudeTimesCoherentGain) {
    const int32_t n = 4096;
    const size_t bin = 300;
    const double amplitude = 0.8;
    const double a0[FFTwindowKinds] = {0.5,    0.54,  0.5,    0.42,     0.35875,
                                       0.1881, 0.375, 0.3125, 0.2734375};
    for (int32_t kind = 0; kind < FFTwindowKinds; ++kind) {
        ASSERT_TRUE(makeFFTwindow(kind, n));
        std::vector<double> values(static_cast<size_t>(n));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = amplitude * std::cos(2 * kPi * double(bin * i % n) / n);
        FFTbetrag(values.data(), nullptr, n, 48000, 0, kind);
        const double corr = kind == 0 ? 1.0 : std::pow(10.0, FFTwinCorr_dB[size_t(kind)] / 20);
        EXPECT_NEAR(values[bin], amplitude / 2 * a0[kind] * corr, 1e-14) << FFTwindowName(kind);
        EXPECT_NEAR(values[bin + 5], 0.0, 1e-14) << FFTwindowName(kind);
    }
}

TEST(FftBetrag, PhaseOfCosineAndSineAndTheirDelay) {
    const int32_t n = 1024, sf = 48000;
    const size_t bin = 8;
    ASSERT_TRUE(makeFFTwindow(0, n));
    std::vector<double> values(static_cast<size_t>(n)), phase(size_t(n) / 2);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::cos(2 * kPi * double(bin * i % n) / n);
    FFTbetrag(values.data(), phase.data(), n, sf, 1, 0);
    EXPECT_NEAR(std::remainder(phase[bin], 2 * kPi), 0.0, 1e-12);

    // A sine's bin lies on the negative imaginary axis: -pi / 2.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(2 * kPi * double(bin * i % n) / n);
    FFTbetrag(values.data(), phase.data(), n, sf, 1, 0);
    EXPECT_NEAR(phase[bin], -0.5 * kPi, 1e-12);

    // Mode 2: the same bin as a delay in milliseconds, -1000 * phase / (2 pi f).
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(2 * kPi * double(bin * i % n) / n);
    FFTbetrag(values.data(), phase.data(), n, sf, 2, 0);
    const double f = double(bin) * sf / n;
    EXPECT_NEAR(phase[bin], -1000.0 * -0.5 * kPi / (2 * kPi * f), 1e-9);
    // Bins without content give no delay rather than noise.
    EXPECT_EQ(phase[bin + 100], 0.0);
}

TEST(FftBetrag, RefusedCallsChangeNothing) {
    ASSERT_TRUE(makeFFTwindow(2, 512));
    const std::vector<double> src = randomBlock(1024, 5);
    std::vector<double> values(src), extra(512, 3.0);
    // The window table holds 512 values: a block of 1024 is refused.
    EXPECT_EQ(FFTbetrag(values.data(), extra.data(), 1024, 48000, 1, 2), -1.0);
    EXPECT_EQ(FFTbetragCut(values.data(), extra.data(), 1024, 48000, 1, 2, 100), -1);
    for (int32_t n : {0, 1, 3, 500, -512})
        EXPECT_EQ(FFTbetrag(values.data(), extra.data(), n, 48000, 1, 2), -1.0) << n;
    EXPECT_EQ(FFTbetrag(nullptr, extra.data(), 512, 48000, 1, 2), -1.0);
    EXPECT_EQ(values, src);
    EXPECT_EQ(extra, std::vector<double>(512, 3.0));
}

TEST(FftBetragCut, ClearsTheBinsBelowTheResolutionOfTheUnpaddedData) {
    const int32_t n = 1024;
    ASSERT_TRUE(makeFFTwindow(2, n));
    const std::vector<double> src = randomBlock(size_t(n), 9);
    struct Case {
        int32_t pad;
        int32_t first;
    };
    // first = ceil(n / (n - pad)), at most n/2; a pad beyond n counts as n, below 0 as 0.
    for (const Case c : {Case{0, 1}, Case{768, 4}, Case{1000, 43}, Case{-5, 1}, Case{1022, 512},
                         Case{1023, 512}, Case{1024, 512}, Case{5000, 512}}) {
        std::vector<double> values(src), phase(size_t(n) / 2 + 4, 9.0);
        EXPECT_EQ(FFTbetragCut(values.data(), phase.data(), n, 48000, 1, 2, c.pad), c.first)
            << "pad " << c.pad;
        for (int32_t k = 0; k < c.first; ++k) {
            ASSERT_EQ(values[size_t(k)], 0.0) << k;
            ASSERT_EQ(phase[size_t(k)], 0.0) << k;
        }
        if (c.first < n / 2) {
            EXPECT_GT(values[size_t(c.first)], 0.0);
        }
        // Never past n/2, in either array.
        for (size_t k = size_t(n) / 2; k < phase.size(); ++k)
            EXPECT_EQ(phase[k], 9.0);
        EXPECT_EQ(values[size_t(n) / 2], src[size_t(n) / 2]);
    }
}

TEST(FftPhase, BinPhaseIsAtan2FromMinusPiExclusiveToPi) {
    struct Case {
        double re, im, phase;
    };
    for (const Case c : {Case{0.0, -1.0, -0.5 * kPi}, Case{0.0, 1.0, 0.5 * kPi},
                         Case{-1.0, 0.0, kPi}, Case{-1.0, -0.0, kPi}, // -pi reads as pi
                         Case{-1.0, -1.0, -0.75 * kPi}, Case{1.0, -1e-300, -1e-300}}) {
        SCOPED_TRACE(testing::Message() << c.re << ", " << c.im);
        EXPECT_DOUBLE_EQ(binPhase(c.re, c.im), c.phase);
    }
    EXPECT_FALSE(std::signbit(binPhase(1.0, -0.0)));

    EXPECT_EQ(phaseToDelay(1000.0, 1e-28, -1e-28), 0.0);
    EXPECT_DOUBLE_EQ(phaseToDelay(1000.0, 0.0, 1e-3), 0.25e-3);
    EXPECT_DOUBLE_EQ(phaseToDelay(1000.0, 0.0, -1e-3), -0.25e-3);
    EXPECT_TRUE(std::isinf(phaseToDelay(0.0, -1.0, 0.0)));
}

TEST_P(BothKernels, PhaseKernelStaysWithinTwoUnitsOfTheLastPlaceOfBinPhase) {
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // Bins of every size and sign, both parts equal, the region round 0.66 where the arctangent
    // changes its form, and the exceptional values (which must come out exactly as binPhase).
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> expo(-300, 300), unit(-1, 1);
    std::vector<double> re, im;
    for (int i = 0; i < 200000; ++i) {
        re.push_back(unit(rng) * std::pow(10.0, expo(rng) / (i % 2 ? 1 : 100)));
        im.push_back(unit(rng) * std::pow(10.0, expo(rng) / (i % 2 ? 1 : 100)));
    }
    for (double t : {0.0, 0.5, 0.65999999, 0.66, 0.66000001, 0.9999999999, 1.0})
        for (double sx : {1.0, -1.0})
            for (double sy : {1.0, -1.0}) {
                re.push_back(sx * 3.0);
                im.push_back(sy * 3.0 * t);
                re.push_back(sx * 3.0 * t);
                im.push_back(sy * 3.0);
            }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double odd[] = {0.0, -0.0, 1.0, -1.0, 4.9e-324, inf, -inf, nan};
    for (double x : odd)
        for (double y : odd) {
            re.push_back(x);
            im.push_back(y);
        }
    std::vector<double> got(re.size());
    fftdetail::activeKernels().phases(re.data(), im.data(), got.data(), re.size());
    // Relative to the angle, in units of the double's resolution.
    const double tolerance = GetParam() ? 0.0 : 2.0;
    double worst = 0;
    for (size_t k = 0; k < re.size(); ++k) {
        const double want = binPhase(re[k], im[k]);
        SCOPED_TRACE(testing::Message() << re[k] << ", " << im[k]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got[k]));
            continue;
        }
        const bool exceptional =
            !std::isfinite(re[k]) || !std::isfinite(im[k]) || (re[k] == 0 && im[k] == 0);
        // pi and -pi + 1 ulp are neighbours: compare round the circle.
        const double d = got[k] == want ? 0 : std::remainder(got[k] - want, 2 * kPi);
        const double ulps = std::fabs(d) / std::max(std::fabs(want) * kEpsilon,
                                                    std::numeric_limits<double>::denorm_min());
        ASSERT_LE(ulps, exceptional ? 0.0 : tolerance);
        worst = std::max(worst, ulps);
        EXPECT_FALSE(std::signbit(got[k]) && got[k] == 0);
        EXPECT_GT(got[k], -kPi);
        EXPECT_LE(got[k], kPi);
    }
    std::printf("worst phase difference %.3g ulp\n", worst);
}

TEST(FftPhase, AnImpulseOneSampleLateReadsAsItsDelayAtEveryBin) {
    // A pure delay of 1/fs: +1000/48000 ms at every bin, the lowest included.
    constexpr int32_t n = 256, sf = 48000;
    ASSERT_TRUE(makeFFTwindow(0, n));
    std::vector<double> values(n, 0.0), phase(n / 2);
    values[1] = 1.0;
    ASSERT_GE(FFTbetrag(values.data(), phase.data(), n, sf, 2, 0), 0);
    for (int32_t k = 1; k < n / 2; ++k)
        ASSERT_NEAR(phase[size_t(k)], 1000.0 / sf, 1e-12) << k;
}

TEST(Tcomplex, ArithmeticAndPolarForms) {
    Tcomplex z = Tcomplex::reIm(1, 2);
    z.multi(Tcomplex::reIm(3, 4));
    EXPECT_DOUBLE_EQ(z.a, -5);
    EXPECT_DOUBLE_EQ(z.b, 10);
    z.divi(Tcomplex::reIm(3, 4));
    EXPECT_DOUBLE_EQ(z.a, 1);
    EXPECT_DOUBLE_EQ(z.b, 2);
    z.divi(Tcomplex{}); // division by zero keeps the value
    EXPECT_EQ(z.a, 1);
    EXPECT_EQ(z.b, 2);

    const Tcomplex p = Tcomplex::create(2, kPi / 2);
    EXPECT_NEAR(p.a, 0, 1e-15);
    EXPECT_DOUBLE_EQ(p.b, 2);
    EXPECT_DOUBLE_EQ(p.getBetrag(), 2);
    EXPECT_DOUBLE_EQ(Tcomplex::reIm(-1, -0.0).getPhase(), -kPi); // -pi .. pi, unlike bins

    Tcomplex q = Tcomplex::reIm(1, 1);
    q.addBPH(std::sqrt(2.0), kPi / 4);
    EXPECT_DOUBLE_EQ(q.a, 2);
    EXPECT_DOUBLE_EQ(q.b, 2);
    q.subBPH(1, 0);
    q.addReIm(0.5, -0.5);
    EXPECT_DOUBLE_EQ(q.a, 1.5);
    EXPECT_DOUBLE_EQ(q.b, 1.5);
    q.MultiBPH(2, kPi); // times -2
    EXPECT_NEAR(q.a, -3, 1e-15);
    EXPECT_NEAR(q.b, -3, 1e-15);
    q.DiviBPH(3, 0);
    EXPECT_NEAR(q.a, -1, 1e-15);
    EXPECT_NEAR(q.b, -1, 1e-15);
    q.DiviBPH(0, 1.0); // zero magnitude: unchanged
    EXPECT_NEAR(q.a, -1, 1e-15);
    EXPECT_NEAR(q.getPhase(), -0.75 * kPi, 1e-15);
}
