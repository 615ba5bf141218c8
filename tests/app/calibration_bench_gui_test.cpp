// The calibration and DC-offset dialogs of the main window through the built sound library on
// the virtual bench: the level display reads the generator's sine through the loopback; Apply
// of the DC offset takes effect on the recording at once and leaves the dialog open.
#include "app/main_form.h"

#include "binding/tone.h"
#include "display/dialogs/calibration_dialogs.h"
#include "dsp/samplemem.h"
#include "measure/fft/fft_measurement.h"
#include "soundservice/varnel_api.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>

#include <cstdlib>
#include <fstream>
#include <numeric>

using namespace tonalyx;

namespace {

// The mean of the newest block of each channel, once a block newer than `after` arrived.
std::array<double, 2> measuredDc(BindingProgramSound& sound, int64_t& after) {
    Tsamplemem left(8192), right(8192);
    Tsamplemem* mems[2] = {&left, &right};
    int64_t stamp = 0;
    const bool fresh = test::runEventsUntil(
        [&] {
            stamp = sound.fetchNewest(mems, 1);
            return stamp > after;
        },
        10000);
    EXPECT_TRUE(fresh) << "no new block from the bench";
    after = stamp;
    const auto mean = [](const Tsamplemem& m) {
        return std::accumulate(m.smpoi(), m.smpoi() + m.samples(), 0.0) / double(m.samples());
    };
    return {mean(left), mean(right)};
}

struct CalibrationBench : ::testing::Test {
    static void SetUpTestSuite() { test::guiApp(); }
    void SetUp() override {
        registerFFTMeasurement(registry);
        ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
        form.attachBuiltInTools();
    }
    test::TempFolder folder;
    test::ScopedEnv audio{"TONALYX_AUDIO", "bench"};
    test::ScopedEnv benchFile{"TONALYX_BENCH", std::nullopt};
    // The library keeps the DC offsets in its settings file: a private one, so no run inherits
    // another's.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (folder / "config").string()};
    BindingProgramSound sound{mainDataProc()};
    MeasurementRegistry registry;
    TMainForm form{sound, folder / "q.ini", registry};
};

TEST_F(CalibrationBench, LevelDisplayReadsTheLoopbackAndShowsOverload) {
    TrecWaveGO* go = sound.generator();
    ASSERT_NE(go, nullptr);
    // Just under the service's overload mark (0.992 of full scale).
    setSine(*go, 1000, -0.1);
    ASSERT_EQ(sound.startOutput(true) & 2, 2);
    QString level, over;
    bool red = false;
    form.runDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TEichDlg&>(d);
        dlg.show();
        // The first blocks may hold the generator's start: the reading once it is steady.
        EXPECT_TRUE(test::runEventsUntil(
            [&] {
                const QString t = dlg.LaOverLR->text();
                return t.endsWith('%') && t.chopped(1).toDouble() > 88.5;
            },
            15000))
            << dlg.LaOverLR->text().toStdString();
        level = dlg.LaOverLR->text();
        setSine(*go, 1000, 0.9);
        EXPECT_TRUE(
            test::runEventsUntil([&] { return dlg.LaOverLR->text().startsWith("over"); }, 15000));
        over = dlg.LaOverLR->text();
        red = dlg.LaOverLR->styleSheet().contains("red");
        dlg.reject();
        return dlg.result();
    };
    form.menuAction("miCalibration")->trigger();
    sound.startOutput(false);
    // 90.03 % for a full-scale sine, -0.1 dB of it 89.00 %; the tolerance is the level display's
    // last digit.
    ASSERT_TRUE(level.endsWith('%')) << level.toStdString();
    EXPECT_NEAR(level.chopped(1).toDouble(), 89.0, 0.15);
    EXPECT_TRUE(over.startsWith("over L/R: ")) << over.toStdString();
    EXPECT_TRUE(red);
    // The input is the main window's again, and stopped.
    EXPECT_EQ(sound.status() & sdapi::kStatusInRunning, 0u);
    EXPECT_TRUE(form.mainClose());
}

TEST_F(CalibrationBench, DcOffsetApplyShiftsTheRecordedDcByTheSetAmount) {
    ASSERT_NE(sound.inputRequest(), nullptr);
    ASSERT_EQ(sound.startInput(true) & 9, 1);

    int64_t after = 0;
    measuredDc(sound, after);
    const auto before = measuredDc(sound, after);
    ASSERT_EQ(sound.inputRequest()->wfs.DCoffset[0], 0.0);

    // Left +0.0025 of full scale (position -2500), right -0.0125 (12500): Apply, then Cancel
    // after moving the bar again, which must not reach the recording.
    int shown = 0;
    std::array<double, 2> applied{};
    form.runDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TDCOffset&>(d);
        if (++shown == 1) {
            dlg.Scrollbar1->setValue(-2500);
            dlg.Scrollbar2->setValue(12500);
            dlg.show();
            test::saveScreen(dlg, QStringLiteral("quarvel_dc_offset.png"));
            dlg.hide();
            return TDCOffset::kApply;
        }
        // Apply reopens the dialog on what was applied, and the recording has it already.
        EXPECT_EQ(dlg.Scrollbar1->value(), -2500);
        applied = measuredDc(sound, after);
        dlg.Scrollbar1->setValue(20000);
        return int(QDialog::Rejected);
    };
    form.menuAction("miDCOffset")->trigger();
    ASSERT_EQ(shown, 2);
    // The bench records exact values; the tolerance covers the summation of a block.
    EXPECT_NEAR(applied[0] - before[0], 0.0025, 1e-6);
    EXPECT_NEAR(applied[1] - before[1], -0.0125, 1e-6);
    const auto afterCancel = measuredDc(sound, after);
    EXPECT_NEAR(afterCancel[0] - before[0], 0.0025, 1e-6);
    EXPECT_EQ(sound.inputRequest()->wfs.DCoffset[0], 0.0025);

    sound.startInput(false);
    EXPECT_TRUE(form.mainClose());
}

} // namespace
