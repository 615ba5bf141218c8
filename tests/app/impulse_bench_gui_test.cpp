// The impulse modes in the main window on the virtual bench, through the built sound library as
// the program runs it: a Dirac shot through a known low-pass reaches the time diagram and the
// diagram window in mode 4 and the waterfall in mode 5, and the user's generator comes back.
#include "app/main_form.h"

#include "display/diagram_window/diagram_window.h"
#include "display/modes/reverb/reverb_panel.h"
#include "measure/fft/fft_measurement.h"
#include "measure/impulse/impulse_measurement.h"
#include "platform/numbers.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>

using namespace tonalyx;

namespace {

// 2nd-order Butterworth low-pass (scipy.signal.butter(2, 1000, fs=48000)), a0 = 1.
constexpr double kB[3] = {0.003916126660547369, 0.007832253321094738, 0.003916126660547369};
constexpr double kA[2] = {-1.815341082704568, 0.8310055893467575};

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

class ImpulseBench : public ::testing::Test {
  protected:
    void SetUp() override {
        test::guiApp();
        const auto bench = folder / "bench.ini";
        std::ofstream f(bench);
        f << "[Bench]\nLatencyMs=10\n[Left]\nSource=L\nBiquads=" << kB[0] << ',' << kB[1] << ','
          << kB[2] << ',' << kA[0] << ',' << kA[1] << "\n[Right]\nSource=R\nGainDb=-20\n"
          << roomSection();
        f.close();
        setenv("TONALYX_AUDIO", "bench", 1);
        setenv("TONALYX_BENCH", bench.c_str(), 1);
        std::ofstream(folder / "q.ini") << "[MAIN]\nbFirstStart=0\n";
        registerFFTMeasurement(registry);
        registerImpulseMeasurement(registry);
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
    tIpsMeas* ips() { return dynamic_cast<tIpsMeas*>(form->measurement()); }
    virtual std::string roomSection() const { return {}; }

    test::TempFolder folder;
    BindingProgramSound sound{mainDataProc()};
    MeasurementRegistry registry;
    std::unique_ptr<TMainForm> form;
};

TEST_F(ImpulseBench, DiracShotReachesTheTimeDiagramAndTheResponse) {
    TrecWaveGO* go = sound.generator();
    ASSERT_NE(go, nullptr);
    const TrecWaveGO before = *go;
    form->setMeasuringModeF(4);
    ASSERT_NE(ips(), nullptr);
    // A low-pass rises slowly: the user picks a trigger level below its first samples.
    form->diagramWindow().timePicks().triggerLevel.set(0.0005);
    const auto drawnBefore = form->diagramWindow().handOverCount().drawn;
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return ips()->step() == tIpsMeas::kRest; }, 20000))
        << ips()->lastRemark();
    ASSERT_TRUE(waitFor([&] { return form->diagramWindow().handOversWaiting() == 0; }, 2000));
    EXPECT_GE(form->diagramWindow().handOverCount().drawn - drawnBefore, 1u);
    EXPECT_EQ(go->modeR, before.modeR);
    EXPECT_EQ(go->Conti, before.Conti);
    // The response is the low-pass's (the diagram's curves come from the same spectra).
    const auto& r = ips()->response();
    ASSERT_FALSE(r.f.empty()) << ips()->lastRemark();
    const double fs = sound.inputRate();
    // Down to -30 dB: below it the program's 16-bit input shows its quantisation.
    for (size_t k = 0; k < r.f.size(); k += 20) {
        const double want = 20 * std::log10(std::abs(lowPass(r.f[k], fs)));
        if (want > -30) {
            EXPECT_NEAR(r.level_dB[k], want, 0.05) << r.f[k];
        }
    }
    const TDiagramm& d = form->diagramWindow().diagram();
    int spectra = 0;
    for (const auto& c : d.aline)
        if (c->Fcvis && c->points() >= 1000 && c->xaxis) ++spectra;
    EXPECT_GE(spectra, 1) << "no spectrum in the diagram";
    // The low-pass's curve is drawn from the diagram's left edge at its pass-band level (the
    // right input, 20 dB down, keeps from covering it there).
    const Tcurve& left = *d.aline[0];
    ASSERT_TRUE(left.CpyY && left.CpyY->samples() > 0);
    EXPECT_EQ(left.FxIbeg, 0);
    EXPECT_NEAR(left.CpyY->smpoi()[0], left.OriY->smpoi()[2], 0.5);
    test::saveScreen(*form, QStringLiteral("quarvel_impulse_2d.png"));
    // A start picked 2 ms later analyses the kept recording again: the window loses the
    // response's first 2 ms, and the level at low frequencies drops.
    const double lowBefore = r.level_dB[0];
    const int32_t begin = ips()->fftBegin();
    form->diagramWindow().timePicks().fftBegin_samp.set(begin + 96);
    ASSERT_TRUE(waitFor([&] { return ips()->fftBegin() == begin + 96; }, 5000));
    ASSERT_TRUE(waitFor([&] { return ips()->step() == tIpsMeas::kRest; }, 5000));
    EXPECT_LT(ips()->response().level_dB[0], lowBefore - 1);
}

TEST_F(ImpulseBench, WaterfallOfSuccessiveWindows) {
    form->setMeasuringModeF(5);
    ASSERT_NE(ips(), nullptr);
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return ips()->step() == tIpsMeas::kRest; }, 30000))
        << ips()->lastRemark();
    EXPECT_GE(ips()->handedOver(), 2);
    test::saveScreen(*form, QStringLiteral("quarvel_impulse_3d.png"));
    // Stop or mode change while a shot runs gives the generator back.
    TrecWaveGO* go = sound.generator();
    const int32_t kind = go->modeR;
    form->startClick();
    waitFor([&] { return go->modeR != kind; }, 3000);
    form->setMeasuringModeF(1);
    EXPECT_EQ(go->modeR, kind);
}

// A room with a known decay per band: mode 11 shows its own table of times per band and the
// decay curves above the diagram.
class ReverbBench : public ImpulseBench {
  protected:
    std::string roomSection() const override {
        return "[Room]\nDecay=125,0.6;1000,0.3;8000,0.2\nTailDb=0\n";
    }
};

TEST_F(ReverbBench, ReverberationTimesFillTheirTableAndDecayCurves) {
    form->setMeasuringModeF(11);
    ASSERT_NE(ips(), nullptr);
    auto* panel = form->diagramWindow().findChild<ReverbPanel*>();
    ASSERT_NE(panel, nullptr);
    ips()->settings().method = IpsMethod::LogSweep;
    ips()->settings().sweep.seconds = 1;
    form->startClick();
    ASSERT_TRUE(waitFor([&] { return ips()->step() == tIpsMeas::kRest; }, 30000))
        << ips()->lastRemark();
    const auto& rt = ips()->reverberation();
    ASSERT_FALSE(rt.empty()) << ips()->lastRemark();
    EXPECT_TRUE(panel->isVisible());
    ASSERT_EQ(panel->table()->rowCount(), static_cast<int>(rt.size()));
    EXPECT_EQ(panel->plot()->curves().size(), rt.size());
    // The 1 kHz row reads the room's time. Under AddressSanitizer the bench's room stage (a
    // convolution of a second-long response per block) falls behind real time now and then, and
    // the record it gives is not the room's: there the time is only checked to be there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kRoomKeepsTime = false;
#else
    constexpr bool kRoomKeepsTime = true;
#endif
    for (size_t r = 0; r < rt.size(); ++r) {
        if (rt[r].band_hz != 1000) continue;
        ASSERT_TRUE(rt[r].t20_s);
        if (kRoomKeepsTime) {
            EXPECT_NEAR(*rt[r].t20_s, 0.3, 0.03);
        }
        EXPECT_EQ(panel->table()->item(static_cast<int>(r), 2)->text().toStdString(),
                  formatReal("%.2f s", *rt[r].t20_s));
    }
    test::saveScreen(*form, QStringLiteral("quarvel_rt60.png"));
}

} // namespace
