// The power and distortion dialog: the derived panels of each mode, the refused entries with
// their boxes, both languages; the debug window follows its setting. Screenshots
// build/screens/power_dialog_en.png, _de.png and power_debug_window.png.
#include "display/modes/powdist/power_dialog.h"
#include "display/modes/powdist/power_display.h"
#include "measure/core/recording_sinks.h"
#include "measure/power/power_measure.h"
#include "platform/notifier.h"

#include "tests/support/gui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tonalyx {
namespace {

struct CaptureNotices {
    CaptureNotices() { previous = setNotifier(&capture); }
    ~CaptureNotices() { setNotifier(previous); }
    CapturingNotifier capture;
    Notifier* previous = nullptr;
};

CalibrationValues cal1V() {
    CalibrationValues c;
    c.InCalVal_mV = 1000;
    return c;
}

TEST(PowerDialog, PanelsFollowTheRangeAndTheMode) {
    test::guiApp();
    TdlgPowThd d;
    PowThdSettings s;
    s.PoDGainCheck = false;
    d.setDlgData(s, cAnaPara(), cal1V());
    EXPECT_EQ(d.windowTitle(), "Power Thd Dialog");
    EXPECT_EQ(d.PaVolRange->text(), "0.089V - 0.894V");
    EXPECT_EQ(d.PaOutFrom->text(), "-20.00");
    EXPECT_EQ(d.PaOutTo->text(), "0.00");
    EXPECT_FALSE(d.EdTestLevel->isEnabled());

    // Bridged, 100 W into 8 ohm: 14.142 V a side; with the gain check at 1 V full scale the
    // input would be overdriven: the upper level in red.
    s.PoDBridgedAmp = true;
    s.PoDPowEnd_W = 100;
    s.PoDGainCheck = true;
    d.setDlgData(s, cAnaPara(), cal1V());
    EXPECT_TRUE(d.PaVolRange->text().endsWith("14.142V"));
    EXPECT_EQ(d.PaOutTo->text(), "23.01");
    EXPECT_TRUE(d.PaOutTo->styleSheet().contains("red"));
    EXPECT_TRUE(d.EdTestLevel->isEnabled());

    // Voltage mode hides the load.
    d.CBpowerMeas->setChecked(false);
    EXPECT_EQ(d.windowTitle(), "Voltage Thd Dialog");
    EXPECT_TRUE(d.CBload->isHidden());
    EXPECT_EQ(d.LaUnit1->text(), "mV");
    EXPECT_EQ(d.PaVolRange->text(), "1.00mV - 1000.00mV");
    EXPECT_FALSE(d.PaOutTo->styleSheet().contains("red"));

    // Both channels up and down fill four curves; separate harmonics stay off.
    d.CBupdownMeas->setChecked(true);
    EXPECT_EQ(d.PaUsedC->text(), "4");
    EXPECT_FALSE(d.CBseparateHarmCurvs->isEnabled());
    EXPECT_FALSE(d.settings().PoDsepHarmC);
    d.show();
    test::saveScreen(d, QStringLiteral("power_dialog_en.png"));
    d.setLang(68);
    EXPECT_EQ(d.LaSteps->text(), "Schritte");
    test::saveScreen(d, QStringLiteral("power_dialog_de.png"));
}

TEST(PowerDialog, RefusesWhatNoRunCouldUse) {
    test::guiApp();
    CaptureNotices notices;
    TdlgPowThd d;
    d.setDlgData(PowThdSettings(), cAnaPara(), cal1V());
    const struct {
        bool (TdlgPowThd::*take)(const QString&);
        const char* text;
        bool taken;
        const char* box; // part of the box's text, or null for none
    } cases[] = {
        {&TdlgPowThd::takeBegin, "0.5", false, "Power begin value must be less than the end value"},
        {&TdlgPowThd::takeBegin, "0", false, "greater than 0"},
        {&TdlgPowThd::takeBegin, "0,002", true, nullptr},
        {&TdlgPowThd::takeEnd, "0.001", false, "Power end value must be greater than the begin"},
        {&TdlgPowThd::takeLoad, "0", false, "load must be greater than 0"},
        {&TdlgPowThd::takeLoad, "-4", false, "load must be greater than 0"},
        {&TdlgPowThd::takeLoad, " 4 ", true, nullptr},
        {&TdlgPowThd::takeFreq, "5", false, "between 10 and 20000 Hz"},
        {&TdlgPowThd::takeFreq, "abc", false, nullptr},
        {&TdlgPowThd::takeTestLevel, "20", true, nullptr}, // taken as -20
        {&TdlgPowThd::takeTestLevel, "-200", false, "between -120 and 0 dBFS"},
    };
    for (const auto& c : cases) {
        notices.capture.notices.clear();
        EXPECT_EQ((d.*c.take)(QString::fromUtf8(c.text)), c.taken) << c.text;
        if (c.box) {
            ASSERT_EQ(notices.capture.notices.size(), 1u) << c.text;
            EXPECT_NE(notices.capture.notices[0].text.find(c.box), std::string::npos) << c.text;
        } else {
            EXPECT_TRUE(notices.capture.notices.empty()) << c.text;
        }
    }
    EXPECT_EQ(d.dPowBeg_W, 0.002);
    EXPECT_EQ(d.dLoad_Ohm, 4);
    EXPECT_EQ(d.dFreq_Hz, 1000);
    EXPECT_EQ(d.dtestOutLevel_dBFS, -20);
}

TEST(PowerDisplay, DebugWindowShowsTheLogWhileItsSettingIsOn) {
    test::guiApp();
    ScriptedSoundPort port;
    RecordingDiagram diagram;
    MeasureEnvironment env;
    env.sound = &port;
    env.diagram = &diagram;
    cFFTdat fft;
    cAnaPara ana;
    tPowDistMeas m(env);
    m.Init(&fft, &ana, Tcorri(), Tcorri(), Tcorri());
    PowerDisplay panel;
    panel.attach(&m);
    EXPECT_FALSE(panel.form()->isVisible());
    PowThdSettings s = m.run().s;
    s.PoDdebugWindow = true;
    s.PoDGainCheck = false;
    s.PoDPowerMeas = false;
    ASSERT_TRUE(m.applySettings(s, m.run().PowAnaDat));
    panel.showDebugWindow();
    EXPECT_TRUE(panel.form()->isVisible());
    EXPECT_EQ(panel.form()->windowTitle(), "Voltage Thd Debug Window");
    // A run writes its log there (the scripted port delivers nothing: it stays in its first
    // recording until stopped).
    m.Mstart(0);
    test::runEventsUntil([&] { return m.run().log().size() > 3; }, 5000);
    m.Mstart(0);
    const QString log = panel.form()->Memo1->toPlainText();
    EXPECT_TRUE(log.contains("Set Output Level sound card to : 0.0dBFS") ||
                log.contains("Set Output Level sound card to : -60.0dBFS"));
    EXPECT_TRUE(log.contains("Enter State: stStop"));
    test::saveScreen(*panel.form(), QStringLiteral("power_debug_window.png"));
    panel.form()->Button1Click();
    EXPECT_TRUE(panel.form()->Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(m.run().log().empty());
    m.DeInit(0);
}

// The panel reads the run through the measurement: the step (after the last one the run's
// counter stands one past it), the power or voltage of the channel the settings name, THD in the
// analysis settings' unit, an overdriven channel in red.
TEST(PowerDisplay, ShowsTheRunsStepInItsUnits) {
    test::guiApp();
    MeasureEnvironment env;
    tPowDistMeas m(env);
    PowThdRun& r = m.run();
    r.s.PoDSteps = 20;
    r.aktPowL = 0.0123456;
    r.aktPowR = 1234.5678;
    r.aktThdL = 0.012345;
    r.aktThdR = -80.04;
    PowerDisplay panel;
    panel.attach(&m);
    struct Case {
        bool power, left, percent;
        int32_t step, over;
        const char *steps, *x, *thdL, *thdR;
        bool redL, redR;
    };
    const Case cases[] = {
        {true, true, true, 0, 0, "1 / 20", "0.01235 W", "0.0123 %", "-80.0400 %", false, false},
        {false, false, false, 20, 0x0100, "20 / 20", "1234.57 mV", "0.0 dB", "-80.0 dB", false,
         true},
        {true, false, false, 7, 0x0001, "8 / 20", "1234.56780 W", "0.0 dB", "-80.0 dB", true,
         false},
    };
    for (const Case& c : cases) {
        r.s.PoDPowerMeas = c.power;
        r.s.PoDleftCH = c.left;
        r.PowAnaDat.DistortionUnitInPercent = c.percent;
        r.cStep = c.step;
        r.overL = c.over;
        panel.refresh();
        EXPECT_EQ(panel.LaStep->text(), c.steps);
        EXPECT_EQ(panel.LaX->text(), c.x);
        EXPECT_EQ(panel.LaThdL->text(), c.thdL);
        EXPECT_EQ(panel.LaThdR->text(), c.thdR);
        EXPECT_EQ(panel.LaThdL->styleSheet().contains("red"), c.redL) << c.steps;
        EXPECT_EQ(panel.LaThdR->styleSheet().contains("red"), c.redR) << c.steps;
    }
}

} // namespace
} // namespace tonalyx
