// The formula window: loading a record, the check's outcomes and messages, what it writes back
// into the record, the buttons' results, and a screenshot for review.
#include "display/wave_synthesis.h"
#include "platform/notifier.h"
#include "platform/text.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>

using namespace tonalyx;
using tonalyx::test::guiApp;
using tonalyx::test::saveScreen;

namespace {

TrecWaf waf(const char* formula, const char* names, const char* values) {
    TrecWaf w{};
    copyToBuffer(w.functionStr, kFormulaCapacity, utf8ToUtf16(formula));
    copyToBuffer(w.VnameStr, kVariableTextCapacity, utf8ToUtf16(names));
    copyToBuffer(w.VvalueStr, kVariableTextCapacity, utf8ToUtf16(values));
    w.New = true;
    w.Valid = true;
    return w;
}

std::string text(const char16_t* buf, size_t cap) {
    return utf16ToUtf8(fromBuffer(buf, cap));
}

void setCell(TFWaveSynthesis& w, int row, int column, const char* t) {
    auto* item = w.StringGrid1->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        w.StringGrid1->setItem(row, column, item);
    }
    item->setText(t);
}

struct Fixture : ::testing::Test {
    void SetUp() override { guiApp(); }
    test::CapturedNotices notices;
    CapturingNotifier& captured = notices.notes;
};

using WaveSynthesis = Fixture;

TEST_F(WaveSynthesis, PassingCheckWritesTheRecordBack) {
    TFWaveSynthesis w;
    w.sfi = 48000;
    const double r = w.CheckWaf(waf("0.25+2*sin(F1)+0.5*sin(F2)", "F1;F2;", "1000;3000;"));
    EXPECT_EQ(r, 1.0);
    EXPECT_TRUE(captured.notices.empty());
    EXPECT_TRUE(w.dWaF.Valid);
    EXPECT_TRUE(w.dWaF.New);
    EXPECT_EQ(w.EdFormula->text(), "0.25+2*sin(F1)+0.5*sin(F2)");
    EXPECT_EQ(w.StringGrid1->item(1, 0)->text(), "F2");
    EXPECT_EQ(w.StringGrid1->item(1, 1)->text(), "3000");
    EXPECT_EQ(text(w.dWaF.VnameStr, kVariableTextCapacity), "F1;F2;");
    EXPECT_EQ(text(w.dWaF.VvalueStr, kVariableTextCapacity), "1000;3000;");
    // The last of 48001 values: both phases after whole periods, so 0.25 (to 4 decimals).
    EXPECT_EQ(w.LaResult->text(), "Calc Result: 0.2500");
    EXPECT_TRUE(w.LaTime->text().startsWith("Calc Time  : "));
    EXPECT_TRUE(w.LaTime->text().endsWith(QString::fromUtf8("µs")));
}

TEST_F(WaveSynthesis, TypedNamesAreUpperCasedAndValuesMayUseComma) {
    TFWaveSynthesis w;
    w.sfi = 48000;
    w.CheckWaf(waf("", "", ""));
    captured.notices.clear();
    w.EdFormula->setText("a*sin(freq)");
    EXPECT_EQ(text(w.dWaF.functionStr, kFormulaCapacity), "a*sin(freq)"); // copied at every edit
    setCell(w, 0, 0, " a ");
    setCell(w, 0, 1, "0,5");
    setCell(w, 1, 0, "fr eq");
    setCell(w, 1, 1, "1 000");
    EXPECT_EQ(w.check(), 1);
    EXPECT_EQ(text(w.dWaF.VnameStr, kVariableTextCapacity), "A;FREQ;");
    EXPECT_EQ(text(w.dWaF.VvalueStr, kVariableTextCapacity), "0,5;1000;");
    // FREQ became a frequency: the phase started at 0, A kept its value.
    EXPECT_DOUBLE_EQ(w.CalcExpress.argsC[1], 2 * 3.141592653589793 * 1000 / 48000);
    EXPECT_EQ(w.CalcExpress.argsC[0], 0.0);

    // Names longer than the record holds are refused, not cut.
    setCell(w, 2, 0, std::string(300, 'b').c_str());
    setCell(w, 2, 1, "1");
    EXPECT_EQ(w.check(), 0);
    ASSERT_EQ(captured.notices.size(), 1u);
    EXPECT_EQ(captured.notices[0].text, "Too many characters in the variables");
    EXPECT_FALSE(w.dWaF.Valid);
}

TEST_F(WaveSynthesis, FailedChecksSayWhy) {
    struct Case {
        const char* formula;
        const char* names;
        const char* values;
        int result;
        const char* message; // the start of the one error box
    } const cases[] = {
        {"a+b", "a;b;", "1;", 0, "Variable count must be equal thenvalue count"},
        {"a", "a;", "x;", 0, "Variable count must be equal thenvalue count"}, // x is no number
        {"  ", "a;", "1;", 1, "No Function formula"}, // passes, but not valid
        {"1+1", "", "", 0, "No Variable found"},
        {"3*-2", "a;", "1;", 0, "Error in formula\nOperand at position 4"},
        {"sin(a", "a;", "1;", 0, "Error in formula\nUnbalanced brackets"},
    };
    for (const auto& c : cases) {
        captured.notices.clear();
        TFWaveSynthesis w;
        w.sfi = 44100;
        EXPECT_EQ(w.CheckWaf(waf(c.formula, c.names, c.values)), c.result) << c.formula;
        ASSERT_EQ(captured.notices.size(), 1u) << c.formula;
        EXPECT_EQ(captured.notices[0].kind, NoticeKind::Error);
        EXPECT_EQ(captured.notices[0].text.rfind(c.message, 0), 0u)
            << c.formula << ": " << captured.notices[0].text;
        EXPECT_FALSE(w.dWaF.Valid) << c.formula;
        EXPECT_FALSE(w.dWaF.New) << c.formula;
    }
}

TEST_F(WaveSynthesis, ButtonsEndTheDialogAsTheOwnerExpects) {
    // Check ends with "retry" (4), whatever the outcome; OK only ends after a passing check.
    TFWaveSynthesis w;
    w.dWaF = waf("sin(F1)", "F1;", "1000;");
    QTimer::singleShot(0, &w, [&] { w.BitBtnCheck->click(); });
    EXPECT_EQ(w.exec(), 4);
    EXPECT_TRUE(w.dWaF.Valid);

    w.dWaF = waf("sin(F1", "F1;", "1000;");
    bool stillOpen = false;
    QTimer::singleShot(0, &w, [&] {
        w.BitBtnOK->click(); // fails: the window stays
        stillOpen = w.isVisible();
        w.EdFormula->setText("sin(F1)");
        w.BitBtnOK->click();
    });
    EXPECT_EQ(w.exec(), QDialog::Accepted);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(text(w.dWaF.functionStr, kFormulaCapacity), "sin(F1)");
    EXPECT_FALSE(w.BitBtRetry->isVisible());

    int help = 0;
    QObject::connect(&w, &TFWaveSynthesis::helpRequested, [&](int c) { help = c; });
    w.BitBtnHelp->click();
    EXPECT_EQ(help, 501);
}

TEST_F(WaveSynthesis, Screenshot) {
    TFWaveSynthesis w;
    w.sfi = 48000;
    w.dWaF = waf("2*sin(F1)+0.5*sin(F2)", "F1;F2;", "1000;3000;");
    w.show();
    ASSERT_EQ(w.check(), 1);
    QApplication::processEvents();
    const QImage shot = saveScreen(w, "wave_synthesis.png");
    // The grid's header row is painted where the grid is: its first cell is not the window's
    // background colour throughout (text and header shading).
    const QPoint grid = w.StringGrid1->mapTo(&w, QPoint(0, 0));
    const QColor bg = shot.pixelColor(2, shot.height() - 2);
    bool differs = false;
    for (int x = grid.x() + 4; x < grid.x() + 80 && !differs; ++x)
        differs = shot.pixelColor(x, grid.y() + 10) != bg;
    EXPECT_TRUE(differs);
    EXPECT_EQ(w.windowTitle(), "Wave Synthesis");
}

} // namespace
