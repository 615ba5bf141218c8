// What the diagram's edits refuse, and what the value cursor reads: headless, against values
// computed by hand.
#include "display/diagram/axis_input.h"
#include "display/diagram/cursor_readout.h"
#include "display/diagram/diagram.h"
#include "display/diagram/recording_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tonalyx {
namespace {

// Each case is an x range and a scale kind; `says` is only a piece of the refusal text, so the
// check holds however the rest of the message is worded. The cases show the rules: a log axis
// refuses a minimum of zero or below; 1e-7 on a log axis and 1e8 on a linear one fall outside the
// allowed span ("within"); equal or reversed ends "must be below"; a NaN end is refused as not a
// number.
TEST(AxisInput, RangesAreRefusedWithTheReason) {
    struct Case {
        double xmin, xmax;
        bool log;
        const char* says; // nullptr: accepted
    } cases[] = {
        {20, 20000, true, nullptr},         {0, 20000, true, "logarithmic"},
        {-5, 20000, true, "logarithmic"},   {1e-7, 100, true, "within"},
        {0, 1500, false, nullptr},          {-100, 100, false, nullptr},
        {500, 500, false, "must be below"}, {600, 500, true, "must be below"},
        {0, 1e8, false, "within"},          {NAN, 1, false, "numbers"},
    };
    for (const Case& c : cases) {
        const auto why = xRangeError(c.xmin, c.xmax, c.log);
        if (!c.says) {
            // The streamed `*why` is only reached when the check fails, that is when the optional
            // holds a message, so it never reads an empty optional.
            EXPECT_FALSE(why) << c.xmin << " " << c.xmax << ": " << *why;
            continue;
        }
        // ASSERT ends this case before `why->find` could be called on an empty optional.
        ASSERT_TRUE(why) << c.xmin << " " << c.xmax;
        EXPECT_NE(why->find(c.says), std::string::npos) << *why;
    }
}

// A decimal comma and surrounding blanks are accepted. Trailing characters, empty text, words, a
// value that overflows ("1e999") and "nan" all give back the fallback 7.
TEST(AxisInput, DialogNumbersTakeACommaAndKeepTheOldValueOnJunk) {
    EXPECT_EQ(dialogNumber("1,5", 7), 1.5);
    EXPECT_EQ(dialogNumber(" -2.25 ", 7), -2.25);
    for (const char* junk : {"1.5x", "", "abc", "1e999", "nan"})
        EXPECT_EQ(dialogNumber(junk, 7), 7) << junk;
}

// 600 × 400 recording canvas with a linear x axis from 0 to 10000, so pixel and x are related
// linearly and expected values can be computed by hand.
struct CursorDiagram : ::testing::Test {
    CursorDiagram() : d(std::make_unique<RecordingCanvas>(600, 400)) {
        d.Resize(600, 400);
        d.setxSkalalog(false);
        d.setX_minX_Max(0, 10000);
    }
    // Slot k: y = a + b·x at 101 points 0 … 10000 (and a phase of x / 10000 · π/2).
    void line(int32_t k, double a, double b, const char* name) {
        // The points sit at x = 0, 100, …, 10000. The phase reaches π/2 at x = 10000, so a
        // read-out in degrees is x / 10000 · 90; at x = 1000 that is 9°.
        Tsamplemem y(101), x(101), ph(101);
        for (int32_t i = 0; i <= 100; ++i) {
            x.setsmAr(i, 100.0 * i);
            y.setsmAr(i, a + b * 100.0 * i);
            ph.setsmAr(i, 100.0 * i / 10000 * std::numbers::pi / 2);
        }
        d.SetdataPointer(&y, &x, k, false);
        d.aline[k]->SetOriPh(&ph);
        d.aline[k]->Fcvis = true;
        d.aline[k]->Name = name;
    }
    TDiagramm d;
};

// One pixel near each edge and one past the middle. readCurvesAt interpolates between the points,
// so the values are compared with a tolerance of 0.01.
TEST_F(CursorDiagram, TheReadOutAtAPixelIsTheCurvesInterpolatedValue) {
    line(0, -40, 0.002, "L");
    line(1, -10, -0.001, "R");
    d.aYgroup[0].setEinh("dBV");
    for (int32_t px :
         {d.Diareci.Left + 3, (d.Diareci.Left + d.Diareci.Right) / 2 + 1, d.Diareci.Right - 7}) {
        const double x = d.PixToX(px);
        const auto v = readCurvesAt(d, x);
        ASSERT_EQ(v.size(), 2u) << px;
        EXPECT_NEAR(v[0].y, -40 + 0.002 * x, 0.01);
        EXPECT_NEAR(v[1].y, -10 - 0.001 * x, 0.01);
        ASSERT_TRUE(v[0].phase);
        EXPECT_NEAR(*v[0].phase, x / 10000 * 90, 1e-9);
        EXPECT_EQ(v[0].unit, "dBV");
    }
    // Outside the points, and where a point holds no value, nothing is read.
    EXPECT_TRUE(readCurvesAt(d, 10001).empty());
    // Point 50 lies at x = 5000. With -192 stored there, curve R has no value next to x = 4990 and
    // only curve L is read.
    d.aline[1]->OriY->setsmAr(50, -192);
    EXPECT_EQ(readCurvesAt(d, 4990).size(), 1u);
    // Hidden curves are not read.
    d.aline[0]->Fcvis = false;
    const auto only = readCurvesAt(d, 2000);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].slot, 1);
}

// At x = 1000, -40 + 0.002 · 1000 = -38 and the phase is 9°. At x = 3000 it is -34 and 27°. The
// differences are 2000 Hz and 4 dB. lines[2], the heading of the second cursor, is not checked.
// Without a second cursor only the heading and one curve line remain.
TEST_F(CursorDiagram, ASecondCursorGivesTheDifferencesAndStepsGoPointByPoint) {
    line(0, -40, 0.002, "L");
    d.aYgroup[0].setEinh("dBFS");
    const auto lines = cursorLines(d, 1000, 3000);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "A: 1000.0 Hz");
    EXPECT_EQ(lines[1], "L: -38.00 dBFS, 9.0°");
    EXPECT_EQ(lines[3], "L: -34.00 dBFS, 27.0°");
    EXPECT_EQ(lines[4], "Δx: 2000.0 Hz");
    EXPECT_EQ(lines[5], "Δ L: 4.00 dB");
    EXPECT_EQ(cursorLines(d, 1000, std::nullopt).size(), 2u);

    // A step goes to the next data point in its direction. From 1050, which lies between points, a
    // step back lands on 1000. At the last point a step forward returns 10000.
    EXPECT_EQ(neighbourPointX(d, 1000, +1), 1100);
    EXPECT_EQ(neighbourPointX(d, 1050, -1), 1000);
    EXPECT_EQ(neighbourPointX(d, 10000, +1), 10000); // the last point stays
}

} // namespace
} // namespace tonalyx
