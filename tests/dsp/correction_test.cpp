/*
 * Tests Tcorri, which builds a frequency-to-correction table from a text file, a point array, two
 * sample memories or a built-in pink-noise curve. It answers lookups according to its
 * interpolation mode and applies them to levels. File builds report trouble as warnings through a
 * captured notifier, and may write a flat default table into the file. Each case builds a table
 * and then reads it back through getCorVal, corri, readXYfromCor or the getters.
 */
#include "dsp/correction.h"
#include "dsp/samplemem.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace tonalyx;
namespace fs = std::filesystem;

namespace {

class CorrectionFile : public tonalyx::test::FileTest {
  protected:
    size_t warnings() const {
        size_t n = 0;
        for (const auto& note : notes.notices)
            n += note.kind == NoticeKind::Warning;
        return n;
    }

    // captured must be declared before notes, because notes binds to its member during
    // construction.
    test::CapturedNotices captured;
    CapturingNotifier& notes = captured.notes;
};

} // namespace

TEST_F(CorrectionFile, LinearModeInterpolatesAndHoldsTheEnds) {
    Tcorri c;
    ASSERT_TRUE(c.makeCorrArr(write("a.txt", "10;0\r\n1000;0\r\n20000;6\r\n"), ';'));
    EXPECT_EQ(c.getPaare(), 3);
    EXPECT_EQ(c.getMode(), 2);
    EXPECT_EQ(c.getapplDir(), 1);
    // Mode 2 interpolates linearly: 10000 lies 9000 of the 19000 Hz between the points at 1000 and
    // 20000, so it gets 6 x 9000/19000, about 2.84. Outside the table the end values hold.
    EXPECT_NEAR(c.getCorVal(10000), 6.0 * 9000 / 19000, 1e-12);
    EXPECT_EQ(c.getCorVal(30000), 6);
    EXPECT_EQ(c.getCorVal(5), 0);
    // Applied with direction +1: the correction is removed from the level, then offs added.
    EXPECT_NEAR(c.corri(-20, 10000, 1.5), -20 - 6.0 * 9000 / 19000 + 1.5, 1e-12);
    EXPECT_TRUE(notes.notices.empty());
    // Larger neighbour: the larger of the two points around freq.
    c.setMode(3);
    EXPECT_EQ(c.getCorVal(10000), 6);
    EXPECT_EQ(c.getCorVal(500), 0);
}

TEST_F(CorrectionFile, LineEndingsAndBlankLinesAroundTheTable) {
    Tcorri c;
    // LF only, blanks around the numbers, a comma decimal point, text after an empty line.
    ASSERT_TRUE(c.makeCorrArr(write("b.txt", "  10 ;  1,5 \n1000;0,5\n\nnot part of it\n"), ';'));
    EXPECT_EQ(c.getPaare(), 2);
    double x, y;
    ASSERT_TRUE(c.readXYfromCor(1, x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 1.5);
    ASSERT_TRUE(c.readXYfromCor(2, x, y));
    EXPECT_EQ(y, 0.5);
    // Pairs are numbered from 1, so with two pairs both 0 and 3 are out of range.
    EXPECT_FALSE(c.readXYfromCor(0, x, y));
    EXPECT_FALSE(c.readXYfromCor(3, x, y));
}

TEST(CorrectionLine, ParsesOnlyTwoCompleteFiniteNumbers) {
    struct Case {
        const char* line;
        char sep;
        bool ok;
        double x, y;
    };
    // With ',' as separator only the first comma splits, so in "1000,0,5" the rest reads as 0.5. A
    // line without the separator fails.
    const Case cases[] = {
        {"1000,0", ',', true, 1000, 0},
        {"1000,0,5", ',', true, 1000, 0.5},
        {"1000;0,5", ';', true, 1000, 0.5},
        {"  20000 ;  -3.5  ", ';', true, 20000, -3.5},
        {"100 2", ' ', true, 100, 2},
        {"100\t;\t2", ';', true, 100, 2},
        {"1e3;-1E-1", ';', true, 1000, -0.1},
        {"abc;1", ';', false, 0, 0},
        {"1000", ';', false, 0, 0},
        {"1000;", ';', false, 0, 0},
        {";5", ';', false, 0, 0},
        {"1000;1x", ';', false, 0, 0},
        {"1000;0", ',', false, 0, 0},
        {"inf;0", ';', false, 0, 0},
        {"100;nan", ';', false, 0, 0},
        {"1e999;0", ';', false, 0, 0},
    };
    for (const auto& k : cases) {
        double x = -1, y = -1;
        EXPECT_EQ(Tcorri::parseCorLine(k.line, k.sep, x, y), k.ok) << k.line;
        if (k.ok) {
            EXPECT_EQ(x, k.x) << k.line;
            EXPECT_EQ(y, k.y) << k.line;
        }
    }
    // Lines are cut to 255 characters before they are split.
    const std::string longLine = "1000;" + std::string(300, '1');
    double x, y;
    EXPECT_TRUE(Tcorri::parseCorLine(longLine, ';', x, y));
    // "1000;" takes 5 characters, leaving 250 of the 300 ones for y.
    EXPECT_EQ(y, std::stod(std::string(250, '1')));
}

TEST_F(CorrectionFile, BadLineWarnsWithItsNumberAndLeavesTheTableInactive) {
    Tcorri c;
    const std::string f = write("bad.txt", "10;0\r\nabc\r\n20000;6\r\n");
    EXPECT_FALSE(c.makeCorrArr(f, ';'));
    EXPECT_FALSE(c.getaktiv());
    EXPECT_EQ(c.getPaare(), 0);
    ASSERT_EQ(warnings(), 1u);
    const std::string& t = notes.notices[0].text;
    // The line is numbered from 1, and the message names the active separator.
    EXPECT_NE(t.find("Correct file '" + f + " :\r\nError in line 2"), std::string::npos) << t;
    EXPECT_NE(t.find("Text separator is act.;"), std::string::npos) << t;
    EXPECT_EQ(readAll(f), "10;0\r\nabc\r\n20000;6\r\n"); // the user's file is untouched
}

TEST_F(CorrectionFile, FrequenciesThatDoNotRiseAreRejectedLikeBadLines) {
    for (const char* text : {"10;0\r\n1000;0\r\n500;1\r\n", "10;0\r\n1000;0\r\n1000;1\r\n"}) {
        notes.notices.clear();
        Tcorri c;
        EXPECT_FALSE(c.makeCorrArr(write("desc.txt", text), ';')) << text;
        EXPECT_FALSE(c.getaktiv());
        EXPECT_EQ(c.getPaare(), 0);
        ASSERT_EQ(warnings(), 1u) << text;
        EXPECT_NE(notes.notices[0].text.find("Error in line 3"), std::string::npos);
        EXPECT_NE(notes.notices[0].text.find("ascend"), std::string::npos);
    }
}

TEST_F(CorrectionFile, MissingFileWarnsAndGetsTheDefaultTable) {
    Tcorri c;
    const std::string f = (dir / "missing.txt").string();
    EXPECT_FALSE(c.makeCorrArr(f, ';'));
    EXPECT_FALSE(c.getaktiv());
    ASSERT_EQ(warnings(), 1u);
    EXPECT_NE(notes.notices[0].text.find("No lines in file !"), std::string::npos);
    // The default is written with CRLF endings and the given separator, as the space-separated
    // case below also shows.
    EXPECT_EQ(readAll(f), "10;0\r\n1000;0\r\n20000;0\r\n");
    // The next build reads the flat default.
    notes.notices.clear();
    EXPECT_TRUE(c.makeCorrArr(f, ';'));
    EXPECT_EQ(c.getPaare(), 3);
    EXPECT_EQ(c.getCorVal(5000), 0);
    EXPECT_TRUE(notes.notices.empty());
}

TEST_F(CorrectionFile, OnlyAnEmptyFileIsOverwritten) {
    Tcorri c;
    const std::string blank = write("blank.txt", "  \r\n\r\n");
    EXPECT_FALSE(c.makeCorrArr(blank, ' '));
    EXPECT_EQ(readAll(blank), "10 0\r\n1000 0\r\n20000 0\r\n");
    // Data after an empty first line is not a table, but it is the user's text: keep it.
    notes.notices.clear();
    const std::string lead = write("lead.txt", "\r\n10;0\r\n1000;1\r\n");
    EXPECT_FALSE(c.makeCorrArr(lead, ';'));
    ASSERT_EQ(warnings(), 1u);
    EXPECT_NE(notes.notices[0].text.find("Error in line 1"), std::string::npos);
    EXPECT_EQ(readAll(lead), "\r\n10;0\r\n1000;1\r\n");
}

TEST_F(CorrectionFile, OneValidLineOrNoNameLeavesTheTableInactiveSilently) {
    Tcorri c;
    // One pair is too few to activate a table, and neither of these cases raises a notice.
    EXPECT_FALSE(c.makeCorrArr(write("one.txt", "1000;3\r\n"), ';'));
    EXPECT_FALSE(c.getaktiv());
    EXPECT_FALSE(c.makeCorrArr("", ';'));
    EXPECT_TRUE(notes.notices.empty());
}

TEST_F(CorrectionFile, RebuildInPlaceReplacesThePreviousTable) {
    Tcorri c;
    ASSERT_TRUE(c.makeCorrArr(write("a.txt", "10;0\r\n1000;0\r\n20000;6\r\n"), ';'));
    c.setMode(0);
    EXPECT_FALSE(c.makeCorrArr(write("bad.txt", "10;0\r\nx\r\n"), ';'));
    // A failed rebuild discards the previous pairs and puts the mode back to 2, undoing
    // setMode(0).
    EXPECT_EQ(c.getPaare(), 0);
    EXPECT_EQ(c.getMode(), 2);
    EXPECT_EQ(c.corri(-3, 10000, 2), -3); // inactive: input unchanged, offs not added
}

TEST(CorrectionSpline, TwoPointsAreAStraightLineAndThreePointsMatchByHand) {
    Tcorri c;
    const double two[] = {100, 0, 300, 4};
    // Mode 0 is the spline; for two points it is the straight line of slope 4/200, which gives 1
    // at 150.
    ASSERT_TRUE(c.makecCorrArr(two, 2));
    c.setMode(0);
    EXPECT_NEAR(c.getCorVal(150), 1, 1e-12);
    EXPECT_NEAR(c.getCorVal(400), 6, 1e-12); // the end piece continues
    const double three[] = {0, 0, 1, 1, 2, 0};
    ASSERT_TRUE(c.makecCorrArr(three, 3));
    c.setMode(0);
    EXPECT_NEAR(c.getCorVal(1), 1, 1e-15);
    // CorrectW is read from index 1 here. Both ends keep zero curvature, and the middle point gets
    // -3.
    EXPECT_NEAR(c.TheCor.CorrectW[2].m, -3, 1e-15);
    EXPECT_EQ(c.TheCor.CorrectW[1].m, 0);
    EXPECT_EQ(c.TheCor.CorrectW[3].m, 0);
    // Natural spline on [0, 1]: y = 1.5 t - 0.5 t^3.
    EXPECT_NEAR(c.getCorVal(0.5), 0.75 - 0.0625, 1e-15);
}

TEST(CorrectionSpline, PointsThatDoNotRiseFallBackToStraightPieces) {
    Tcorri c;
    const double pts[] = {0, 0, 1, 2, 1, 4, 3, 0};
    ASSERT_TRUE(c.makecCorrArr(pts, 4));
    c.setMode(0);
    for (double f : {-1.0, 0.5, 1.0, 2.0, 5.0})
        EXPECT_TRUE(std::isfinite(c.getCorVal(f))) << f;
    EXPECT_NEAR(c.getCorVal(0.5), 1, 1e-12);
}

TEST(CorrectionTable, ArraysSampleMemoriesAndPinkNoise) {
    Tcorri c;
    EXPECT_FALSE(c.makecCorrArr(nullptr, 3));
    EXPECT_FALSE(c.makecCorrArr(nullptr, 0));
    const double one[] = {1000, 2};
    // A single pair is accepted from an array and sets the direction to -1; its value 2 holds at
    // every frequency.
    ASSERT_TRUE(c.makecCorrArr(one, 1));
    EXPECT_EQ(c.getapplDir(), -1);
    EXPECT_EQ(c.corri(10, 50, 0), 12); // direction -1 adds the correction
    c.setMode(0);
    EXPECT_EQ(c.getCorVal(5), 2);

    Tsamplemem xd(3), yd(2);
    xd.setsmAr(0, 10);
    xd.setsmAr(1, 100);
    xd.setsmAr(2, 1000);
    yd.setsmAr(0, -1);
    yd.setsmAr(1, -2);
    ASSERT_TRUE(c.makeSDCorrArr(&yd, &xd));
    EXPECT_EQ(c.getPaare(), 3);
    // Three x values but only two y values still make three pairs, and the third pair gets y 0.
    EXPECT_EQ(c.getCorVal(1000), 0); // no y value beyond the shorter memory
    EXPECT_FALSE(c.makeSDCorrArr(nullptr, &xd));
    Tsamplemem empty(0);
    EXPECT_FALSE(c.makeSDCorrArr(&yd, &empty));

    // Sixteen points run from 10 Hz, doubling up to 10 x 2^15 = 327680 Hz and falling 3 per
    // doubling to -45. 15 Hz lies halfway between 10 and 20 in linear mode, so it gets -1.5.
    ASSERT_TRUE(c.makeCorrArrPinkNoise());
    EXPECT_EQ(c.getPaare(), 16);
    EXPECT_EQ(c.getCorVal(10), 0);
    EXPECT_EQ(c.getCorVal(20), -3);
    EXPECT_EQ(c.getCorVal(327680), -45);
    EXPECT_NEAR(c.getCorVal(15), -1.5, 1e-12);
}

TEST(CorrectionTable, FitTo1kHzCopiesAndSetters) {
    Tcorri c;
    const double low[] = {100, 1, 900, 3};
    c.makecCorrArr(low, 2);
    // FITto1kHz subtracts the value at 1000 Hz from every point: with 3 there, 1 becomes -2 and 4
    // becomes 1. When no point reaches 1 kHz, the table is left as it was.
    c.FITto1kHz();
    EXPECT_EQ(c.getCorVal(900), 3); // no point reaches 1 kHz
    const double pts[] = {100, 1, 1000, 3, 5000, 4};
    c.makecCorrArr(pts, 3);
    c.FITto1kHz();
    EXPECT_EQ(c.getCorVal(100), -2);
    EXPECT_EQ(c.getCorVal(1000), 0);
    EXPECT_EQ(c.getCorVal(5000), 1);

    Tcorri d;
    // After copyfrom, d keeps working when c is destroyed, and a null source changes nothing.
    d.copyfrom(&c);
    c.Destroy();
    EXPECT_EQ(c.getPaare(), 0);
    EXPECT_EQ(d.getPaare(), 3);
    EXPECT_EQ(d.getCorVal(5000), 1);
    d.copyfrom(nullptr);
    EXPECT_EQ(d.getPaare(), 3);
    // More points than stored can never be switched on.
    d.setPaare(50);
    EXPECT_EQ(d.getPaare(), 3);
    // With two active pairs the last one is at 1000 with value 0, and that value holds for 9000.
    d.setPaare(2);
    EXPECT_EQ(d.getCorVal(9000), 0);

    // setLang switches the message texts, and an unknown code keeps the current language.
    d.setLang('D');
    EXPECT_EQ(d.s2, "Fehler in Zeile ");
    d.setLang('X');
    EXPECT_EQ(d.s2, "Fehler in Zeile ");
    d.setLang('E');
    EXPECT_EQ(d.s2, "Error in line ");
}
