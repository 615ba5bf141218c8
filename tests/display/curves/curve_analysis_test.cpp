// The curve analysis tool's numbers on a synthetic spectrum whose level and distortion follow
// from two bins: −20 dB at 1500 Hz and −66 dB at its second harmonic.
#include "display/curves/curve.h"
#include "display/curves/curve_analysis.h"
#include "measure/analysis_params.h"

#include <gtest/gtest.h>

namespace tonalyx {
namespace {

// n bins of an FFT of 2n points at 48 kHz, all empty but bins 128 and 256.
std::unique_ptr<Tcurve> spectrum(int32_t n, int32_t sfreq = 48000) {
    auto c = std::make_unique<Tcurve>(0);
    Tsamplemem y(n), x(n);
    for (int32_t i = 0; i < n; ++i) {
        x.setsmAr(i, i * 48000.0 / (2.0 * n));
        y.setsmAr(i, -192);
    }
    if (n > 256) {
        y.setsmAr(128, -20);
        y.setsmAr(256, -66);
    }
    c->SetOriY(&y);
    c->xaxis = copyMem(&x);
    c->Sfreq = sfreq;
    c->FdbMode = dBMode_dbFS;
    return c;
}

struct Settings {
    Settings() {
        fft.FFTwin = 0;
        ap.bLevelmess = true;
        ap.bTHDmess = true;
        ap.Hx = 2; // H2 only
        ap.lfvon = 20;
        ap.lfbis = 20000;
        ap.bResultTextDetails = true;
    }
    cFFTdat fft;
    cAnaPara ap;
};

TEST(CurveAnalysis, LevelAndSecondHarmonicOfTheSyntheticSpectrum) {
    Settings s;
    const cAnaPara before = [&] {
        cAnaPara c;
        c.copyfrom(s.ap);
        return c;
    }();
    for (int32_t sfreq : {48000, 0}) { // 0: the rate comes from the bin spacing
        const CurveAnalysis r = analyseCurve(*spectrum(2048, sfreq), s.fft, s.ap);
        ASSERT_TRUE(r.accepted) << r.error;
        EXPECT_EQ(r.rate, 48000);
        // The band level of one bin is its level plus the window's level offset.
        EXPECT_NEAR(r.level, -19.35, 0.01);
        // H2 against the total: 10 lg(10^−6.6 / (10^−2 + 10^−6.6)) = −46.0 dB.
        EXPECT_NEAR(r.distortion, -46.0, 0.05);
        EXPECT_EQ(r.fundamental, 1500);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[0].rfind("Level:\t-19.35", 0), 0u) << r.lines[0];
        EXPECT_EQ(r.lines[1].rfind("Dist.:\t-46.0/0.5", 0), 0u) << r.lines[1];
        EXPECT_NE(r.lines[1].find("H2 @ 1500Hz"), std::string::npos) << r.lines[1];
    }
    // The settings in force are copied, never changed.
    EXPECT_EQ(s.ap.fsampFreq, before.fsampFreq);
    EXPECT_EQ(s.ap.lsampFFTPoints, before.lsampFFTPoints);
    EXPECT_EQ(s.fft.SamplesFFT, 4096);
}

TEST(CurveAnalysis, RefusalsAndWhatTheSwitchesLeaveOut) {
    Settings s;
    const CurveAnalysis odd = analyseCurve(*spectrum(1000), s.fft, s.ap);
    EXPECT_FALSE(odd.accepted);
    EXPECT_EQ(odd.error, kNotFromFftText);

    auto noRate = spectrum(2048, 0);
    noRate->xaxis->fillComplete(0);
    EXPECT_FALSE(analyseCurve(*noRate, s.fft, s.ap).accepted);

    s.ap.bLevelmess = s.ap.bTHDmess = false;
    const CurveAnalysis none = analyseCurve(*spectrum(2048), s.fft, s.ap);
    EXPECT_TRUE(none.accepted);
    EXPECT_TRUE(none.lines.empty());

    // A curve of unknown unit is read in the FFT's unit.
    s.ap.bLevelmess = true;
    s.fft.setdBMode(dbMode_dBV);
    auto unknown = spectrum(2048);
    unknown->FdbMode = dBmode_unknown;
    const CurveAnalysis r = analyseCurve(*unknown, s.fft, s.ap);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find("dBV"), std::string::npos) << r.lines[0];
}

} // namespace
} // namespace tonalyx
