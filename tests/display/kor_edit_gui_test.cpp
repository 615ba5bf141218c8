/*
 * Tests the correction-file editor window against a real file. Each fixture writes a three-pair
 * file with CRLF line ends, builds the table from it with ';' as separator, and opens the editor
 * on both. The tests drive the editor through its Memo1 text box, its test and Help1 actions and
 * close(). They then check the file on disk, the rebuilt table, the notices captured by the
 * fixture and the testKorrekt and helpRequested signals. Queued entries in notes.answers reply to
 * the yes/no questions the editor asks.
 */
#include "display/kor_edit.h"
#include "dsp/correction.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <unistd.h>

using namespace tonalyx;
using tonalyx::test::guiApp;
using tonalyx::test::readAll;
using tonalyx::test::saveScreen;
namespace fs = std::filesystem;

namespace {

// Replaces the whole text the way a user's edit does (setPlainText would count as a load).
void typeOver(TKorEdit& e, const char* text) {
    e.Memo1->selectAll();
    e.Memo1->insertPlainText(QString::fromUtf8(text));
}

class KorEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        file = (dir / "mic.txt").string();
        std::ofstream(file, std::ios::binary) << "10;0\r\n1000;2\r\n20000;6\r\n";
        // An ASSERT in SetUp ends the test here if the file cannot be read into the table.
        ASSERT_TRUE(table.makeCorrArr(file, ';'));
        editor.openFor(&table, file, ';');
    }
    // Adds each notice's question flag, so only notices that asked something are counted.
    size_t questions() const {
        size_t n = 0;
        for (const auto& note : notes.notices)
            n += note.question;
        return n;
    }

    // The application must exist before the editor member is built.
    struct AppFirst {
        // C++ builds members in declaration order, so this member goes first and the application
        // exists before the editor is built.
        AppFirst() { guiApp(); }
    } appFirst;
    test::TempFolder folder{"koredit"};
    // Bound to folder's path, which is valid because folder is declared and built before this
    // reference.
    const fs::path& dir = folder.path();
    std::string file;
    test::CapturedNotices captured;
    CapturingNotifier& notes = captured.notes;
    Tcorri table;
    TKorEdit editor;
};

} // namespace

TEST_F(KorEdit, ShowsTheFileWithItsMenuAndIsGrabbedForReview) {
    editor.show();
    QApplication::processEvents();
    EXPECT_EQ(editor.windowTitle().toStdString(), "Editor Korrekturdatei: " + file);
    // In Qt action text "&&" shows as a single ampersand.
    EXPECT_EQ(editor.test->text(), "Save &&Test");
    EXPECT_EQ(editor.Help1->text(), "Help");
    EXPECT_EQ(editor.Memo1->toPlainText(), "10;0\n1000;2\n20000;6\n");
    EXPECT_FALSE(editor.change());

    const QImage shot = saveScreen(editor, "kor_edit.png");
    // Text is drawn in the first line of the box: some pixel there differs from the box's base
    // colour.
    const QPoint origin = editor.Memo1->mapTo(&editor, QPoint(0, 0));
    const QColor base = editor.Memo1->palette().color(QPalette::Base);
    const int lineHeight = editor.Memo1->fontMetrics().height();
    // Scans 56 columns from 4 px in and one text line from 2 px down, and expects more than 10
    // pixels off the base colour.
    int inked = 0;
    for (int x = origin.x() + 4; x < origin.x() + 60; ++x)
        for (int y = origin.y() + 2; y < origin.y() + 2 + lineHeight; ++y)
            inked += shot.pixelColor(x, y) != base;
    EXPECT_GT(inked, 10);

    std::vector<int> help;
    QObject::connect(&editor, &TKorEdit::helpRequested, [&](int c) { help.push_back(c); });
    editor.Help1->trigger();
    // Triggering Help emits helpRequested once, with context 113.
    EXPECT_EQ(help, std::vector<int>{113});
    editor.close();
}

TEST_F(KorEdit, SaveAndTestWritesTheFileAndRebuildsTheTable) {
    std::vector<bool> spy;
    QObject::connect(&editor, &TKorEdit::testKorrekt, [&](bool t) { spy.push_back(t); });
    typeOver(editor, "100;1\n1000;4\n5000;-2\n10000;0");
    EXPECT_TRUE(editor.change());
    editor.test->trigger();
    EXPECT_EQ(readAll(file), "100;1\r\n1000;4\r\n5000;-2\r\n10000;0\r\n");
    EXPECT_EQ(table.getPaare(), 4);
    EXPECT_TRUE(table.getaktiv());
    EXPECT_EQ(table.getMode(), 0);
    EXPECT_TRUE(table.getfit2_1kHz());
    EXPECT_EQ(table.getCorVal(5000), -2);
    EXPECT_FALSE(editor.change());
    // Save & Test emits testKorrekt exactly once, with true.
    EXPECT_EQ(spy, std::vector<bool>{true});
    // A broken edit gives the reader's warning and an inactive table.
    typeOver(editor, "100;1\nabc\n");
    editor.test->trigger();
    EXPECT_FALSE(table.getaktiv());
    ASSERT_FALSE(notes.notices.empty());
    EXPECT_NE(notes.notices.back().text.find("Error in line 2"), std::string::npos);
}

TEST_F(KorEdit, ClosingWithChangesAsksAndSavesOnYes) {
    std::vector<bool> spy;
    QObject::connect(&editor, &TKorEdit::testKorrekt, [&](bool t) { spy.push_back(t); });
    editor.show();
    typeOver(editor, "10;5\n20000;5\n");
    // The single queued answer says yes to the save question.
    notes.answers = {true};
    editor.close();
    ASSERT_EQ(questions(), 1u);
    EXPECT_EQ(notes.notices[0].text, "Values changed ! Saving ?");
    EXPECT_EQ(readAll(file), "10;5\r\n20000;5\r\n");
    EXPECT_EQ(table.getPaare(), 2);
    EXPECT_EQ(table.getMode(), 2);
    EXPECT_TRUE(table.getfit2_1kHz());
    // A save from closing emits testKorrekt with false, unlike Save & Test.
    EXPECT_EQ(spy, std::vector<bool>{false});
    EXPECT_TRUE(editor.isHidden());
}

TEST_F(KorEdit, ClosingWithChangesAnsweredNoKeepsTheFile) {
    editor.setLang(68);
    editor.show();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(editor.Memo1, &key); // one typed key is a change
    notes.answers = {false};
    editor.close();
    ASSERT_EQ(questions(), 1u);
    EXPECT_EQ(notes.notices[0].text, "Korrekturwerte wurden verändert ! Speichern ?");
    // Answering no leaves the file exactly as SetUp wrote it, and the table keeps its 3 pairs.
    EXPECT_EQ(readAll(file), "10;0\r\n1000;2\r\n20000;6\r\n");
    EXPECT_EQ(table.getPaare(), 3);
    EXPECT_TRUE(editor.isHidden());
}

TEST_F(KorEdit, ClosingWithoutChangesDoesNotAsk) {
    editor.show();
    // Moving the cursor is no change.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(editor.Memo1, &down);
    EXPECT_FALSE(editor.change());
    editor.close();
    EXPECT_EQ(questions(), 0u);
    EXPECT_EQ(readAll(file), "10;0\r\n1000;2\r\n20000;6\r\n");
}

TEST_F(KorEdit, UnwritableFileWarnsAndKeepsTheEdit) {
    TKorEdit e2;
    // The path lies in a subfolder that does not exist, so the save cannot create the file.
    e2.openFor(&table, (dir / "no/such/file.txt").string(), ';');
    typeOver(e2, "1;1\n2;2\n");
    // Calls the slot directly rather than through the action.
    e2.testClick();
    ASSERT_FALSE(notes.notices.empty());
    EXPECT_NE(notes.notices.back().text.find("Unable to create correct-file"), std::string::npos);
    // A failed save keeps change() true, so the edit is still marked unsaved.
    EXPECT_TRUE(e2.change());
    EXPECT_EQ(table.getPaare(), 3); // the table was not rebuilt from nothing
}
