// The impulse measurement over a scripted sound port: a synchronous Dirac shot through its
// states to the diagram, the recalculation from a manual start, the external trigger that never
// comes, and a stop in every state giving the generator back as it was.
#include "measure/impulse/impulse_measurement.h"

#include "dsp/correction.h"
#include "measure/core/active_measurement.h"
#include "measure/core/recording_sinks.h"
#include "tests/support/app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace tonalyx;

namespace {

void drain() {
    for (int i = 0; i < 60; ++i)
        QCoreApplication::processEvents();
}

class ImpulseMeasurementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::coreApp();
        registerImpulseMeasurement(registry);
        env.sound = &port;
        env.diagram = &diagram;
        env.panel = &panel;
        fd.SamplesFFT = 4096;
        fd.FFTwin = 0;
        fd.triggLevel = 0.05;
        fd.showbeforeIps_ms = 10;
        fd.echo_ms = -1;
        port.go.modeL = port.go.modeR = kSignalSine;
        port.go.GenFreqR = 440;
        port.go.voldB_R = port.go.voldB_L = -6;
        port.go.Conti = 1;
        port.statusWord = 1; // the input reports itself running
    }

    tIpsMeas* make(int32_t mode = 4) {
        auto* m = dynamic_cast<tIpsMeas*>(active.setMode(mode, commands.callback()));
        if (m) {
            fd.triggLevel = 0.05;
            fd.echo_ms = -1;
            fd.FFTwin = 0;
        }
        return m;
    }

    // One shot of both channels: `delay` samples of silence, then h scaled by the Dirac's level.
    void script(int32_t n, int32_t delay, const std::vector<double>& h) {
        std::vector<double> x(static_cast<size_t>(n), 0.0);
        for (size_t k = 0; k < h.size(); ++k)
            x[static_cast<size_t>(delay) + k] = std::pow(10.0, -6.0 / 20) * h[k];
        port.fetches.push_back({1000, {x, x}});
    }

    std::string remarks() const {
        std::string all;
        for (const auto& c : commands.commands)
            if (c.cmd == kCmdRemark) all += c.text + "|";
        return all;
    }

    MeasurementRegistry registry;
    ScriptedSoundPort port;
    RecordingDiagram diagram;
    RecordingSecondaryPanel panel;
    RecordingMainCallback commands;
    MeasureEnvironment env;
    cFFTdat fd;
    cAnaPara ana;
    Tcorri inCor, outCor, dispCor;
    ActiveMeasurement active{registry, env, {fd, ana, inCor, outCor, dispCor}};
};

TEST_F(ImpulseMeasurementTest, SynchronousDiracReachesTheDiagramAndGivesTheGeneratorBack) {
    tIpsMeas* m = make();
    ASSERT_NE(m, nullptr);
    // The generator plays a sine: a Dirac will be fired, and the shot is as long as a Dirac's
    // plus the 150 ms the excitation waits for the recording.
    EXPECT_EQ(m->getSampsize(), 9600 + 8192 + 7200);
    m->Mstart(1);
    drain();
    EXPECT_TRUE(m->getMeasRun());
    EXPECT_FALSE(port.outputRunning); // not before the recording runs
    ASSERT_TRUE(test::runEventsUntil([&] { return port.outputRunning; }, 2000));
    EXPECT_EQ(port.go.modeR, kSignalDirac);
    EXPECT_EQ(port.go.Conti, 0);
    EXPECT_EQ(port.request.Mode, 0);
    EXPECT_TRUE(port.outputRunning);
    // A first-order low-pass y = 0.5 x + 0.5 y[-1], 40 samples.
    std::vector<double> h(40);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = std::pow(0.5, static_cast<double>(k + 1));
    script(m->getSampsize(), 2000, h);
    m->Mexecute(0);
    ASSERT_TRUE(test::runEventsUntil([&] { return m->step() == tIpsMeas::kRest; }, 5000))
        << remarks();
    EXPECT_NE(remarks().find("Diagram ready"), std::string::npos) << remarks();
    EXPECT_GE(m->handedOver(), 1);
    // The generator is the user's again, stopped.
    EXPECT_EQ(port.go.modeR, kSignalSine);
    EXPECT_EQ(port.go.Conti, 1);
    EXPECT_FALSE(port.outputRunning);
    // Cut 10 ms ahead of the impulse.
    EXPECT_EQ(m->impulseAt(), 480);
    ASSERT_FALSE(m->response().f.empty());
    for (size_t k = 0; k < m->response().f.size(); ++k) {
        const double w = 2 * std::numbers::pi * m->response().f[k] / 48000;
        const std::complex<double> H = 0.5 / (1.0 - 0.5 * std::exp(std::complex<double>(0, -w)));
        // 40 taps of a response that falls by 6 dB per sample: exact to 1e-12.
        EXPECT_NEAR(m->response().level_dB[k], 20 * std::log10(std::abs(H)), 1e-6);
        // arg H: a low-pass lags.
        EXPECT_NEAR(m->response().phase_deg[k], std::arg(H) * 180 / std::numbers::pi, 1e-4);
    }
    // A manual start 5 samples later analyses the kept signal again without a recording.
    const int fetches = port.fetchCalls;
    fd.ManFFTbeg_samp = m->fftBegin() + 5;
    ASSERT_TRUE(m->ClickRecalc());
    ASSERT_TRUE(test::runEventsUntil([&] { return m->step() == tIpsMeas::kRest; }, 5000));
    EXPECT_EQ(port.fetchCalls, fetches);
    EXPECT_EQ(m->fftBegin(), 485);
}

// What the reverberation panel would show.
struct RecordingResults : ResultTableSink {
    void showResults(const std::vector<std::string>& h,
                     const std::vector<std::vector<std::string>>& r, const std::vector<Curve>& c,
                     const std::string&, const std::string&) override {
        header = h;
        rows = r;
        curves = c;
    }
    void clearResults() override {
        rows.clear();
        curves.clear();
    }
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<Curve> curves;
};

// One shot analysed by the waterfall (stamped slices, each window later by the stepping) or by
// the reverberation mode (its table and decay curves).
TEST_F(ImpulseMeasurementTest, WaterfallSlicesAndReverberationTable) {
    RecordingView3D view;
    view.bands = 5;
    RecordingResults results;
    env.view3d = &view;
    env.results = &results;
    fd.fft3Dstepping_ms = 2;
    // An exponential decay: 60 dB in 0.2 s.
    std::vector<double> h(9600);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = std::exp(-std::log(1000.0) * static_cast<double>(k) / (0.2 * 48000)) *
               (k % 2 ? 0.5 : -0.5);
    for (int32_t mode : {5, 11}) {
        tIpsMeas* m = make(mode);
        ASSERT_NE(m, nullptr);
        fd.fft3Dstepping_ms = 2;
        m->Mstart(1);
        ASSERT_TRUE(test::runEventsUntil([&] { return port.outputRunning; }, 2000));
        script(m->getSampsize(), 2000, h);
        m->Mexecute(0);
        ASSERT_TRUE(test::runEventsUntil([&] { return m->step() == tIpsMeas::kRest; }, 5000))
            << remarks();
        ASSERT_TRUE(diagram.last);
        if (mode == 5) {
            EXPECT_EQ(m->handedOver(), 5);
            EXPECT_EQ(diagram.last->form, Sample_3D);
            // The fifth slice starts 4 steps after the first, which is stamped 1 ms.
            EXPECT_DOUBLE_EQ(diagram.last->timestamp, 1 + 4 * 2);
            EXPECT_TRUE(results.rows.empty());
        } else {
            ASSERT_FALSE(m->reverberation().empty());
            ASSERT_EQ(results.rows.size(), m->reverberation().size());
            ASSERT_EQ(results.curves.size(), m->reverberation().size());
            EXPECT_EQ(results.header[2], "T20");
            EXPECT_EQ(results.rows[0][0], "63 Hz");
            // The decay curve starts at 0 dB and falls.
            EXPECT_NEAR(results.curves[0].y.front(), 0, 1e-9);
            EXPECT_LT(results.curves[0].y.back(), -20);
        }
    }
}

TEST_F(ImpulseMeasurementTest, ExternalTriggerThatNeverComesEndsTheMeasurement) {
    fd.asyncIps = true;
    tIpsMeas* m = make();
    ASSERT_NE(m, nullptr);
    fd.asyncIps = true;
    QElapsedTimer t;
    t.start();
    m->Mstart(1);
    drain();
    ASSERT_TRUE(m->getMeasRun());
    EXPECT_EQ(port.request.Mode, 1);
    // Silence keeps arriving.
    while (m->getMeasRun() && t.elapsed() < 5000) {
        port.fetches.push_back(
            {1000, {std::vector<double>(12000, 0.001), std::vector<double>(12000, 0.001)}});
        m->Mexecute(0);
        test::runEventsUntil([] { return false; }, 50);
    }
    EXPECT_FALSE(m->getMeasRun());
    EXPECT_NEAR(static_cast<double>(t.elapsed()), 1500, 300);
    EXPECT_NE(remarks().find("Break, no trigger ips"), std::string::npos) << remarks();
    EXPECT_FALSE(port.inputRunning);
}

TEST_F(ImpulseMeasurementTest, StopOrModeChangeInEveryStateRestoresTheGenerator) {
    // Stopping after k posted states, for every k up to the end of a shot; then a mode change.
    for (int stopAfter = 0; stopAfter < 12; ++stopAfter) {
        tIpsMeas* m = make();
        ASSERT_NE(m, nullptr);
        m->Mstart(1);
        script(m->getSampsize(), 1000, {1.0, 0.5});
        m->Mexecute(0);
        for (int i = 0; i < stopAfter; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (stopAfter % 2) {
            if (m->getMeasRun()) m->Mstart(1);
            drain();
            EXPECT_FALSE(m->getMeasRun()) << stopAfter;
        } else {
            active.setMode(1, {}); // no factory for the FFT here: the object is released
        }
        EXPECT_EQ(port.go.modeR, kSignalSine) << stopAfter;
        EXPECT_EQ(port.go.Conti, 1) << stopAfter;
        EXPECT_FALSE(port.outputRunning) << stopAfter;
        port.fetches.clear();
        drain();
    }
}

} // namespace
