// Working with curves in the diagram window: every hook opens its dialog, the dialogs' rules,
// the slot selection across shifts and unit changes, typed x ranges, the value cursor, curve
// files, pictures, print and the curve tool. Screenshots of every dialog go to build/screens/.
#include "display/diagram_window/diagram_window.h"
#include "display/dialogs/analyze_curve_tool.h"
#include "display/dialogs/curve_dialogs.h"
#include "display/dialogs/diagram_dialogs.h"
#include "display/meter/level_bar_graph.h"
#include "display/view3d/view3d_dialogs.h"
#include "measure/analysis_params.h"

#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <typeinfo>

namespace tonalyx {
namespace {

using test::guiApp;

// Runs ten rounds of the event loop so that events the window posts for itself, such as deferred
// repaints, timers and updates after a button click, are handled before the test reads the result.
void drain() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Listed as a base ahead of the fixture's own members, so the GUI application exists before the
// window member is constructed.
struct WithApp {
    WithApp() { guiApp(); }
};

// n log-spaced frequencies from 20 Hz to 20 kHz.
std::unique_ptr<Tsamplemem> freqAxis(int32_t n) {
    // Point i is placed at 20 x 1000^(i / (n - 1)) Hz, which gives 20 Hz at i = 0 and 20 kHz at i
    // = n - 1; for n = 64, point 21 is 20 x 1000^(1/3) = 200 Hz. Callers pass n of at least 2.
    auto x = std::make_unique<Tsamplemem>(n);
    for (int32_t i = 0; i < n; ++i)
        x->setsmAr(i, 20.0 * std::pow(1000.0, double(i) / (n - 1)));
    return x;
}

std::unique_ptr<Tsamplemem> filled(int32_t n, double v) {
    // A curve of n points all at v, so any single point can be checked against the level that was
    // handed over.
    auto m = std::make_unique<Tsamplemem>(n);
    m->fillComplete(v);
    return m;
}

// Each test gets a fresh, shown 900 x 560 window whose modal dialogs never block, because
// runDialog replaces running them.
struct CurveWork : ::testing::Test, WithApp {
    CurveWork() {
        w.resize(900, 560);
        w.show();
        drain();
        // Every modal dialog is answered here: its kind is noted, then `answer` decides.
        w.runDialog = [this](QDialog& d) {
            // The class name includes the namespace, which is why the expected dialog names read
            // "tonalyx::...".
            opened.push_back(d.metaObject()->className());
            // With no answer set, every dialog is cancelled, so a hook that only opens a dialog
            // leaves the window as it was.
            return answer ? answer(d) : kDlgCancel;
        };
    }
    // One hand-over of `channels` flat curves at `level` in `unit`.
    void handOver(int32_t channels, double level, const std::string& unit) {
        const auto x = freqAxis(64);
        std::vector<std::unique_ptr<Tsamplemem>> ys;
        std::vector<tDiaCurveData> dc(channels);
        // Channel i carries level + i, so with level -20 the second channel reads -19, and the
        // value in a slot shows which channel reached it.
        for (int32_t i = 0; i < channels; ++i) {
            ys.push_back(filled(64, level + i));
            dc[i].y0fd_Val = ys.back().get();
        }
        // The unit is set before the curves are handed over; the unit tests below depend on the
        // receiving slots taking this unit.
        w.setUnit2selCurves(unit, unit);
        w.putCurvesNew(dc.data(), channels, x.get(), 48000, true);
    }
    std::vector<int32_t> selected() {
        std::vector<int32_t> s;
        // Only slots 0 to 7 are scanned, so slots above 7 never appear in the result.
        for (int32_t k = 0; k < 8; ++k)
            if (w.diagram().aline[k]->Fsel) s.push_back(k);
        return s;
    }
    Tdiafrm w;
    std::vector<std::string> opened;
    std::function<int(QDialog&)> answer;
};

TEST_F(CurveWork, EveryHookOpensItsDialog) {
    w.OpenSecundaryWindow(1); // the time diagram
    // Mode 1 is a mode in which the options dialog enables its level bar button, which the end of
    // this test relies on.
    w.setMMmode(1);
    handOver(2, -20, "dBFS");
    std::string levelMeterFor;
    const DiagramActions& a = w.actions();
    struct Hook {
        const char* name;
        std::function<void()> fire;
        const char* dialog;
    } hooks[] = {
        {"legend square click", [&] { w.legendPressed(2, false); }, "tonalyx::TCrvdia"},
        {"legend label click",
         [&] {
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(w.legendLabel(3), &press);
         },
         "tonalyx::TCrvdia"},
        {"diagram menu: options", [&] { a.diagramOptions->trigger(); }, "tonalyx::Tdiadlg"},
        {"diagram menu: curve", [&] { a.curveDialog->trigger(); }, "tonalyx::TCrvdia"},
        {"time diagram menu: colours", [&] { a.timeColours->trigger(); }, "tonalyx::TdiaCdlg"},
        {"Ctrl + drag", [&] { w.dropCurve(0, 1, true); }, "tonalyx::TFormAddCurve"},
        {"analysis tool", [&] { a.analyzeCurve->trigger(); }, "tonalyx::TFoToolAnalyzeCurve"},
    };
    // Each hook must open exactly one dialog of the listed class; opened is cleared before each
    // hook so the counts of different hooks do not add up.
    for (const Hook& h : hooks) {
        opened.clear();
        h.fire();
        ASSERT_EQ(opened.size(), 1u) << h.name;
        EXPECT_EQ(opened[0], h.dialog) << h.name;
    }

    // The right button opens the menus that hold these actions.
    w.diagram().DiaMouseDown(DiaMouseButton::Right, 100, 100);
    // A right press on either diagram must leave its menu visible; each menu is hidden again so
    // the next check starts from a closed menu.
    EXPECT_TRUE(w.diagramMenu()->isVisible());
    w.diagramMenu()->hide();
    w.timeDiagram()->DiaMouseDown(DiaMouseButton::Right, 50, 30);
    EXPECT_TRUE(w.timeDiagramMenu()->isVisible());
    w.timeDiagramMenu()->hide();
    // Every curve action must be reachable from the frequency diagram's menu, even those that
    // other hooks reach too.
    for (QAction* x : {a.saveCurve, a.saveAllCurves, a.loadCurves, a.exportText, a.exportPicture,
                       a.copy, a.print, a.clearCurves, a.undoClear, a.analyzeCurve})
        EXPECT_TRUE(w.diagramMenu()->actions().contains(x)) << x->text().toStdString();

    // The options dialog's "Levelbar" leads to the level meter dialog (in the modes that show
    // the meter).
    answer = [&](QDialog& d) {
        // A dynamic_cast to a reference throws if the options action opens some other dialog,
        // which fails the test at that point.
        auto& o = dynamic_cast<Tdiadlg&>(d);
        // The level meter dialog is replaced by a hook that only notes the call, so reaching it
        // needs no second modal dialog.
        o.openLevelMeter = [&](TLevelBarGraph&) { levelMeterFor = "meter"; };
        // setdiadata fills the controls from the dialog's data, and with them whether the level
        // bar button is enabled.
        o.setdiadata();
        EXPECT_TRUE(o.ButLevelbar->isEnabled());
        o.ButLevelbar->click();
        return kDlgCancel;
    };
    a.diagramOptions->trigger();
    EXPECT_EQ(levelMeterFor, "meter");
    // In mode 2 the same button must be disabled, matching the modes in which the window hides the
    // meter.
    w.setMMmode(2);
    answer = [&](QDialog& d) {
        auto& o = dynamic_cast<Tdiadlg&>(d);
        o.setdiadata();
        EXPECT_FALSE(o.ButLevelbar->isEnabled());
        return kDlgCancel;
    };
    a.diagramOptions->trigger();
}

TEST_F(CurveWork, TheShiftArrowsNeverLeaveNoSlotAndEverySweepIsDrawn) {
    // Starts from the reset selection so the sequence of presses below gives the same slots on
    // every run.
    w.curveSlots().resetSelection();
    const auto press = [&](bool down) {
        w.curveScroller()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                              : QAbstractSlider::SliderSingleStepSub);
    };
    double level = -40;
    // A mix of up and down presses, including runs long enough to reach both ends of the slot
    // range.
    for (bool down : {false, false, true, true, true, true, true, false, true, false, false}) {
        press(down);
        // After every press some slot must stay selected, since the hand-over right after needs a
        // slot to land in.
        ASSERT_FALSE(selected().empty());
        handOver(2, level, "dBFS");
        const int32_t first = selected().front();
        // The first selected slot must hold the new level and be visible, so a shift never hides
        // the sweep that follows it.
        EXPECT_EQ(w.diagram().aline[first]->OriY->getsmAr(10), level) << "after a shift";
        EXPECT_TRUE(w.diagram().aline[first]->Fcvis);
        // The level rises by 1 dB each round, so a result left from an earlier round cannot pass
        // the check.
        level += 1;
    }
    // Ctrl + right on the last selected slot is refused and says why.
    for (int32_t k : selected())
        if (selected().size() > 1) w.legendPressed(k, true);
    // The loop above toggles slots off only while more than one is selected, which leaves exactly
    // one.
    ASSERT_EQ(selected().size(), 1u);
    const int32_t last = selected().front();
    // Ctrl + right on the only selected slot must be refused: the selection stays as it was and a
    // notice explains why.
    w.legendPressed(last, true);
    EXPECT_EQ(selected(), (std::vector<int32_t>{last}));
    EXPECT_TRUE(w.notice()->isVisible());
    // The legend shows the selection.
    EXPECT_TRUE(w.legendLabel(last)->font().bold());
    // Bold marks selected slots in the legend; (last + 1) % 8 is an unselected neighbour, wrapping
    // slot 7 round to slot 0.
    EXPECT_FALSE(w.legendLabel((last + 1) % 8)->font().bold());
}

TEST_F(CurveWork, ACurveOfAnotherUnitIsNeverShownUnderTheNewOne) {
    w.curveSlots().resetSelection();
    handOver(2, -20, "dBFS"); // slots 0 and 1, group A
    w.curveScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd); // slots 2 and 3
    handOver(2, -30, "dBV");
    auto& a = w.diagram().aline;
    // Group 0 takes the unit of the newest hand-over.
    EXPECT_EQ(w.diagram().aYgroup[0].fEinh, "dBV");
    EXPECT_FALSE(a[0]->Fcvis); // dBFS data would read as dBV
    EXPECT_FALSE(a[1]->Fcvis);
    EXPECT_TRUE(a[2]->Fcvis && a[3]->Fcvis);
    EXPECT_EQ(a[0]->OriY->getsmAr(5), -20); // kept, not relabelled
    // Back to dBFS: the dBV curves hide and the first ones may be shown again by the user.
    w.curveScroller()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // Switching back to dBFS hides the dBV slots 2 and 3 and lets slot 0 be visible again.
    handOver(2, -25, "dBFS");
    EXPECT_FALSE(a[2]->Fcvis);
    EXPECT_TRUE(a[0]->Fcvis);
}

TEST_F(CurveWork, TypedXRangesAreCheckedWhereTheyAreTyped) {
    TDiagramm& d = w.diagram();
    d.setX_minX_Max(20, 20000);
    // 0 on a logarithmic axis is refused: Fxmin stays 20, the edit is reset to "20" and the notice
    // names the reason.
    w.xminEdit()->setText("0");
    w.xEditDone(false);
    EXPECT_EQ(d.Fxmin, 20);
    EXPECT_EQ(w.xminEdit()->text(), "20");
    ASSERT_TRUE(w.notice()->isVisible());
    EXPECT_TRUE(w.notice()->text().contains("logarithmic"));
    // 2e8 lies beyond the allowed range, so Fxmax keeps 20000 and the notice changes its text.
    w.xmaxEdit()->setText("2e8");
    w.xEditDone(true);
    EXPECT_EQ(d.Fxmax, 20000);
    EXPECT_TRUE(w.notice()->text().contains("within"));
    // A valid value is taken and the notice closes.
    w.xminEdit()->setText("50");
    w.xEditDone(false);
    EXPECT_EQ(d.Fxmin, 50);
    EXPECT_FALSE(w.notice()->isVisible());
    // A linear axis starts at 0.
    d.setxSkalalog(false);
    w.xminEdit()->setText("0");
    w.xEditDone(false);
    EXPECT_EQ(d.Fxmin, 0);

    // The waterfall's dialog refuses a log axis from 0 too.
    TDia3dDlgF dlg;
    // OK on a log axis starting at 0 must keep the dialog open with its notice; once xmin is 20
    // the same click closes it with the OK result.
    dlg.d.xlog = true;
    dlg.d.xmin = 0;
    dlg.d.xmax = 20000;
    dlg.show();
    dlg.okButton->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.rangeNotice->isVisible());
    test::saveScreen(dlg, "dialog_3d_range_refused.png");
    dlg.d.xmin = 20;
    dlg.okButton->click();
    EXPECT_EQ(dlg.result(), TDia3dDlgF::kResultOK);
}

TEST(CurveDialogs, NumbersDefaultsAndTheCursorModes) {
    guiApp();
    TFoSpecDia4 special;
    // Starting at 2 makes it visible that the edits below change the value.
    special.ddxSkalFak = 2;
    special.setdiadata();
    // A decimal comma reads like a point and text after the number is ignored, so "1,5" and "1.5x"
    // both give 1.5.
    special.EdxFak->setText("1,5");
    EXPECT_EQ(special.ddxSkalFak, 1.5);
    special.EdxFak->setText("1.5x");
    EXPECT_EQ(special.ddxSkalFak, 1.5);
    special.EdyOffset->setText("-3,25");
    EXPECT_EQ(special.ddySkalOffset, -3.25);
    special.show();
    test::saveScreen(special, "dialog_special.png");

    Tdiadlg o;
    // All three colours start away from their defaults so that the default button is seen to
    // change them.
    o.dColor_Dia = o.dColor_SoundOn = o.dColor_SoundOff = 0x123456;
    o.dFreq_m = true;
    // With automatic y steps off, the step edit is enabled and takes typed numbers with the same
    // parsing rules.
    o.dystepauto = false;
    o.setdiadata();
    EXPECT_TRUE(o.EdySteps->isEnabled());
    o.EdySteps->setText("2,5");
    EXPECT_EQ(o.dyDiaSteps, 2.5);
    o.EdySteps->setText("2.5 dB");
    EXPECT_EQ(o.dyDiaSteps, 2.5);
    o.ButDefault->click();
    EXPECT_EQ(o.dColor_Dia, 0xFFFFFFu);
    EXPECT_EQ(o.dColor_Grid, 0xC0C0C0u);
    EXPECT_EQ(o.dColor_margin, 0xC0DCC0u);
    EXPECT_EQ(o.dColor_MeasText, 0x000000u);
    EXPECT_EQ(o.dColor_SoundOn, 0xD0FF90u);
    EXPECT_EQ(o.dColor_SoundOff, 0xF0F0F0u);
    // Button 3 stands for no measurement and clears all three flags; setdiadata then shows that
    // state by checking button 3.
    o.measureGroup->button(3)->click(); // "none"
    EXPECT_FALSE(o.dFreq_m || o.dLevel_m || o.dFlanke_m);
    o.setdiadata();
    EXPECT_TRUE(o.measureGroup->button(3)->isChecked());
    o.measureGroup->button(0)->click();
    EXPECT_TRUE(o.dLevel_m);
    o.show();
    test::saveScreen(o, "dialog_diagram_options.png");
    // The same dialog is captured again after a language switch.
    o.setLang(68);
    test::saveScreen(o, "dialog_diagram_options_de.png");

    TdiaCdlg c;
    // The margin colour's default is taken from programMargin rather than a fixed value, as the
    // check after the click shows.
    c.programMargin = 0x010203;
    c.ButDefault->click();
    EXPECT_EQ(c.dColDia, 0xFFFFFFu);
    EXPECT_EQ(c.dColmargin, 0x010203u);
    EXPECT_EQ(c.dColCurve, 0xFF0000u);
    EXPECT_EQ(c.dColFFTLine, 0x008000u);
    EXPECT_EQ(c.dColEchoLine, 0x0000FFu);
    c.show();
    test::saveScreen(c, "dialog_time_colours.png");
    // Without dOszi the rows for margin and curve stay hidden.
    EXPECT_FALSE(c.labels[2]->isVisible()); // margin and curve rows are hidden
    EXPECT_TRUE(c.labels[4]->isVisible());
    // With dOszi set the defaults differ and row 4 is captioned for a channel.
    c.dOszi = true;
    c.ButDefault->click();
    EXPECT_EQ(c.dColDia, 0x808000u);
    EXPECT_EQ(c.dColEchoLine, 0xFF0000u);
    c.setdiadata();
    EXPECT_EQ(c.labels[4]->text(), "Cha.1 color");
    test::saveScreen(c, "dialog_scope_colours.png");
}

TEST_F(CurveWork, TheCurveDialogEditsACopyAndResetReachesTheWindow) {
    handOver(2, -20, "dBFS");
    auto& a = w.diagram().aline;
    test::TempFolder dir;
    const std::string file = (dir / "slot0.cur").string();
    // savetoFile reports success with false here; the file written is loaded into the dialog
    // below.
    ASSERT_FALSE(a[0]->savetoFile(file));
    // Slot 3's colour, name and selection are noted to tell what the dialog may and may not
    // change.
    const uint32_t colour3 = a[3]->FColLine;
    const std::string name3 = a[3]->Name;
    const bool sel3 = a[3]->Fsel;

    // Cancel after loading a file: the slot is unchanged.
    answer = [&](QDialog& d) {
        // The dialog works on its own curve: after a file is loaded it still shows slot 3's
        // colour, and after Cancel the slot keeps its name.
        auto& c = dynamic_cast<TCrvdia&>(d);
        EXPECT_TRUE(c.loadCurveFile(file));
        EXPECT_EQ(c.dlgCurve->FColLine, colour3);
        return kDlgCancel;
    };
    w.openCurveDialog(3);
    EXPECT_EQ(a[3]->Name, name3);
    // OK: slot 3 takes the data, keeps its colour and selection.
    answer = [&](QDialog& d) {
        auto& c = dynamic_cast<TCrvdia&>(d);
        c.loadCurveFile(file);
        // The group scrolls within A … L.
        c.dlgCurve->Cygroup = 11;
        c.fillControls();
        c.GroupUp->click();
        EXPECT_EQ(c.dlgCurve->Cygroup, 11);
        c.dlgCurve->Cygroup = 0;
        c.fillControls();
        c.GroupDown->click();
        EXPECT_EQ(c.dlgCurve->Cygroup, 0);
        c.show();
        test::saveScreen(c, "dialog_curve.png");
        return kDlgOK;
    };
    w.openCurveDialog(3);
    // After OK slot 3 holds the file's data, slot 0's flat -20, while its colour and selection
    // stay.
    EXPECT_EQ(a[3]->OriY->getsmAr(7), -20);
    EXPECT_EQ(a[3]->FColLine, colour3);
    EXPECT_EQ(a[3]->Fsel, sel3);

    // 'Peak' shows "Reset"; pressing it clears the window's peak memory before OK.
    a[4]->Foperation = ePeak;
    a[4]->Fop1 = 0;
    w.curveSlots().recomputeCombined();
    ASSERT_GT(a[4]->points(), 0);
    answer = [&](QDialog& d) {
        auto& c = dynamic_cast<TCrvdia&>(d);
        c.show();
        EXPECT_TRUE(c.ButReset->isVisible());
        EXPECT_FALSE(c.CoOp2->isVisible());
        // Reset clears the window's peak memory while the dialog is still open; drain lets that
        // update run before the level is read.
        c.ButReset->click();
        drain();
        EXPECT_LE(a[4]->OriY->getsmAr(3), -192);
        // Choosing addition replaces Reset with the second operand and shows "+" as the operator.
        c.CoOperation->setCurrentIndex(int(eAddi));
        EXPECT_FALSE(c.ButReset->isVisible());
        EXPECT_TRUE(c.CoOp2->isVisible());
        EXPECT_EQ(c.LaOperator->text(), "+");
        return kDlgCancel;
    };
    w.openCurveDialog(4);

    // The add-curves confirmation is shown on its own and answered yes.
    TFormAddCurve add;
    add.dTexCurve1 = "curve 1";
    add.dTexCurve2 = "curve 2";
    add.show();
    test::saveScreen(add, "dialog_add_curves.png");
    add.ButYes->click();
    EXPECT_EQ(add.result(), TFormAddCurve::kYes);
}

TEST_F(CurveWork, CurveFilesRoundTripAndClearingCanBeUndone) {
    handOver(2, -20, "dBFS");
    auto& a = w.diagram().aline;
    a[1]->FColLine = 0x00AA55;
    test::TempFolder dir;
    const std::string base = (dir / "set.cur").string();
    // Two curves were handed over, and saving writes set_1.cur and set_2.cur next to the base
    // name.
    ASSERT_TRUE(w.saveCurves(base, true));
    EXPECT_TRUE(std::filesystem::exists(dir / "set_1.cur"));
    EXPECT_TRUE(std::filesystem::exists(dir / "set_2.cur"));
    // With ConCCcurves set, clearing can be undone through the enabled undo action, once.
    w.ConCCcurves = true;
    w.clearCurves();
    EXPECT_FALSE(a[0]->ValidData);
    ASSERT_TRUE(w.canUndoClear());
    EXPECT_TRUE(w.actions().undoClear->isEnabled());
    w.actions().undoClear->trigger();
    EXPECT_TRUE(a[0]->ValidData);
    EXPECT_EQ(a[0]->OriY->getsmAr(3), -20);
    EXPECT_FALSE(w.canUndoClear()); // once

    w.clearCurves();
    std::string errors;
    // Three files are given and two load; the missing one is named in errors instead of stopping
    // the others.
    EXPECT_EQ(w.loadCurves({(dir / "set_1.cur").string(), (dir / "set_2.cur").string(),
                            (dir / "missing.cur").string()},
                           &errors),
              2);
    EXPECT_NE(errors.find("missing.cur"), std::string::npos);
    // The loaded files fill slots 0 and 1 with their levels (-20 and -19), colour, selection and
    // unit.
    EXPECT_EQ(a[0]->OriY->getsmAr(3), -20);
    EXPECT_EQ(a[1]->OriY->getsmAr(3), -19);
    EXPECT_EQ(a[1]->FColLine, 0x00AA55u);
    EXPECT_TRUE(a[0]->Fsel && a[1]->Fsel);
    EXPECT_EQ(a[0]->dataUnit, "dBFS");
}

TEST_F(CurveWork, PictureTextPrintAndTheValueCursor) {
    handOver(2, -20, "dBFS");
    drain();
    test::TempFolder dir;
    // Both picture formats must read back at the size of the frequency diagram's picture; a path
    // into a missing folder fails.
    for (const char* name : {"d.bmp", "d.jpg"}) {
        ASSERT_TRUE(w.exportPicture((dir / name).string())) << name;
        const QImage back(QString::fromStdString((dir / name).string()));
        EXPECT_EQ(back.size(), w.frequencyWidget()->picture().size()) << name;
    }
    EXPECT_FALSE(w.exportPicture((dir / "no/such/folder.bmp").string()));
    // Printing into a PDF file checks the print path without a printer; more than 1000 bytes shows
    // that a page was written.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir / "d.pdf").string()));
    w.printDiagram(printer);
    EXPECT_GT(std::filesystem::file_size(dir / "d.pdf"), 1000u);

    // A click into the plot puts the value cursor there; arrows step; Shift+click a second one.
    DiagramWidget& fw = *w.frequencyWidget();
    const TDiagramm& d = w.diagram();
    // The middle of the plot rectangle, in widget pixels.
    const int px = (d.Diareci.Left + d.Diareci.Right) / 2,
              py = (d.Diareci.Top + d.Diareci.Bottom) / 2;
    // Sends the press and then the release straight to the widget, both with the same modifiers,
    // as a real click arrives.
    auto click = [&](int x, Qt::KeyboardModifiers m) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, py), fw.mapToGlobal(QPointF(x, py)),
                          Qt::LeftButton, Qt::LeftButton, m);
        QCoreApplication::sendEvent(&fw, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, py),
                            fw.mapToGlobal(QPointF(x, py)), Qt::LeftButton, Qt::NoButton, m);
        QCoreApplication::sendEvent(&fw, &release);
    };
    click(px, Qt::NoModifier);
    ASSERT_TRUE(fw.cursorA());
    // Cursor A lies at the x value of the clicked pixel.
    EXPECT_NEAR(*fw.cursorA(), d.PixToX(px), 1e-9);
    const auto lines = fw.cursorReadout();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("-20.00 dBFS"), std::string::npos) << lines[1];
    const double before = *fw.cursorA();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&fw, &right);
    EXPECT_GT(*fw.cursorA(), before);
    // Shift+click sets cursor B 80 pixels to the right, and the last readout line then shows the
    // difference between the two cursors.
    click(px + 80, Qt::ShiftModifier);
    ASSERT_TRUE(fw.cursorB());
    const auto both = fw.cursorReadout();
    EXPECT_NE(both.back().find("0.00 dB"), std::string::npos) << both.back(); // flat curves
    fw.repaint();
    test::saveScreen(w, "diagram_value_cursor.png");
    // Escape removes the cursors.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&fw, &esc);
    EXPECT_FALSE(fw.cursorA());

    // The analysis tool on a spectrum file shows its lines.
    auto c = std::make_unique<Tcurve>(0);
    {
        // Bin i lies at i x 48000 / 4096 Hz, about 11.72 Hz apart: bin 128 is 1500 Hz at -20 dB,
        // bin 256 is 3000 Hz at -66 dB, and every other bin is at -192.
        Tsamplemem y(2048), x(2048);
        for (int32_t i = 0; i < 2048; ++i) {
            x.setsmAr(i, i * 48000.0 / 4096);
            y.setsmAr(i, i == 128 ? -20 : i == 256 ? -66 : -192);
        }
        c->SetOriY(&y);
        c->xaxis = copyMem(&x);
        c->Sfreq = 48000;
    }
    const std::string spectrum = (dir / "spectrum.cur").string();
    // False again means the file was written.
    ASSERT_FALSE(c->savetoFile(spectrum));
    cFFTdat fft;
    cAnaPara ap;
    // Level and THD measurement are switched on, so the memo holds a level line and a harmonic
    // line.
    ap.bLevelmess = ap.bTHDmess = true;
    ap.Hx = 2;
    ap.lfvon = 20;
    ap.lfbis = 20000;
    TFoToolAnalyzeCurve tool(&fft, &ap);
    std::string refused;
    // Errors go to this hook rather than a message box, so the refusal below can be read.
    tool.showError = [&](const std::string& t) { refused = t; };
    tool.show();
    EXPECT_TRUE(tool.analyseFile(spectrum));
    const auto memo = tool.memoLines();
    // Three memo lines: the second starts with "Level:" and the third reports H2 at 1500Hz.
    ASSERT_EQ(memo.size(), 3u);
    EXPECT_EQ(memo[1].rfind("Level:", 0), 0u);
    EXPECT_NE(memo[2].find("H2 @ 1500Hz"), std::string::npos) << memo[2];
    test::saveScreen(tool, "dialog_analyze_curve.png");
    // A missing file returns false and reports its error through showError.
    EXPECT_FALSE(tool.analyseFile((dir / "nothing.cur").string()));
    EXPECT_FALSE(refused.empty());
}

} // namespace
} // namespace tonalyx
