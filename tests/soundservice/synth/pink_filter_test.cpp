// Pink-noise cascade: stage layout per rate, the unity stage, the Butterworth section against the
// textbook bilinear design, and a noise stream that is continuous across device buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "soundservice/synth/out_synthesis.h"
#include "soundservice/synth/pink_filter.h"

namespace tonalyx {
namespace {

TEST(PinkFilter, StagesPerRate) {
    struct Case {
        double fs;
        int peaking;
        double shelf;
    };
    for (const Case c : {Case{8000, 9, 3333}, Case{44100, 12, 18375}, Case{48000, 12, 20000},
                         Case{96000, 13, 40000}, Case{192000, 14, 80000}}) {
        SCOPED_TRACE(c.fs);
        TPinkFilter p;
        p.design(c.fs);
        ASSERT_EQ(p.stageCount(), c.peaking + 1);
        for (int i = 0; i < c.peaking; ++i) {
            EXPECT_EQ(p.stageKind(i), BiquadKind::Peaking);
            EXPECT_EQ(p.stageFrequency(i), 10.0 * (1 << i));
            EXPECT_EQ(p.stageGain(i), TPinkFilter::tableGains(c.fs)[i]);
        }
        EXPECT_EQ(p.stageKind(c.peaking), BiquadKind::HighShelf);
        EXPECT_EQ(p.stageFrequency(c.peaking), c.shelf);
        EXPECT_EQ(p.stageGain(c.peaking), -30);
    }
    // Designing at the highest rate leaves the tables as they were.
    EXPECT_EQ(TPinkFilter::tableGains(192000)[13], -2);
    EXPECT_EQ(TPinkFilter::tableGains(44100)[11], -4);
}

TEST(PinkFilter, ZeroGainPeakingStageIsUnity) {
    for (double f : {10.0, 1000.0, 15000.0}) {
        const BiquadCoefficients k = designBiquadStage(BiquadKind::Peaking, f, 1, 0, 44100);
        EXPECT_NEAR(k.b0, 1.0, 1e-12);
        // Numerator equals denominator: b1 = -c1, b2 = -c2.
        EXPECT_NEAR(k.b1, -k.c1, 1e-12);
        EXPECT_NEAR(k.b2, -k.c2, 1e-12);
    }
}

double magnitudeDb(const BiquadCoefficients& k, double f, double fs) {
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    return 20 *
           std::log10(std::abs((k.b0 + k.b1 * z + k.b2 * z * z) / (1.0 - k.c1 * z - k.c2 * z * z)));
}

TEST(PinkFilter, SectionsReachTheirGainWhereTheyShould) {
    // Prewarping maps the analogue centre exactly: a peaking section has its gain at f0, a
    // shelf its gain at half the rate, and both leave DC alone.
    for (double g : {10.0, 3.0, -0.5, -8.0}) {
        const auto k = designBiquadStage(BiquadKind::Peaking, 1280, 1, g, 44100);
        EXPECT_NEAR(magnitudeDb(k, 1280, 44100), g, 1e-9) << g;
        EXPECT_NEAR(magnitudeDb(k, 0, 44100), 0.0, 1e-9) << g;
    }
    const auto shelf = designBiquadStage(BiquadKind::HighShelf, 18375, 1, -30, 44100);
    EXPECT_NEAR(magnitudeDb(shelf, 22050, 44100), -30.0, 1e-6);
    EXPECT_NEAR(magnitudeDb(shelf, 0, 44100), 0.0, 1e-9);
}

TEST(PinkFilter, LowPassAtAQuarterOfTheRateIsTheBilinearButterworth) {
    const double fs = 48000;
    const BiquadCoefficients k = designBiquadStage(BiquadKind::LowPass, fs / 4, 0.7071, 0, fs);
    // Textbook design with tan(pi fc / fs) = 1: b = [1 2 1] / (2 + sqrt 2), a1 = 0,
    // a2 = (2 - sqrt 2) / (2 + sqrt 2).
    const double s2 = std::numbers::sqrt2;
    EXPECT_NEAR(k.b0, 1 / (2 + s2), 1e-12);
    EXPECT_NEAR(k.b1, 2 / (2 + s2), 1e-12);
    EXPECT_NEAR(k.b2, 1 / (2 + s2), 1e-12);
    EXPECT_NEAR(k.c1, 0.0, 1e-12);
    EXPECT_NEAR(k.c2, -(2 - s2) / (2 + s2), 1e-12);
    // -3 dB at fs / 4, unity at DC.
    auto mag = [&](double w) {
        const std::complex<double> z = std::polar(1.0, -w);
        return std::abs((k.b0 + k.b1 * z + k.b2 * z * z) / (1.0 - k.c1 * z - k.c2 * z * z));
    };
    EXPECT_NEAR(20 * std::log10(mag(std::numbers::pi / 2)), -3.0103, 1e-3);
    EXPECT_NEAR(mag(0), 1.0, 1e-12);
}

TEST(PinkFilter, NoiseStreamIsContinuousAcrossBuffers) {
    TrecWaveGO g = defaultGenerator();
    g.wfs.Wf = makeWaveFormat(48000, 32, false);
    g.modeL = g.modeR = kSignalPinkNoise;
    g.ToneDura_ms = 0; // constant level, so buffer sizes do not matter
    auto run = [&](std::initializer_list<int32_t> sizes) {
        ToutSynth s;
        s.seed(42);
        s.restart();
        std::vector<uint8_t> all;
        for (int32_t n : sizes) {
            std::vector<uint8_t> b(static_cast<size_t>(n) * 8);
            s.FillSpecBuffer(g, 48000, 32, b.data(), n);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    };
    EXPECT_EQ(run({1000, 1000, 1000}), run({3000}));
}

TEST(PinkFilter, UnusableRatesPassThrough) {
    for (double fs : {0.0, 15.0, double{NAN}}) {
        TPinkFilter p;
        p.design(fs);
        EXPECT_EQ(p.stageCount(), 0);
        EXPECT_EQ(p.process(0.25), 0.25);
    }
}

} // namespace
} // namespace tonalyx
