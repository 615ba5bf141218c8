/*
 * Checks the sound-library chooser against a throwaway program tree. SetUp copies two fake
 * libraries into a folder beside a fake program path, so the search finds exactly those two. The
 * dialog lists them with the current one selected. chooseSoundLibrary, routed through the
 * installed QtSoundLibraryChooser, returns 0 and the chosen file name on OK, or -1 with the name
 * untouched on Cancel. Each modal run is driven by a zero-delay timer queued beforehand, which
 * finds the dialog as the active modal widget. Help goes to a supplied callback or, without one,
 * to a notice.
 */
#include "binding/sound_binding.h"
#include "display/sel_sound_dll_dialog.h"
#include "platform/notifier.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tonalyx;
using tonalyx::test::guiApp;
using tonalyx::test::saveScreen;

namespace {

class SelSoundDllTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guiApp();
        // The folder name carries the process id so parallel runs stay apart. Leftovers from an
        // earlier run are removed first.
        root_ = fs::temp_directory_path() / ("tonalyx-seldll-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "zoridiZ3");
        const fs::path fakes = TONALYX_FAKE_SOUND_DIR;
        // The copy gets a file name unlike its source, and the rows below show this name on disk.
        fs::copy_file(fakes / "varnfake_a.so", root_ / "zoridiZ3" / "Varnel.so");
        fs::copy_file(fakes / "VarnFake_B.so", root_ / "zoridiZ3" / "VarnFake_B.so");
        setProgramPath(root_ / "bin" / "quarvel");
    }
    void TearDown() override {
        // The chooser is reset so no later test reaches a chooser that was local to a finished
        // test.
        setSoundLibraryChooser(nullptr);
        fs::remove_all(root_);
    }
    fs::path root_;
};

} // namespace

TEST_F(SelSoundDllTest, ShowsTheCandidatesWithTheCurrentOneSelected) {
    ASSERT_EQ(findSoundLibraries(soundSearchDir()), 2);
    TSelSoundDLL dialog;
    for (const auto& e : soundLibraryList())
        dialog.dStringl << QString::fromStdString(e);
    // The preset is lower case yet row 1, Varnel.so, is selected, so the match ignores case.
    dialog.dPreSoundName = QStringLiteral("varnel.so");
    dialog.show();
    guiApp().processEvents();

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Sound DLL"));
    ASSERT_EQ(dialog.ListBox1->count(), 2);
    EXPECT_EQ(dialog.ListBox1->item(1)->text(), QStringLiteral("Fake Sound A @ Varnel.so"));
    EXPECT_EQ(dialog.dInd, 1);
    EXPECT_EQ(dialog.ListBox1->currentRow(), 1);
    EXPECT_EQ(dialog.BitBtn3->text(), QStringLiteral("&Help"));

    // The probes sit 4 pixels from each row's right end, clear of the text.
    const QImage shot = saveScreen(dialog, "select_sound_dll.png");
    // The selected row is highlighted: its centre differs from the unselected row's.
    const QRect r0 = dialog.ListBox1->visualItemRect(dialog.ListBox1->item(0));
    const QRect r1 = dialog.ListBox1->visualItemRect(dialog.ListBox1->item(1));
    const QPoint offset = dialog.ListBox1->viewport()->mapTo(&dialog, QPoint(0, 0));
    EXPECT_NE(shot.pixel(r0.topLeft() + offset + QPoint(r0.width() - 4, 2)),
              shot.pixel(r1.topLeft() + offset + QPoint(r1.width() - 4, 2)));

    int help = 0;
    QObject::connect(&dialog, &TSelSoundDLL::helpRequested, [&](int c) { help = c; });
    dialog.BitBtn3->click();
    EXPECT_EQ(help, 120);
}

TEST_F(SelSoundDllTest, ChoosingThroughTheDialogGivesTheFileName) {
    QtSoundLibraryChooser chooser;
    setSoundLibraryChooser(&chooser);
    // pick queues a timer that clicks a row and then OK or Cancel. It runs inside the modal loop
    // that chooseSoundLibrary opens.
    auto pick = [](int row, bool ok) {
        QTimer::singleShot(0, [row, ok] {
            auto* d = qobject_cast<TSelSoundDLL*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QListWidgetItem* item = d->ListBox1->item(row);
            emit d->ListBox1->itemClicked(item);
            (ok ? d->BitBtn1 : d->BitBtn2)->click();
        });
    };
    std::string name = "Varnel.so";
    pick(0, true);
    EXPECT_EQ(chooseSoundLibrary(name), 0);
    // OK returns 0 and sets name to the file of the clicked row, replacing the previous one.
    EXPECT_EQ(name, "VarnFake_B.so");
    pick(1, false);
    EXPECT_EQ(chooseSoundLibrary(name), -1);
    EXPECT_EQ(name, "VarnFake_B.so");
}

TEST_F(SelSoundDllTest, AKeyboardChoiceCountsAndHelpReachesTheProgram) {
    int help = 0;
    QtSoundLibraryChooser chooser(nullptr, [&](int context) { help = context; });
    setSoundLibraryChooser(&chooser);
    // Preselected is row 1 (Varnel.so); the up arrow moves to row 0, then Help and OK.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TSelSoundDLL*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        // A key press moves the selection too, and OK takes the row chosen that way.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(d->ListBox1, &up);
        d->BitBtn3->click();
        d->BitBtn1->click();
    });
    std::string name = "Varnel.so";
    EXPECT_EQ(chooseSoundLibrary(name), 0);
    EXPECT_EQ(name, "VarnFake_B.so");
    EXPECT_EQ(help, 120);

    // Without a help viewer the button still answers.
    CapturingNotifier notes;
    Notifier* old = setNotifier(&notes);
    QtSoundLibraryChooser plain;
    setSoundLibraryChooser(&plain);
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TSelSoundDLL*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->BitBtn3->click();
        d->BitBtn2->click();
    });
    EXPECT_EQ(chooseSoundLibrary(name), -1);
    // The notifier is restored before asserting, so a failed assertion cannot leave the local
    // capture installed.
    setNotifier(old);
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_NE(notes.notices[0].text.find("120"), std::string::npos);
}
