// The FFT measurement over a scripted sound port: the block size, the step chain from start to
// hand-over, averaging, calibration per channel, mono input, failures of the fetch, and the
// frame-interval gate in front of it.
#include "measure/fft/fft_measurement.h"

#include "dsp/correction.h"
#include "measure/core/active_measurement.h"
#include "measure/core/frame_throttle.h"
#include "measure/core/recording_sinks.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace tonalyx;

namespace {

void drain() {
    for (int i = 0; i < 60; ++i)
        QCoreApplication::processEvents();
}

// n samples of a sine of peak `amp` at bin `bin` of an n-point FFT.
std::vector<double> sine(int32_t n, double amp, int32_t bin) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = amp * std::sin(2 * std::numbers::pi * bin * i / n);
    return x;
}

class FFTMeasurementTest : public ::testing::Test {
  protected:
    static constexpr int32_t kN = 4096;

    void SetUp() override {
        test::coreApp();
        registerFFTMeasurement(registry);
        env.sound = &port;
        env.diagram = &diagram;
        env.meter = &meter;
        env.view3d = &view;
        fd.SamplesFFT = kN;
        fd.FFTwin = 5; // flat-top: the level of a sine reads exact
        ana.bLevelmess = true;
        ana.bResultTextLeft = ana.bResultTextRight = true;
        ana.lfvon = 20;
        ana.lfbis = 20000;
    }

    tFFT2Dmeas* start(int32_t mode = 1) {
        auto* m = static_cast<tFFT2Dmeas*>(active.setMode(mode, commands.callback()));
        m->Mstart(1);
        drain();
        return m;
    }

    // One block of both channels, and the data event for it.
    void feed(tFFT2Dmeas* m, std::vector<double> left, std::vector<double> right,
              int64_t result = 1000) {
        port.fetches.push_back({result, {std::move(left), std::move(right)}});
        m->Mexecute(0);
        drain();
    }

    std::vector<std::pair<int32_t, intptr_t>> commandsOf(std::initializer_list<int32_t> cmds) {
        std::vector<std::pair<int32_t, intptr_t>> out;
        for (const auto& c : commands.commands)
            if (std::find(cmds.begin(), cmds.end(), c.cmd) != cmds.end())
                out.emplace_back(c.cmd, c.para);
        return out;
    }

    MeasurementRegistry registry;
    ScriptedSoundPort port;
    RecordingDiagram diagram;
    RecordingLevelMeter meter;
    RecordingView3D view;
    RecordingMainCallback commands;
    MeasureEnvironment env;
    cFFTdat fd;
    cAnaPara ana;
    Tcorri inCor, outCor, dispCor;
    ActiveMeasurement active{registry, env, {fd, ana, inCor, outCor, dispCor}};
};

TEST_F(FFTMeasurementTest, BlockSizeIsTheFFTLengthOrTheWaterfallSpanRoundedToEight) {
    struct Case {
        int32_t mode;
        int32_t samplesFFT;
        double stepping_ms;
        int32_t want;
    } cases[] = {
        {1, 4096, 0, 4096},
        {1, 4100, 0, 4104},
        {2, 4096, 10, 38400 + 4096}, // 40 bands x 10 ms x 48000 Hz x 2 / 1000
        {2, 4100, 10, 38400 + 4104},
    };
    for (const Case& c : cases) {
        auto* m = static_cast<tFFT2Dmeas*>(active.setMode(c.mode, commands.callback()));
        ASSERT_NE(m, nullptr);
        fd.SamplesFFT = c.samplesFFT;
        fd.fft3Dstepping_ms = c.stepping_ms;
        EXPECT_EQ(m->CalcSampleMem(), c.want) << "mode " << c.mode << ", " << c.samplesFFT;
    }
}

TEST_F(FFTMeasurementTest, PhasesOnlyWhenTheDiagramShowsThemAndExchangedBlocksServeTheNextPass) {
    // As the window: it keeps the spectra and phases and leaves its former blocks.
    diagram.exchange = true;
    diagram.phases = false;
    tFFT2Dmeas* m = start();
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.25, 100));
    ASSERT_TRUE(diagram.last);
    const std::vector<std::vector<double>> first = diagram.last->channels;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(first[0].size(), size_t(kN / 2));
    for (const auto& ph : diagram.last->phases)
        EXPECT_TRUE(ph.empty());

    diagram.phases = true;
    for (int pass = 0; pass < 3; ++pass) {
        feed(m, sine(kN, 0.5, 100), sine(kN, 0.25, 100));
        ASSERT_EQ(diagram.drawn, 2 + pass);
        // The blocks the diagram left behind change nothing of the next spectrum.
        EXPECT_EQ(diagram.last->channels, first) << "pass " << pass;
        ASSERT_EQ(diagram.last->phases.size(), 2u);
        for (const auto& ph : diagram.last->phases) {
            ASSERT_EQ(ph.size(), size_t(kN / 2));
            // A sine's phase at its own bin.
            EXPECT_NEAR(std::abs(ph[100]), std::numbers::pi / 2, 0.01);
        }
    }
    diagram.phases = false;
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.25, 100));
    EXPECT_EQ(diagram.last->channels, first);
    for (const auto& ph : diagram.last->phases)
        EXPECT_TRUE(ph.empty());
}

TEST_F(FFTMeasurementTest, ModeTwelveIsTheTwoDimensionalFFT) {
    active.setMode(12, commands.callback());
    EXPECT_EQ(fd.MeasuringModeF, 1);
    EXPECT_EQ(fd.DiagramForm, Sample_2D);
    active.setMode(2, commands.callback());
    EXPECT_EQ(fd.MeasuringModeF, 2);
    EXPECT_EQ(fd.DiagramForm, Sample_3D);
    EXPECT_TRUE(view.visible);
}

TEST_F(FFTMeasurementTest, StartMeasuresHandsOverAndStopToggles) {
    tFFT2Dmeas* m = start();
    ASSERT_TRUE(m->getMeasRun());
    EXPECT_TRUE(port.inputRunning);
    EXPECT_TRUE(port.dataNotification);
    EXPECT_EQ(port.request.Mode, 1);
    ASSERT_FALSE(port.futureParas.empty());
    EXPECT_EQ(port.futureParas.back(), (std::pair<int32_t, uint32_t>{2, kN}));
    EXPECT_EQ(m->step(), tFFT2Dmeas::kStepIdle);

    // Full-scale sine at 0.5 peak, bin 100 of 4096 at 48 kHz: 1171.875 Hz, -6.0206 dBFS.
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.25, 100));
    ASSERT_TRUE(diagram.last);
    EXPECT_EQ(diagram.drawn, 1);
    EXPECT_EQ(m->step(), tFFT2Dmeas::kStepIdle);
    EXPECT_EQ(m->gdata()->Working, false);
    const auto& s = *diagram.last;
    ASSERT_EQ(s.channels.size(), 2u);
    EXPECT_EQ(s.channels[0].size(), size_t(kN / 2));
    EXPECT_EQ(s.x.size(), size_t(kN / 2));
    EXPECT_DOUBLE_EQ(s.x[100], 100 * 48000.0 / kN);
    const auto peak = std::max_element(s.channels[0].begin(), s.channels[0].end());
    EXPECT_EQ(peak - s.channels[0].begin(), 100);
    const auto& r = m->lastResults();
    EXPECT_NEAR(r[0].level, -6.0206, 0.01); // flat-top scalloping is below 0.01 dB
    EXPECT_NEAR(r[1].level, -12.0412, 0.01);
    ASSERT_FALSE(s.lines.empty());
    EXPECT_EQ(s.lines, diagram.resultLines);
    EXPECT_EQ(s.lines[0].rfind("Level:", 0), 0u);
    ASSERT_EQ(meter.levels.size(), 1u);
    EXPECT_NEAR(meter.levels[0].first, -6.0206, 0.01);

    // A data event while nothing new is there ends the pass quietly.
    m->Mexecute(0);
    drain();
    EXPECT_EQ(diagram.drawn, 1);
    EXPECT_TRUE(m->getMeasRun());

    m->Mstart(1);
    drain();
    EXPECT_FALSE(m->getMeasRun());
    EXPECT_FALSE(port.inputRunning);
    EXPECT_FALSE(port.dataNotification);
    EXPECT_EQ(m->step(), tFFT2Dmeas::kStepParked);
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.5, 100));
    EXPECT_EQ(diagram.drawn, 1) << "a stopped measurement analyses nothing";
}

TEST_F(FFTMeasurementTest, AveragingHandsOverOneSpectrumPerAverageAndCountsDown) {
    fd.AveValue = fd.AveCounter = 3;
    tFFT2Dmeas* m = start();
    commands.commands.clear();
    for (int i = 0; i < 6; ++i)
        feed(m, sine(kN, 0.1 * (i + 1), 50), sine(kN, 0.1, 50));
    EXPECT_EQ(diagram.drawn, 2);
    using P = std::pair<int32_t, intptr_t>;
    const std::vector<P> want{{3, 2}, {3, 1}, {2, 3}, {3, 2}, {3, 1}, {2, 3}};
    EXPECT_EQ(commandsOf({2, 3}), want);
    // The mean of the magnitudes of 0.4, 0.5 and 0.6 peak: 0.5 peak, -6.02 dBFS.
    EXPECT_NEAR(m->lastResults()[0].level, -6.0206, 0.01);
}

// S/N of a sine in white noise with 32 averages against its truth: the display's mean of
// magnitudes reads the noise about 1 dB low (S/N high), the power average beside it does not.
// Truth: the noise power sigma^2 of the n/2 bins is counted over the band bins outside the
// fundamental's +-12 and the harmonics' +-6 bins. Tolerance 0.2 dB: 32 blocks of about 1600
// counted bins (flat top, about four correlated bins each) leave a standard deviation of 0.05 dB.
TEST_F(FFTMeasurementTest, NoiseResultsReadThePowerAverage) {
    ana.bLevelmess = false;
    ana.bSignal2Noisemess = ana.bTHDmess = true;
    ana.Hx = 0x1FF;
    ana.fFundlow = 0.001f;
    fd.AveValue = fd.AveCounter = 32;
    tFFT2Dmeas* m = start();
    const double amp = 0.5, sigma = 1e-3;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> gauss(0.0, sigma);
    for (int b = 0; b < 32; ++b) {
        auto x = sine(kN, amp, 100);
        for (double& v : x)
            v += gauss(rng);
        feed(m, x, x);
    }
    ASSERT_EQ(diagram.drawn, 1);
    int counted = 0;
    for (int k = 0; k < kN / 2; ++k) {
        const double f = k * 48000.0 / kN;
        bool used = std::abs(k - 100) < 12;
        for (int h = 2; h <= 9; ++h)
            used = used || std::abs(k - 100 * h) < 6;
        counted += f >= 20 && f <= 20000 && !used;
    }
    const double truth =
        10 * std::log10((amp * amp / 2 + sigma * sigma) / (sigma * sigma * counted / (kN / 2)));
    EXPECT_NEAR(m->lastResults()[0].snr, truth, 0.2);
}

TEST_F(FFTMeasurementTest, CalibrationUsesEachChannelsOwnPair) {
    fd.setdBMode(dbMode_dBV);
    env.calibration.PreAmp_dBL = 0;
    env.calibration.PreAmp_dBR = 6;
    tFFT2Dmeas* m = start();
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.5, 100));
    ASSERT_TRUE(diagram.last);
    const auto& ch = diagram.last->channels;
    EXPECT_NEAR(ch[1][100] - ch[0][100], 6.0, 1e-9);
    // Half of full scale, and a full-scale sine is 497 mV RMS: 248.5 mV, -12.09 dBV.
    EXPECT_NEAR(m->lastResults()[0].level, 20 * std::log10(0.497 * 0.5), 0.01);
    EXPECT_NEAR(m->lastResults()[1].level - m->lastResults()[0].level, 6.0, 1e-6);
}

TEST_F(FFTMeasurementTest, MonoInputNeverTouchesTheSecondChannel) {
    port.inputs = 1;
    port.names = {"left"};
    tFFT2Dmeas* m = start();
    feed(m, sine(kN, 0.5, 100), sine(kN, 0.9, 200));
    ASSERT_TRUE(diagram.last);
    EXPECT_EQ(diagram.last->channels.size(), 1u);
    EXPECT_FALSE(m->lastResults()[1].present);
    for (const auto& line : diagram.resultLines)
        EXPECT_EQ(line.find("right"), std::string::npos) << line;
}

TEST_F(FFTMeasurementTest, AFailedFetchStopsWithAMessageAndAnalysesNothing) {
    test::CapturedNotices notices;
    tFFT2Dmeas* m = start();
    feed(m, {}, {}, -8192);
    EXPECT_FALSE(m->getMeasRun());
    EXPECT_FALSE(port.inputRunning);
    EXPECT_FALSE(port.dataNotification);
    EXPECT_EQ(diagram.handOvers, 0);
    ASSERT_EQ(notices.notes.notices.size(), 1u);
    EXPECT_NE(notices.notes.notices[0].text.find("-8192"), std::string::npos);
}

TEST_F(FFTMeasurementTest, AnInputThatDoesNotStartLeavesTheMeasurementStopped) {
    port.inputStartResult = 8;
    tFFT2Dmeas* m = start();
    EXPECT_FALSE(m->getMeasRun());
    EXPECT_FALSE(port.dataNotification);
    EXPECT_EQ(m->step(), tFFT2Dmeas::kStepParked);
}

TEST_F(FFTMeasurementTest, ModeSwitchDuringAPassDropsItsSteps) {
    tFFT2Dmeas* m = start();
    port.fetches.push_back({1000, {sine(kN, 0.5, 100), sine(kN, 0.5, 100)}});
    m->Mexecute(0);
    QCoreApplication::processEvents(); // the fetch ran; the rest is queued
    active.setMode(1, commands.callback());
    drain();
    EXPECT_EQ(diagram.drawn, 0);
}

TEST(FrameThrottle, DropsEventsCloserThanTheIntervalToTheLastAcceptedOne) {
    FrameThrottle t;
    t.restart(1000);
    struct Step {
        double at_ms;
        bool passed;
    } steps[] = {{1050, false}, {1100, true}, {1150, false}, {1220, true}, {1230, false}};
    for (const Step& s : steps)
        EXPECT_EQ(t.accept(s.at_ms, 100), s.passed) << "+" << s.at_ms - 1000;
    EXPECT_EQ(t.accepted(), 2);
    EXPECT_EQ(t.dropped(), 3);
}

} // namespace
