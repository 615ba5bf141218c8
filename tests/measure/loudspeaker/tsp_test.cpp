// Loudspeaker parameters against the closed form of a driver's electrical model (the same model
// the virtual bench plays): Re + jwLe + Res / (1 + jQms (f/fs - fs/f)).
#include "measure/loudspeaker/tsp.h"
#include "measure/loudspeaker/tsp_report.h"
#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

struct Driver {
    double re = 6.4, le = 0, fs = 50, qms = 5, qes = 0.5;
};

std::complex<double> driverZ(const Driver& d, double f) {
    const double res = d.re * d.qms / d.qes;
    return std::complex<double>(d.re, 2 * std::numbers::pi * f * d.le) +
           res / std::complex<double>(1, d.qms * (f / d.fs - d.fs / f));
}

// A logarithmic sweep grid as the sweep steps it (frequencies in single precision).
std::vector<double> logGrid(double from, double to, int n) {
    std::vector<double> f;
    for (int k = 0; k < n; ++k)
        f.push_back(
            static_cast<float>(std::exp(std::log(from) + std::log(to / from) * k / (n - 1))));
    return f;
}

struct Curve {
    std::vector<double> f, mag, phase;
};

Curve sweepOf(const Driver& d, const std::vector<double>& f) {
    Curve c{f, {}, {}};
    for (double x : f) {
        const auto z = driverZ(d, x);
        c.mag.push_back(std::abs(z));
        c.phase.push_back(std::arg(z) * 180 / std::numbers::pi);
    }
    return c;
}

// Driver A with a mass on the cone or in a box: Q = w M / R scales with mass and frequency.
Driver withMass(Driver d, double mms, double added) {
    const double r = (mms + added) / mms;
    const double fr = std::sqrt(1 / r);
    d.fs *= fr;
    d.qms *= fr * r;
    d.qes *= fr * r;
    return d;
}
Driver inBox(Driver d, double vas, double vb) {
    const double fr = std::sqrt(1 + vas / vb);
    d.fs *= fr;
    d.qms *= fr;
    d.qes *= fr;
    return d;
}

// Mms 20 g, 200 mm, fs 50 Hz: Cms = 1 / (w^2 Mms), Vas = 1.42e5 Sd^2 Cms.
constexpr double kMms = 20;
const double kCms = 1e3 / std::pow(2 * std::numbers::pi * 50, 2) / (kMms * 1e-3);
const double kVas = 1.42e5 * std::pow(std::numbers::pi * 0.01, 2) * kCms * 1e-3 * 1e3;

TEST(Tsp, AnchorValuesOfTheHandComputation) {
    // Zmax 40, Rdc 6.4 at fs 50, the curve crossing R1 = 16 at 40 and 62.5 Hz.
    const std::vector<double> f{20, 40, 50, 62.5, 100};
    const std::vector<double> z{6.4, 16.5, 40, 15, 8};
    tTSP t;
    ASSERT_EQ(CalcTSP(z, {}, f, t), kTspOK);
    EXPECT_EQ(t.OK, kTspOK);
    EXPECT_NEAR(t.K, 6.25, 1e-12);
    EXPECT_NEAR(t.R1, 16, 1e-12);
    EXPECT_EQ(t.f1, 40);
    EXPECT_EQ(t.f2, 62.5);
    EXPECT_NEAR(t.Qms, 5.556, 1e-3);
    EXPECT_NEAR(t.Qel, 1.058, 1e-3);
    EXPECT_NEAR(t.Qts, 0.889, 1e-3);
    EXPECT_NEAR(t.Sd_cm, 200.0 * 200 * 3.1415 / 400, 1e-9);

    // The given voice-coil resistance replaces the minimum; K and R1 follow from it.
    tTSP g;
    g.bVorgabeRdc = true;
    g.fVorgabeRdc = 10;
    ASSERT_EQ(CalcTSP(z, {}, f, g), kTspOK);
    EXPECT_EQ(g.Rdc, 10);
    EXPECT_NEAR(g.K, 4, 1e-12);
    EXPECT_NEAR(g.R1, 20, 1e-12);
}

TEST(Tsp, ErrorCodesAndTheirMessages) {
    const std::vector<double> f{20, 40, 50, 62.5, 100};
    const std::vector<double> good{6.4, 16.5, 40, 15, 8};
    struct Case {
        const char* what;
        std::vector<double> z1, z2;
        bool box;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"maximum on the last point",
         {6.4, 7, 8, 9, 40},
         {},
         false,
         kTspMaxAtEnd,
         "Error: fs not plausible (f1=-1.0Hz,fs= 0.0Hz,f2=-1.0Hz)!"},
        {"no valid point",
         {-1, NAN, 2e10, -5, -1},
         {},
         false,
         kTspNoResonance,
         "Error: fs not found (f1=-1.0Hz,fs= 0.0Hz,f2=-1.0Hz)!"},
        {"no crossing above fs",
         {6.4, 16.5, 40, 30, 20},
         {},
         false,
         kTspNotPlausible,
         "Error: fs not plausible (f1=40.0Hz,fs=50.0Hz,f2=-1.0Hz)!"},
        {"Rdc 0",
         {0, 16.5, 40, 15, 8},
         {},
         false,
         kTspRdcZero,
         "Error: Rdc = 0 (f1=-1.0Hz,fs=50.0Hz,f2=-1.0Hz)!"},
        {"second without first",
         {},
         good,
         false,
         kTspNoFirst,
         "Error:please make first measurement !"},
        {"same curve twice, mass", good, good, false, kTspSameWithMass,
         "Error: curves with and without mass are identical !"},
        {"same curve twice, box", good, good, true, kTspSameWithBox,
         "Error: curves with and without extra cabinet are identical !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tTSP t;
        t.VasoverVb = c.box;
        int32_t code = kTspOK;
        // The panel's two drops: first curve, then second.
        if (!c.z1.empty()) code = CalcTSP(c.z1, {}, f, t);
        if (!c.z2.empty() && code == kTspOK) code = CalcTSP({}, c.z2, f, t);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(t.OK, c.code);
        EXPECT_EQ(tspErrorText(code, t), c.text);
    }
    tTSP t;
    EXPECT_EQ(tspErrorText(kTspBandwidthZero, t), "Error: f2-f1 = 0 !");
    EXPECT_EQ(tspErrorText(kTspKIsOne, t), "Error: division by zero !");
    EXPECT_EQ(tspErrorText(kTspNotFinite, t), "Error:floating point error !");
}

TEST(Tsp, FailedFirstComputationClearsTheQsAndNothingInfiniteIsKept) {
    const std::vector<double> f{20, 40, 50, 62.5, 100};
    tTSP t;
    ASSERT_EQ(CalcTSP(std::vector<double>{6.4, 16.5, 40, 15, 8}, {}, f, t), kTspOK);
    ASSERT_GT(t.Qms, 0);
    EXPECT_EQ(CalcTSP(std::vector<double>{6.4, 7, 8, 9, 40}, {}, f, t), kTspMaxAtEnd);
    EXPECT_EQ(t.Qms, 0);
    EXPECT_EQ(t.Qel, 0);
    EXPECT_EQ(t.Qts, 0);

    // A tiny Rdc makes K overflow: code 8, not an infinite Q.
    ASSERT_EQ(CalcTSP(std::vector<double>{6.4, 16.5, 40, 15, 8}, {}, f, t), kTspOK);
    const std::vector<double> tiny{1e-300, 16.5, 1e10, 1e-300, 8};
    EXPECT_EQ(CalcTSP(tiny, {}, f, t), kTspNotFinite);
    EXPECT_TRUE(std::isfinite(t.Qms) && std::isfinite(t.Qel) && std::isfinite(t.Qts));

    // A second curve whose resonance moved by a hair: Mmd overflows in the mass method.
    ASSERT_EQ(CalcTSP(std::vector<double>{6.4, 16.5, 40, 15, 8}, {}, f, t), kTspOK);
    t.VasoverVb = false;
    t.Mms_g = 1e308;
    const std::vector<double> f2{20, 40, 49.99999, 62.5, 100};
    EXPECT_EQ(CalcTSP({}, std::vector<double>{6.4, 16.5, 40, 15, 8}, f2, t), kTspNotFinite);
    EXPECT_TRUE(std::isfinite(t.Mmd_g) && std::isfinite(t.Vas_dm));
}

TEST(Tsp, ShorterOfImpedanceAndFrequencyIsRead) {
    const std::vector<double> f{20, 40, 50, 62.5, 100};
    const std::vector<double> z{6.4, 16.5, 40, 15, 8, 99, 99, 99};
    tTSP t;
    EXPECT_EQ(CalcTSP(z, {}, f, t), kTspOK);
    EXPECT_EQ(t.Zmax, 40);
    // Fewer impedances than frequencies: the maximum at the last impedance is the edge.
    tTSP u;
    EXPECT_EQ(CalcTSP(std::vector<double>{6.4, 16.5, 40}, {}, f, u), kTspMaxAtEnd);
}

TEST(Tsp, AddedMassHandValue) {
    // fs 50, fs2 40: Mmd = 20 / (1.5625 - 1).
    const std::vector<double> f{20, 40, 50, 62.5, 100};
    tTSP t;
    t.VasoverVb = false;
    ASSERT_EQ(CalcTSP(std::vector<double>{6.4, 16.5, 40, 15, 8}, {}, f, t), kTspOK);
    ASSERT_EQ(CalcTSP({}, std::vector<double>{6.4, 50, 16, 10, 8}, f, t), kTspOK);
    EXPECT_NEAR(t.Mmd_g, 35.556, 1e-3);
}

// Driver A on a fine grid: the grid reading within its tolerances, the second measurement with
// 20 g or in 60 l. Tolerance 3 %: the grid reads f1, f2 and fs at the nearest of 500 points
// (0.9 % apart), and the hand formula uses 6.283 and 3.1415.
TEST(Tsp, DriverAFromTwoSweeps) {
    const Driver a;
    const auto grid = logGrid(10, 1000, 500);
    const Curve free = sweepOf(a, grid);
    for (bool box : {false, true}) {
        SCOPED_TRACE(box ? "box 60 l" : "mass 20 g");
        tTSP t;
        t.durch_mm = 200;
        t.Mms_g = 20;
        t.Vb_dm = 60;
        t.VasoverVb = box;
        ASSERT_EQ(CalcTSP(free.mag, {}, grid, t), kTspOK);
        const double step = grid[1] / grid[0];
        EXPECT_LT(std::abs(std::log(t.fs / 50)), std::log(step));
        EXPECT_NEAR(t.Zmax / (6.4 * 11), 1, 0.005);
        EXPECT_NEAR(t.Qms / 5, 1, 0.03);
        EXPECT_NEAR(t.Qel / 0.5, 1, 0.03);
        EXPECT_NEAR(t.Qts / (5 * 0.5 / 5.5), 1, 0.03);
        const Curve second = sweepOf(box ? inBox(a, kVas, 60) : withMass(a, kMms, 20), grid);
        t.fit = fitSpeakerModel(free.f, free.mag, free.phase);
        ASSERT_EQ(calcSecondWithFit(second.mag, {}, grid, t), kTspOK);
        // The fitted resonances give the mechanical side within 0.5 % (the hand formula's
        // 0.00142 for rho c^2 is the bench's own).
        ASSERT_TRUE(t.fit2.ok);
        EXPECT_NEAR(t.fitVas_dm / kVas, 1, 0.005);
        if (!box) {
            EXPECT_NEAR(t.fitMmd_g / 20, 1, 0.005);
        }
        if (box) {
            EXPECT_EQ(t.Mmd_g, -1);
            EXPECT_EQ(t.Cms_mmN, -1);
            EXPECT_NEAR(t.Vas_dm / kVas, 1, 0.03);
        } else {
            EXPECT_NEAR(t.Mmd_g / 20, 1, 0.03);
            EXPECT_NEAR(t.Cms_mmN / 0.507, 1, 0.03);
            EXPECT_NEAR(t.Vas_dm / 71, 1, 0.03);
        }
    }
    EXPECT_NEAR(kVas, 71.0, 0.1);
}

// The model fit recovers the driver from a coarse grid, where the grid reading cannot: 1 % for
// Re, fs and the Q's and 3 % for Le are the bounds asked of the fit; noise-free data lands far
// inside.
TEST(SpeakerFitTest, RecoversTheDriverFromCoarseGrids) {
    Driver d;
    d.le = 0.5e-3;
    struct Case {
        const char* what;
        int points;
        bool phase;
    };
    for (const Case& c :
         {Case{"50 points with phase", 50, true}, Case{"50 points magnitude only", 50, false},
          Case{"20 points with phase", 20, true}}) {
        SCOPED_TRACE(c.what);
        const Curve k = sweepOf(d, logGrid(10, 1000, c.points));
        const SpeakerFit m = fitSpeakerModel(
            k.f, k.mag, c.phase ? std::span<const double>(k.phase) : std::span<const double>{});
        ASSERT_TRUE(m.ok);
        EXPECT_NEAR(m.re / d.re, 1, 0.01);
        EXPECT_NEAR(m.fs / d.fs, 1, 0.01);
        EXPECT_NEAR(m.qms / d.qms, 1, 0.01);
        EXPECT_NEAR(m.qes / d.qes, 1, 0.01);
        EXPECT_NEAR(m.le / d.le, 1, 0.03);
        EXPECT_NEAR(m.qts, m.qms * m.qes / (m.qms + m.qes), 1e-12);
        EXPECT_LT(m.residualPercent, 0.01);
    }
}

TEST(SpeakerFitTest, SemiInductanceModelAndNoisyData) {
    // A voice coil with a lossy inductance: Le 0.3 mH plus 1 mH in parallel with 8 ohm.
    SpeakerFit truth;
    truth.re = 5.8;
    truth.le = 0.3e-3;
    truth.semiInductance = true;
    truth.le2 = 1e-3;
    truth.re2 = 8;
    truth.fs = 38;
    truth.qms = 3.5;
    truth.qes = 0.42;
    const auto grid = logGrid(10, 20000, 120);
    std::vector<double> mag, ph;
    for (double f : grid) {
        const auto z = speakerModelImpedance(truth, f);
        mag.push_back(std::abs(z));
        ph.push_back(std::arg(z) * 180 / std::numbers::pi);
    }
    const SpeakerFit plain = fitSpeakerModel(grid, mag, ph);
    SpeakerFitOptions o;
    o.semiInductance = true;
    const SpeakerFit semi = fitSpeakerModel(grid, mag, ph, o);
    ASSERT_TRUE(plain.ok && semi.ok);
    // The plain model cannot follow the rising top; the residual says so.
    EXPECT_GT(plain.residualPercent, 1.0);
    EXPECT_LT(semi.residualPercent, 0.01);
    EXPECT_NEAR(semi.le / truth.le, 1, 0.01);
    EXPECT_NEAR(semi.le2 / truth.le2, 1, 0.01);
    EXPECT_NEAR(semi.re2 / truth.re2, 1, 0.01);
    EXPECT_NEAR(semi.fs / truth.fs, 1, 0.001);

    // 1 % multiplicative noise on the magnitude: the fit still lands near the truth, and the
    // residual shows the noise.
    Driver d;
    const Curve k = sweepOf(d, logGrid(10, 1000, 200));
    std::vector<double> noisy = k.mag;
    uint32_t seed = 12345;
    for (double& v : noisy) {
        seed = seed * 1664525u + 1013904223u;
        v *= 1 + 0.02 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
    }
    const SpeakerFit n = fitSpeakerModel(k.f, noisy, {});
    ASSERT_TRUE(n.ok);
    EXPECT_NEAR(n.fs / d.fs, 1, 0.005);
    EXPECT_NEAR(n.qms / d.qms, 1, 0.03);
    EXPECT_GT(n.residualPercent, 0.2);
    EXPECT_LT(n.residualPercent, 1.0);
}

TEST(SpeakerFitTest, RefusesCurvesWithoutEnoughPoints) {
    const std::vector<double> f{10, 20, 30};
    const std::vector<double> z{6, 40, 6};
    EXPECT_FALSE(fitSpeakerModel(f, z, {}).ok);
    const std::vector<double> bad(10, NAN), f10 = logGrid(10, 100, 10);
    EXPECT_FALSE(fitSpeakerModel(f10, bad, {}).ok);
}

TEST(Tsp, SettingsSectionDefaultsAndRoundTrip) {
    auto empty = IniDocument::fromText("");
    tTSP t;
    LoadTSPsettings(*empty, t);
    EXPECT_EQ(t.Sd_cm, 30);
    EXPECT_EQ(t.durch_mm, 300);
    EXPECT_EQ(t.Vb_dm, 60);
    EXPECT_EQ(t.Mms_g, 20);
    EXPECT_FALSE(t.VasoverVb);
    EXPECT_FALSE(t.bVorgabeRdc);
    EXPECT_EQ(t.fVorgabeRdc, 4);
    EXPECT_FALSE(t.bAltUnits);

    tTSP s;
    s.durch_mm = 165;
    s.Vb_dm = 25.5;
    s.Mms_g = 12.5;
    s.VasoverVb = true;
    s.bVorgabeRdc = true;
    s.fVorgabeRdc = 3.3;
    s.bAltUnits = true;
    SdFromDiameter(s);
    auto doc = IniDocument::fromText("");
    SaveTSPsettings(*doc, s);
    tTSP r;
    LoadTSPsettings(*doc, r);
    EXPECT_EQ(r.durch_mm, 165);
    EXPECT_EQ(r.Sd_cm, s.Sd_cm);
    EXPECT_EQ(r.Vb_dm, 25.5);
    EXPECT_EQ(r.Mms_g, 12.5);
    EXPECT_TRUE(r.VasoverVb && r.bVorgabeRdc && r.bAltUnits);
    EXPECT_EQ(r.fVorgabeRdc, 3.3);

    // Out of range and not a number: clamped or the default.
    auto bad = IniDocument::fromText("[TSP]\ndurchmm=-5\nVbdm=nan\nfVorgabeRdc=x\n");
    tTSP b;
    LoadTSPsettings(*bad, b);
    EXPECT_EQ(b.durch_mm, 0);
    EXPECT_EQ(b.Vb_dm, 60);
    EXPECT_EQ(b.fVorgabeRdc, 4);
}

TEST(TspReport, LinesFilesAndFormats) {
    EXPECT_EQ(formatValues("a %5.1f g/%5.2f oz %% b %4.1f", {2.25, 0.5, 3}),
              "a   2.2 g/ 0.50 oz % b  3.0");
    tTSP t;
    t.fs = 50;
    t.Qts = 0.455;
    t.VasoverVb = true;
    const auto en = tspReportLines(t, false, "2026-12-13");
    const auto de = tspReportLines(t, true, "2026-12-13");
    EXPECT_EQ(en[0].style, ReportLine::Style::Bold);
    EXPECT_EQ(en[1].text, std::string(79, ' ') + "Tonalyx");
    const std::string txt = tspReportText(en);
    EXPECT_NE(txt.find("fs        50.0 Hz            free air resonance frequency"),
              std::string::npos);
    EXPECT_NE(txt.find("Qts        0.46 "), std::string::npos);
    EXPECT_NE(txt.find("Mmd        --"), std::string::npos);
    EXPECT_NE(tspReportText(de).find("Vas wurde über ein Prüfgehäuse (Vb= 60.0 l/ 2.12 ft³)"),
              std::string::npos);
    const std::string rtf = tspReportRtf(de);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("f\\u252?r Lautsprecher"), std::string::npos);
    EXPECT_NE(rtf.find("ft\\u179?"), std::string::npos);
}

} // namespace
} // namespace tonalyx
