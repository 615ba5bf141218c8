// The sweep modes in the main window on the virtual bench, through the built sound library as
// the program runs it: selecting a sweep mode makes the sweep measurement, a frequency-response
// sweep over a known low-pass runs to its end and its curve reaches the diagram window, and a
// stop or a mode change in the middle of a sweep gives the generator back.
#include "app/main_form.h"

#include "display/diagram_window/diagram_window.h"
#include "display/meter/level_bar_graph.h"
#include "display/modes/sweep/sweep_dialog.h"
#include "display/modes/sweep/sweep_display.h"
#include "measure/fft/fft_measurement.h"
#include "measure/sweep/sweep_measure.h"
#include "platform/ini_store.h"
#include "soundservice/varnel_api.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>

using namespace tonalyx;

namespace {

// 2nd-order Butterworth low-pass (scipy.signal.butter(2, 1000, fs=48000)), a0 = 1.
constexpr double kB[3] = {0.003916126660547369, 0.007832253321094738, 0.003916126660547369};
constexpr double kA[2] = {-1.815341082704568, 0.8310055893467575};

// The bench runs the sections at its own rate: the truth is the digital filter at that rate.
std::complex<double> lowPass(double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / fs);
    return (kB[0] + kB[1] * z1 + kB[2] * z1 * z1) / (1.0 + kA[0] * z1 + kA[1] * z1 * z1);
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class SweepBench : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        const auto bench = folder / "bench.ini";
        std::ofstream(bench) << benchText();
        setenv("TONALYX_AUDIO", "bench", 1);
        setenv("TONALYX_BENCH", bench.c_str(), 1);
        // Not a first start: that would play a tone and start the stored mode on activation.
        std::ofstream(folder / "q.ini") << "[MAIN]\nbFirstStart=0\n";
        registerFFTMeasurement(registry);
        registerSweepMeasurement(registry);
        form = std::make_unique<TMainForm>(sound, folder / "q.ini", registry);
        ASSERT_TRUE(form->FormCreate()) << "the sound library did not load";
        form->resize(1000, 640);
        form->show();
        form->firstActivation();
    }
    void TearDown() override {
        if (form) {
            EXPECT_TRUE(form->mainClose());
        }
        form.reset();
        unsetenv("TONALYX_BENCH");
    }
    // The device under test: the low-pass on the left input, the right wired straight.
    virtual std::string benchText() const {
        std::ostringstream f;
        f << "[Bench]\nLatencyMs=10\n[Left]\nSource=L\nBiquads=" << kB[0] << ',' << kB[1] << ','
          << kB[2] << ',' << kA[0] << ',' << kA[1] << "\n[Right]\nSource=R\n";
        return f.str();
    }
    tSweepmeas* sweep() { return dynamic_cast<tSweepmeas*>(form->measurement()); }
    SweepDisplay* display() { return dynamic_cast<SweepDisplay*>(form->modePanel("sweep")); }
    // Response, reference right, with phase; few steps so that the test stays short.
    void configure(int steps, double from, double to) {
        Twobdat w = sweep()->engine().getWobDat();
        w.wobfrom = from;
        w.wobto = to;
        w.wobSyncSteps = steps;
        w.RefMess = mRefRight;
        w.wobphase = true;
        w.pegdigL = w.pegdigR = -6;
        ASSERT_TRUE(sweep()->applyWobdat(w));
    }

    test::TempFolder folder;
    BindingProgramSound sound{mainDataProc()};
    MeasurementRegistry registry;
    std::unique_ptr<TMainForm> form;
};

TEST_F(SweepBench, ResponseSweepRunsToItsEndAndItsCurveReachesTheDiagram) {
    for (int32_t mode : {6, 7, 8, 3}) {
        form->setMeasuringModeF(mode);
        ASSERT_NE(sweep(), nullptr) << "mode " << mode;
        EXPECT_EQ(sweep()->mode(), mode);
        EXPECT_TRUE(form->setupButton()->isVisibleTo(form.get())) << "mode " << mode;
        EXPECT_TRUE(display()->isVisibleTo(form.get())) << "mode " << mode;
    }
    // The setup button opens the sweep settings; the user types the range and picks the
    // right channel as reference with phase.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<Twobbeldlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr) << "the setup button opened no sweep settings";
        dlg->EdFrom->setText(QStringLiteral("100"));
        dlg->EdTo->setText(QStringLiteral("10000"));
        dlg->EdSteps->setText(QStringLiteral("6"));
        dlg->EdLevel->setText(QStringLiteral("-6"));
        dlg->RbRight->setChecked(true);
        dlg->CBPhase->setChecked(true);
        dlg->accept();
    });
    form->setupButton()->click();
    const Twobdat& w = sweep()->engine().getWobDat();
    ASSERT_EQ(w.wobSyncSteps, 6);
    ASSERT_EQ(w.RefMess, mRefRight);
    ASSERT_TRUE(w.wobphase);
    const double fs = sound.inputRate();
    ASSERT_GT(fs, 0);
    const auto drawnBefore = form->diagramWindow().handOverCount().drawn;
    form->startClick();
    ASSERT_TRUE(sweep()->getMeasRun());
    // The input's run state arrives as an event.
    EXPECT_TRUE(waitFor([&] { return !form->setupButton()->isEnabled(); }, 2000))
        << "no settings while the sweep records";
    // Waits for the sweep; this measures no time (a stalled machine only takes longer).
    ASSERT_TRUE(waitFor([&] { return !sweep()->getMeasRun(); }, 30000));
    ASSERT_TRUE(sweep()->engine().failure.empty()) << sweep()->engine().failure;
    ASSERT_TRUE(waitFor([&] { return form->diagramWindow().handOversWaiting() == 0; }, 2000));
    // One hand-over per step.
    EXPECT_GE(form->diagramWindow().handOverCount().drawn - drawnBefore, 6u);
    EXPECT_EQ(display()->LaStep->text(), QStringLiteral("6 / 6"));
    // The library reports positions: the steps after the first ran ahead of the recording.
    EXPECT_GT(sweep()->engine().pipelinedSteps, 0);

    // The diagram's first selected curve holds the six points of 20 lg|H|, its phase arg H.
    const TDiagramm& d = form->diagramWindow().diagram();
    const Tcurve* level = nullptr;
    const Tcurve* phase = nullptr;
    for (const auto& c : d.aline)
        if (c->Fcvis && c->points() == 6 && c->xaxis) (level ? phase : level) = c.get();
    ASSERT_NE(level, nullptr) << "no sweep curve in the diagram";
    ASSERT_NE(phase, nullptr) << "no phase curve in the diagram";
    // A new reference brought its own diagram section: the phase has its own axis, pmin .. pmax.
    EXPECT_EQ(level->Cygroup, 0);
    EXPECT_EQ(phase->Cygroup, 1);
    EXPECT_EQ(d.aYgroup[1].Fymin, w.pmin);
    EXPECT_EQ(d.aYgroup[1].Fymax, w.pmax);
    EXPECT_EQ(d.aYgroup[1].fEinh, "\u00B0");
    for (int32_t k = 0; k < 6; ++k) {
        const double f = level->xaxis->getsmAr(k);
        EXPECT_NEAR(f, 100 * std::pow(10.0, 2.0 * k / 5), 0.01 * f) << "step " << k;
        // The sweep's own accuracy is checked against scipy elsewhere (0.05 dB); here the
        // curve must be this sweep's: 0.05 dB tells the steps and the filter apart.
        EXPECT_NEAR(level->OriY->getsmAr(k), 20 * std::log10(std::abs(lowPass(f, fs))), 0.05)
            << f << " Hz";
        // The diagram's phase is the engine's, within its 5 degree check against arg H.
        EXPECT_NEAR(phase->OriY->getsmAr(k), std::arg(lowPass(f, fs)) * 180 / std::numbers::pi, 5)
            << f << " Hz";
    }
    test::saveScreen(*form, QStringLiteral("quarvel_sweep_bench.png"));
}

TEST_F(SweepBench, ClosingMidSweepSavesTheGeneratorAsItWasBeforeTheSweep) {
    form->setMeasuringModeF(3);
    ASSERT_NE(sweep(), nullptr);
    configure(20, 100, 10000);
    TrecWaveGO* go = sound.generator();
    ASSERT_NE(go, nullptr);
    const TrecWaveGO before = *go;

    form->startClick();
    ASSERT_TRUE(waitFor([&] { return sweep()->engine().aktStepG >= 2; }, 15000));
    ASSERT_NE(go->GenFreqR, before.GenFreqR) << "the sweep drives the generator";
    ASSERT_TRUE(form->mainClose());
    form.reset();

    std::ifstream in(folder / "q.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto saved = IniDocument::fromText(text);
    EXPECT_EQ(saved->readReal("OSOUND", "GenFreqR", -1), before.GenFreqR);
    EXPECT_EQ(saved->readReal("OSOUND", "GenFreqL", -1), before.GenFreqL);
    EXPECT_EQ(saved->readReal("OSOUND", "volL", 1), before.voldB_L);
    EXPECT_EQ(saved->readReal("OSOUND", "volR", 1), before.voldB_R);
    // The mode a user left is the one the next start shows.
    EXPECT_EQ(saved->readInteger("MAIN", "measuringmode", -1), 3);
}

TEST_F(SweepBench, StopAndModeChangeMidSweepGiveTheGeneratorBack) {
    form->setMeasuringModeF(3);
    ASSERT_NE(sweep(), nullptr);
    configure(20, 100, 10000);
    TrecWaveGO* go = sound.generator();
    ASSERT_NE(go, nullptr);
    const TrecWaveGO before = *go;

    form->startClick();
    ASSERT_TRUE(waitFor([&] { return sweep()->engine().aktStepG >= 2; }, 15000));
    EXPECT_NE(go->GenFreqR, before.GenFreqR) << "the sweep drives the generator";
    form->startClick(); // the start button stops a running sweep
    EXPECT_FALSE(sweep()->getMeasRun());
    EXPECT_EQ(go->GenFreqL, before.GenFreqL);
    EXPECT_EQ(go->GenFreqR, before.GenFreqR);
    EXPECT_EQ(go->voldB_L, before.voldB_L);
    EXPECT_EQ(go->ToneDura_ms, before.ToneDura_ms);
    // The devices stop on their own threads.
    EXPECT_TRUE(waitFor(
        [&] {
            return (sound.status() & (sdapi::kStatusInRunning | sdapi::kStatusOutRunning)) == 0;
        },
        3000));
    // Queued data events after the stop measure nothing more.
    const int32_t step = sweep()->engine().aktStepG;
    waitFor([] { return false; }, 300);
    EXPECT_EQ(sweep()->engine().aktStepG, step);

    // A mode change in the middle of a sweep frees it and the FFT takes over.
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return sweep()->engine().aktStepG >= 1; }, 15000));
    form->setMeasuringModeF(1);
    EXPECT_EQ(sweep(), nullptr);
    ASSERT_NE(form->measurement(), nullptr);
    EXPECT_EQ(go->GenFreqR, before.GenFreqR);
    EXPECT_EQ(go->modeR, before.modeR);
    EXPECT_EQ(go->voldB_R, before.voldB_R);
    EXPECT_FALSE(display()->isVisibleTo(form.get()));
    // Whatever was still queued for the sweep finds it gone.
    waitFor([] { return false; }, 300);
}

// A loudspeaker on its series resistor: its impedance peak (126 ohm) stands above the 100 ohm a
// fixed axis would end at.
class SweepImpedanceBench : public SweepBench {
  protected:
    std::string benchText() const override {
        return "[Bench]\nLatencyMs=10\n[Impedance]\nRs=8\nNetwork=speaker\nRe=6\nLe=0.0005\n"
               "Fs=45\nQms=5\nQes=0.25\n";
    }
};

TEST_F(SweepImpedanceBench, AxesFitTheImpedanceAndThePhaseWithoutMeterOrEmptyPanel) {
    for (int32_t mode : {6, 8}) {
        form->setMeasuringModeF(mode);
        ASSERT_NE(sweep(), nullptr);
        Twobdat w = sweep()->engine().getWobDat();
        w.wobfrom = 10;
        w.wobto = 20000;
        w.wobSyncSteps = 30;
        w.pegdigL = w.pegdigR = -6;
        ASSERT_TRUE(sweep()->applyWobdat(w));
        form->startClick();
        ASSERT_TRUE(waitFor([&] { return !sweep()->getMeasRun(); }, 60000)) << "mode " << mode;
        ASSERT_TRUE(sweep()->engine().failure.empty()) << sweep()->engine().failure;
        ASSERT_TRUE(waitFor([&] { return form->diagramWindow().handOversWaiting() == 0; }, 2000));
        double peak = 0;
        for (const SweepPoint& p : sweep()->engine().measuredPoints())
            peak = std::max(peak, p.v[0]);
        ASSERT_GT(peak, 100) << "the sweep must find the resonance above a fixed 100 ohm";
        const TDiagramm& d = form->diagramWindow().diagram();
        // |Z| on an axis that holds the peak, the phase on +-180 degrees.
        EXPECT_GE(d.aYgroup[0].Fymax, peak) << "mode " << mode;
        EXPECT_LE(d.aYgroup[0].Fymax, 1.5 * peak) << "mode " << mode;
        EXPECT_EQ(d.aYgroup[1].Fymin, -180) << "mode " << mode;
        EXPECT_EQ(d.aYgroup[1].Fymax, 180) << "mode " << mode;
        // The meter would show the phase scale. In mode 8 the splitter holds the loudspeaker
        // parameters' panel (never an empty band across the plot).
        EXPECT_FALSE(form->diagramWindow().levelMeter()->isVisibleTo(form.get())) << mode;
        if (mode == 8) {
            EXPECT_EQ(form->diagramWindow().secondaryTag() >> 16, 8);
            EXPECT_TRUE(form->diagramWindow().splitter()->isVisibleTo(form.get()));
        }
        test::saveScreen(*form, QStringLiteral("quarvel_sweep_mode%1.png").arg(mode));
    }
    // The log option takes the axis to a log scale over at least a decade round the points.
    Twobdat w = sweep()->engine().getWobDat();
    w.ZLogAxis = true;
    ASSERT_TRUE(sweep()->applyWobdat(w));
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return !sweep()->getMeasRun(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return form->diagramWindow().handOversWaiting() == 0; }, 2000));
    const TYAXgroup& g = form->diagramWindow().diagram().aYgroup[0];
    EXPECT_TRUE(g.FyScalog);
    EXPECT_GT(g.Fymin, 0);
    EXPECT_GE(g.Fymax / g.Fymin, 10);
    test::saveScreen(*form, QStringLiteral("quarvel_sweep_mode8_log.png"));
}

// An open and a shorted device: every step says so, at the point in the diagram as well.
class SweepOpenBench : public SweepBench {
  protected:
    std::string benchText() const override {
        return "[Bench]\nLatencyMs=10\n[Impedance]\nRs=8\nNetwork=open\n";
    }
};

TEST_F(SweepOpenBench, OpenStepsAreMarkedAtTheirPoints) {
    form->setMeasuringModeF(6);
    ASSERT_NE(sweep(), nullptr);
    Twobdat w = sweep()->engine().getWobDat();
    w.wobfrom = 100;
    w.wobto = 10000;
    w.wobSyncSteps = 5;
    w.pegdigL = w.pegdigR = -6;
    ASSERT_TRUE(sweep()->applyWobdat(w));
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return !sweep()->getMeasRun(); }, 30000));
    ASSERT_TRUE(waitFor([&] { return form->diagramWindow().handOversWaiting() == 0; }, 2000));
    EXPECT_TRUE(display()->LaSweepFreq->text().contains(QStringLiteral("open")))
        << display()->LaSweepFreq->text().toStdString();
    const TDiagramm& d = form->diagramWindow().diagram();
    size_t marks = 0;
    for (const auto& c : d.aline)
        if (c->Fcvis)
            for (const CurveMark& m : c->marks) {
                EXPECT_EQ(m.text, "open");
                ++marks;
            }
    EXPECT_EQ(marks, 2u * 5u) << "each step marked on the |Z| and the phase curve";
    // Pointing at a mark tells its frequency and reason (the tooltip's text).
    const Tcurve& z = *d.aline[0];
    ASSERT_FALSE(z.marks.empty());
    const DiaPoint at = d.markPixel(z, z.marks.front());
    EXPECT_EQ(d.markTextAt(at.x + 2, at.y - 1), "100 Hz: open");
    EXPECT_EQ(d.markTextAt(at.x + 40, at.y + 40), "");
    test::saveScreen(*form, QStringLiteral("quarvel_sweep_open.png"));
}

} // namespace
