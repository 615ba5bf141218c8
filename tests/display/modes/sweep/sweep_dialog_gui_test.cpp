// The sweep settings dialog: limits of the arrows and typed fields, the reference choice, the
// defaults, both languages; screenshots build/screens/sweep_dialog_en.png and _de.png.
#include "display/modes/sweep/sweep_dialog.h"
#include "display/modes/sweep/track_filter_dialog.h"

#include "tests/support/gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace tonalyx {
namespace {

// One dialog runs every step and case in order, so each result starts from what the one before
// left in wd. One step up from 25 lands on 30, yet four steps down from 30 land on 0.1, so the
// downward step shrinks as the start falls instead of staying at 10.
TEST(SweepDialog, FieldsKeepTheirLimits) {
    test::guiApp();
    Twobdat w;
    w.wobfrom = 25;
    w.wobto = 20000;
    Twobbeldlg d;
    d.setDlgData(w);
    d.stepFrom(1);
    EXPECT_EQ(d.wd.wobfrom, 30); // +10, then down to a whole ten
    d.stepFrom(-1);
    d.stepFrom(-1);
    d.stepFrom(-1);
    d.stepFrom(-1);
    EXPECT_EQ(d.wd.wobfrom, 0.1);
    // From 20000 one step up adds 100, a larger step than near 25.
    d.stepTo(1);
    EXPECT_EQ(d.wd.wobto, 20100);

    // A rejected text keeps what the row above set: "abc" leaves 1234.5. An end of 10, below that
    // start, comes back as 1234.5. Entries too large are cut (500000 Hz to 192000, 5000 steps to
    // 1000) and too small ones raised (2 steps to 5). One level entry sets both channels.
    const struct {
        QLineEdit* edit;
        const char* text;
        std::function<bool(const Twobdat&)> ok;
    } cases[] = {
        {d.EdFrom, " 1234,5 ", [](const Twobdat& x) { return x.wobfrom == 1234.5; }},
        {d.EdFrom, "abc", [](const Twobdat& x) { return x.wobfrom == 1234.5; }},
        {d.EdTo, "500000", [](const Twobdat& x) { return x.wobto == 192000; }},
        {d.EdTo, "10", [](const Twobdat& x) { return x.wobto == 1234.5; }},
        {d.EdSteps, "2", [](const Twobdat& x) { return x.wobSyncSteps == 5; }},
        {d.EdSteps, "5000", [](const Twobdat& x) { return x.wobSyncSteps == 1000; }},
        {d.EdLevel, "3", [](const Twobdat& x) { return x.pegdigL == 0 && x.pegdigR == 0; }},
        {d.EdLevel, "-120", [](const Twobdat& x) { return x.pegdigL == -100; }},
        {d.EdThreshold, "-200", [](const Twobdat& x) { return x.thresholdLevel_dB == -150; }},
        {d.EdPause, "5000", [](const Twobdat& x) { return x.pause_s == 1000; }},
        {d.EdPmin, "-400", [](const Twobdat& x) { return x.pmin == -180; }},
        {d.EdPmin, "200", [](const Twobdat& x) { return x.pmin == -180; }},
        {d.EdRs, "0", [](const Twobdat& x) { return x.Rs == 8; }},
    };
    // readFields runs after each entry, so every case checks the state just after its own text.
    for (const auto& c : cases) {
        c.edit->setText(c.text);
        d.readFields();
        EXPECT_TRUE(c.ok(d.wd)) << c.text;
    }
}

TEST(SweepDialog, StereoHasNoPhaseAndDefaultsReset) {
    test::guiApp();
    Twobdat w;
    w.RefMess = mRefRight;
    w.wobphase = true;
    w.wobfrom = 100;
    w.startmess_ms = 250;
    Twobbeldlg d;
    d.setDlgData(w);
    EXPECT_TRUE(d.CBPhase->isChecked());
    EXPECT_TRUE(d.CBPhase->isEnabled());
    d.RbStereo->setChecked(true);
    EXPECT_FALSE(d.CBPhase->isChecked());
    EXPECT_FALSE(d.CBPhase->isEnabled());
    // accept writes the stereo choice into wd together with the phase flag it switched off.
    d.accept();
    EXPECT_EQ(d.wd.RefMess, mRefStereo);
    EXPECT_FALSE(d.wd.wobphase);
    d.setDefaults();
    EXPECT_EQ(d.wd.wobfrom, 20);
    EXPECT_EQ(d.wd.wobto, 20000);
    EXPECT_EQ(d.wd.startmess_ms, 100);
    EXPECT_EQ(d.EdTo->text(), "20000.0");
    // The total time of a synchronous sweep: steps x settling time.
    EXPECT_EQ(d.LbTotal->text(), "5.0s");
}

TEST(SweepDialog, BothLanguages) {
    test::guiApp();
    Twobbeldlg d;
    d.setDlgData(Twobdat{});
    d.resize(d.sizeHint());
    test::saveScreen(d, "sweep_dialog_en.png");
    EXPECT_EQ(d.LbFrom->text(), "Start frequency (Hz)");
    // setLang retitles and relabels the open dialog in place, so the German screenshot comes from
    // the same object.
    d.setLang(68);
    EXPECT_EQ(d.LbFrom->text(), "Startfrequenz (Hz)");
    EXPECT_EQ(d.windowTitle(), "Wobbel-Einstellung");
    test::saveScreen(d, "sweep_dialog_de.png");
}

// "config tracking filter" edits the band-pass that follows the steps (order and a typed Q,
// "," read as "."); Cancel changes nothing. The FFT button says why it is off.
TEST(SweepDialog, TrackingFilterIsEditedAndTheFftButtonExplainsItself) {
    // A zero-delay timer is queued before the click. It fires inside the modal loop that BtTrack
    // starts, finds the TrackFilterDialog as the active modal widget and fills it.
    test::guiApp();
    for (const bool ok : {true, false}) {
        Twobbeldlg d;
        d.setDlgData(Twobdat{});
        QTimer::singleShot(0, [ok] {
            auto* t = dynamic_cast<TrackFilterDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(t, nullptr);
            t->SpOrder->setValue(4);
            t->EdQ->setText("3,5");
            if (ok) {
                t->readFields();
                t->accept();
            } else {
                t->reject();
            }
        });
        d.BtTrack->click();
        // Cancelled, the filter keeps a fresh Twobdat's order 8 and Q 2.0. Its type is the same in
        // both passes.
        const TIIRObj& f = d.wd.TrackFilterBlock->aEq[0];
        EXPECT_EQ(f.Grad(), ok ? 4 : 8) << ok;
        EXPECT_EQ(f.Q(), ok ? 3.5 : 2.0) << ok;
        EXPECT_EQ(f.Typ(), 6) << ok;
    }
    Twobbeldlg d;
    d.show();
    // Without an onFFT handler the button is off and its tooltip gives the reason. Once a handler
    // is set, showing the dialog again enables it.
    EXPECT_FALSE(d.BtFFT->isEnabled());
    EXPECT_FALSE(d.BtFFT->toolTip().isEmpty());
    d.hide();
    d.onFFT = [] {};
    d.show();
    EXPECT_TRUE(d.BtFFT->isEnabled());
}

} // namespace
} // namespace tonalyx
