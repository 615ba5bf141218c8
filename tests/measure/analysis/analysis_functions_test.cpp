// The analysis functions on small synthetic spectra whose sums are known by construction, the
// weighting tables against their standards, and the result lines.
#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/result_texts.h"
#include "measure/analysis/weighting.h"

#include "dsp/samplemem.h"
#include "platform/notifier.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

using namespace tonalyx;

namespace {

// 1024-point spectrum at 1024 Hz: bin k is k Hz. Levels in dB; everything else empty (-192).
struct Spectrum {
    Tsamplemem s{512};
    Spectrum() { s.fillComplete(NoValue_dB); }
    void set(int k, double dB) { s.setsmAr(k, dB); }
};

cAnaPara params() {
    cAnaPara ap;
    ap.fsampFreq = 1024;
    ap.lsampFFTPoints = 1024;
    ap.lfvon = 0;
    ap.lfbis = 512;
    ap.fFundlow = 0.001f;
    ap.Hx = 0x1FE;
    return ap;
}

TEST(Distortion, SumsFollowTheBinClasses) {
    Spectrum sp;
    sp.set(40, -6);   // fundamental
    sp.set(80, -46);  // H2
    sp.set(120, -46); // H3 (not selected below)
    sp.set(222, -66); // noise, between the windows of H5 and H6
    sp.set(163, -66); // in the window of H4 (160 +- 6): neither harmonic nor noise
    cAnaPara ap = params();
    ap.Hx = 0x2 | 0x1; // H2 and noise
    const DistortionSums s = distortionSums(sp.s, ap, nullptr);
    EXPECT_EQ(s.f0, 40);
    const double p = [](double dB) { return std::pow(10.0, dB / 10); }(-46);
    EXPECT_NEAR(s.H, p, 1e-15);
    EXPECT_NEAR(s.N, std::pow(10.0, -6.6), 1e-15);
    // THD+N as a power sum against the total.
    const double T = std::pow(10.0, -0.6) + 2 * p + 2 * std::pow(10.0, -6.6);
    EXPECT_NEAR(distortionRatio(sp.s, ap, nullptr), 10 * std::log10((p + std::pow(10.0, -6.6)) / T),
                1e-9);
    // A pure tone without noise: nothing to measure.
    Spectrum pure;
    pure.set(40, -6);
    cAnaPara only = params();
    EXPECT_EQ(distortionRatio(pure.s, only, nullptr), NoValue_dB);
}

TEST(Distortion, HarmonicsAboveHalfTheRateAreNeitherCountedNorExcluded) {
    Spectrum sp;
    sp.set(200, -6);
    sp.set(400, -40); // 2 f0 + 3 fstep > 512: not a harmonic, so it is noise
    cAnaPara ap = params();
    ap.Hx = 0x1FF;
    const DistortionSums s = distortionSums(sp.s, ap, nullptr);
    EXPECT_TRUE(s.inRange[2]);
    EXPECT_FALSE(s.inRange[3]);
    sp.set(400, NoValue_dB);
    sp.set(500, -40); // beyond H2's reach at 400 +- 6: noise
    const DistortionSums t = distortionSums(sp.s, ap, nullptr);
    EXPECT_NEAR(t.N, 1e-4, 1e-18);
    EXPECT_EQ(t.H, 0);
}

TEST(Distortion, WindowRunsGiveTheBitsOfTestingEveryBinAgainstEveryHarmonic) {
    // A noisy spectrum at a bin spacing that is no round number, fundamentals whose harmonic
    // windows overlap, fall on bin edges or leave the band; the reference is the plain test of
    // every bin against every harmonic window.
    const int bins = 4096;
    Tsamplemem sp(bins);
    const std::vector<double> noise = test::normalNoise(bins, 7);
    for (int k = 0; k < bins; ++k)
        sp.setsmAr(k, k % 97 == 5 ? NoValue_dB : -100 + 20 * noise[size_t(k)]);
    const auto power = [](double dB) {
        return dB <= NoValue_dB ? 0.0 : std::exp(dB * (std::numbers::ln10 / 10.0));
    };
    for (double f0Bins : {2.0, 3.3, 7.0, 12.0, 40.5, 333.0, 1000.0, 1500.25, 2046.0}) {
        cAnaPara ap = params();
        ap.fsampFreq = 44100;
        ap.lsampFFTPoints = 2 * bins;
        ap.lfvon = 100;
        ap.lfbis = 20000;
        ap.Hx = 0x1FF & ~0x10; // all but H5
        ap.bFundAuto = false;
        const double fstep = ap.fsampFreq / ap.lsampFFTPoints;
        ap.fresultFundamental = static_cast<float>(f0Bins * fstep);
        const double f0 = ap.fresultFundamental;
        DistortionSums want;
        want.f0 = f0;
        for (int n = 2; n <= 9; ++n)
            want.inRange[size_t(n)] = n * f0 + 3 * fstep <= ap.fsampFreq / 2;
        for (int32_t k = 0; k < bins; ++k) {
            const double f = k * fstep;
            const double p = power(sp.getsmAr(k));
            want.T += p;
            if (f < ap.lfvon || f > ap.lfbis) continue;
            bool used = f > f0 - 12 * fstep && f < f0 + 12 * fstep;
            for (int n = 2; n <= 9; ++n) {
                if (!want.inRange[size_t(n)]) continue;
                if (f > n * f0 - 6 * fstep && f < n * f0 + 6 * fstep) {
                    used = true;
                    want.Hn[size_t(n)] += p;
                    if (ap.Hx & (1 << (n - 1))) want.H += p;
                }
            }
            if (!used && p != 0) want.N += p;
        }
        const DistortionSums got = distortionSums(sp, ap, nullptr);
        EXPECT_EQ(got.f0, want.f0) << f0Bins;
        EXPECT_EQ(got.T, want.T) << f0Bins;
        EXPECT_EQ(got.H, want.H) << f0Bins;
        EXPECT_EQ(got.N, want.N) << f0Bins;
        EXPECT_EQ(got.Hn, want.Hn) << f0Bins;
        EXPECT_EQ(got.inRange, want.inRange) << f0Bins;
        // Bins converted once for every analysis give the same sums to the last bit.
        std::vector<double> powers;
        binPowers(sp, dBMode_dbFS, powers);
        const DistortionSums fromPowers = distortionSums(sp, ap, nullptr, dBMode_dbFS, &powers);
        EXPECT_EQ(fromPowers.T, got.T) << f0Bins;
        EXPECT_EQ(fromPowers.H, got.H) << f0Bins;
        EXPECT_EQ(fromPowers.N, got.N) << f0Bins;
        EXPECT_EQ(fromPowers.Hn, got.Hn) << f0Bins;
        // The signal-to-noise ratio from these sums is the one it takes on its own.
        EXPECT_EQ(signalToNoise(sp, ap, nullptr, dBMode_dbFS, &got),
                  signalToNoise(sp, ap, nullptr, dBMode_dbFS))
            << f0Bins;
    }
}

TEST(BandLevel, BinPowersGiveTheBitsOfTheConversionPerBin) {
    // Levels in dB and magnitudes in mV, empty bins among them; a weighting table is not folded
    // into the powers, so with one the powers are left aside.
    const int bins = 2048;
    const std::vector<double> noise = test::normalNoise(bins, 3);
    for (edBModi unit : {dBMode_dbFS, dbMode_milliVolt}) {
        const bool linear = unit == dbMode_milliVolt;
        Tsamplemem sp(bins);
        for (int k = 0; k < bins; ++k) {
            const double dB = k % 53 == 1 ? NoValue_dB : -80 + 15 * noise[size_t(k)];
            sp.setsmAr(k, linear ? (dB <= NoValue_dB ? 0.0 : std::pow(10.0, dB / 20)) : dB);
        }
        std::vector<double> powers;
        binPowers(sp, unit, powers);
        Tcorri weighting;
        const double points[] = {10, -20, 20000, 3};
        weighting.makecCorrArr(points, 2);
        weighting.setaktiv(true);
        // Bands inside, on bin edges (750 and 1500 Hz are bins 64 and 128), empty, beyond the
        // last bin and over everything.
        const std::array<std::pair<int32_t, int32_t>, 5> bands{
            {{20, 20000}, {750, 1500}, {5000, 100}, {30000, 40000}, {0, 2000000000}}};
        for (const auto& [from, to] : bands)
            for (const Tcorri* w : std::array<const Tcorri*, 2>{nullptr, &weighting}) {
                cAnaPara ap = params();
                ap.fsampFreq = 48000;
                ap.lsampFFTPoints = 2 * bins;
                ap.lfvon = from;
                ap.lfbis = to;
                cFFTdat fd;
                fd.SamplesFFT = 2 * bins;
                cAnaPara a1 = ap, a2 = ap;
                EXPECT_EQ(bandLevel(sp, a1, fd, nullptr, 0, w, unit, &powers),
                          bandLevel(sp, a2, fd, nullptr, 0, w, unit))
                    << unit << (w ? " weighted " : " ") << from << ".." << to;
                EXPECT_EQ(a1.fresultFS, a2.fresultFS);
            }
    }
}

TEST(Fundamental, NeverBinZeroOrOneAndRespectsThresholdAndFloor) {
    Spectrum sp;
    sp.set(0, -3);
    sp.set(1, -4);
    cAnaPara ap = params();
    EXPECT_EQ(findFundamental(sp.s, ap), 0);
    sp.set(7, -20);
    sp.set(9, -20);                          // equal level: the first one wins
    EXPECT_EQ(findFundamental(sp.s, ap), 0); // bin 0 is the highest
    ap.GTfreq = 1;
    EXPECT_EQ(findFundamental(sp.s, ap), 7);
    ap.fFundlow = 1.0f; // 0 dB threshold: -20 + 11.39 is below it
    EXPECT_EQ(findFundamental(sp.s, ap), 0);
}

TEST(LinearUnits, ReadTheBinsAsMagnitudes) {
    // The same spectrum as magnitudes gives the same distortion, IMD and fundamental.
    Spectrum db, lin;
    lin.s.fillComplete(0);
    for (auto [k, v] : {std::pair{100, -6.0}, {200, -40.0}, {300, -50.0}, {150, -70.0}}) {
        db.set(k, v);
        lin.set(k, std::pow(10.0, v / 20));
    }
    cAnaPara a = params(), b = params();
    a.Hx = b.Hx = 0x1FF;
    EXPECT_NEAR(distortionRatio(db.s, a, nullptr),
                distortionRatio(lin.s, b, nullptr, nullptr, dbMode_milliVolt), 1e-12);
    EXPECT_NEAR(imdRatio(db.s, a, 50, 100), imdRatio(lin.s, b, 50, 100, dbMode_Pa), 1e-12);
    EXPECT_NEAR(findFundamental(lin.s, b, dbMode_Pa), 100, 0);
}

TEST(ModulationDistortion, NoTonesGiveNoValue) {
    Spectrum sp;
    cAnaPara ap = params();
    EXPECT_EQ(calcLevdB(modDistRatio(sp.s, ap, 200, 190)), NoValue_dB);
    EXPECT_EQ(calcLevdB(0.0), NoValue_dB);
    EXPECT_EQ(calcLevdB(1e-30), NoValue_dB);
}

// The values the standards publish, at their exact frequencies 1000 * 10^(n/10) Hz (the
// nominal ones are rounded: A at 31.5 Hz is 0.09 dB below A at 31.62 Hz). IEC 61672-1 rounds
// to 0.1 dB, so the tolerance is the rounding plus 0.05 dB.
TEST(Weighting, AAndCFollowIec61672) {
    struct Row {
        int n; // 1000 * 10^(n/10) Hz
        double a, c;
    };
    const Row rows[] = {
        {-20, -70.4, -14.3}, {-19, -63.4, -11.2}, {-18, -56.7, -8.5}, {-17, -50.5, -6.2},
        {-16, -44.7, -4.4},  {-15, -39.4, -3.0},  {-14, -34.6, -2.0}, {-13, -30.2, -1.3},
        {-12, -26.2, -0.8},  {-11, -22.5, -0.5},  {-10, -19.1, -0.3}, {-9, -16.1, -0.2},
        {-8, -13.4, -0.1},   {-7, -10.9, 0.0},    {-6, -8.6, 0.0},    {-5, -6.6, 0.0},
        {-4, -4.8, 0.0},     {-3, -3.2, 0.0},     {-2, -1.9, 0.0},    {-1, -0.8, 0.0},
        {0, 0.0, 0.0},       {1, 0.6, 0.0},       {2, 1.0, -0.1},     {3, 1.2, -0.2},
        {4, 1.3, -0.3},      {5, 1.2, -0.5},      {6, 1.0, -0.8},     {7, 0.5, -1.3},
        {8, -0.1, -2.0},     {9, -1.1, -3.0},     {10, -2.5, -4.4},   {11, -4.3, -6.2},
        {12, -6.6, -8.5},    {13, -9.3, -11.2},
    };
    const auto a = makeWeightingTable("A Weighting", "", ';');
    const auto c = makeWeightingTable("C Weighting", "", ';');
    for (const Row& r : rows) {
        const double f = 1000 * std::pow(10.0, r.n / 10.0);
        // Direction -1: the table's value is added to the level.
        EXPECT_NEAR(a->corri(0, f, 0), r.a, 0.1) << f;
        EXPECT_NEAR(c->corri(0, f, 0), r.c, 0.1) << f;
    }
}

TEST(Weighting, OtherStandardCurvesFollowTheirDefinitions) {
    struct Case {
        const char* name;
        double f, dB, tolerance;
    };
    const Case cases[] = {
        // First-order de-emphasis: -10 lg 2 at 1 / (2 pi tau).
        {"DEEMPH 75", 2122, -3.01, 0.005},
        {"DEEMPH 75", 1e6 / (2 * std::numbers::pi * 75), -3.0103, 0.0005},
        {"DEEMPH 50", 1e6 / (2 * std::numbers::pi * 50), -3.0103, 0.0005},
        {"DEEMPH 50", 400, -0.068, 0.002},
        {"DEEMPH 50", 15000, -13.656, 0.001},
        // The classic B curve; its published tables round to 0.1 dB and differ by as much.
        {"B Weighting", 40, -14.2, 0.15},
        {"B Weighting", 100, -5.6, 0.15},
        {"B Weighting", 10000, -4.3, 0.15},
        // BS.468 at points of its table (the dense table's spline adds below 0.001 dB).
        {"CCIR wtd", 31.5, -29.9, 0.001},
        {"CCIR wtd", 6300, 12.2, 0.001},
        {"CCIR wtd", 20000, -22.2, 0.001},
    };
    for (const Case& c : cases) {
        const auto t = makeWeightingTable(c.name, "", ';');
        ASSERT_TRUE(t->getaktiv()) << c.name;
        EXPECT_NEAR(t->corri(0, c.f, 0), c.dB, c.tolerance) << c.name << " at " << c.f;
    }
    // Between its points BS.468 follows the recommendation's filter formula (an independent
    // description of the same curve; it meets the table within 0.1 dB) within 0.25 dB.
    auto formula = [](double f) {
        const double h1 = -4.737338981378384e-24 * std::pow(f, 6) +
                          2.04382833606125e-15 * std::pow(f, 4) - 1.363894795463638e-7 * f * f + 1;
        const double h2 = 1.306612257412824e-19 * std::pow(f, 5) -
                          2.118150887518656e-11 * std::pow(f, 3) + 5.559488023498642e-4 * f;
        return 20 * std::log10(1.246332637532143e-4 * f / std::hypot(h1, h2));
    };
    const auto ccir = makeWeightingTable("CCIR wtd", "", ';');
    for (double f = 31.5; f <= 20000; f *= std::pow(2.0, 1.0 / 24))
        EXPECT_NEAR(ccir->corri(0, f, 0), formula(f) - formula(1000), 0.25) << f;
    EXPECT_FALSE(makeWeightingTable("none", "", ';')->getaktiv());
    EXPECT_EQ(weightingIndex("deemph j.17"), 14);
    EXPECT_EQ(weightingIndex("Z"), -1);
}

TEST(Weighting, MissingUserCurveWarnsOnceAndWeightsNothing) {
    CapturingNotifier captured;
    Notifier* previous = setNotifier(&captured);
    cAnaPara ap = params();
    ap.filter = "USER";
    ap.UserFname = "/nonexistent/curve.cor";
    AnalysisFilterCache cache;
    EXPECT_EQ(cache.table(ap), nullptr);
    EXPECT_EQ(cache.table(ap), nullptr);
    EXPECT_EQ(captured.notices.size(), 1u);
    ap.filter = "C Weighting";
    EXPECT_NE(cache.table(ap), nullptr);
    // A blank file is not handed to the reader (which would write a flat default over it).
    const auto dir = std::filesystem::temp_directory_path();
    const auto blank = dir / ("tonalyx_blank_" + std::to_string(::getpid()) + ".cor");
    std::ofstream(blank) << "  \n";
    ap.filter = "USER";
    ap.UserFname = blank.string();
    captured.notices.clear();
    EXPECT_EQ(cache.table(ap), nullptr);
    EXPECT_EQ(captured.notices.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(blank), 3u);
    // A good curve is added in dB.
    std::ofstream(blank) << "10;0\n1000;6\n20000;6\n";
    cache = AnalysisFilterCache();
    const Tcorri* t = cache.table(ap);
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->corri(-10, 5000, 0), -4);
    std::filesystem::remove(blank);
    setNotifier(previous);
}

TEST(Weighting, DiagramGetsTheFilterOnlyWhenAskedAndDisplayCorrectionOnlyInDirectionOne) {
    Tsamplemem spectra(3), x(3);
    for (int i = 0; i < 3; ++i) {
        spectra.setsmAr(i, -20);
        x.setsmAr(i, i == 0 ? 100 : i == 1 ? 1000 : 10000);
    }
    cAnaPara ap = params();
    const auto a = makeWeightingTable("A Weighting", "", ';');
    applyAnalysisFilterToDiagram(spectra, x, ap, a.get());
    EXPECT_EQ(spectra.getsmAr(0), -20);
    ap.bFilterFFT = true;
    applyAnalysisFilterToDiagram(spectra, x, ap, a.get());
    EXPECT_NEAR(spectra.getsmAr(0), -20 - 19.143, 0.001); // IEC 61672-1: A(100 Hz)
    EXPECT_NEAR(spectra.getsmAr(2), -20 - 2.492, 0.001);  // A(10 kHz)
    const double before = spectra.getsmAr(0);
    applyDisplayCorrection(spectra, x, a.get()); // direction -1: not a display correction
    EXPECT_EQ(spectra.getsmAr(0), before);
}

TEST(ResultTexts, LinesFollowTheProgramsLayout) {
    cAnaPara ap = params();
    ap.bLevelmess = ap.bTHDmess = ap.bSignal2Noisemess = ap.bWuFmess = true;
    ap.bResultTextLeft = ap.bResultTextRight = true;
    ap.filter = "A Weighting";
    ap.fFundlow = 0.01f; // -40 dB
    std::array<ChannelResults, 2> r;
    r[0].present = r[1].present = true;
    r[0].level = -6.0206;
    r[1].level = -12;
    r[0].fundamental = 1000;
    r[0].distortion = -40;
    r[0].snr = 80;
    r[0].wowFlutter = -60;
    r[0].drift = 0.25;
    const auto lines = formatResultTexts(r, "dBFS", dBMode_dbFS, ap, false);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "Level:\tleft Ch. -6.02dBFS | right Ch. -12.00dBFS | Filter: \"A Weighting\" "
              "applied to value");
    // The missing fundamental gives the search threshold as its reason.
    EXPECT_EQ(lines[1], "Dist:\tleft Ch. -40.0/1.0000 [dB/%] THD @ 1000Hz  | right Ch. THD no "
                        "fundamental wave (below -40 dB threshold)");
    EXPECT_EQ(lines[2], "S/N:\tleft Ch. 80.0 dB   | right Ch.  no fundamental wave (below -40 dB "
                        "threshold) | Filter: \"A Weighting\" applied to value");
    EXPECT_EQ(lines[3].substr(0, 40), "W && F:\tleft Ch. 0.1000%   | right Ch. 0");
    ap.Hx = 1;
    ap.bResultTextRight = false;
    ap.bLevelmess = ap.bSignal2Noisemess = ap.bWuFmess = false;
    EXPECT_EQ(formatResultTexts(r, "dBFS", dBMode_dbFS, ap, false)[0],
              "Dist:\tleft Ch. -40.0 dB  S/N @ 1000Hz ");
    // A manual fundamental of 0 has no threshold to blame; a threshold of -37.5 dB keeps its half.
    ap.bResultTextLeft = false;
    ap.bResultTextRight = true;
    ap.bResultTextDetails = false;
    ap.bFundAuto = false;
    EXPECT_EQ(formatResultTexts(r, "dBFS", dBMode_dbFS, ap, false)[0],
              "Dist:\tright Ch.  no fundamental wave");
    ap.bFundAuto = true;
    ap.fFundlow = static_cast<float>(std::pow(10.0, -37.5 / 20));
    EXPECT_EQ(formatResultTexts(r, "dBFS", dBMode_dbFS, ap, false)[0],
              "Dist:\tright Ch.  no fundamental wave (below -37.5 dB threshold)");
}

TEST(ResultTexts, ToneLinesAndLevelUnits) {
    cAnaPara ap = params();
    ap.bLevelmess = ap.bIMmess = ap.bModDistMess = true;
    ap.bResultTextLeft = ap.bResultTextRight = true;
    ap.bResultTextDetails = false;
    std::array<ChannelResults, 2> r;
    r[0].present = r[1].present = true;
    r[0].level = -6;
    r[1].level = 20;
    r[0].imd = -40;
    r[1].imd = -60;
    r[0].modDist = 0.02;
    r[1].modDist = 0.001;
    auto lines = formatResultTexts(r, "dBV", dbMode_dBV, ap, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Level:\tleft Ch. -6.00/501.19[dBV/mV] | right Ch. 20.00/10000.00[dBV/mV]");
    EXPECT_EQ(lines[1], "IMD  :\tleft Ch. -40.0/1.0000 [dB/%]  | right Ch. -60.0/0.1000 [dB/%]");
    EXPECT_EQ(lines[2], "Mod D:\tleft Ch. -34.0/2.0000 [dB/%]  | right Ch. -60.0/0.1000 [dB/%]");
    // Without the generator's tones there is nothing to measure IMD against: no line.
    lines = formatResultTexts(r, " Sone", dbMode_Sone, ap, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Level:\tleft Ch. -6.00 Sone | right Ch. 20.00dBSPL");
}

} // namespace

TEST(WowFlutter, BothChannelsTogetherGiveTheBitsOfEachAlone) {
    // Two carriers with different modulation, 65536 samples at 48 kHz.
    const int n = 65536;
    const double fs = 48000;
    std::array<Tsamplemem, 2> time{Tsamplemem(n), Tsamplemem(n)};
    for (int c = 0; c < 2; ++c) {
        double phase = 0;
        for (int i = 0; i < n; ++i) {
            const double f =
                3150 *
                (1 + (c ? 0.002 : 0.0005) * std::sin(2 * std::numbers::pi * (c ? 4 : 25) * i / fs));
            phase += 2 * std::numbers::pi * f / fs;
            time[c].setsmAr(i, 0.5 * std::sin(phase) + 1e-4 * std::sin(0.37 * i));
        }
    }
    for (eWuFModi mode : {eWuF, eWow, eFlutter})
        for (eWuFMess standard : {eNab, eJIS, eDINIEC}) {
            cAnaPara ap = params();
            ap.fsampFreq = fs;
            ap.WuFmode = mode;
            ap.WuFeFilter = standard;
            ap.WuFBP = standard != eJIS;
            const std::array<double, 2> both = wowFlutterDetectors(&time[0], &time[1], ap);
            const double left = wowFlutterDetectors(&time[0], nullptr, ap)[0];
            const double right = wowFlutterDetectors(nullptr, &time[1], ap)[1];
            EXPECT_GT(left, 0);
            EXPECT_NE(left, right);
            EXPECT_EQ(both[0], left) << mode << " " << standard;
            EXPECT_EQ(both[1], right) << mode << " " << standard;
        }
}
