/*
 * Tests the settings and working objects behind a spectrum measurement. cFFTdat holds the FFT
 * settings and the per-channel averaging accumulators, and TGdata is a working set built on one
 * cFFTdat: building it creates and clears those accumulators, and destroying it removes them.
 * AverageAvemem runs across calls, adding each block into the accumulators while AveCounter counts
 * down, and writes the mean back only when the count reaches 0. Further tests check setLevelCor's
 * factors and offsets for each level unit, the unit labels, copying, loading the loudness table,
 * and the INI round trips with the coercions applied on load.
 */
#include "measure/analysis_params.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tonalyx;
using tonalyx::test::values;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" as two bytes, so the sizes checked in the loudness-table test are
// exact: "  \r\n\r\n" is 6 bytes and "40 1\r\nforty two\r\n" is 17.
void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

// ---------------------------------------------------------------- averaging

TEST(AverageAvemem, FourSpectraGiveTheirMeanOnTheFourthCall) {
    cFFTdat fft;
    fft.setAnzICha(2);
    TGdata g(fft);
    // Accumulators of 4 bins, one per spectrum bin; AveValue is the number of blocks to average
    // and AveCounter counts down from it.
    fft.SetAvemem(4);
    fft.ClearAvemem();
    fft.AveValue = 4;
    fft.AveCounter = 4;
    // Set to the power average on purpose: each call below must leave eAriAvg, whatever the type
    // was before.
    fft.AvgType = ePowAvg;
    // Magnitudes and phases of four blocks, per channel; the closed form is the plain mean.
    const double mag[4][4] = {{1, 2, 3, 4}, {3, 2, 1, 0}, {5, 5, 5, 5}, {-1, 7, 0.5, 2}};
    // The count of blocks still missing after each call; the mean replaces asdDia only at 0.
    const int expectRemaining[4] = {3, 2, 1, 0};
    for (int block = 0; block < 4; ++block) {
        g.asdDia.resize(2);
        g.asdPh.resize(2);
        for (int ch = 0; ch < 2; ++ch) {
            const double s = ch + 1.0; // channel 1 gets doubled values
            g.asdDia[ch] = test::sampleMem(
                {s * mag[block][0], s * mag[block][1], s * mag[block][2], s * mag[block][3]});
            g.asdPh[ch] = test::sampleMem({0.1 * block, 0.2 * block, 0.3 * block, 0.4 * block});
        }
        EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), expectRemaining[block]);
        EXPECT_EQ(fft.AvgType, eAriAvg);
    }
    for (int ch = 0; ch < 2; ++ch) {
        const double s = ch + 1.0;
        // Worked means over the four blocks, e.g. bin 2: (3 + 1 + 5 + 0.5) / 4 = 2.375, bin 3: (4
        // + 0 + 5 + 2) / 4 = 2.75, both scaled by the channel's factor.
        const std::vector<double> mean = {s * 2.0, s * 4.0, s * 2.375, s * 2.75};
        const std::vector<double> got = values(*g.asdDia[ch]);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], mean[k], 1e-12) << "channel " << ch << " bin " << k;
        // Phases step by 0.1 (k + 1) per block, so their mean is that step times (0 + 1 + 2 + 3) /
        // 4 = 1.5.
        const std::vector<double> phase = values(*g.asdPh[ch]);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(phase[k], 0.1 * (k + 1) * 1.5, 1e-12); // mean of 0, 1, 2, 3 steps
        // A complete average leaves clean accumulators for the next one.
        EXPECT_EQ(values(*fft.pAverDatR[ch]), std::vector<double>(4, 0.0));
        EXPECT_EQ(values(*fft.pAverDatRph[ch]), std::vector<double>(4, 0.0));
    }
    // The counter ends at 0, so the next average has to be restarted by setting it again, as the
    // next test does.
    EXPECT_EQ(fft.AveCounter, 0);
}

// Two complete averages in turn, first of 10 and 30, then of 1 and 3: the second must read 2, not
// a value pulled up by the first round's 20.
TEST(AverageAvemem, RestartedAverageDoesNotCarryTheLastOne) {
    cFFTdat fft;
    fft.setAnzICha(1);
    TGdata g(fft);
    fft.SetAvemem(3);
    fft.ClearAvemem();
    fft.AveValue = 2;
    g.asdDia.resize(1);
    g.asdPh.resize(1);
    // Each round averages level and 3 level, giving 2 level in all 3 bins.
    for (double level : {10.0, 1.0}) {
        fft.AveCounter = fft.AveValue; // what the measurement does after a complete average
        g.asdDia[0] = test::sampleMem({level, level, level});
        EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), 1);
        g.asdDia[0] = test::sampleMem({level * 3, level * 3, level * 3});
        EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), 0);
        EXPECT_EQ(values(*g.asdDia[0]), std::vector<double>(3, 2 * level));
    }
}

// With AveValue 1 a single block is the whole average: the call returns 0 and leaves the data as
// they came in.
TEST(AverageAvemem, SingleAverageAndMissingChannelsAreHarmless) {
    cFFTdat fft;
    fft.setAnzICha(2);
    TGdata g(fft);
    fft.SetAvemem(2);
    fft.ClearAvemem();
    fft.AveValue = 1;
    fft.AveCounter = 1;
    // Missing arrays must be passed over without touching anything or failing.
    g.asdDia.resize(1); // channel 1 has no arrays at all, channel 0 no phase
    g.asdDia[0] = test::sampleMem({0.5, 0.25});
    EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), 0);
    EXPECT_EQ(values(*g.asdDia[0]), (std::vector<double>{0.5, 0.25}));
    // A counter already at 0 stays there; settings whose accumulators were removed are skipped.
    EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), 0);
    // With the accumulators removed the call does nothing, even with AveCounter at 1.
    fft.removeAveMem();
    fft.AveCounter = 1;
    EXPECT_EQ(AverageAvemem(g.asdDia, g.asdZz, g.asdPh, fft), 0);
    EXPECT_EQ(values(*g.asdDia[0]), (std::vector<double>{0.5, 0.25}));
}

// ---------------------------------------------------------------- level units

TEST(SetLevelCor, FactorsFollowTheUnitDefinitions) {
    // 497 mV full scale, two microphone sensitivities and opposite preamp gains, so each channel's
    // value differs and a swapped channel would show.
    CalibrationValues cal;
    cal.InCalVal_mV = 497.0;
    cal.MicSens_mVpPaL = 12.5;
    cal.MicSens_mVpPaR = 40.0;
    cal.PreAmp_dBL = 1.5;
    cal.PreAmp_dBR = -2.0;
    const double In = cal.InCalVal_mV, PL = 1.5, PR = -2.0;
    // Written from the definitions: a full-scale value of In millivolts expressed against each
    // unit's reference (1 V, 0.775 V, 20 uPa through the microphone), plus the FFT's offset: 20
    // lg(2 sqrt 2 / 0.762), so that a full-scale sine reads 0 dBFS (see FFTLevelOffset_dB).
    const double off = 20 * std::log10(2 * std::sqrt(2.0) / 0.762);
    // 20 lg 497 is about 53.93, so full scale is about -6.07 dBV.
    const double dBVfs = 20 * std::log10(In) - 60.0; // In mV against 1000 mV
    // About -6.07 - (-2.21) = -3.86 dBu; dBm uses the same reference below.
    const double dBufs = 20 * std::log10(In / 1000.0) - 20 * std::log10(0.775);
    // Left: 0.497 V / 0.0125 V/Pa is 39.76 Pa, about 126 dB against 20 uPa.
    const double splL = 20 * std::log10(In / 1000.0 / (cal.MicSens_mVpPaL / 1000.0) / 20e-6);
    const double splR = 20 * std::log10(In / 1000.0 / (cal.MicSens_mVpPaR / 1000.0) / 20e-6);
    // The FFT offset as a linear gain, about 3.71, used by the linear units Pa and mV.
    const double g = std::pow(10.0, off / 20);
    struct Case {
        edBModi unit;
        double fakL, fakR, offsL, offsR, timeL, timeR;
    };
    // The logarithmic units keep factor 1 and put everything in the offset; the time-domain factor
    // of dBSPL and Sone adds 3 dB, that of dB takes 3 dB off the dBV value, and the linear units
    // have offset 0 with the whole scale in the factor.
    const Case cases[] = {
        {dBMode_dbFS, 1, 1, off + PL, off + PR, std::pow(10, PL / 20), std::pow(10, PR / 20)},
        {dbMode_dBV, 1, 1, dBVfs + off + PL, dBVfs + off + PR, std::pow(10, (PL + dBVfs) / 20),
         std::pow(10, (PR + dBVfs) / 20)},
        {dbMode_dBu, 1, 1, dBufs + off + PL, dBufs + off + PR, std::pow(10, (PL + dBufs) / 20),
         std::pow(10, (PR + dBufs) / 20)},
        {dbMode_dBm, 1, 1, dBufs + off + PL, dBufs + off + PR, std::pow(10, (PL + dBufs) / 20),
         std::pow(10, (PR + dBufs) / 20)},
        {dbMode_dBSPL, 1, 1, splL + off + PL, splR + off + PR, std::pow(10, (splL + 3 + PL) / 20),
         std::pow(10, (splR + 3 + PR) / 20)},
        {dbMode_Sone, 1, 1, splL + off + PL, splR + off + PR, std::pow(10, (splL + 3 + PL) / 20),
         std::pow(10, (splR + 3 + PR) / 20)},
        {dbMode_Pa, g * std::pow(10, PL / 20) * In / cal.MicSens_mVpPaL,
         g * std::pow(10, PR / 20) * In / cal.MicSens_mVpPaR, 0, 0, 1, 1},
        {dbMode_milliVolt, g * std::pow(10, PL / 20) * In, g * std::pow(10, PR / 20) * In, 0, 0,
         std::pow(10, PL / 20) * In, std::pow(10, PR / 20) * In},
        {dBMode_dB, 1, 1, dBVfs + off + PL - 3, dBVfs + off + PR - 3,
         std::pow(10, (PL - 3 + dBVfs) / 20), std::pow(10, (PR - 3 + dBVfs) / 20)},
    };
    test::CapturedNotices quiet; // the Sone unit warns about its missing table here
    for (const Case& c : cases) {
        cFFTdat fft;
        fft.setdBMode(c.unit);
        setLevelCor(fft, cal);
        // 1e-12 relative: the definitions are evaluated in another order than the code's.
        auto near = [](double got, double want) {
            EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::abs(want)));
        };
        SCOPED_TRACE(static_cast<int>(c.unit));
        near(fft.CorLFakL, c.fakL);
        near(fft.CorLFakR, c.fakR);
        near(fft.CorLOffsL, c.offsL);
        near(fft.CorLOffsR, c.offsR);
        near(fft.CorLFakTimeL, c.timeL);
        near(fft.CorLFakTimeR, c.timeR);
    }
}

// A calibration equal to the unit's own reference leaves only the FFT offset: 1000 mV for dBV and
// 775 mV for dBu.
TEST(SetLevelCor, ReferenceCalibrationsAndUnknownUnit) {
    CalibrationValues cal;
    cal.InCalVal_mV = 1000.0;
    const double off = 20 * std::log10(2 * std::sqrt(2.0) / 0.762);
    cFFTdat fft;
    fft.setdBMode(dbMode_dBV);
    setLevelCor(fft, cal);
    EXPECT_NEAR(fft.CorLOffsL, off, 1e-12);
    EXPECT_NEAR(fft.CorLOffsR, off, 1e-12);
    cal.InCalVal_mV = 775.0;
    fft.setdBMode(dbMode_dBu);
    setLevelCor(fft, cal);
    EXPECT_NEAR(fft.CorLOffsL, off, 1e-12);
    // 775 mV against 0.775 V cancels, so with the default preamp gains the time factor is exactly
    // 1.
    EXPECT_EQ(fft.CorLFakTimeL, 1.0);
    // A unit without a definition keeps whatever was computed before.
    fft.setdBMode(dBmode_unknown);
    // Markers set before the call; they must come out unchanged.
    fft.CorLFakL = 7;
    fft.CorLOffsR = -3;
    setLevelCor(fft, cal);
    EXPECT_EQ(fft.CorLFakL, 7);
    EXPECT_EQ(fft.CorLOffsR, -3);
}

// getUnitStr labels the first axis and getUnitStr2 the second, from the unit, the measuring mode
// and the sweep context together.
TEST(UnitLabels, UnitModeAndSweepDecideTheLabels) {
    struct Case {
        edBModi unit;
        int32_t mode;
        bool phase, gd;
        UnitLabelContext ctx;
        const char* first;
        const char* second;
    };
    UnitLabelContext none;
    UnitLabelContext pct;
    pct.DistortionUnitInPercent = true;
    // Builds the context of an active sweep with its mode, phase flag, stereo reference and
    // distortion unit.
    auto sweep = [](int32_t m, bool phase, bool stereo, bool percent) {
        UnitLabelContext c;
        c.sweepActive = true;
        c.sweepMode = m;
        c.wobphase = phase;
        c.sweepRefStereo = stereo;
        c.DistortionUnitInPercent = percent;
        return c;
    };
    // dbMode_Sone labels as dBSPL, and mode 11 labels "dB " with a trailing space; both are exact.
    const Case cases[] = {
        {dBMode_dbFS, 1, false, false, none, "dBFS", "dBFS"},
        {dbMode_dBV, 1, false, false, none, "dBV", "dBV"},
        {dbMode_dBu, 1, false, false, none, "dBu", "dBu"},
        {dbMode_dBm, 1, false, false, none, "dBm", "dBm"},
        {dbMode_dBSPL, 1, false, false, none, "dBSPL", "dBSPL"},
        {dbMode_Sone, 1, false, false, none, "dBSPL", "dBSPL"},
        {dbMode_Pa, 1, false, false, none, "Pa", "Pa"},
        {dbMode_milliVolt, 1, false, false, none, "mV", "mV"},
        {dBMode_dB, 1, false, false, none, "dB", "dB"},
        // Phase and group delay only label the second axis of the impulse modes.
        {dBMode_dbFS, 4, true, false, none, "dBFS", "\u00B0"},
        {dBMode_dbFS, 5, false, true, none, "dBFS", "ms"},
        {dBMode_dbFS, 1, true, true, none, "dBFS", "dBFS"},
        // Sweeps: impedance and loudspeaker in ohms with phase, distortion in % or dB.
        {dbMode_dBV, 3, false, false, sweep(6, false, false, false), "Ohm", "\u00B0"},
        {dbMode_dBV, 3, false, false, sweep(8, false, true, false), "Ohm", "\u00B0"},
        {dbMode_dBV, 3, false, false, sweep(7, true, false, true), "%", "%"},
        {dbMode_dBV, 3, false, false, sweep(7, false, false, false), "dB", "dB"},
        // A response against a reference channel is a ratio in dB; stereo is absolute.
        {dbMode_dBV, 3, false, false, sweep(3, true, false, false), "dB", "\u00B0"},
        {dbMode_dBV, 3, false, false, sweep(3, true, true, false), "dBV", "dBV"},
        {dbMode_dBV, 3, false, false, sweep(3, false, false, false), "dB", "dB"},
        // Power/distortion and reverberation time.
        {dbMode_dBV, 10, false, false, pct, "%", "%"},
        {dbMode_dBV, 10, false, false, none, "dB", "dB"},
        {dbMode_dBV, 11, true, false, none, "dB ", "dB "},
    };
    // Each case starts from fresh settings, so only the fields set here decide the labels.
    for (const Case& c : cases) {
        cFFTdat fft;
        fft.fdbMode = c.unit;
        fft.MeasuringModeF = c.mode;
        fft.s2isphase = c.phase;
        fft.s2isGD = c.gd;
        SCOPED_TRACE(std::to_string(c.unit) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(getUnitStr(fft, c.ctx), c.first);
        EXPECT_EQ(getUnitStr2(fft, c.ctx), c.second);
    }
}

// ---------------------------------------------------------------- settings objects

TEST(FFTSettings, ChannelCountSizesTheAccumulators) {
    // setAnzICha clamps the channel count to 0 .. 2 and sizes the four accumulator arrays to
    // match, each buffer 1000 samples until SetAvemem changes it.
    cFFTdat fft;
    EXPECT_TRUE(fft.pAverDatR.empty());
    fft.setAnzICha(5);
    EXPECT_EQ(fft.fAnzICha, 2);
    for (const SampleArray* a :
         {&fft.pAverDatR, &fft.pAverDatRph, &fft.pAverpZ, &fft.pAverDatRvect}) {
        ASSERT_EQ(a->size(), 2u);
        EXPECT_EQ((*a)[1]->samples(), 1000);
    }
    // Setting the same count again must keep the existing buffers, not replace them.
    Tsamplemem* kept = fft.pAverDatR[0].get();
    fft.setAnzICha(2);
    EXPECT_EQ(fft.pAverDatR[0].get(), kept);
    // SetAvemem resizes the frequency-domain accumulators only.
    fft.SetAvemem(64);
    EXPECT_EQ(fft.pAverDatR[0]->samples(), 64);
    EXPECT_EQ(fft.pAverDatRvect[1]->samples(), 64);
    EXPECT_EQ(fft.pAverpZ[0]->samples(), 1000); // the time-domain accumulator keeps its size
    // A negative count clamps to 0 and empties the arrays.
    fft.setAnzICha(-3);
    EXPECT_EQ(fft.fAnzICha, 0);
    EXPECT_TRUE(fft.pAverDatR.empty());
}

// Powers of two from 64 to 4194304 pass; 32 is too short, 8388608 too long, and 96, 4095, 0 and
// negatives are not powers of two.
TEST(FFTSettings, FFTSizes) {
    for (int64_t n : {64LL, 128LL, 65536LL, 4194304LL})
        EXPECT_TRUE(isFFTSize(n)) << n;
    for (int64_t n : {0LL, 32LL, 96LL, 4095LL, 8388608LL, -64LL})
        EXPECT_FALSE(isFFTSize(n)) << n;
}

// The copy must duplicate the accumulators and sampdats into buffers of its own and copy the
// settings, except for the fields checked at the end.
TEST(FFTSettings, CopyIsDeepAndKeepsTheDocumentedExceptions) {
    cFFTdat f;
    f.setAnzICha(2);
    f.pAverDatR[1]->setsmAr(5, 2.5);
    f.pAverpZ[0]->setsmAr(0, -1.0);
    f.sampdats = std::make_unique<Tsamplemem>(8);
    f.SamplesFFT = 16384;
    f.FFTwin = 3;
    f.AveValue = 7;
    f.peakAuto = false;
    f.s2isphase = true;
    f.fdbMode = dbMode_dBu;
    f.CorLOffsR = 4.25;
    f.commentFFT = "bench";
    f.AvgType = ePowAvg;
    f.ManFFTbeg_samp = 99;
    f.NahConti = true;
    double pts[] = {0, 0, 100, 1};
    f.SoneCor.makecCorrArr(pts, 2);

    cFFTdat c(f);
    EXPECT_EQ(c.fAnzICha, 2);
    EXPECT_EQ(c.pAverDatR[1]->getsmAr(5), 2.5);
    EXPECT_EQ(c.pAverpZ[0]->getsmAr(0), -1.0);
    // Different addresses with equal contents: a deep copy, not shared buffers.
    EXPECT_NE(c.pAverDatR[1].get(), f.pAverDatR[1].get());
    ASSERT_TRUE(c.sampdats);
    EXPECT_NE(c.sampdats.get(), f.sampdats.get());
    EXPECT_EQ(c.SamplesFFT, 16384);
    EXPECT_EQ(c.FFTwin, 3);
    EXPECT_EQ(c.AveValue, 7);
    EXPECT_FALSE(c.peakAuto);
    EXPECT_TRUE(c.s2isphase);
    EXPECT_EQ(c.fdbMode, dbMode_dBu);
    EXPECT_EQ(c.CorLOffsR, 4.25);
    EXPECT_EQ(c.commentFFT, "bench");
    EXPECT_EQ(c.SoneCor.getPaare(), 2);
    // These three come back at their fresh values in the copy, not at the source's ePowAvg, 99 and
    // true.
    EXPECT_EQ(c.AvgType, eTimeDoAvg);
    EXPECT_EQ(c.ManFFTbeg_samp, 0);
    EXPECT_FALSE(c.NahConti);
    // Writing to the copy must leave the source at 2.5.
    c.pAverDatR[1]->setsmAr(5, 9.0);
    EXPECT_EQ(f.pAverDatR[1]->getsmAr(5), 2.5);
}

// copyfrom takes the settings and the results, but the target keeps its own AvgType and drift.
TEST(AnalysisSettings, CopyLeavesAveragingKindAndDrift) {
    cAnaPara a;
    a.bTHDmess = true;
    a.filter = "A Weighting";
    a.lfbis = 12000;
    a.fresultTHD = -80;
    a.AvgType = 2;
    a.fresultWufDrift = 0.3;
    cAnaPara b;
    b.AvgType = 1;
    b.fresultWufDrift = 0.7;
    b.copyfrom(a);
    EXPECT_TRUE(b.bTHDmess);
    EXPECT_EQ(b.filter, "A Weighting");
    EXPECT_EQ(b.lfbis, 12000);
    EXPECT_EQ(b.fresultTHD, -80);
    EXPECT_EQ(b.AvgType, 1);
    EXPECT_EQ(b.fresultWufDrift, 0.7);
}

// Follows a working set through creation, allocation, copy, release and destruction, and what each
// step does to the settings' accumulators.
TEST(WorkingSet, CreationCopyAndDestruction) {
    cFFTdat fft;
    fft.setAnzICha(2);
    fft.pAverDatR[0]->setsmAr(0, 3.0);
    {
        // Building the working set clears the accumulator that was set to 3.0.
        TGdata g(fft);
        EXPECT_EQ(fft.pAverDatR[0]->getsmAr(0), 0.0); // created and cleared
        EXPECT_EQ(g.sfi, 44100);
        // makeAsd gives each of the two channels a spectrum array of 256 samples and sets
        // memalloced; the time-domain arrays stay empty.
        g.makeAsd(256);
        ASSERT_EQ(g.asdDia.size(), 2u);
        EXPECT_TRUE(g.memalloced);
        EXPECT_EQ(g.asdDia[1]->samples(), 256);
        EXPECT_FALSE(g.asdZ[0]);
        g.asdZ[0] = test::sampleMem({1, 2, 3});
        g.asdZz[0] = g.asdZ[0].get();
        g.asdPh[1] = test::sampleMem({0.5});
        g.sdX = test::sampleMem({0, 10, 20});
        g.ComStrList = std::make_shared<std::vector<std::string>>(1, "Level:");
        g.timestamp = 12.5;

        // The copy gets a settings object of its own and deep copies of every array it owns.
        TGdata c(g);
        EXPECT_NE(c.AnaFFT, &fft);
        EXPECT_EQ(c.AnaFFT->fAnzICha, 2);
        ASSERT_TRUE(c.asdZ[0]);
        EXPECT_NE(c.asdZ[0].get(), g.asdZ[0].get());
        // asdZz is a plain alias: the copy points it at its own asdZ, not at the source's buffer.
        EXPECT_EQ(c.asdZz[0], c.asdZ[0].get()); // aliases its own copy
        EXPECT_EQ(values(*c.asdZ[0]), (std::vector<double>{1, 2, 3}));
        EXPECT_FALSE(c.asdPh[0]);
        EXPECT_TRUE(c.memalloced);
        EXPECT_EQ(values(*c.sdX), (std::vector<double>{0, 10, 20}));
        // The comment list is shared: the copy holds the same pointer.
        EXPECT_EQ(c.ComStrList, g.ComStrList);
        EXPECT_EQ(c.timestamp, 12.5);

        // Release frees the arrays and clears the alias, but the settings' accumulators stay until
        // the working set is destroyed.
        g.ReleaseGMem();
        EXPECT_FALSE(g.asdDia[0]);
        EXPECT_EQ(g.asdZz[0], nullptr);
        EXPECT_FALSE(fft.pAverDatR.empty());
    }
    // Destroying the working set removes the accumulators of the settings it worked on.
    EXPECT_TRUE(fft.pAverDatR.empty());
    EXPECT_TRUE(fft.pAverpZ.empty());
}

// ---------------------------------------------------------------- loudness table

struct FFTAnalysisLink : tMeasureObjLink {
    // Hands the FFT settings an analysis record to change, so the test can see that choosing the
    // Sone unit sets the weighting filter.
    cAnaPara ana;
    cAnaPara* fftAnalysisPara() override { return &ana; }
};

// Each failed load of the loudness table adds one notice and leaves the table inactive without
// writing the file; a good load adds none.
TEST(SoneTable, MissingEmptyBadAndGoodFiles) {
    test::TempFolder dir{"tonalyx_measure"};
    test::CapturedNotices n;
    // The table path is global, so it is saved here and put back at the end.
    const fs::path old = soneTableFile();
    FFTAnalysisLink link;
    cFFTdat fft;
    fft.MeasuringObj = &link;

    // Missing: a message, an inactive table and no file made up in its place.
    setSoneTableFile(dir / "sonecor.dpf");
    fft.setdBMode(dbMode_Sone);
    EXPECT_FALSE(fft.SoneCor.getaktiv());
    EXPECT_FALSE(fs::exists(dir / "sonecor.dpf"));
    ASSERT_EQ(n.notes.notices.size(), 1u);
    EXPECT_NE(n.notes.notices[0].text.find("sonecor.dpf"), std::string::npos);
    // The A weighting is set even though no table could be loaded.
    EXPECT_EQ(link.ana.filter, "A Weighting");

    // Blank: the same, and the file stays as it was.
    writeFile(dir / "sonecor.dpf", "  \r\n\r\n");
    fft.setdBMode(dbMode_Sone);
    EXPECT_FALSE(fft.SoneCor.getaktiv());
    // Still the 6 bytes written: loading did not rewrite the file.
    EXPECT_EQ(fs::file_size(dir / "sonecor.dpf"), 6u);
    EXPECT_EQ(n.notes.notices.size(), 2u);

    // Bad content: the correction reader's message, inactive table, file untouched.
    writeFile(dir / "sonecor.dpf", "40 1\r\nforty two\r\n");
    // The first line parses, the second does not; the whole table is refused.
    fft.setdBMode(dbMode_Sone);
    EXPECT_FALSE(fft.SoneCor.getaktiv());
    EXPECT_EQ(n.notes.notices.size(), 3u);
    EXPECT_EQ(fs::file_size(dir / "sonecor.dpf"), 17u);

    // A good table, blank-separated: active, applied in direction -1.
    writeFile(dir / "sonecor.dpf", "40 1\r\n60 4\r\n80 16\r\n");
    fft.setdBMode(dbMode_Sone);
    EXPECT_TRUE(fft.SoneCor.getaktiv());
    EXPECT_EQ(fft.SoneCor.getPaare(), 3);
    // A table of three pairs, loaded and active; the notice count stays at 3.
    EXPECT_EQ(fft.SoneCor.getapplDir(), -1);
    EXPECT_EQ(n.notes.notices.size(), 3u);

    // Any other unit drops the table.
    fft.setdBMode(dbMode_dBSPL);
    EXPECT_FALSE(fft.SoneCor.getaktiv());
    EXPECT_EQ(fft.SoneCor.getPaare(), 0);
    // Restores the path for the other tests.
    setSoneTableFile(old);
}

// ---------------------------------------------------------------- INI persistence

TEST(FFTSettingsIni, SaveLoadRoundTripPerMode) {
    // Settings are saved into a section named after the measuring mode, so two modes can share one
    // file without overwriting each other.
    test::TempFolder dir{"tonalyx_measure"};
    const fs::path file = dir / "settings.ini";
    cFFTdat a;
    a.MeasuringModeF = 4; // "fftnah"
    a.FFTwin = 5;
    a.SamplesFFT = 32768;
    a.AveValue = 16;
    a.Sbefore = 512;
    a.fdbMode = dbMode_dBu;
    a.DiagramForm = Sample_3D;
    a.fft3Dstepping_ms = 12.5;
    a.echo_ms = 33.0;
    a.fftbeg_samp = 77;
    a.triggLevel = 0.125;
    a.asyncIps = true;
    a.mlsAutoRecogn = true;
    a.peakAuto = true;
    a.nextcurve = true;
    a.refmess = true;
    a.s2isphase = true;
    a.commentFFT = "room 2, left speaker";
    ASSERT_TRUE(a.saveFFTini(file));

    // Mode 1 writes [fft2d], next to mode 4's [fftnah].
    cFFTdat other; // another mode in the same file stays separate
    other.MeasuringModeF = 1;
    other.FFTwin = 2;
    ASSERT_TRUE(other.saveFFTini(file));

    auto text = IniDocument::open(file)->text();
    EXPECT_NE(text.find("[fftnah]"), std::string::npos);
    EXPECT_NE(text.find("[fft2d]"), std::string::npos);

    cFFTdat b;
    b.MeasuringModeF = 4;
    b.loadFFTini(file);
    EXPECT_EQ(b.FFTwin, 5);
    EXPECT_EQ(b.SamplesFFT, 32768);
    EXPECT_EQ(b.AveValue, 16);
    EXPECT_EQ(b.Sbefore, 512);
    EXPECT_EQ(b.fdbMode, dbMode_dBu);
    EXPECT_EQ(b.DiagramForm, Sample_3D);
    EXPECT_EQ(b.fft3Dstepping_ms, 12.5);
    EXPECT_EQ(b.echo_ms, -1.0); // the echo window is always chosen anew
    EXPECT_EQ(b.fftbeg_samp, 77);
    EXPECT_EQ(b.triggLevel, 0.125);
    EXPECT_TRUE(b.asyncIps && b.mlsAutoRecogn && b.peakAuto && b.nextcurve && b.refmess);
    EXPECT_TRUE(b.s2isphase);
    // Saved false: the phase flag was set, and the second-curve flags are made exclusive on load.
    EXPECT_FALSE(b.ips2ch);
    EXPECT_EQ(b.commentFFT, "room 2, left speaker");
    // Not set before saving, so it reads the default of 10 ms.
    EXPECT_EQ(b.showbeforeIps_ms, 10.0);

    // Mode 12 finds no section in the file and loads defaults: window 8 and the comment "remark:".
    cFFTdat c;
    c.MeasuringModeF = 12; // not a real mode of its own, but its own section
    c.loadFFTini(file);
    EXPECT_EQ(c.FFTwin, 8);
    EXPECT_EQ(c.commentFFT, "remark:");
    // 12 maps to mode 1, and modes out of range, 15 or -1, map to 0.
    EXPECT_EQ(coerceMeasuringMode(12), 1);
    EXPECT_EQ(coerceMeasuringMode(15), 0);
    EXPECT_EQ(coerceMeasuringMode(-1), 0);
}

TEST(FFTSettingsIni, StoredValuesAreCoerced) {
    struct Case {
        const char* section;
        const char* text;
        int32_t win, samples, average;
        edBModi unit;
    };
    // An empty section gives window 8 for fft2d but 0 for fftnah and fftMLS; an unreadable value
    // takes the default, an out-of-range one is coerced.
    const Case cases[] = {
        {"fft2d", "", 8, 4096, 1, dBMode_dbFS},
        {"fftnah", "", 0, 4096, 1, dBMode_dbFS},
        {"fftMLS", "", 0, 4096, 1, dBMode_dbFS},
        {"fft2d", "WIN=9\nSAMPLES=10\nAVERAGE=0\nDBMODE=8", 0, 64, 1, dbMode_dBSPL},
        {"fft2d", "WIN=-1\nSAMPLES=5000\nAVERAGE=-7\nDBMODE=42", 0, 4096, 1, dBMode_dbFS},
        {"fft2d", "WIN=4\nSAMPLES=99999999999\nAVERAGE=3\nDBMODE=-1", 4, 4194304, 3, dBMode_dbFS},
        {"fft2d", "WIN=x\nSAMPLES=lots\nAVERAGE=\nDBMODE=9", 8, 4096, 1, dBMode_dbFS},
        {"fft2d", "SAMPLES=$10000\nDBMODE=6", 8, 65536, 1, dbMode_milliVolt},
        // Lengths go to the nearest power of two, a tie to the longer one.
        {"fft2d", "SAMPLES=1000", 8, 1024, 1, dBMode_dbFS},
        {"fft2d", "SAMPLES=3000", 8, 2048, 1, dBMode_dbFS},
        {"fft2d", "SAMPLES=3100", 8, 4096, 1, dBMode_dbFS},
        {"fft2d", "SAMPLES=768", 8, 1024, 1, dBMode_dbFS},
        {"fft2d", "SAMPLES=4194303", 8, 4194304, 1, dBMode_dbFS},
    };
    // Each case loads one section from text, with no file involved.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + ": " + c.text);
        auto ini = IniDocument::fromText(std::string("[") + c.section + "]\n" + c.text + "\n");
        cFFTdat f;
        // The loaded length must be a valid FFT size whatever the text held: 10 becomes 64,
        // 99999999999 becomes 4194304.
        f.LoadFFTfromIniL(*ini, c.section);
        EXPECT_EQ(f.FFTwin, c.win);
        EXPECT_EQ(f.SamplesFFT, c.samples);
        EXPECT_TRUE(isFFTSize(f.SamplesFFT));
        EXPECT_EQ(f.AveValue, c.average);
        EXPECT_EQ(f.fdbMode, c.unit);
    }
    // Negative positions and nonsense reals go back to their defaults or to 0.
    auto ini = IniDocument::fromText("[fft3d]\nSBEFORE=-5\nTFFTBEG=-9\nDIAGRAMFORM=7\n"
                                     "fft3Dstepping=-2\ntriggLevel=nan\nshowbeforeIps_ms=-4\n");
    // Negative positions become 0, an unknown diagram form SampleOff, a negative step 1 ms, and a
    // NaN trigger level 0.05.
    cFFTdat f;
    f.LoadFFTfromIniL(*ini, "fft3d");
    EXPECT_EQ(f.Sbefore, 0);
    EXPECT_EQ(f.fftbeg_samp, 0);
    EXPECT_EQ(f.DiagramForm, SampleOff);
    EXPECT_EQ(f.fft3Dstepping_ms, 1.0);
    EXPECT_EQ(f.triggLevel, 0.05);
    EXPECT_EQ(f.showbeforeIps_ms, 0.0);
}

// The three second-curve flags after a save and load: group delay never comes back, phase wins
// over the second channel, and the second channel is set when neither phase nor group delay was.
TEST(FFTSettingsIni, SecondCurveFlagsAreMadeExclusive) {
    struct Case {
        bool phase, gd, ch2;
        bool wantPhase, wantCh2;
    };
    const Case cases[] = {
        {true, false, true, true, false},
        {false, false, false, false, true},
        {false, true, false, false, false},
        {true, true, true, true, false},
    };
    for (const Case& c : cases) {
        auto ini = IniDocument::fromText("");
        cFFTdat f;
        f.s2isphase = c.phase;
        f.s2isGD = c.gd;
        f.ips2ch = c.ch2;
        // Saved to text and loaded by a fresh object, so only what was written can decide the
        // flags.
        f.SaveFFTtoIniL(*ini, "fftnah");
        cFFTdat g;
        g.LoadFFTfromIniL(*ini, "fftnah");
        EXPECT_EQ(g.s2isphase, c.wantPhase);
        EXPECT_EQ(g.ips2ch, c.wantCh2);
        EXPECT_FALSE(g.s2isGD);
    }
}

// A failed write returns false and leaves one notice naming the file, for the FFT settings and the
// analysis settings alike.
TEST(FFTSettingsIni, FailedWriteIsReported) {
    test::TempFolder dir{"tonalyx_measure"};
    test::CapturedNotices n;
    cFFTdat f;
    f.MeasuringModeF = 1;
    EXPECT_FALSE(f.saveFFTini(dir / "no-such-folder" / "settings.ini"));
    ASSERT_EQ(n.notes.notices.size(), 1u);
    EXPECT_NE(n.notes.notices[0].text.find("settings.ini"), std::string::npos);
    cAnaPara a;
    EXPECT_FALSE(a.SaveAnatoIni(dir / "no-such-folder" / "other.ini", ""));
    EXPECT_EQ(n.notes.notices.size(), 2u);
    // A mode with no section name writes nothing and creates no file.
    f.MeasuringModeF = 99; // no section: nothing written, nothing read
    EXPECT_FALSE(f.saveFFTini(dir / "settings.ini"));
    EXPECT_FALSE(fs::exists(dir / "settings.ini"));
}

TEST(AnalysisSettingsIni, SaveLoadRoundTripAndResultLines) {
    test::TempFolder dir{"tonalyx_measure"};
    const fs::path file = dir / "settings.ini";
    cAnaPara a;
    a.bTHDmess = a.bIMmess = a.bWuFmess = a.bModDistMess = true;
    a.WuFfreq = e3khz;
    a.WuFFilter = "NAB";
    a.WuFeFilter = eJIS;
    a.WuFBP = false;
    a.WuFmode = eFlutter;
    a.bFundAuto = false;
    a.bFilterFFT = true;
    a.fresultFundamental = 997.3f;
    a.Hx = 0x1F5;
    a.DistortionUnitInPercent = true;
    a.lfvon = 22;
    a.lfbis = 22000;
    a.fFundlow = 0.03f;
    a.filter = "USER";
    a.UserFname = "/home/u/weighting ä.dpf";
    a.bResultTextLeft = true;
    a.bResultTextRight = false;
    a.bResultTextDetails = false;
    a.iResultTextSize = 14;
    // The section name passed is not used: the data go to [ANALYSE].
    ASSERT_TRUE(a.SaveAnatoIni(file, "ignored"));
    EXPECT_TRUE(IniDocument::open(file)->sectionExists("ANALYSE"));
    EXPECT_FALSE(IniDocument::open(file)->sectionExists("ignored"));

    cAnaPara b;
    // Loading likewise reads [ANALYSE], whatever name is passed.
    b.LoadAnafromIni(file, "whatever");
    EXPECT_TRUE(b.bTHDmess && b.bIMmess && b.bWuFmess && b.bModDistMess);
    EXPECT_FALSE(b.bLevelmess || b.bSignal2Noisemess);
    // Three of the four enabled analyses: THD, IMD and W&F.
    EXPECT_EQ(b.iMeasLines, 3); // modulation distortion has no line of its own
    EXPECT_EQ(b.WuFfreq, e3khz);
    EXPECT_EQ(b.WuFFilter, "NAB");
    EXPECT_EQ(b.WuFeFilter, eJIS);
    EXPECT_FALSE(b.WuFBP);
    EXPECT_EQ(b.WuFmode, eFlutter);
    EXPECT_FALSE(b.bFundAuto);
    EXPECT_TRUE(b.bFilterFFT);
    EXPECT_EQ(b.fresultFundamental, 997.3f);
    EXPECT_EQ(b.Hx, 0x1F5);
    EXPECT_TRUE(b.DistortionUnitInPercent);
    EXPECT_EQ(b.lfvon, 22);
    EXPECT_EQ(b.lfbis, 22000);
    EXPECT_EQ(b.fFundlow, 0.03f);
    EXPECT_EQ(b.filter, "USER");
    // A path with a space and a non-ASCII letter comes back byte for byte.
    EXPECT_EQ(b.UserFname, "/home/u/weighting ä.dpf");
    EXPECT_TRUE(b.bResultTextLeft);
    EXPECT_FALSE(b.bResultTextRight);
    EXPECT_FALSE(b.bResultTextDetails);
    EXPECT_EQ(b.iResultTextSize, 14);
}

TEST(AnalysisSettingsIni, DefaultsAndCoercions) {
    cAnaPara a;
    // An empty document gives every default, and no result lines.
    a.LoadAnafromIniL(*IniDocument::fromText(""), "ANALYSE");
    EXPECT_EQ(a.WuFFilter, "none");
    EXPECT_EQ(a.WuFeFilter, eDINIEC);
    EXPECT_EQ(a.fresultFundamental, 1000.0f);
    EXPECT_EQ(a.Hx, 65535);
    EXPECT_EQ(a.lfbis, 20000);
    EXPECT_EQ(a.filter, "none");
    EXPECT_TRUE(a.bResultTextLeft && a.bResultTextRight && a.bResultTextDetails);
    EXPECT_EQ(a.iResultTextSize, 11);
    EXPECT_EQ(a.iMeasLines, 0);

    // Values out of range or beyond single precision, and the two spellings of a true flag.
    auto ini = IniDocument::fromText("[ANALYSE]\nWUFfreq=7\nWUFefilter=-1\nWUFmodus=3\n"
                                     "FUNDAMENTAL=1e300\nFVON=-10\nFBIS=-1\nFUNDLOW=inf\n"
                                     "iResultTextSize=0\nNOISEMESS=1\nSNMESS=true\n");
    // Font sizes outside the dialog's 7 .. 144 take the nearest one.
    for (const auto& [text, size] :
         {std::pair{"0", 7}, std::pair{"500", 144}, std::pair{"12", 12}, std::pair{"x", 11}}) {
        // Each size is loaded on its own so the clamp is seen apart from the other coercions.
        SCOPED_TRACE(text);
        cAnaPara t;
        t.LoadAnafromIniL(*IniDocument::fromText(std::string("[A]\niResultTextSize=") + text), "A");
        EXPECT_EQ(t.iResultTextSize, size);
    }
    cAnaPara b;
    b.LoadAnafromIniL(*ini, "ANALYSE");
    EXPECT_EQ(b.WuFfreq, e3khz);
    EXPECT_EQ(b.WuFeFilter, eDINIEC);
    EXPECT_EQ(b.WuFmode, eWuF);
    // 1e300 cannot be held by a float, so the default of 1000 is used.
    EXPECT_EQ(b.fresultFundamental, 1000.0f); // beyond single precision
    // Negative band edges give the default band 100 .. 20000 Hz.
    EXPECT_EQ(b.lfvon, 100);                  // a band of 0 .. 0 Hz holds nothing: the default band
    EXPECT_EQ(b.lfbis, 20000);
    // An infinite threshold falls back to 0.01.
    EXPECT_EQ(b.fFundlow, 0.01f);
    EXPECT_EQ(b.iResultTextSize, 7);
    // The two flags, one written 1 and one true, give two result lines.
    EXPECT_EQ(b.iMeasLines, 2);
    // "2 Sigma 5s" exists only in the settings file, and loads.
    b.LoadAnafromIniL(*IniDocument::fromText("[ANALYSE]\nWUFefilter=3\n"), "ANALYSE");
    // Value 3 loads as WuFTwoSigmaStandard.
    EXPECT_EQ(static_cast<int>(b.WuFeFilter), WuFTwoSigmaStandard);
}
