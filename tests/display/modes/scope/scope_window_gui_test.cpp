// The oscilloscope window's mouse: the right button clears the cursors and, on release, opens
// the colour dialog whose choice repaints the traces.
#include "display/dialogs/diagram_dialogs.h"
#include "display/modes/scope/scope_window.h"
#include "platform/colour.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <vector>

namespace tonalyx {
namespace {

void click(QWidget& w, QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &e);
}

TEST(ScopeWindow, RightButtonClearsCursorsAndItsReleaseSetsTheColours) {
    test::guiApp();
    ScopeTraces traces;
    traces.setSampleRate(48000);
    traces.setTimeIndex(6);
    TOsziData d = traces.data();
    d.SinScr = false;
    d.Cha2On = false;
    traces.setData(d);
    const int n = traces.samplesPerFrame();
    const std::vector<double> zero(static_cast<size_t>(n), 0.0);
    ASSERT_TRUE(traces.process(zero.data(), zero.data(), n));

    TOszidia w;
    w.resize(500, 256);
    w.attachTraces(&traces, {});
    const uint32_t before = w.colours().ColLine1;
    const uint32_t chosen = 0x00C0FF; // orange, in the 0x00BBGGRR order
    ASSERT_NE(before, chosen);

    // Apply keeps the dialog open (shown again); Cancel afterwards keeps what Apply set.
    std::vector<int> answers{kDlgApply, kDlgCancel};
    int shown = 0;
    w.runDialog = [&](QDialog& dialog) {
        auto& colours = dynamic_cast<TdiaCdlg&>(dialog);
        EXPECT_TRUE(colours.dOszi);
        EXPECT_EQ(colours.labels[4]->text(), "Cha.1 color");
        if (shown == 0) {
            colours.pickColour = [&](uint32_t, QWidget*) { return std::optional(chosen); };
            colours.changeButtons[4]->click();
        }
        return answers.at(static_cast<size_t>(shown++));
    };

    click(w, QEvent::MouseButtonPress, Qt::LeftButton, {100, 50});
    ASSERT_EQ(w.cursors().curposX, 100);
    click(w, QEvent::MouseButtonRelease, Qt::LeftButton, {100, 50});
    EXPECT_EQ(shown, 0);

    click(w, QEvent::MouseButtonPress, Qt::RightButton, {200, 60});
    EXPECT_EQ(w.cursors().curposX, 0);
    EXPECT_EQ(shown, 0);
    click(w, QEvent::MouseButtonRelease, Qt::RightButton, {200, 60});
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(w.colours().ColLine1, chosen);

    // Channel 1 at position 0.25 of 256 rows lies on row 64; the trigger mark covers its start.
    const QImage img = w.getFormImage();
    for (int x : {20, 250, 499})
        EXPECT_EQ(img.pixel(x, 64), toQColor(chosen).rgb()) << x;
}

// What the scope sends out comes back as the same colours; the cursor colour also names the
// text colour, and the margin row never touches them.
TEST(ScopeWindow, ColourDialogExchangesTheScopeColours) {
    test::guiApp();
    ScopeColours in;
    in.ColCur = 0x111111;
    in.ColText = 0x222222;
    in.ColDia = 0x333333;
    in.ColGrid = 0x444444;
    in.ColLine1 = 0x555555;
    in.ColLine2 = 0x666666;
    in.ColInfText = 0x777777;
    TdiaCdlg dlg;
    dlg.takeFromScope(in);
    dlg.dColmargin = 0xABCDEF;
    ScopeColours out;
    dlg.applyToScope(out);
    ScopeColours expected = in;
    expected.ColText = in.ColCur;
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace tonalyx
