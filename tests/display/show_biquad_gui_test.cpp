/*
 * Checks the biquad list window against a chain built in SetUp at 48 kHz: a low-pass that yields 6
 * sections, a peak, and a +20 dB high shelf. showFor fills one grid row per section, labelled by
 * slot and section. The format buttons refill the five coefficient columns using
 * formatCoefficient. The save button asks for a name through askSaveFileName, writes
 * buildBiquadExport's lines, and reports limited words and failures as notices captured by the
 * fixture.
 */
#include "display/show_biquad.h"
#include "dsp/biquad_list.h"
#include "dsp/filter_block.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace tonalyx;
using tonalyx::test::guiApp;
using tonalyx::test::readAll;
using tonalyx::test::saveScreen;
namespace fs = std::filesystem;

namespace {

// Cells without an item read as empty, so cleared and never-filled cells compare alike.
QString cell(const TshowBiQuadF& w, int r, int c) {
    const QTableWidgetItem* item = w.BiQuadsGrid->item(r, c);
    return item ? item->text() : QString();
}

class ShowBiquad : public ::testing::Test {
  protected:
    void SetUp() override {
        setFilterSampleRate(48000);
        // The chain is designed under the DesignWindow limit set; StartUp is set again once it is
        // built.
        setIirLimitSet(IirLimitSet::DesignWindow);
        chain.bypass = false;
        chain.aEq[0].SetParam(iirLowpass, 12, 1000, 0, 1, -3.1, 1, charButterworth);
        chain.aEq[1].SetParam(iirPeak, 2, 3000, 6, 2, -3.1, 1, charButterworth);
        chain.aEq[3].SetParam(iirShelvingHigh, 2, 10000, 20, 1, -3.1, 1, charButterworth);
        setIirLimitSet(IirLimitSet::StartUp);
        // The name prompt is replaced so no file dialog opens. It records each proposal and
        // returns answer, and an empty answer acts as a cancel.
        window.askSaveFileName = [this](const QString& proposal) {
            proposals.push_back(proposal);
            return answer;
        };
    }
    // Each row must match listBiquads: its label, then a0, a1, b0, b1, b2 in the chosen format.
    // The row after the last must be empty.
    void checkCellsMatch(tFormat f) {
        const auto rows = listBiquads(chain);
        for (size_t r = 0; r < rows.size(); ++r) {
            const TDCoeff& c = rows[r].c;
            const double v[5] = {c.a[0], c.a[1], c.b[0], c.b[1], c.b[2]};
            EXPECT_EQ(cell(window, static_cast<int>(r), 0).toStdString(), biquadRowLabel(rows[r]));
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(cell(window, static_cast<int>(r), k + 1).toStdString(),
                          formatCoefficient(v[k], f))
                    << "row " << r << " column " << k + 1;
        }
        EXPECT_TRUE(cell(window, static_cast<int>(rows.size()), 0).isEmpty());
    }

    // Declared first, so the application exists before window and the other members are built, in
    // declaration order.
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    test::TempFolder folder{"showbiq"};
    const fs::path& dir = folder.path();
    test::CapturedNotices captured;
    CapturingNotifier& notes = captured.notes;
    tFilterBlock chain;
    TshowBiQuadF window;
    QString answer;
    QStringList proposals;
};

} // namespace

TEST_F(ShowBiquad, ListsEverySectionInEachFormat) {
    EXPECT_EQ(window.windowTitle(), "Biquads List");
    // The grid keeps a fixed 140 rows even before any chain is shown.
    EXPECT_EQ(window.BiQuadsGrid->rowCount(), 140);
    EXPECT_EQ(window.BiQuadsGrid->columnCount(), 6);
    EXPECT_EQ(window.BiQuadsGrid->horizontalHeaderItem(0)->text(), "BiQ# / Coefs:");
    EXPECT_EQ(window.BiQuadsGrid->horizontalHeaderItem(3)->text(), "b0");

    window.showFor(&chain, "Output left");
    EXPECT_EQ(window.windowTitle(), "Output left");
    EXPECT_TRUE(window.RadioButtons[0]->isChecked());
    // 6 low-pass sections, the peak, one Flat slot, the shelf, 16 more Flat slots.
    EXPECT_EQ(cell(window, 0, 0), "Eq:0  Biq:1");
    // The low-pass fills rows 0 to 5, so its sections share one slot label and the next slot
    // starts at row 6.
    EXPECT_EQ(cell(window, 6, 0), "Eq:1  Biq:1");
    EXPECT_EQ(cell(window, 7, 0), "Eq:2  Biq:1");
    EXPECT_EQ(cell(window, 7, 3), "1.000000000000");
    EXPECT_EQ(cell(window, 24, 0), "Eq:19  Biq:1");
    checkCellsMatch(fFloat);

    for (int f = 1; f < kFormatCount; ++f) {
        SCOPED_TRACE(formatInfo(static_cast<tFormat>(f)).caption);
        window.RadioButtons[static_cast<size_t>(f)]->click();
        EXPECT_EQ(window.outFormat(), f);
        checkCellsMatch(static_cast<tFormat>(f));
    }
    window.RadioButtons[1]->click();
    EXPECT_EQ(cell(window, 7, 3), "0800000");
}

TEST_F(ShowBiquad, SlotsAlternateBackgroundsAndLimitedWordsStandOut) {
    window.showFor(&chain, "Output left");
    window.RadioButtons[4]->click(); // Hex 2.22: the +20 dB shelf's b0 does not fit
    guiApp().processEvents();

    const QImage shot = saveScreen(window, "biquad_list.png");

    // Probe the right end of a cell, away from its text.
    const auto colourAt = [&](int r, int c) {
        // Widget coordinates are scaled by the screenshot's device pixel ratio before sampling.
        const QRect rect = window.BiQuadsGrid->visualItemRect(window.BiQuadsGrid->item(r, c));
        const QPoint p = window.BiQuadsGrid->viewport()->mapTo(
            &window, QPoint(rect.right() - 4, rect.center().y()));
        return QColor(shot.pixel(p * shot.devicePixelRatio()));
    };
    // Background alternates per slot, not per row: rows 6 and 7 are neighbours yet differ because
    // they belong to slots 1 and 2.
    EXPECT_EQ(colourAt(0, 2), QColor(255, 255, 255)); // slot 0
    EXPECT_EQ(colourAt(6, 2), QColor(192, 220, 192)); // slot 1
    EXPECT_EQ(colourAt(7, 2), QColor(255, 255, 255)); // slot 2
    EXPECT_EQ(colourAt(8, 2), QColor(192, 220, 192)); // slot 3

    // Row 8 is the shelf: b0 beyond 2 shows the limit, in red with a note.
    const QTableWidgetItem* b0 = window.BiQuadsGrid->item(8, 3);
    ASSERT_NE(b0, nullptr);
    // The limited word shows the format's largest value in red with an explaining tooltip, while
    // an in-range cell stays black.
    EXPECT_EQ(b0->text(), "7FFFFF");
    EXPECT_EQ(b0->foreground().color(), QColor(200, 0, 0));
    EXPECT_TRUE(b0->toolTip().contains("outside the range of Hex 2.22"));
    EXPECT_EQ(window.BiQuadsGrid->item(0, 3)->foreground().color(), QColor(Qt::black));
}

// A flat chain fills only rows 0 to 19, and the rows the longer chain used beyond them are
// cleared. A null chain empties the grid.
TEST_F(ShowBiquad, ShorterChainClearsOldRowsAndNoChainShowsNothing) {
    window.showFor(&chain, "Output left");
    EXPECT_FALSE(cell(window, 24, 0).isEmpty());
    const tFilterBlock flat;
    window.showFor(&flat, "Input left");
    EXPECT_EQ(cell(window, 19, 0), "Eq:19  Biq:1");
    EXPECT_TRUE(cell(window, 20, 0).isEmpty());
    EXPECT_TRUE(cell(window, 24, 3).isEmpty());
    window.showFor(nullptr, "none");
    EXPECT_TRUE(cell(window, 0, 0).isEmpty());
}

TEST_F(ShowBiquad, SaveWritesTheExportAndRemembersTheName) {
    window.showFor(&chain, "Output left");
    answer = QString::fromStdString((dir / "dsp.txt").string());
    window.Butwrite2file->click();
    ASSERT_EQ(proposals.size(), 1);
    // The first proposal is a default name. Once a save succeeds, its path is stored in
    // FilenameBiQ and proposed next time.
    EXPECT_EQ(proposals[0], "Biquads12.txt");
    EXPECT_EQ(window.FilenameBiQ, answer);

    std::string expected;
    // The file holds each export line ending in CR LF.
    for (const auto& l : buildBiquadExport(chain).lines)
        expected += l + "\r\n";
    EXPECT_EQ(readAll(dir / "dsp.txt"), expected);
    // The shelf's b0 was limited, and the user is told so.
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_NE(notes.notices[0].text.find("outside the range"), std::string::npos);

    notes.notices.clear();
    // A cancelled prompt writes nothing and raises no notice.
    answer.clear(); // cancelled
    window.Butwrite2file->click();
    EXPECT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[1], QString::fromStdString((dir / "dsp.txt").string()));
    EXPECT_TRUE(notes.notices.empty());
}

TEST_F(ShowBiquad, SaveFailuresGiveMessages) {
    window.showFor(&chain, "Output left");
    answer = QString::fromStdString((dir / "missing" / "dsp.txt").string());
    window.Butwrite2file->click();
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_NE(notes.notices[0].text.find("could not be saved"), std::string::npos);
    // The failed save leaves no folder behind.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    notes.notices.clear();
    window.showFor(nullptr, "none");
    window.Butwrite2file->click();
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_EQ(notes.notices[0].text, "There is no filter chain to save.");
    // With no chain the notice comes before any name is asked for.
    EXPECT_EQ(proposals.size(), 1); // not asked for a name
}
