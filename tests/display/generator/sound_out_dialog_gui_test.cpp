// The output-signal dialog on its model: every mode item drawn (screenshots), Apply shows the
// dialog again with the record applied, and the output filter door edits the working chains in
// place and hands them to the owner at every change.
#include "display/generator/sound_out_dialog.h"

#include "display/filter_design/filter_form.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tonalyx;

namespace {

TrecWaveGO sineRecord() {
    TrecWaveGO g{};
    g.modeL = g.modeR = kSignalSine;
    g.GenFreqL = g.GenFreqR = 1000;
    g.voldB_L = g.voldB_R = -6;
    g.secfreqL = g.secfreqR = 60;
    g.secvoldB_L = g.secvoldB_R = -3;
    g.MLSsize = 12;
    g.OShotsamples = 1;
    g.AnzWave = 10;
    g.repTime_ms = 100;
    g.Conti = 1;
    return g;
}

// Runs `step` from the event loop until it returns true (a modal exec is running meanwhile).
void whileModal(std::function<bool()> step) {
    // The timer has no parent and is freed with deleteLater only once `step` returns true; until
    // then it polls every 20 ms, and it keeps firing inside the nested event loop of a modal exec.
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, step] {
        if (step()) t->deleteLater();
    });
    t->start();
}

TEST(SoundOutDialog, EveryModeItemIsDrawnWithItsRows) {
    test::guiApp();
    TSoundODlgF dlg;
    // The status callback returns the same 0xF000 mask that the model test uses as all
    // capabilities, so the sound file and synthesis items are not refused.
    dlg.soundStatus = [] { return 0xF000u; };
    dlg.model.dTheSound = sineRecord();
    dlg.model.outputRate = 48000;
    dlg.show();
    // The level edit shows the record's -6 with four decimals only after the view has been filled
    // in, so waiting for this text proves the dialog has drawn from the record.
    ASSERT_TRUE(test::runEventsUntil([&] { return dlg.level.edit->text() == "-6.0000"; }, 5000));
    for (int item = 0; item < kSoundOutModeItems; ++item) {
        dlg.modeItems[static_cast<size_t>(item)]->click();
        const int32_t kind = kSoundOutItemKind[item];
        // The click reaches the model through the event loop, so the loop runs until the record's
        // right-channel mode holds the item's kind before any row is checked.
        ASSERT_TRUE(test::runEventsUntil([&] { return dlg.model.dTheSound.modeR == kind; }, 5000));
        QApplication::processEvents();
        EXPECT_TRUE(dlg.modeItems[static_cast<size_t>(item)]->isChecked());
        // The frequency row is expected for exactly these five kinds; the model test checks the
        // same rule by kind name.
        EXPECT_EQ(dlg.para.edit->isVisible(),
                  kind == 0 || kind == 1 || kind == 7 || kind == 8 || kind == 10)
            << kind;
        EXPECT_EQ(dlg.ButOpenSoundFile->isVisible(), kind == kSignalSoundFile);
        EXPECT_EQ(dlg.ButSynthesis->isVisible(), kind == kSignalSynthesis);
        test::saveScreen(dlg, QStringLiteral("sound_out_kind%1.png").arg(kind));
    }
    // The split dual sine with its phase memo, in German.
    dlg.modeItems[8]->click();
    QApplication::processEvents();
    // In the split dual sine the memo reports the output rate and the samples per wave: 48000 / 60
    // Hz second frequency = 800.0.
    dlg.RBlire->click();
    dlg.setLang(68);
    ASSERT_TRUE(test::runEventsUntil([&] { return dlg.MemPhase->isVisible(); }, 5000));
    EXPECT_EQ(dlg.MemPhase->toPlainText(), "akt. SF: 48000Hz\nAbtastwerte / Welle: 800.0");
    EXPECT_EQ(dlg.windowTitle(), "Ausgangssignal");
    EXPECT_EQ(dlg.ButOutFilter->text(), "Ausgangsfilter ");
    test::saveScreen(dlg, QStringLiteral("sound_out_dual_rl_german.png"));
    dlg.setLang(69);
    EXPECT_EQ(dlg.windowTitle(), "Sound Out Values");
    // The phase step is 360° / 800 samples = 0.45°, and it appears in the label.
    EXPECT_EQ(dlg.phase.label->text(), QString::fromUtf8("Phase       +/-0.45\u00b0"));
}

TEST(SoundOutDialog, ApplyWritesTheRecordAndShowsTheDialogAgain) {
    test::guiApp();
    TSoundODlgF dlg;
    dlg.soundStatus = [] { return 0xF000u; };
    TrecWaveGO live = sineRecord();
    tFilterBlock outL, outR;
    int applied = 0;
    GeneratorDialogRequest r;
    r.live = &live;
    r.outLeft = &outL;
    r.outRight = &outR;
    r.applied = [&] { ++applied; };
    int stage = 0;
    // Runs as a two-stage script inside runGeneratorDialog's modal loop. Stage 0 edits the dialog
    // and presses Apply. Stage 1 waits until the owner has been called once, which means the
    // dialog was shown again. It then presses OK.
    whileModal([&] {
        // While the dialog is hidden between Apply and its reappearance, nothing is touched.
        if (!dlg.isVisible()) return false;
        if (stage == 0) {
            dlg.modeItems[1]->click(); // square
            dlg.para.edit->setText("440");
            // The edit is marked modified before editingFinished is emitted, which imitates a
            // typed entry rather than a programmatic one.
            dlg.para.edit->setModified(true);
            emit dlg.para.edit->editingFinished();
            dlg.BitBtn2->click(); // Apply
            ++stage;
            return false;
        }
        if (stage == 1 && applied == 1) {
            EXPECT_EQ(dlg.model.dTheSound.modeR, kSignalSquare) << "shown again from the record";
            // -300 lies below the level limit and is stored as -192, as the final check on voldB_R
            // shows.
            dlg.level.edit->setText("-300");
            dlg.level.edit->setModified(true);
            emit dlg.level.edit->editingFinished();
            dlg.BitBtn1->click(); // OK
            return true;
        }
        return false;
    });
    EXPECT_EQ(runGeneratorDialog(dlg, r), QDialog::Accepted);
    // Both Apply and OK call `applied`, which makes two calls in all, and OK also writes the
    // square mode and 440 Hz into both channels of the live record.
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(live.modeR, kSignalSquare);
    EXPECT_EQ(live.modeL, kSignalSquare);
    EXPECT_EQ(live.GenFreqL, 440);
    EXPECT_EQ(live.voldB_R, -192);
}

TEST(SoundOutDialog, OutputFilterDoorEditsTheWorkingChainsAndTellsTheOwner) {
    test::guiApp();
    TSoundODlgF dlg;
    TFilterForm form;
    dlg.filterForm = &form;
    dlg.soundStatus = [] { return 0xF000u; };
    TrecWaveGO live = sineRecord();
    tFilterBlock outL, outR;
    int published = 0;
    GeneratorDialogRequest r;
    r.live = &live;
    r.outLeft = &outL;
    r.outRight = &outR;
    r.outputFiltersChanged = [&] { ++published; };
    int stage = 0;
    whileModal([&] {
        if (stage == 0 && dlg.isVisible()) {
            ++stage;
            // The click is posted instead of made here, so this callback returns before the filter
            // window is handled and the timer can go on polling while that window is open.
            QTimer::singleShot(0, &dlg, [&] { dlg.ButOutFilter->click(); });
            return false;
        }
        if (stage == 1 && form.isVisible()) {
            EXPECT_EQ(form.windowTitle(), "Output Filter select");
            // Makes three edits to the left chain, so the owner should be told at least twice
            // before stage 2 goes on.
            form.controller().chooseType(FilterFormController::Left, iirPeak);
            form.controller().moveGainSlider(FilterFormController::Left, 6);
            form.controller().setBypassAll(FilterFormController::Left, false);
            ++stage;
            return false;
        }
        if (stage == 2 && published >= 2) {
            EXPECT_EQ(outL.aEq[0].Typ(), iirPeak) << "in effect while the window is open";
            // Linking is switched on before the window closes, so on close the right chain takes
            // over the left chain's settings.
            form.CBlink->click();
            form.BBclose->click();
            ++stage;
            return false;
        }
        if (stage == 3 && !form.isVisible()) {
            dlg.BitBtn1->click();
            return true;
        }
        return false;
    });
    runGeneratorDialog(dlg, r);
    EXPECT_EQ(outL.aEq[0].Typ(), iirPeak);
    EXPECT_EQ(outL.aEq[0].Gain(), 6);
    EXPECT_FALSE(outL.bypass);
    EXPECT_EQ(outR.aEq[0].Typ(), iirPeak) << "linked: the right chain follows the left";
    EXPECT_TRUE(dlg.outputLinked);
    // The dialog's own working chain carries the edit as well, and the owner's chains match it.
    EXPECT_EQ(dlg.danaOutTDfilterL.aEq[0].Typ(), iirPeak) << "edited in place";
}

} // namespace
