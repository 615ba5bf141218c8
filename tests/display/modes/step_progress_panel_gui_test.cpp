// The progress panels of the stepped modes reach their measurement only through its step-progress
// source: they stay idle beside a measurement without one or of the other kind, and unhook from a
// source when they let go of it, so that a source never calls into a panel that is gone.
#include "display/modes/powdist/power_display.h"
#include "display/modes/sweep/sweep_display.h"
#include "measure/core/step_progress.h"

#include "tests/support/fake_measurement.h"
#include "tests/support/gui.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tonalyx {
namespace {

// A stepped measurement whose read-out the test sets, and which keeps the hooks it was given.
class ScriptedSteps : public test::FakeMeasurement, public StepProgressSource {
  public:
    ScriptedSteps(const MeasureEnvironment& env, StepQuantity x) : FakeMeasurement(env) {
        shown.xQuantity = x;
        shown.step = 3;
        shown.steps = 6;
    }
    StepProgressSource* stepProgress() override { return this; }
    StepReadout readout() const override { return shown; }
    void setProgressObserver(std::function<void()> f) override { progress = std::move(f); }
    bool logWanted() const override { return wantLog; }
    void setLogObserver(LogObserver f) override { log = std::move(f); }
    void clearLog() override { ++clears; }
    bool hooked() const { return progress || log; }

    StepReadout shown;
    std::function<void()> progress;
    LogObserver log;
    bool wantLog = false;
    int clears = 0;
};

struct PanelCase {
    const char* name;
    std::function<ModePanel*()> make;
    std::function<QLabel*(ModePanel*)> stepLabel;
    StepQuantity own, foreign;
};

const PanelCase kPanels[] = {
    {"sweep", [] { return new SweepDisplay; },
     [](ModePanel* p) { return static_cast<SweepDisplay*>(p)->LaStep; }, StepQuantity::Frequency_Hz,
     StepQuantity::Power_W},
    {"powdist", [] { return new PowerDisplay; },
     [](ModePanel* p) { return static_cast<PowerDisplay*>(p)->LaStep; }, StepQuantity::Voltage_mV,
     StepQuantity::Frequency_Hz},
};

TEST(StepProgressPanel, FollowsOnlyItsOwnKindAndUnhooksWhenItLetsGo) {
    test::guiApp();
    MeasureEnvironment env;
    for (const PanelCase& c : kPanels) {
        SCOPED_TRACE(c.name);
        test::FakeMeasurement unstepped(env);
        ScriptedSteps foreign(env, c.foreign), first(env, c.own), second(env, c.own);
        std::unique_ptr<ModePanel> panel(c.make());
        QLabel* step = c.stepLabel(panel.get());

        panel->attach(&unstepped);
        EXPECT_EQ(step->text(), "-");
        panel->attach(&foreign);
        EXPECT_EQ(step->text(), "-");
        EXPECT_FALSE(foreign.hooked());

        panel->attach(&first);
        EXPECT_EQ(step->text(), "3 / 6");
        ASSERT_TRUE(first.progress);
        first.shown.step = 4;
        first.progress();
        EXPECT_EQ(step->text(), "4 / 6");

        // Moving to another source leaves nothing behind in the former one.
        panel->attach(&second);
        EXPECT_FALSE(first.hooked());
        EXPECT_TRUE(second.progress);
        panel->attach(nullptr);
        EXPECT_FALSE(second.hooked());
        EXPECT_EQ(step->text(), "-");

        // A panel that goes while its measurement stays unhooks as well.
        panel->attach(&second);
        panel.reset();
        EXPECT_FALSE(second.hooked());
    }
}

TEST(StepProgressPanel, PowerLogWindowStartsAfreshWithEachLogAndClearsTheSource) {
    test::guiApp();
    MeasureEnvironment env;
    ScriptedSteps series(env, StepQuantity::Power_W);
    series.wantLog = true;
    PowerDisplay panel;
    panel.attach(&series);
    EXPECT_TRUE(panel.form()->isVisible());
    EXPECT_EQ(panel.form()->windowTitle(), "Power Thd Debug Window");
    ASSERT_TRUE(series.log);
    series.log("run 1", true);
    series.log("step 1", false);
    EXPECT_EQ(panel.form()->Memo1->toPlainText(), "run 1\nstep 1");
    series.log("run 2", true);
    EXPECT_EQ(panel.form()->Memo1->toPlainText(), "run 2");
    panel.form()->Button1Click();
    EXPECT_EQ(series.clears, 1);
    panel.attach(nullptr);
    EXPECT_FALSE(panel.form()->isVisible());
    panel.form()->Button1Click();
    EXPECT_EQ(series.clears, 1) << "a detached window clears no source";
}

} // namespace
} // namespace tonalyx
