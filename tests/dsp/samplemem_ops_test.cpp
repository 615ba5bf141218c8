/*
 * Checks the numeric methods of Tsamplemem on small hand-built buffers: extremes and deviations,
 * threshold and zero-crossing scans, element-wise arithmetic, decibel conversion with a Tcorri
 * table, octave smoothing, MLS fill and the fast Hadamard transform, sorting with companion
 * buffers, and removal of duplicates. Buffers are made with test::sampleMem and read back with
 * values. The expected numbers are worked out by hand from each method's observed formula, so most
 * tests show one input traced to its output.
 */
#include "dsp/correction.h"
#include "dsp/mls.h"
#include "dsp/samplemem.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <vector>

using namespace tonalyx;
using tonalyx::test::values;

namespace {

// One period of the MLS of order n as +1/-1.
std::vector<double> mlsPeriod(int n) {
    // The vector gets 2 * 2^n entries of room for MLSgenerate, but only its first 2^n - 1 values,
    // one period, are kept.
    std::vector<int8_t> seq(2u << n);
    EXPECT_TRUE(MLSgenerate(n, seq.data()));
    return std::vector<double>(seq.begin(), seq.begin() + (1 << n) - 1);
}

} // namespace

TEST(SampleStatistics, ExtremesSkipTheDecibelFloor) {
    auto m = test::sampleMem({-3, 5, -5, -192, 2, -200});
    // The index search compares magnitudes and counts -200, whereas getmaxVal and getminVal skip
    // -192 and -200.
    EXPECT_EQ(m->getmaxIndex(), 5); // |-200| is the largest
    EXPECT_EQ(m->getmaxVal(), 5);
    EXPECT_EQ(m->getminVal(), -5);
    EXPECT_EQ(m->getminFreq(), -3);
    // The range is inclusive: indices 2 to 4 hold -5, -192 and 2, and with -192 skipped the
    // maximum is 2.
    EXPECT_EQ(m->getmaxVal_vb(2, 4), 2);
    EXPECT_EQ(m->getminVal_vb(0, 2), -5);
    auto ties = test::sampleMem({1, -4, 4});
    EXPECT_EQ(ties->getmaxIndex(), 1); // first of equal magnitudes

    Tsamplemem empty(0);
    EXPECT_EQ(empty.getmaxIndex(), 0);
    // An empty buffer returns the sentinels -1e17 and 1e17.
    EXPECT_EQ(empty.getmaxVal(), -1e17);
    EXPECT_EQ(empty.getminVal(), 1e17);
    auto floorOnly = test::sampleMem({-192, -300});
    EXPECT_EQ(floorOnly->getminVal(), 1e17);
    EXPECT_EQ(floorOnly->getminFreq(), 1e17);
    EXPECT_EQ(test::sampleMem({0, 0})->getmaxIndex(), 0);

    // A negative start, a start after the end, or an end at index 6, past the last sample, makes
    // each method return 0 or "Exception".
    for (auto [von, bis] : {std::pair{-1, 2}, {3, 2}, {0, 6}, {6, 6}}) {
        EXPECT_EQ(m->getmaxVal_vb(von, bis), 0.0) << von << " " << bis;
        EXPECT_EQ(m->getminVal_vb(von, bis), 0.0);
        EXPECT_EQ(m->getRMStdLevel(von, bis), 0.0);
        EXPECT_EQ(m->makeStr(von, bis), "Exception");
    }
    // The recorded error text carries the spelling "getRMStsLevel".
    EXPECT_NE(lastSampleMemError().find("getRMStsLevel"), std::string::npos);
}

TEST(SampleStatistics, DeviationsUseTheMeanOfAllValuesAndTheSampleDivisor) {
    auto pair = test::sampleMem({1, 3});
    // For 1 and 3 the mean is 2 and the squared deviations sum to 2; dividing by n - 1 = 1 gives
    // sqrt 2. The absolute deviations also sum to 2.
    EXPECT_NEAR(pair->getRMStdLevel(0, 1), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(pair->getARMtdLevel(0, 1), 2.0, 1e-15);
    // With a single sample the result is 0, not a division by zero.
    EXPECT_EQ(pair->getRMStdLevel(1, 1), 0.0);
    // numpy.std(ddof=1) of 2, 4, 4, 4, 5, 5, 7, 9 = 2.138089935299395.
    auto m = test::sampleMem({100, 2, 4, 4, 4, 5, 5, 7, 9});
    // The 100 at index 0 lies outside the range and is ignored.
    EXPECT_NEAR(m->getRMStdLevel(1, 8), 2.138089935299395, 1e-14);
    // Mean 5; absolute deviations 3,1,1,1,0,0,2,4 = 12, divided by 7.
    EXPECT_NEAR(m->getARMtdLevel(1, 8), 12.0 / 7, 1e-15);
}

TEST(SampleStatistics, ThresholdScansAndZeroCrossings) {
    auto m = test::sampleMem({0.1, -0.5, 0.5, 0.7});
    // Only 0.7 at index 3 is strictly above 0.5. With nothing above 1, the sample count 4 is
    // returned.
    EXPECT_EQ(m->getmaxIndexGT(0.5), 3); // strictly above
    EXPECT_EQ(m->getmaxIndexGT(1), 4);
    EXPECT_EQ(m->getPeak(0.5), 1); // at or above
    // getPeak returns -1 when no sample qualifies.
    EXPECT_EQ(m->getPeak(2), -1);
    EXPECT_EQ(Tsamplemem(0).getmaxIndexGT(0), 0);

    auto z = test::sampleMem({-1, 1, 2, -1, -2, 3, 4});
    // Counting from the start, the first negative sample is at 3, and the first non-negative one
    // after it is at 5.
    EXPECT_EQ(z->posoverzero(0), 5); // index 0 is never looked at
    EXPECT_EQ(z->posoverzero(5), 0); // no negative sample follows
    // A negative sample with no positive one after it gives the count, 3.
    EXPECT_EQ(test::sampleMem({1, -1, -2})->posoverzero(0), 3);
    EXPECT_EQ(z->posoverzero(100), 0);
    // Each value is printed with one decimal after a space, and 1.25 prints as 1.2.
    EXPECT_EQ(test::sampleMem({1.25, -2, 3})->makeStr(0, 2), " 1.2 -2.0 3.0");
}

TEST(SampleStatistics, BurstLengthUsesTheMovingMeanWithHysteresis) {
    const double sf = 48000;
    Tsamplemem m(8000);
    // A burst of 1000 alternating full-scale samples sits at 2000 to 2999 in silence.
    for (int i = 2000; i < 3000; ++i)
        m.setsmAr(i, i % 2 ? 1.0 : -1.0);
    double len = -1;
    int32_t b = -1, e = -1;
    EXPECT_EQ(m.getmaxValIPSlengthIO(0.5, sf, len, b, e), 0.0);
    // On when 32 of the 64 window values are loud, off when at most 10 are.
    EXPECT_EQ(b, 2031);
    EXPECT_EQ(e, 3053);
    // 1021 samples at 48 kHz is about 21.27 ms.
    EXPECT_NEAR(len, (3053 - 2031 - 1) / sf * 1000, 1e-12);
    double len2 = -1;
    m.getmaxValIPSlength(0.5, sf, len2);
    EXPECT_EQ(len2, len);
    // Shorter than 10 ms: nothing.
    Tsamplemem shortM(100);
    shortM.getmaxValIPSlengthIO(0.5, sf, len, b, e);
    // 100 samples is about 2 ms, below the 10 ms minimum, so the length and the start are both 0.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(b, 0);
}

TEST(SampleArithmetic, TwoBufferOperationsStopAtTheShorter) {
    auto a = test::sampleMem({1, 2, 3, 4});
    auto b = test::sampleMem({2, 4});
    a->add(*b);
    EXPECT_EQ(values(*a), (std::vector<double>{3, 6, 3, 4}));
    // sub undoes the add, giving 1, 2, 3, 4, and multi by 2, 4 then gives 2, 8, 3, 4.
    a->sub(*b);
    a->multi(*b);
    EXPECT_EQ(values(*a), (std::vector<double>{2, 8, 3, 4}));
    // 2 / 0 gives inf, and 8 / -2 gives -4.
    a->divide(*test::sampleMem({0, -2}));
    EXPECT_TRUE(std::isinf(a->getsmAr(0)));
    EXPECT_EQ(a->getsmAr(1), -4);
    b->add(*a); // the longer one is not written past the shorter
    EXPECT_EQ(b->samples(), 2);

    auto p = test::sampleMem({1, 1, 1});
    // Index 1: 1 + 2^2 + (4 * 1 / 2)^2 = 9. Index 2 is past y and stays 1.
    p->PowAdd(*test::sampleMem({1, 2}), 4); // x + y^2 + (4 i / 2)^2
    EXPECT_EQ(values(*p), (std::vector<double>{2, 1 + 4 + 4, 1}));
    auto v = test::sampleMem({1, 1, 1});
    // The results fit v + a * b: 1 + 2 * 10 = 21 and 1 + 3 * 10 = 31.
    v->addVect(*test::sampleMem({2, 3, 4}), *test::sampleMem({10, 10}));
    EXPECT_EQ(values(*v), (std::vector<double>{21, 31, 1}));

    auto ph = test::sampleMem({2 * M_PI, M_PI});
    // A one-sample frequency buffer does not match the two phases, so 0 is returned and nothing
    // changes.
    EXPECT_EQ(ph->Phase2GDms(*test::sampleMem({1000})), 0);
    EXPECT_EQ(ph->getsmAr(0), 2 * M_PI);
    // The group delay in ms is phase / (2 pi f) * 1000: 2 pi at 1000 Hz gives 1 ms, and pi at 250
    // Hz gives 2 ms.
    EXPECT_EQ(ph->Phase2GDms(*test::sampleMem({1000, 250})), 2);
    EXPECT_NEAR(ph->getsmAr(0), 1, 1e-15);
    EXPECT_NEAR(ph->getsmAr(1), 2, 1e-15);
}

TEST(SampleArithmetic, MeanWithASumGivesTheBitsOfAddScaleAndCopy) {
    // Negative zeros, a sum longer than the block, thirds that round.
    const std::initializer_list<double> block = {-0.0, 1.0 / 3, -2.5, 7e-300, 0.1};
    for (const auto& sum : {std::initializer_list<double>{0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                            std::initializer_list<double>{-0.0, 2.0 / 3, 1e300, -7e-300, 0.2, 9}})
        for (double fak : {1.0, 1.0 / 3}) {
            auto want = test::sampleMem(block);
            auto acc = test::sampleMem(sum);
            acc->add(*want);
            acc->calcDats(fak, 0.0);
            want->copyfrom(*acc);
            auto got = test::sampleMem(block);
            got->meanWith(*test::sampleMem(sum), fak);
            for (int32_t i = 0; i < got->samples(); ++i)
                EXPECT_EQ(std::signbit(got->getsmAr(i)), std::signbit(want->getsmAr(i))) << i;
            EXPECT_EQ(values(*got), values(*want));
        }
}

TEST(SampleArithmetic, SingleBufferOperations) {
    auto m = test::sampleMem({1, 10, 100});
    // The results fit 20 log10(x) * 0.5 + 1: 100 gives 40 * 0.5 + 1 = 21.
    m->log10x20(0.5, 1);
    EXPECT_EQ(values(*m), (std::vector<double>{1, 11, 21}));
    // x * 2 - 1: 11 becomes 21.
    m->calcDats(2, -1);
    EXPECT_EQ(values(*m), (std::vector<double>{1, 21, 41}));
    // 1 - x: 21 becomes -20.
    m->calcConst_sd(1);
    EXPECT_EQ(values(*m), (std::vector<double>{0, -20, -40}));
    m->calcConst_rt(1);
    m->invertDats();
    EXPECT_EQ(values(*m), (std::vector<double>{1, 21, 41}));
    // The results fit sqrt(4 x): 21 gives sqrt 84.
    m->calcPowDats(4, 0);
    EXPECT_EQ(values(*m), (std::vector<double>{2, std::sqrt(84.0), std::sqrt(164.0)}));
    m->doAlles(0.5);
    EXPECT_EQ(m->getsmAr(0), 1);
    auto z = test::sampleMem({0, -1});
    // 0 gives -inf and -1 gives NaN.
    z->log10x20(1, 0);
    EXPECT_TRUE(std::isinf(z->getsmAr(0)));
    EXPECT_TRUE(std::isnan(z->getsmAr(1)));
}

TEST(SampleDecibels, ConversionWithAndWithoutTable) {
    Tcorri cor;
    const double pts[] = {0, 0, 1000, 10};
    // Two points: 0 dB at 0 Hz and 10 dB at 1000 Hz.
    ASSERT_TRUE(cor.makecCorrArr(pts, 2)); // direction -1: adds the correction
    auto x = test::sampleMem({0, 500, 1000});

    auto m = test::sampleMem({1, 0, 10});
    m->corriFastandLog(1, 0, x.get(), true, nullptr); // no table: plain conversion
    // 1 gives 0 dB, 10 gives 20 dB, and 0 gives the -192 floor.
    EXPECT_EQ(values(*m), (std::vector<double>{0, -192, 20}));
    m = test::sampleMem({1, 0, 10});
    m->corriFastandLog(1, 0, x.get(), true, &cor);
    // 20 + 10 at 1000 Hz gives 30, and the floor value gets no correction.
    EXPECT_EQ(values(*m), (std::vector<double>{0, -192, 30}));
    m = test::sampleMem({1, 1, 10, 10});
    m->corriFastandLog(1, 3, test::sampleMem({500}).get(), true,
                       &cor); // short x axis: the rest uncorrected
    // Offset 3: index 0 is 0 + 3 + 5, the correction at 500 Hz. Indices 1 to 3 have no x value and
    // get only the offset.
    EXPECT_EQ(values(*m), (std::vector<double>{8, 3, 23, 23}));
    m = test::sampleMem({1, 2});
    m->corriFastandLog(2, 1, x.get(), false, &cor);
    // In linear mode x * 2 + 1 plus the correction applies: 2 * 2 + 1 + 5 = 10.
    EXPECT_EQ(values(*m), (std::vector<double>{3, 10}));

    // Half spectrum: fftp 4 at 2000 Hz covers bins 0 and 1 at 0 and 500 Hz.
    m = test::sampleMem({10, 10, 10, 10});
    EXPECT_EQ(m->corri(1, 0, 2000, 4, &cor), 2);
    EXPECT_EQ(values(*m), (std::vector<double>{20, 25, 10, 10}));
    m = test::sampleMem({10, 10, 0, 10});
    // Bin 2, at 1000 Hz, holds 0 and becomes -192. Bin 3, at 1500 Hz, gets 20 + 10, the table's
    // last value.
    EXPECT_EQ(m->corriInd(1, 0, 2000, 4, &cor, 2), 2); // bins 2, 3 at 1000 and 1500 Hz
    EXPECT_EQ(values(*m), (std::vector<double>{10, 10, -192, 30}));
    // Counts beyond the buffer are cut; bad arguments change nothing.
    m = test::sampleMem({10, 10});
    // fftp 64 would cover 32 bins, but the count is cut to the 2 samples there are; with no table
    // the conversion is plain.
    EXPECT_EQ(m->corri(1, 0, 2000, 64, nullptr), 2);
    EXPECT_EQ(values(*m), (std::vector<double>{20, 20}));
    // A start index of 2 on a two-sample buffer, or an fftp of 0, corrects nothing and returns 0.
    EXPECT_EQ(m->corriInd(1, 0, 2000, 64, &cor, 2), 0);
    EXPECT_EQ(m->corri(1, 0, 2000, 0, &cor), 0);
    EXPECT_EQ(values(*m), (std::vector<double>{20, 20}));
}

TEST(SampleSmoothing, FloorValuesStayOutOfEveryMean) {
    std::vector<double> v(40, 5.0);
    v[10] = -192;
    v[11] = -250;
    Tsamplemem m(40);
    std::copy(v.begin(), v.end(), m.smpoi());
    // Every mode must leave the floors in place and the constant 5 around them unchanged.
    for (int mode : {4, 2, 1, 10}) {
        m.smoothOktFD(mode);
        EXPECT_EQ(m.getsmAr(10), -192);
        EXPECT_EQ(m.getsmAr(11), -250);
        for (int i : {0, 9, 12, 39})
            EXPECT_DOUBLE_EQ(m.getsmAr(i), 5.0) << mode << " " << i;
    }
    // Hand-computed first point of mode 4 on 0, 6, 0, 0, ...: windows 2, 3 and 6 each hold
    // index 1 once; counts 3 + 4 + 7 = 14.
    Tsamplemem s(20);
    s.setsmAr(1, 6);
    s.smoothOktFD(4);
    // Only index 1 is nonzero, so the sum is 3 * 6 = 18 over 14.
    EXPECT_DOUBLE_EQ(s.getsmAr(0), 18.0 / 14);
}

TEST(SampleSmoothing, ThirdOctaveBandsAndAShorterAxis) {
    // x: 10 (below 16.35), 17, 18 (band up to 20.6), 30 (band 26 .. 32.7 only; 20.6 .. 26 is
    // empty), then far above.
    auto xa = test::sampleMem({10, 17, 18, 30, 1000, 2000});
    auto m = test::sampleMem({1, 2, 4, 6, 8, 10});
    // All 6 points are handled.
    EXPECT_EQ(m->octave13FD(*xa), 6);
    // Each band writes the mean of the values one index to the right of the points tested.
    EXPECT_EQ(values(*m), (std::vector<double>{2, 5, 5, 8, 10, 10}));
    // A shorter x axis bounds the walk.
    auto m2 = test::sampleMem({1, 2, 4, 6, 8, 10});
    auto shortX = test::sampleMem({10, 17, 18});
    m2->octave13FD(*shortX);
    EXPECT_EQ(values(*m2), (std::vector<double>{2, 4, 4, 6, 8, 10}));
    // x values that never fall below a band edge end the walk.
    auto nanX = test::sampleMem({NAN, NAN, NAN});
    auto m3 = test::sampleMem({1, 2, 3});
    m3->octave13FD(*nanX);
    // NaN compares false against every band edge, so nothing is written.
    EXPECT_EQ(values(*m3), (std::vector<double>{1, 2, 3}));
}

TEST(SampleMls, FillNeedsRoomForTwoPeriodsAndALegalOrder) {
    Tsamplemem small(2047);
    small.fillComplete(7);
    // 2047 samples is one short of the 2 * 1024 needed, so nothing is written and the 7s remain.
    EXPECT_EQ(small.fillwithMLS(10, 0), -1);
    EXPECT_EQ(small.getsmAr(0), 7);
    Tsamplemem m(2048 + 5);
    m.fillComplete(7);
    m.bWithOffset = true;
    ASSERT_EQ(m.fillwithMLS(10, -6), 0);
    // -6 dB gives an amplitude of about 0.501.
    const double amp = std::pow(10.0, -6.0 / 20);
    const auto period = mlsPeriod(10);
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ(m.getsmAr(i), period[i] * amp) << i;
    // Index 1023 starts the second period, and from 1024 on the old 7s are cleared to 0. The
    // offset flag is reset.
    EXPECT_EQ(m.getsmAr(1023), period[0] * amp);
    for (int i = 1024; i < m.samples(); ++i)
        ASSERT_EQ(m.getsmAr(i), 0) << i;
    EXPECT_FALSE(m.bWithOffset);
    Tsamplemem big(1 << 19);
    // Orders 17 and 1 are refused even when there is room.
    EXPECT_EQ(big.fillwithMLS(17, 0), -1);
    EXPECT_EQ(big.fillwithMLS(1, 0), -1);
}

TEST(SampleMls, HadamardOfThePureSequenceIsAUnitImpulseAtTheOrigin) {
    for (int n : {3, 8, 12, 16}) {
        const auto period = mlsPeriod(n);
        const int L = (1 << n) - 1;
        for (int delay : {0, 1, 37 % L}) {
            const int s = 3;
            // s + L + 1 samples are transformed, with 3 guard samples before them and 2 after.
            Tsamplemem m(s + L + 1 + 2);
            m.fillComplete(9);
            for (int c = 0; c < L; ++c)
                m.setsmAr(s + c, period[(c - delay + L) % L]);
            ASSERT_EQ(m.FastHamadard(n, s), 0);
            for (int k = 0; k <= L; ++k) {
                // The peak of 1 lands at (1 + delay) mod (L + 1), and every other bin is -1/L.
                const double expected = (k == (1 + delay) % (L + 1)) ? 1.0 : -1.0 / L;
                ASSERT_NEAR(m.getsmAr(s + k), expected, 1e-12)
                    << "order " << n << " delay " << delay << " k " << k;
            }
            EXPECT_EQ(m.getsmAr(s - 1), 9); // nothing outside s .. s + L
            EXPECT_EQ(m.getsmAr(s + L + 1), 9);
        }
    }
}

TEST(SampleMls, HadamardRecoversAShortFir) {
    const int n = 10, L = (1 << n) - 1, s = 4;
    const auto period = mlsPeriod(n);
    const std::vector<double> h{0.5, -0.25, 0.125, 0.3, -0.05};
    const double sumH = std::accumulate(h.begin(), h.end(), 0.0);
    Tsamplemem m(s + L + 1);
    for (int c = 0; c < L; ++c) {
        double y = 0;
        for (size_t k = 0; k < h.size(); ++k)
            y += h[k] * period[(c - static_cast<int>(k) + L) % L]; // steady state: circular
        m.setsmAr(s + c, y);
    }
    ASSERT_EQ(m.FastHamadard(n, s), 0);
    for (size_t k = 0; k < h.size(); ++k)
        EXPECT_NEAR(m.getsmAr(s + 1 + static_cast<int>(k)), ((L + 1) * h[k] - sumH) / L, 1e-12);
    EXPECT_NEAR(m.getsmAr(s + 1 + 20), -sumH / L, 1e-12);
}

TEST(SampleMls, HadamardRefusesShortBuffersAndOrdersWithoutTaps) {
    Tsamplemem m(1024);
    m.fillComplete(1);
    // Start 1 needs 1 + 1023 + 1 = 1025 samples, one more than there are. Order 11 needs 2048.
    EXPECT_EQ(m.FastHamadard(10, 1), -1);
    EXPECT_EQ(m.FastHamadard(11, 0), -1);
    EXPECT_EQ(m.FastHamadard(1, 0), -1);
    EXPECT_EQ(m.FastHamadard(25, 0), -1);
    EXPECT_EQ(m.FastHamadard(10, -1), -1);
    EXPECT_EQ(m.getsmAr(0), 1);
    // Order 10 from 0 fills exactly 1024 samples.
    EXPECT_EQ(m.FastHamadard(10, 0), 0);
}

TEST(SampleOrdering, StableSortCarriesCompanions) {
    auto v = test::sampleMem({3, 1, 2, 1, 0});
    auto a = test::sampleMem({30, 10, 20, 11, 0});
    auto b = test::sampleMem({1, 2, 3}); // other count: left alone
    v->sort(a.get(), b.get());
    EXPECT_EQ(values(*v), (std::vector<double>{0, 1, 1, 2, 3}));
    // Keys 1 at indices 1 and 3 keep their order, so 10 comes before 11.
    EXPECT_EQ(values(*a), (std::vector<double>{0, 10, 11, 20, 30})); // equal keys keep order
    EXPECT_EQ(values(*b), (std::vector<double>{1, 2, 3}));

    auto w = test::sampleMem({2, 1});
    auto c1 = test::sampleMem({20, 10});
    auto c2 = test::sampleMem({5});
    Tsamplemem* both[] = {c1.get(), c2.get()};
    // w is still sorted, but no companion is permuted.
    w->sortCH(2, both); // one companion has another count: none is permuted
    EXPECT_EQ(values(*w), (std::vector<double>{1, 2}));
    EXPECT_EQ(values(*c1), (std::vector<double>{20, 10}));
    auto w2 = test::sampleMem({2, 1});
    Tsamplemem* one[] = {c1.get()};
    w2->sortCH(1, one);
    EXPECT_EQ(values(*c1), (std::vector<double>{10, 20}));
}

TEST(SampleOrdering, DuplicatesDifferencesAndMirror) {
    auto d = test::sampleMem({0, 0, 1, 1, 1, 2});
    d->remDouble();
    EXPECT_EQ(d->getsmAr(1), 0);
    // The second 1 is raised to 1.01, and the third is then compared with 1.01, not 1, so it
    // stays.
    EXPECT_DOUBLE_EQ(d->getsmAr(3), 1.01);
    EXPECT_DOUBLE_EQ(d->getsmAr(4), 1); // compared with the raised 1.01
    auto r = test::sampleMem({1, 1, 2, 3, 3, 3, 4});
    auto s1 = test::sampleMem({10, 11, 20, 30, 31, 32, 40});
    // The new count is returned, and each companion keeps the value from the last entry of a run.
    EXPECT_EQ(r->remDouble2(s1.get(), nullptr), 4);
    EXPECT_EQ(values(*r), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(values(*s1), (std::vector<double>{11, 20, 32, 40})); // last of each run
    auto f = test::sampleMem({1, 4, 9});
    f->differenz();
    // Each value becomes next minus current, and the last is set to 0. Mirror then reverses the
    // order.
    EXPECT_EQ(values(*f), (std::vector<double>{3, 5, 0}));
    f->Mirror();
    EXPECT_EQ(values(*f), (std::vector<double>{0, 5, 3}));
}
