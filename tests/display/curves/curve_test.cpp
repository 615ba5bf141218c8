// Curves: complex arithmetic against closed forms, the interval value, offsets, and the curve
// file and settings forms with hostile input.
#include "display/curves/curve.h"
#include "dsp/correction.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tonalyx {
namespace {

// Tests Tcurve against values worked out by hand. flatCurve builds constant curves on which the
// complex operations (add, subtract, multiply, divide, Operation), peak hold, the interval value
// sumF, offsets, cuts, correction conversion and copies are checked. The file and settings tests
// write and read through the FileTest fixture's directory and an in-memory IniDocument, checking
// round trips, refusals, clamps and defaults.
constexpr double kPi = std::numbers::pi;

// A curve of n points over x = 100, 200, ... with constant level and phase.
std::unique_ptr<Tcurve> flatCurve(int32_t n, double y, double ph, enumYvalueTyp kind) {
    // Slot 0; setNewPoints sizes the axis, level and phase blocks before setPoint fills them.
    auto c = std::make_unique<Tcurve>(0);
    c->setNewPoints(n);
    for (int32_t i = 0; i < n; ++i) {
        c->setPoint(i, y, 100.0 * (i + 1));
        c->OriPh->setsmAr(i, ph);
    }
    c->FValuelogY = kind;
    return c;
}

TEST(CurveArithmetic, CombinesAsComplexValuesByEachOperandsKind) {
    const double sixDb = 20 * std::log10(2.0);
    struct Case {
        const char* what;
        double y1, ph1;
        enumYvalueTyp k1;
        double y2, ph2;
        enumYvalueTyp k2;
        enumOpTyp op;
        double wantY, wantPh;
    };
    // Worked numbers: 20 lg 2 is 6.02 dB, twice an amplitude. Unit phasors at 0 and pi/2 sum to
    // sqrt 2 (3.01 dB) at pi/4. 8 + 6j has magnitude 10. 0 dBV is 1 V, so 1 V added gives 2 V,
    // expressed in the first operand's kind. eddB products add the dB values and the phases.
    const Case cases[] = {
        {"equal dB curves in phase", -20, 0.3, edBV, -20, 0.3, edBV, eAddi, -20 + sixDb, 0.3},
        {"dB curves pi/2 apart", 0, 0, edBFS, 0, kPi / 2, edBFS, eAddi, sixDb / 2, kPi / 4},
        {"curve over itself", -37.5, 1.0, edBFS, -37.5, 1.0, edBFS, eDivi, 0, 0},
        {"impedances 8 and 6j", 8, 0, eOhm, 6, kPi / 2, eOhm, eAddi, 10, std::atan2(6.0, 8.0)},
        {"0 dBV plus 1 V", 0, 0, edBV, 1, 0, eVolt, eAddi, sixDb, 0},
        {"1 V plus 0 dBV", 1, 0, eVolt, 0, 0, edBV, eAddi, 2, 0},
        {"difference to silence", 3, 0, eVolt, 3, 0, eVolt, eSubtr, 0, 0},
        {"product of levels", -6, 0.5, eddB, 10, 0.25, eddB, eMulti, 4, 0.75},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto a = flatCurve(8, k.y1, k.ph1, k.k1);
        auto b = flatCurve(8, k.y2, k.ph2, k.k2);
        Tcurve r(3);
        // Starts at -2 so a case that reaches no operation still fails the rc check.
        int32_t rc = -2;
        switch (k.op) {
        case eSubtr:
            rc = r.doSubtr(*a, *b);
            break;
        case eMulti:
            rc = r.doMulti(*a, *b);
            break;
        case eDivi:
            rc = r.doDivi(*a, *b);
            break;
        default:
            rc = r.doAddi(*a, *b);
            break;
        }
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(r.points(), 8);
        for (int32_t i = 0; i < 8; ++i) {
            // Equal volt curves cancel to magnitude 0, whose phase is undefined, so only the level
            // is checked.
            if (k.wantY == 0 && k.op == eSubtr) {
                // A zero magnitude of a linear kind is plain 0.
                EXPECT_NEAR(r.OriY->getsmAr(i), 0, 1e-12);
                continue;
            }
            EXPECT_NEAR(r.OriY->getsmAr(i), k.wantY, 1e-9);
            EXPECT_NEAR(r.OriPh->getsmAr(i), k.wantPh, 1e-9);
        }
        EXPECT_TRUE(r.ValidData);
    }
}

TEST(CurveArithmetic, RefusesToAddImpedanceToLevelAndChangesNothing) {
    auto a = flatCurve(4, 8, 0, eOhm);
    auto b = flatCurve(4, -6, 0, edBV);
    // -1 means refused, and the first operand keeps its values.
    EXPECT_EQ(a->Operation(*b, eAddi), -1);
    EXPECT_EQ(a->OriY->getsmAr(2), 8);
    Tcurve r(0);
    r.setNewPoints(2);
    // The refused result keeps its former 2 points instead of being resized.
    EXPECT_EQ(r.doSubtr(*b, *a), -1);
    EXPECT_EQ(r.points(), 2);
}

TEST(CurveArithmetic, ZeroMagnitudeOfALevelIsTheNoValueLevel) {
    auto a = flatCurve(3, -10, 0, edBFS);
    auto b = flatCurve(3, -10, 0, edBFS);
    // -10 dBFS minus itself is magnitude 0, whose logarithm would be minus infinity; the level
    // becomes kNoValueDb instead.
    ASSERT_EQ(a->Operation(*b, eSubtr), 0);
    EXPECT_EQ(a->OriY->getsmAr(1), kNoValueDb);
}

TEST(CurveArithmetic, CombiningResamplesOntoTheSecondCurvesAxisFirst) {
    // A dBV curve at 10 points and a volt curve on 19 points over the same span: the first is
    // interpolated onto the second's axis before the sum.
    auto a = flatCurve(10, 0, 0, edBV);
    // b spans 100 to 1000 in steps of 50, the same span as a's 10 points at steps of 100.
    auto b = std::make_unique<Tcurve>(1);
    b->setNewPoints(19);
    for (int32_t i = 0; i < 19; ++i)
        b->setPoint(i, 1.0, 100.0 + 50.0 * i);
    b->FValuelogY = eVolt;
    ASSERT_TRUE(a->adjCurveNeeded(*b));
    ASSERT_EQ(a->Operation(*b, eAddi), 0);
    ASSERT_EQ(a->points(), 19);
    EXPECT_EQ(a->xaxis->getsmAr(18), 1000);
    // Point 7 on b's axis is 450 Hz, between two points of a; a is flat 1 V, so 1 V + 1 V = 2 V
    // gives exactly 6.02 dB.
    EXPECT_NEAR(a->OriY->getsmAr(7), 20 * std::log10(2.0), 1e-9);
}

TEST(CurveArithmetic, PeakHoldAndItsClearing) {
    auto peak = flatCurve(5, 0, 0, edBFS);
    // Clearing sets a dB curve to -1000 and a linear curve to 0, below any level that comes in.
    peak->clearPeak();
    EXPECT_EQ(peak->OriY->getsmAr(0), -1000);
    const double rows[3][5] = {
        {-10, -20, -30, -40, -50}, {-30, -10, -60, 0, -70}, {-5, -5, -5, -5, -5}};
    for (const auto& row : rows) {
        auto m = flatCurve(5, 0, 0, edBFS);
        for (int i = 0; i < 5; ++i)
            m->OriY->setsmAr(i, row[i]);
        peak->doPeak(*m);
    }
    // Column maxima over the three rows: -5, -5, -5, 0 (row two), -5.
    const double want[5] = {-5, -5, -5, 0, -5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(peak->OriY->getsmAr(i), want[i]);
    auto lin = flatCurve(2, 3, 0, eVolt);
    lin->clearPeak();
    EXPECT_EQ(lin->OriY->getsmAr(1), 0);
}

TEST(CurveValues, IntervalValueInterpolatesPicksOrPeaks) {
    Tsamplemem x(6), y(6);
    const double xs[] = {10, 20, 30, 31, 32, 40};
    const double ys[] = {0, 10, -300, 5, -1, 20};
    for (int i = 0; i < 6; ++i) {
        x.setsmAr(i, xs[i]);
        y.setsmAr(i, ys[i]);
    }
    struct Case {
        double von, bis, want;
    };
    // Case 25..35: points 30, 31, 32 lie inside, plus neighbours 20 (10) and 40 (20), so the peak
    // is 20. Case 10..15: 15 lies halfway between 10 (0) and 20 (10), so 5.
    const Case cases[] = {
        {10, 15, 5},                        // no point inside: linear at the interval's end
        {15, 25, 10},                       // exactly one point inside: that point
        {25, 35, 20},                       // many points: their peak, with both neighbours
        {5, 8, kFloorDb},                   // before the data
        {30, 30.5, -300 + (5 + 300) * 0.5}, // interpolation between 30 and 31
    };
    for (const auto& k : cases) {
        // Set to the last index, 5, afresh for each case.
        int32_t last = 5;
        EXPECT_DOUBLE_EQ(Tcurve::sumF(k.von, k.bis, x, y, last), k.want)
            << k.von << " .. " << k.bis;
    }
    // A peak below the floor is floored.
    Tsamplemem low(4), lx(4);
    for (int i = 0; i < 4; ++i) {
        lx.setsmAr(i, i);
        low.setsmAr(i, -400);
    }
    int32_t last = 3;
    EXPECT_EQ(Tcurve::sumF(0, 3, lx, low, last), kFloorDb);
}

// Two offsets of 3 take -10 to -7; the cuts clip 5 to 0 and raise -50 to -20.
TEST(CurveValues, OffsetsCutsAndAxisEnds) {
    auto c = flatCurve(4, -10, 0, edBFS);
    c->AddOffset(3);
    c->AddOffset(3);
    EXPECT_EQ(c->OriY->getsmAr(0), -7);
    c->OriY->setsmAr(1, 5);
    c->OriY->setsmAr(2, -50);
    c->Cut2Ymax(0);
    c->Cut2Ymin(-20);
    EXPECT_EQ(c->OriY->getsmAr(1), 0);
    EXPECT_EQ(c->OriY->getsmAr(2), -20);
    // Zero x values at both ends leave 200 and 300, the x of points 1 and 2, as the reported begin
    // and end.
    c->xaxis->setsmAr(0, 0);
    c->xaxis->setsmAr(3, 0);
    EXPECT_EQ(c->getxfbeg(), 200);
    EXPECT_EQ(c->getxfend(), 300);
}

TEST(CurveValues, CorrectionTableBecomesAVisibleUnselectedCurve) {
    Tcorri cor;
    // Frequency and dB pairs: three pairs for makecCorrArr.
    const double pairs[] = {20, 1.5, 1000, 0, 20000, -3};
    ASSERT_TRUE(cor.makecCorrArr(pairs, 3));
    Tcurve c(6);
    c.Cygroup = 4;
    c.Cor2Curve(cor, 1);
    EXPECT_EQ(c.Name, "Output correction: ");
    ASSERT_EQ(c.points(), 3);
    EXPECT_EQ(c.xaxis->getsmAr(2), 20000);
    EXPECT_EQ(c.OriY->getsmAr(0), 1.5);
    EXPECT_EQ(c.CpyY->getsmAr(2), -3);
    EXPECT_TRUE(c.Fcvis && c.ValidData);
    EXPECT_FALSE(c.Fsel);
    // The group set to 4 before the conversion is reset to 0.
    EXPECT_EQ(c.Cygroup, 0);
}

TEST(CurveCopies, CopiesAreDeepAndClearallKeepsData) {
    auto a = flatCurve(3, -4, 0.5, edBu);
    a->Name = "left";
    a->Tag = 77;
    Tcurve b(*a);
    a->OriY->setsmAr(0, 99);
    EXPECT_EQ(b.OriY->getsmAr(0), -4);
    EXPECT_EQ(b.Name, "left");
    // Tag is not carried into the copy, unlike Name and the values.
    EXPECT_EQ(b.Tag, 0u);
    b.clearall();
    EXPECT_TRUE(b.ValidData);
    EXPECT_EQ(b.points(), 3);
    // After clearall the points and ValidData remain; the comment becomes "...".
    EXPECT_EQ(b.Comment, "...");
}

class CurveFile : public test::FileTest {};

TEST_F(CurveFile, RoundTripKeepsFifteenDigitsAndTheHeader) {
    Tcurve c(4);
    c.setNewPoints(50);
    for (int32_t i = 0; i < 50; ++i)
        c.setPoint(i, -std::numbers::pi * 1e3 / (i + 1) * 1.000000000000003,
                   20.0 * std::pow(1.1, i));
    c.Name = "two\r\nlines";
    c.Comment = "see http://x";
    c.FColLine = 0x123456;
    c.Flogx = true;
    c.FValuelogY = edBSPL;
    c.Cygroup = 3;
    const std::string f = path("a.cur");
    ASSERT_FALSE(c.savetoFile(f));

    Tcurve back(9);
    std::string err;
    ASSERT_EQ(back.loadfromFile(f, &err), 50) << err;
    EXPECT_EQ(back.line, 9); // the slot stays the caller's
    // Each of CR and LF in the name is read back as a space.
    EXPECT_EQ(back.Name, "two  lines");
    EXPECT_EQ(back.Comment, "see http://x");
    EXPECT_EQ(back.FColLine, 0x123456u);
    EXPECT_TRUE(back.Flogx);
    EXPECT_EQ(back.FValuelogY, edBSPL);
    EXPECT_EQ(back.Cygroup, 3);
    for (int32_t i = 0; i < 50; ++i) {
        const double y = c.OriY->getsmAr(i), x = c.xaxis->getsmAr(i);
        EXPECT_NEAR(back.OriY->getsmAr(i), y, std::fabs(y) * 1e-14);
        EXPECT_NEAR(back.xaxis->getsmAr(i), x, std::fabs(x) * 1e-14);
        // Loading fills the display copy CpyY with the same values as OriY.
        EXPECT_EQ(back.CpyY->getsmAr(i), back.OriY->getsmAr(i));
    }
}

TEST_F(CurveFile, HostileHeadersAreRefusedOrClamped) {
    const std::string block = "// START-> X , Y Values\r\n1 , 2\r\n3 , 4\r\n";
    // Negative, huge, exponent-form, zero and non-numeric counts, and 4194305, are each refused.
    for (const char* samples : {"-5", "1000000000000", "1e12", "0", "abc", "4194305"}) {
        Tcurve c(0);
        c.setNewPoints(7);
        std::string err;
        const auto f =
            write("bad.cur", std::string("[aCurve]\r\nSAMPLES=") + samples + "\r\n" + block);
        EXPECT_EQ(c.loadfromFile(f, &err), 0) << samples;
        EXPECT_FALSE(err.empty()) << samples;
        EXPECT_EQ(c.points(), 7) << samples; // nothing changed
    }
    // Out-of-range enumerations and slots are clamped; a short block returns what it holds.
    Tcurve c(2);
    std::string err;
    const auto f = write("odd.cur", "[aCurve]\r\nFLOGY=200\r\nCygroup=40\r\nLINEMODE=-3\r\n"
                                    "Foperation=9\r\nFop1=99\r\nLINE=7\r\ndBMode=77\r\n"
                                    "SAMPLES=5\r\n" +
                                        block);
    // SAMPLES says 5 but the block holds 2 rows: the 2 are returned together with an error
    // message.
    EXPECT_EQ(c.loadfromFile(f, &err), 2);
    EXPECT_FALSE(err.empty());
    // LINE=7 in the file is ignored; the slot passed to the constructor stays.
    EXPECT_EQ(c.line, 2);
    EXPECT_EQ(c.FValuelogY, edBFS);
    // Cygroup 40 and Fop1 99 both clamp to 11, and FLOGY 200 falls back to edBFS.
    EXPECT_EQ(c.Cygroup, 11);
    EXPECT_EQ(c.FlineMode, LineStyle::Solid);
    EXPECT_EQ(c.Foperation, eMeasure);
    EXPECT_EQ(c.Fop1, 11);
    EXPECT_EQ(c.FdbMode, dBmode_unknown);
    // Point 1 is the second row, "3 , 4".
    EXPECT_EQ(c.OriY->getsmAr(1), 4);
    // A missing file and a file without point block.
    EXPECT_EQ(c.loadfromFile(path("none.cur"), &err), 0);
    EXPECT_EQ(c.loadfromFile(write("nob.cur", "[aCurve]\r\nSAMPLES=3\r\n"), &err), 0);
}

TEST(CurveSettings, GroupAndCurveSectionsReadBackWithDefaults) {
    auto ini = IniDocument::fromText("");
    TYAXgroup g(3);
    g.Fymax = 12.5;
    g.Fymin = -7;
    g.fEinh = "V";
    g.save(*ini, "G");
    TYAXgroup h(3);
    // Saved under "G" and loaded under "g": the section is found regardless of case.
    h.load(*ini, "g", nullptr);
    EXPECT_EQ(h.Fymax, 12.5);
    EXPECT_EQ(h.Fymin, -7);
    EXPECT_EQ(h.fEinh, "V");

    auto bad = IniDocument::fromText("[G]\nYMAX=-5\nYMIN=3\n[H]\nYMAX=nan\n");
    // YMAX below YMIN is replaced by the defaults 0 and -100.
    h.load(*bad, "G", nullptr);
    EXPECT_EQ(h.Fymax, 0);
    EXPECT_EQ(h.Fymin, -100);
    tdiaset ds;
    ds.secactive = true;
    ds.yminsec = -60;
    ds.Einhsec = "Ohm";
    TYAXgroup odd(1);
    // With no section, an active secondary axis in ds supplies the lower limit and unit.
    odd.load(*bad, "missing", &ds);
    EXPECT_EQ(odd.Fymin, -60);
    EXPECT_EQ(odd.fEinh, "Ohm");

    // A curve section without Cygroup for slot 1 with the secondary axis active: group 1.
    Tcurve c(1);
    c.load(*bad, "none", 1, &ds);
    // Slot 1 with the secondary axis active defaults to group 1 and is selected.
    EXPECT_EQ(c.Cygroup, 1);
    EXPECT_TRUE(c.Fsel);
    c.load(*bad, "none", 4, &ds);
    // Slot 4 is not selected by default, and a missing section gives the name "unknown".
    EXPECT_FALSE(c.Fsel);
    EXPECT_EQ(c.Name, "unknown");
}

} // namespace
} // namespace tonalyx
