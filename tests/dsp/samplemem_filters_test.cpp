#include "dsp/filter_block.h"
#include "dsp/iir_filter.h"
#include "dsp/samplemem.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;
using tonalyx::test::load;
using tonalyx::test::values;

namespace {

constexpr double kPi = std::numbers::pi;

} // namespace

TEST(SampleFilters, BlockRunsItsNonFlatSlotsAndKeepsStateBetweenCalls) {
    const auto in = test::uniformNoise(3000, 1);
    tFilterBlock eq;
    Tsamplemem m(1);
    load(m, in);
    m.timeDomainFilterEQ(48000, eq); // a new block is bypassed
    EXPECT_EQ(values(m), in);

    eq.bypass = false;
    eq.aEq[5].SetParam(iirLowpass, 4, 2000, 0, 1, -3.1, 1, charButterworth);
    eq.aEq[9].SetParam(iirPeak, 2, 500, 6, 2, -3.1, 1, charButterworth);
    eq.aEq[9].ClearData();
    eq.aEq[5].ClearData();
    TIIRObj a = eq.aEq[5], b = eq.aEq[9];
    std::vector<double> expected(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        expected[i] = b.NewCycle(a.NewCycle(in[i]));

    // Two halves in two calls: the states carry over, as for consecutive recorded blocks.
    Tsamplemem first(1), second(1);
    load(first, std::vector<double>(in.begin(), in.begin() + 1000));
    load(second, std::vector<double>(in.begin() + 1000, in.end()));
    first.timeDomainFilterEQ(48000, eq);
    second.timeDomainFilterEQ(48000, eq);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(first.getsmAr(i), expected[i]) << i;
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(second.getsmAr(i), expected[1000 + i]) << i;
}

TEST(SampleFilters, TrackingMovesEverySlotAndStartsFromRest) {
    tFilterBlock eq;
    eq.bypass = false;
    eq.aEq[0].SetParam(iirBandpass, 4, 1000, 0, 4, -3.1, 1, charButterworth);
    eq.aEq[0].setFreq(300);
    const auto in = test::uniformNoise(2000, 2);
    Tsamplemem m1(1), m2(1);
    load(m1, in);
    load(m2, in);
    m1.timeDomainFilterTrackEQ(5000, 48000, eq);
    EXPECT_EQ(eq.aEq[0].Freq(), 5000);
    EXPECT_EQ(eq.aEq[7].Freq(), 5000);
    m2.timeDomainFilterTrackEQ(5000, 48000, eq); // cleared first: the same result again
    EXPECT_EQ(values(m1), values(m2));
    // A tone at the tracked frequency passes, one far off does not.
    Tsamplemem on(4800), off(4800);
    for (int i = 0; i < 4800; ++i) {
        on.setsmAr(i, std::sin(2 * kPi * 5000 * i / 48000));
        off.setsmAr(i, std::sin(2 * kPi * 500 * i / 48000));
    }
    on.timeDomainFilterTrackEQ(5000, 48000, eq);
    off.timeDomainFilterTrackEQ(5000, 48000, eq);
    EXPECT_NEAR(on.getRMStdLevel(2400, 4799), std::sqrt(0.5), 0.02);
    EXPECT_LT(off.getRMStdLevel(2400, 4799), 0.01);
}

TEST(SampleFilters, SingleFilterAndItsAbsence) {
    const auto in = test::uniformNoise(500, 3);
    Tsamplemem m(1);
    load(m, in);
    m.timeDomainFilterSingleF(48000, nullptr);
    EXPECT_EQ(values(m), in);
    TIIRObj f;
    f.SetParam(iirHighpass, 3, 100, 0, 1, -3.1, 1, charBessel);
    TIIRObj g = f;
    m.timeDomainFilterSingleF(48000, &f);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(m.getsmAr(static_cast<int32_t>(i)), g.NewCycle(in[i]));
}

TEST(SampleFilters, StereoBlocksFilterTheirOwnChannelOnly) {
    tFilterBlock left, right;
    const auto in = test::uniformNoise(2001, 4); // an odd count: the last sample is a left one
    Tsamplemem m(1);
    load(m, in);
    m.timeDomainFilterEQRL(48000, left, right); // both bypassed
    EXPECT_EQ(values(m), in);

    right.bypass = false;
    right.aEq[2].SetParam(iirLowpass, 2, 1000, 0, 1, -3.1, 1, charButterworth);
    left.aEq[2].SetParam(iirLowpass, 2, 1000, 0, 1, -3.1, 1, charButterworth);
    TIIRObj r = right.aEq[2];
    r.ClearData();
    m.timeDomainFilterEQRL(48000, left, right);
    for (size_t i = 0; i < in.size(); ++i) {
        if (i % 2 == 0)
            ASSERT_EQ(m.getsmAr(static_cast<int32_t>(i)), in[i]) << "bypassed left " << i;
        else
            ASSERT_EQ(m.getsmAr(static_cast<int32_t>(i)), r.NewCycle(in[i])) << i;
    }
}

TEST(SampleFilters, FmDemodulationMeetsTheFourHertzOracle) {
    const double fs = 48000, fc = 3150, df = 3.15, fm = 4;
    const int n = static_cast<int>(2 * fs);
    Tsamplemem m(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / fs;
        m.setsmAr(i, 0.5 * std::sin(2 * kPi * fc * t + df / fm * std::sin(2 * kPi * fm * t)));
    }
    ASSERT_EQ(m.FM_Demodulation(0, fc, fs), 0);
    // 4 Hz component of the demodulated (even) samples after the filters settled: 7 whole
    // periods from 0.25 s on.
    std::complex<double> acc = 0;
    int count = 0;
    for (int i = static_cast<int>(0.25 * fs); i < n; i += 2) {
        acc += m.getsmAr(i) * std::exp(std::complex<double>(0, -2 * kPi * fm * i / fs));
        ++count;
    }
    const double amplitude = 2 * std::abs(acc) / count;
    const double expected = 6.8 * 2 * kPi * df / fs;
    EXPECT_NEAR(amplitude, expected, 0.01 * expected);
}

// The demodulator sample by sample: the carrier phase from i * w, one filter step per call.
static std::vector<double> fmReference(std::vector<double> x, double fc, double fs) {
    std::array<TIIRObj, 4> lp;
    for (auto& f : lp)
        f = TIIRObj(fs), f.SetParam(iirLowpass, 8, 2 * fc, 0, 1, -3.1, 1, charBessel3dB);
    const double w = 2 * kPi * fc / fs;
    const size_t n = x.size();
    double sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double x0 = x[i], x1 = x[i + 1];
        const double I1 = lp[0].NewCycle(std::cos(i * w) * x0);
        const double Q1 = lp[1].NewCycle(-std::sin(i * w) * x0);
        const double I2 = lp[2].NewCycle(std::cos((i + 1) * w) * x1);
        const double Q2 = lp[3].NewCycle(-std::sin((i + 1) * w) * x1);
        const double den = (I2 * I2 + Q2 * Q2) + (I1 * I1 + Q1 * Q1);
        const double arg = 2 * (I1 * Q2 - Q1 * I2) / den;
        const double y = (den > 0 && std::fabs(arg) <= 1) ? std::asin(arg) : 0.0;
        sum += x0 + x1 + y;
        x[i] = y;
    }
    if (i < n) sum += x[i], x[i] = 0;
    for (double& v : x)
        v = 6.8 * v - sum / n;
    return x;
}

TEST(SampleFilters, FmDemodulationMatchesTheSampleBySampleForm) {
    // Odd lengths across several mixer chunks, an FM tone with noise, at two rates. The block
    // form rotates the carrier phase instead of evaluating i * w, so the two differ by rounding
    // only: 1e-12 against values of order 0.01 to 1.
    for (const auto& [fs, n] : {std::pair{48000.0, 1901}, std::pair{44100.0, 513}}) {
        auto x = test::uniformNoise(n, 21);
        for (int i = 0; i < n; ++i)
            x[i] = 0.01 * x[i] + 0.5 * std::sin(2 * kPi * 3150 * i / fs + 0.8 * std::sin(0.01 * i));
        const auto ref = fmReference(x, 3150, fs);
        Tsamplemem m(1);
        load(m, x);
        m.FM_Demodulation(0, 3150, fs);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(m.getsmAr(i), ref[i], 1e-12) << fs << " " << i;
    }
}

TEST(SampleFilters, FmDemodulationOfABlockDoesNotDependOnTheCallBefore) {
    const auto v = test::uniformNoise(5001, 9);
    Tsamplemem a(1), b(1), other(1);
    load(a, v);
    load(b, v);
    load(other, test::uniformNoise(3000, 10));
    a.FM_Demodulation(0, 3150, 48000);
    other.FM_Demodulation(0, 1000, 48000);
    b.FM_Demodulation(0, 3150, 48000);
    EXPECT_EQ(values(a), values(b));
}

TEST(SampleFilters, FmDemodulationOfSilenceAndNoiseIsFinite) {
    // Right after a loud tone: the kept filters start from rest again.
    Tsamplemem tone(4000);
    for (int i = 0; i < 4000; ++i)
        tone.setsmAr(i, std::sin(2 * kPi * 3150 * i / 48000));
    tone.FM_Demodulation(0, 3150, 48000);
    Tsamplemem silence(4000);
    silence.FM_Demodulation(0, 3150, 48000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(silence.getsmAr(i), 0.0) << i;
    Tsamplemem m(1);
    auto v = test::uniformNoise(20000, 5);
    v[100] = 1e6;
    load(m, v);
    m.FM_Demodulation(0, 3150, 48000);
    for (int i = 0; i < m.samples(); i += 2)
        ASSERT_TRUE(std::isfinite(m.getsmAr(i))) << i;
    // Garbage in a block spoils that block, but not the next call through the kept filters.
    v[101] = NAN;
    v[103] = INFINITY;
    load(m, v);
    m.FM_Demodulation(0, 3150, 48000);
    // The module-wide filters recover: silence demodulates to 0 again.
    Tsamplemem after(4000);
    after.FM_Demodulation(0, 3150, 48000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(after.getsmAr(i), 0.0) << i;
    Tsamplemem tiny(1);
    tiny.FM_Demodulation(0, 3150, 48000);
    EXPECT_EQ(tiny.getsmAr(0), 0);
}
