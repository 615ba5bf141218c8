// The diagram painted onto the recording canvas (fixed font metrics: 6 x 13 pixels at 8 pt), so
// ticks, labels and curve points are checked at exactly computed places; plus the cursor
// read-out, spin buttons, automatic ranges, settings and text export.
#include "display/diagram/curve_plot.h"
#include "display/diagram/diagram.h"
#include "display/diagram/recording_canvas.h"
#include "dsp/disk_io.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace tonalyx {
namespace {

using Kind = RecordingCanvas::Kind;

// `rec` points at the canvas that `d` owns, so it is valid only while `d` lives; tests use it to
// read the recorded drawing operations.
struct Dia {
    RecordingCanvas* rec;
    std::unique_ptr<TDiagramm> d;
};

// The raw pointer is taken before the canvas is moved into the diagram, because `c` is empty after
// the move. Resize lays out the plot rectangle Diareci.
Dia makeDia(int32_t w, int32_t h) {
    auto c = std::make_unique<RecordingCanvas>(w, h);
    RecordingCanvas* r = c.get();
    auto d = std::make_unique<TDiagramm>(std::move(c));
    d->Resize(w, h);
    return {r, std::move(d)};
}

// Puts a curve of (x, y) points into slot k and makes it drawn.
void setCurve(TDiagramm& d, int32_t k, const std::vector<double>& x, const std::vector<double>& y) {
    Tsamplemem ys(static_cast<int32_t>(y.size())), xs(static_cast<int32_t>(x.size()));
    std::copy(y.begin(), y.end(), ys.smpoi());
    std::copy(x.begin(), x.end(), xs.smpoi());
    d.SetdataPointer(&ys, &xs, k, false);
    d.aline[k]->Fcvis = true;
    // Every curve put here is also selected. Export tests clear the selection first with
    // unselectAll, so only the curves they add are selected.
    d.aline[k]->Fsel = true;
}

void unselectAll(TDiagramm& d) {
    for (auto& c : d.aline)
        c->Fsel = false;
}

// Recorded lines keep their end points in `rect` as (x0, y0, x1, y1). The match must be exact, so
// a line drawn in the opposite direction is not found.
bool hasLine(const RecordingCanvas& r, int x0, int y0, int x1, int y1) {
    for (const auto* o : r.of(Kind::Line))
        if (o->rect == DiaRect{x0, y0, x1, y1}) return true;
    return false;
}

// makSkal must return the smallest value of the 1-2-5 series that lies strictly above t. Anything
// below 1e-8 gives 1e-8.
TEST(DiagramScales, GridStepIsTheNextDecimalOneTwoFiveValue) {
    // The series from its decimal texts, independent of the code's table.
    std::vector<double> series;
    // The steps are parsed from decimal text ("2e-8" and so on), so each is the double nearest
    // that decimal. Products built with pow could differ in the last bit, and ASSERT_EQ is exact.
    for (int e = -8; e <= 12; ++e)
        for (int m : {1, 2, 5})
            series.push_back(
                std::strtod((std::to_string(m) + "e" + std::to_string(e)).c_str(), nullptr));
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> expo(-10, 11.5);
    for (int i = 0; i < 3000; ++i) {
        const double t = std::pow(10.0, expo(gen));
        int32_t ko = -1;
        const double got = TDiagramm::makSkal(t, ko);
        // upper_bound makes a t equal to a step move on to the next one. The case table confirms
        // this: 1 gives 2, 0.5 gives 1 and 5e6 gives 1e7.
        const double want = t < series.front() ? series.front()
                                               : *std::upper_bound(series.begin(), series.end(), t);
        ASSERT_EQ(got, want) << t;
    }
    struct Case {
        double teili, step;
        int32_t decimals;
    };
    // Besides the step, ko must receive the decimals of its labels: 0.3 → 0.5 with 1 decimal, 0 →
    // 1e-8 with 8, 1e-4 → 2e-4 with 4.
    const Case cases[] = {{1, 2, 0},       {0.3, 0.5, 1},   {0.05, 0.1, 2},     {0, 1e-8, 8},
                          {5e-8, 1e-7, 8}, {1e-7, 2e-7, 7}, {0.0049, 0.005, 3}, {0.005, 0.01, 2},
                          {0.5, 1, 1},     {1e-4, 2e-4, 4}, {4.9e6, 5e6, 0},    {5e6, 1e7, 0},
                          {1.5e7, 2e7, 0}};
    for (const auto& k : cases) {
        int32_t ko = -1;
        EXPECT_EQ(TDiagramm::makSkal(k.teili, ko), k.step) << k.teili;
        EXPECT_EQ(ko, k.decimals) << k.teili;
    }
    int32_t ko = 0;
    // A NaN step request gives 10.
    EXPECT_EQ(TDiagramm::makSkal(NAN, ko), 10);
    // The decimals depend on size: 0 up to 0.009 get 3, 0.01 to 0.09 get 2, 0.1 to 0.99 get 1, and
    // 1 or more get 0.
    const std::pair<double, int> dec[] = {{0, 3},   {0.009, 3}, {0.01, 2}, {0.09, 2},
                                          {0.1, 1}, {0.99, 1},  {1, 0},    {250, 0}};
    for (auto [x, want] : dec)
        EXPECT_EQ(TDiagramm::getXKommastellen(x), want) << x;
}

// The default diagram spans 20 Hz to 20 kHz logarithmically, so f lies at Left + ln(f/20) · width
// / ln(1000). For example, 1 kHz lies at ln 50 / ln 1000 ≈ 0.566 of the width.
TEST(DiagramScales, LogXGridAndLabelsSitAtTheirLogarithmicColumns) {
    auto [rec, d] = makeDia(900, 500);
    const DiaRect r = d->Diareci;
    ASSERT_GT(r.width(), 500);
    const std::vector<double> grid = {20,  30,  40,  50,  60,  70,  80,  90,   100, 200,
                                      300, 400, 500, 600, 700, 800, 900, 1000, 2e3, 3e3,
                                      4e3, 5e3, 6e3, 7e3, 8e3, 9e3, 1e4, 2e4};
    for (double f : grid) {
        const int x = toInt32(r.Left + std::log(f / 20) * r.width() / std::log(1000.0));
        EXPECT_TRUE(hasLine(*rec, x, r.Top, x, r.Bottom)) << f;
    }
    // Labels on 1, 2, 3 and 5 of every decade; the last one carries the unit.
    std::vector<std::string> labels;
    // Only texts in the x-label row are taken. The y unit shares that row and is left out, and so
    // are empty texts.
    for (const auto* o : rec->of(Kind::Text))
        if (o->rect.Top == d->XAxYpos && !o->text.empty() && o->text != d->aYgroup[0].fEinh)
            labels.push_back(o->text);
    const std::vector<std::string> want = {"20", "30", "50", "100", "200", "300",  "500",
                                           "1k", "2k", "3k", "5k",  "10k", "20kHz"};
    EXPECT_EQ(labels, want);
    // Centred under their column.
    const auto* k1 = rec->findText("1k");
    ASSERT_NE(k1, nullptr);
    const int x1k = toInt32(r.Left + std::log(50.0) * r.width() / std::log(1000.0));
    // "1k" is 2 characters of 6 pixels. Centring it on its column puts its left edge 6 pixels
    // before the column.
    EXPECT_EQ(k1->rect.Left, x1k - 12 / 2);
    EXPECT_EQ(TDiagramm::getLogText(72, "m"), "1000");
    EXPECT_EQ(TDiagramm::getLogText(99, "m"), "1000000");
    EXPECT_EQ(TDiagramm::getLogText(75, "Hz"), "");
}

// With 0 … 100 ms, the end label "0.000" is 30 pixels wide. Room for one label in two is width /
// 60. For example, a 600-pixel plot allows k = 10, and makSkal(10) gives a step of 20.
TEST(DiagramScales, LinearXStepFollowsTheWidestEndLabel) {
    auto [rec, d] = makeDia(800, 400);
    d->setxSkalalog(false);
    d->setxEinheit("ms");
    d->setX_minX_Max(0, 100);
    rec->clear();
    d->paintNew(0);
    const DiaRect r = d->Diareci;
    // "0.000" (three decimals for 0) is the wider end label: 5 characters of 6 pixels.
    const int32_t k = r.width() / (2 * 30);
    int32_t ko = 0;
    const double step = TDiagramm::makSkal(100.0 / k, ko);
    EXPECT_EQ(d->xteil, step);
    // A grid column must stand at every multiple of the step from 0 up to and including 100.
    for (double J = 0; J <= 100; J += step) {
        const int x = toInt32(r.Left + J * r.width() / 100);
        EXPECT_TRUE(hasLine(*rec, x, r.Top, x, r.Bottom)) << J;
    }
    // The last label carries the unit with no space.
    EXPECT_NE(rec->findText("100ms"), nullptr);
    EXPECT_NE(rec->findText(formatFixed(step, TDiagramm::getXKommastellen(step))), nullptr);
}

// Curve 1 alone uses group 1 and all other curves use group 0, so both groups get a visible axis.
// Only group 0's divisions may produce horizontal grid lines.
TEST(DiagramScales, OnlyTheFirstVisibleGroupDrawsGridLinesAndZeroIsDoubled) {
    auto [rec, d] = makeDia(800, 400);
    for (auto& c : d->aline)
        c->Cygroup = 0;
    d->aline[1]->Cygroup = 1;
    d->aYgroup[1].Fymin = 0;
    d->aYgroup[1].Fymax = 7;
    d->aYgroup[0].Fymin = -40;
    d->aYgroup[0].Fymax = 10;
    rec->clear();
    d->refreshX_();
    const DiaRect r = d->Diareci;
    const TYAXgroup& g0 = d->aYgroup[0];
    const TYAXgroup& g1 = d->aYgroup[1];
    ASSERT_TRUE(g0.Fyaxisvis && g1.Fyaxisvis);
    EXPECT_LT(g1.xpos, g0.xpos); // group 0 next to the plot
    std::set<int> rows0, gridRows;
    // The number of group 0 divisions over -40 … 10 is (10 − (−40)) / Fyteil. Each division row is
    // Bottom minus its pixel height.
    const int n0 = toInt32((g0.Fymax - g0.Fymin) / g0.Fyteil);
    for (int i = 0; i <= n0; ++i)
        rows0.insert(r.Bottom - toInt32(i * g0.Fyteil * g0.GPixYPdat));
    int zeroRow = 0;
    // Horizontal grid lines run from Left + 1 to Right on a single row. This shape leaves out
    // frame lines and ticks.
    for (const auto* o : rec->of(Kind::Line))
        if (o->rect.Left == r.Left + 1 && o->rect.Right == r.Right && o->rect.Top == o->rect.Bottom)
            gridRows.insert(o->rect.Top);
    for (int i = 0; i <= n0; ++i)
        if (g0.Fymin + i * g0.Fyteil == 0)
            zeroRow = r.Bottom - toInt32(i * g0.Fyteil * g0.GPixYPdat);
    std::set<int> want = rows0;
    // The zero line is drawn a second time, one row lower, so that row is part of the expected
    // set.
    want.insert(zeroRow + 1);
    EXPECT_EQ(gridRows, want);
    // Labels of both groups are drawn, right-aligned at their axis.
    const auto* top1 = rec->findText(formatFixed(g1.Fymax, g1.Fyko));
    ASSERT_NE(top1, nullptr);
    // Right-aligned: the label's left edge plus 6 pixels per character plus 3 + 1 ends exactly at
    // the group's axis position.
    EXPECT_EQ(top1->rect.Left + 6 * static_cast<int>(top1->text.size()) + 3 + 1, g1.xpos);
}

// The diagram height of 125 + 32 + 45 leaves a plot exactly 125 high, which the ASSERT confirms.
// 125 / 17 gives 7 rows, rounded down to 6 so that the range of 2 splits into thirds. The labels
// show one decimal: -0.7, -0.3, 0.0 …
TEST(DiagramScales, FullScaleGroupUsesEvenDivisionsWithoutRounding) {
    // 125 pixels of plot over 17-pixel rows: 7 divisions, rounded down to 6 thirds.
    auto [rec, d] = makeDia(600, 125 + 32 + 45);
    ASSERT_EQ(d->Diareci.height(), 125);
    d->aYgroup[0].Fymin = -1;
    d->aYgroup[0].Fymax = 1;
    d->aYgroup[0].setEinh("FS");
    rec->clear();
    d->refreshX_();
    EXPECT_DOUBLE_EQ(d->aYgroup[0].Fyteil, 2.0 / 6);
    for (const char* l : {"-1.0", "-0.7", "-0.3", "0.0", "0.3", "0.7", "1.0"})
        EXPECT_NE(rec->findText(l), nullptr) << l;
}

// The y units stand in the row of the x labels: none of them may touch another label, and each
// stays inside the diagram, also when the diagram is small or its first x label is wide.
TEST(DiagramScales, YUnitsCollideWithNoLabel) {
    // One diagram per case: its size, x scale and unit, the first group's unit and range, and
    // optionally a second group for phase.
    struct Case {
        const char* name;
        int32_t w, h;
        bool xlog;
        double xmin, xmax;
        const char* xunit;
        const char* unit;
        double ymin, ymax;
        bool secondGroup;
    } cases[] = {
        {"spectrum", 900, 500, true, 20, 20000, "Hz", "dBFS", -120, 0, false},
        {"small spectrum", 260, 120, true, 20, 20000, "Hz", "dBFS", -120, 0, false},
        {"time signal", 400, 80, false, 0, 100, "ms", "FS", -1, 1, false},
        {"power", 700, 400, true, 0.001, 0.1, "W", "dB", -120, 0, false},
        {"voltage from 0.5", 700, 400, false, 0.5, 2000, "mV", "%", 0, 10, false},
        {"impedance with phase", 700, 400, true, 20, 20000, "Hz", "Ohm", 0, 100, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [rec, d] = makeDia(k.w, k.h);
        d->setxSkalalog(k.xlog);
        d->setxEinheit(k.xunit);
        d->setX_minX_Max(k.xmin, k.xmax);
        d->aYgroup[0].setEinh(k.unit);
        d->aYgroup[0].Fymin = k.ymin;
        d->aYgroup[0].Fymax = k.ymax;
        if (k.secondGroup) {
            d->aline[1]->Cygroup = 1;
            d->aYgroup[1].setEinh("\u00b0");
            d->aYgroup[1].Fymin = -180;
            d->aYgroup[1].Fymax = 180;
        }
        rec->clear();
        d->refreshX_();
        ASSERT_GT(d->Diareci.width(), 0);
        // A label's box; rows half a line apart round to one shared pixel row, which no glyph
        // reaches.
        RecordingCanvas* canvas = rec;
        // The box ends one row above top + height. Labels half a line apart then share only that
        // pixel row, which no glyph reaches, and they do not count as overlapping.
        const auto box = [canvas](const RecordingCanvas::Op& o) {
            return DiaRect{o.rect.Left, o.rect.Top, o.rect.Left + canvas->textWidth(o.text),
                           o.rect.Top + canvas->textHeight(o.text) - 1};
        };
        const auto overlap = [](const DiaRect& a, const DiaRect& b) {
            return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
        };
        // The units stand half a text line below the plot's bottom edge.
        const int32_t unitRow = d->Diareci.Bottom + d->textHigh / 2;
        const auto texts = rec->of(Kind::Text);
        int units = 0;
        for (const auto* u : texts) {
            const bool isUnit =
                u->rect.Top == unitRow && (u->text == d->aYgroup[0].fEinh ||
                                           (k.secondGroup && u->text == d->aYgroup[1].fEinh));
            if (!isUnit) continue;
            ++units;
            // Labels side by side without a gap read as one ("dBFS20").
            DiaRect a = box(*u);
            EXPECT_GE(a.Left, 0) << u->text;
            // The unit box is widened by 2 pixels on each side, so a neighbour with no gap between
            // them counts as touching.
            a.Left -= 2;
            a.Right += 2;
            // The unit is drawn again with every tick, at the same place.
            for (const auto* o : texts)
                if (!o->text.empty() && !(o->text == u->text && o->rect == u->rect)) {
                    EXPECT_FALSE(overlap(a, box(*o)))
                        << u->text << " at " << a.Left << ".." << a.Right << " touches " << o->text
                        << " at " << o->rect.Left << "," << o->rect.Top;
                }
        }
        // Each visible group must have shown its unit at least once.
        EXPECT_GE(units, k.secondGroup ? 2 : 1);
    }
}

// Slot 0's curve colour is 0xFF0000. Points beyond the range are clipped to just outside the plot:
// the -500 at 20 Hz lands at Bottom + 1 and the 40 at 20 kHz at Top − 1. 13 / 8 is 1 in integer
// division, so every point stays within one pixel of the plot.
TEST(DiagramCurves, PointsLandOnComputedPixelsAndOutliersAreClipped) {
    auto [rec, d] = makeDia(700, 400);
    d->aYgroup[0].Fymin = -100;
    d->aYgroup[0].Fymax = 0;
    // Below the range, a NaN and an infinity in the middle, above the range at the end.
    setCurve(*d, 0, {20, 100, 1000, 2000, 5000, 20000}, {-500, -50, NAN, INFINITY, -30, 40});
    rec->clear();
    d->refreshX_();
    const DiaRect r = d->Diareci;
    const auto polys = rec->of(Kind::Polyline);
    ASSERT_EQ(polys.size(), 1u);
    const auto& pts = polys[0]->points;
    EXPECT_EQ(polys[0]->colour, 0xFF0000u);
    for (const auto& p : pts) {
        EXPECT_GE(p.x, r.Left);
        EXPECT_LT(p.x, r.Right);
        EXPECT_GE(p.y, r.Top - 13 / 8);
        EXPECT_LE(p.y, r.Bottom + 13 / 8);
    }
    EXPECT_EQ(pts.front(), (DiaPoint{r.Left, r.Bottom + 1}));
    EXPECT_EQ(pts.back(), (DiaPoint{r.Right - 1, r.Top - 1}));
    // The pixel at 100 Hz shows -50 dB exactly where the scale puts it.
    const int x100 =
        toInt32(d->XtoPix(d->Xaxis().getsmAr(d->Xaxis().getmaxIndexGT(100.0 - 1e-9) - 0)));
    const int y50 = r.Bottom - toInt32(50 * d->aline[0]->PixYPdat);
    bool found = false;
    for (const auto& p : pts)
        found = found || (std::abs(p.x - x100) <= 1 && p.y == y50);
    EXPECT_TRUE(found);
    // The marker cross sits on its data point.
    d->aline[0]->MarkerP = {1000, -50};
    d->aline[0]->MarkPat = 1;
    rec->clear();
    d->paintNew(0);
    // 1 kHz lies at ln(1000 / 20) = ln 50 of the log span.
    const int xm = toInt32(r.Left + std::log(50.0) * r.width() / std::log(1000.0));
    EXPECT_TRUE(hasLine(*rec, xm - 2, y50 - 2, xm + 2, y50 + 3));
    EXPECT_TRUE(hasLine(*rec, xm - 2, y50 + 2, xm + 2, y50 - 3));
    // Between 1 and 2 kHz the curve has no finite values: no point there.
    for (const auto& p : pts) {
        const double f = d->PixToX(p.x);
        EXPECT_FALSE(f > 1100 && f < 1900) << f;
    }
}

// 200000 log-spaced points at -50, with a single 0 at index 123457. Both the display copy CpyY and
// the drawn polyline must keep that spike. Its top pixel is the row of 0 dB, 100 units above
// Fymin.
TEST(DiagramCurves, DenseColumnsKeepTheirSpikeAndCoarseLinearDataIsExact) {
    auto [rec, d] = makeDia(800, 400);
    d->aYgroup[0].Fymin = -100;
    d->aYgroup[0].Fymax = 10;
    const int n = 200000;
    std::vector<double> x(n), y(n, -50);
    for (int i = 0; i < n; ++i)
        x[i] = 20 * std::pow(1000.0, double(i) / (n - 1));
    y[123457] = 0;
    setCurve(*d, 0, x, y);
    rec->clear();
    d->refreshX_();
    EXPECT_EQ(d->aline[0]->CpyY->getmaxVal(), 0);
    const auto polys = rec->of(Kind::Polyline);
    ASSERT_EQ(polys.size(), 1u);
    int top = 1 << 30;
    for (const auto& p : polys[0]->points)
        top = std::min(top, p.y);
    EXPECT_EQ(top, d->Diareci.Bottom - toInt32(100 * d->aline[0]->PixYPdat));

    // Linear data on every fifth pixel column: every column between gets the straight line.
    d->setxSkalalog(false);
    d->setX_minX_Max(0, 1000);
    const std::vector<double> px(d->Xaxis().smpoi(), d->Xaxis().smpoi() + d->Xaxis().samples());
    std::vector<double> cx, cy;
    for (size_t i = 3; i + 3 < px.size(); i += 5) {
        cx.push_back(px[i]);
        cy.push_back(0.05 * px[i] - 70);
    }
    setCurve(*d, 0, cx, cy);
    d->refreshX_();
    ASSERT_EQ(d->Xaxis().samples(), static_cast<int32_t>(px.size()));
    const Tcurve& c = *d->aline[0];
    EXPECT_EQ(c.FxIbeg, 3);
    // FxIbeg and FxIend are axis indices: the first data point is index 3, and the last is (count
    // − 1) · 5 + 3. Between them every value of CpyY must lie on the straight line.
    EXPECT_EQ(c.FxIend, static_cast<int32_t>(cx.size() - 1) * 5 + 3);
    for (int i = c.FxIbeg; i <= c.FxIend; ++i)
        ASSERT_NEAR(c.CpyY->getsmAr(i), 0.05 * px[i] - 70, 1e-9) << i;
}

// The diagram is 6200 pixels wide with 60000 random points, and Finterpol is off so the points are
// drawn as they are. The polyline must be split into pieces of at most kPolyChunk points, and each
// piece must start at the point the previous one ended on, so there is no gap at the joins.
TEST(DiagramCurves, LongPolylinesAreChunkedWithSharedJoints) {
    // A raw time signal (no resampling) wider than one chunk after column thinning.
    auto [rec, d] = makeDia(6200, 300);
    d->Finterpol = false;
    d->setxSkalalog(false);
    d->setX_minX_Max(0, 1);
    d->aYgroup[0].Fymin = -1;
    d->aYgroup[0].Fymax = 1;
    const int n = 60000;
    std::vector<double> x(n), y(n);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-0.95, 0.95);
    for (int i = 0; i < n; ++i) {
        x[i] = 1e-9 + double(i) / n;
        y[i] = u(gen);
    }
    setCurve(*d, 0, x, y);
    rec->clear();
    d->refreshX_();
    const auto polys = rec->of(Kind::Polyline);
    ASSERT_GE(polys.size(), 2u);
    size_t total = 0;
    for (size_t k = 0; k < polys.size(); ++k) {
        EXPECT_LE(polys[k]->points.size(), size_t(TDiagramm::kPolyChunk));
        if (k > 0) {
            EXPECT_EQ(polys[k]->points.front(), polys[k - 1]->points.back());
        }
        total += polys[k]->points.size();
    }
    // Every pixel column covers the same rows as a polyline through all points would.
    std::map<int, std::pair<int, int>> all, drawn;
    auto widen = [](std::map<int, std::pair<int, int>>& m, DiaPoint p) {
        auto [it, fresh] = m.try_emplace(p.x, p.y, p.y);
        it->second.first = std::min(it->second.first, p.y);
        it->second.second = std::max(it->second.second, p.y);
    };
    const auto& r = d->Diareci;
    for (int i = 0; i < n; ++i)
        widen(all, {std::clamp(toInt32(d->XtoPix(x[i])), r.Left, r.Right - 1),
                    r.Bottom - toInt32((y[i] + 1) * d->aline[0]->PixYPdat)});
    for (const auto* p : polys)
        for (const auto& q : p->points)
            widen(drawn, q);
    EXPECT_EQ(drawn, all);
    // Thinning must at least halve the point count.
    EXPECT_LT(total, size_t(n) / 2);
}

// Smoothing (FDFilter 1) and the relative mode, which shifts the maximum to 0, act on the display
// copy. Repaints without new data must leave that copy exactly as the first paint made it, not
// smoothed or shifted a second time.
TEST(DiagramCurves, RepaintsWithoutResamplingDoNotShiftOrSmoothTwice) {
    auto [rec, d] = makeDia(600, 300);
    d->Finterpol = false;
    d->setxSkalalog(false);
    d->setX_minX_Max(0, 100);
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
        x.push_back(0.5 * i + 0.5);
        y.push_back(i % 7 == 0 ? -10 : -40);
    }
    setCurve(*d, 0, x, y);
    d->aline[0]->FDFilter = 1;
    d->setYaxisMode(eYAM0dbmaxV);
    d->paintNew(0);
    const std::vector<double> first(d->aline[0]->CpyY->smpoi(), d->aline[0]->CpyY->smpoi() + 200);
    EXPECT_EQ(*std::max_element(first.begin(), first.end()), 0);
    d->paintNew(0);
    d->paintNew(0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(d->aline[0]->CpyY->getsmAr(i), first[i]) << i;
}

// Frequency, level and slope cursors measure a drag from a press to a move.
TEST(DiagramCursor, ReadsFrequencyLevelAndSlope) {
    struct Case {
        const char* what;
        int mode; // 1 frequency, 2 level, 3 slope
        double ymin;
        int dx_octaves;
        int dyPixels;
        std::string wantX, wantY;
    };
    // The plot is 400 pixels high over 100 dB, so 4 pixels per dB. A 24-pixel drop over one octave
    // reads 6 dB per octave, and 80 pixels up reads 20 dB, a factor of 10. With ymin = -4 ·
    // 6.0206, 100 pixels is 6.0206 dB, which is half.
    const Case cases[] = {
        {"slope of an octave at -6 dB", 3, -100, 1, 24, "6.0dB/Okt", ""},
        {"level rise of 20 dB", 2, -100, 0, -80, "", "20.0dB / 10.0 times"},
        {"level fall of 6.0206 dB", 2, -4 * 6.0205999132796239, 0, 100, "", "-6.0dB / 50.0%"},
        {"frequency", 1, -100, 1, 0, "2000.0Hz", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto [rec, d] = makeDia(900, 400 + 32 + 45);
        d->aYgroup[0].Fymin = k.ymin;
        d->aYgroup[0].Fymax = 0;
        // 125 Hz to 16 kHz is seven octaves, so 700 pixels give 100 pixels per octave. x0 at 300
        // pixels is 1 kHz, and one octave to the right reads 2000 Hz.
        d->setX_minX_Max(125, 16000); // seven octaves
        // Make the plot 700 pixels wide: 100 pixels per octave.
        d->Resize(d->Diareci.Left + 700 + d->rrand, d->Height());
        ASSERT_EQ(d->Diareci.width(), 700);
        ASSERT_EQ(d->Diareci.height(), 400);
        if (k.mode == 1) d->setFreq_m(true);
        if (k.mode == 2) d->setLevel_m(true);
        if (k.mode == 3) d->setFlanke_m(true);
        const int x0 = d->Diareci.Left + 300, y0 = d->Diareci.Top + 150;
        d->DiaMouseDown(DiaMouseButton::Left, x0, y0);
        d->DiaMouseMove(x0 + 100 * k.dx_octaves, y0 + k.dyPixels);
        if (!k.wantX.empty()) {
            EXPECT_EQ(d->Xtext, k.wantX);
        }
        if (!k.wantY.empty()) {
            EXPECT_EQ(d->Ytext, k.wantY);
        }
        EXPECT_EQ(d->dispVar, k.mode);
        EXPECT_NE(rec->findText(k.mode == 2 ? k.wantY : k.wantX), nullptr);
        // Leaving the plot by more than 4 pixels clears the cursor.
        d->DiaMouseMove(d->Diareci.Right + 5, y0 + 7);
        EXPECT_EQ(d->dispVar, 0);
        EXPECT_EQ(d->curposX, -1);
    }
}

// On a linear 0 … 390000 axis, the high spin button raises xmax to 400000, and the low spin button
// moves xmin from 0 up to 1e-8.
TEST(DiagramRanges, SpinButtonsAndAutomaticRanges) {
    auto [rec, d] = makeDia(700, 400);
    std::vector<std::pair<char, double>> events;
    d->OnXminClick = [&](double v) { events.push_back({'n', v}); };
    d->OnXmaxClick = [&](double v) { events.push_back({'x', v}); };
    d->setxSkalalog(false);
    d->setX_minX_Max(0, 390000);
    d->ScrollHFClick(true);
    EXPECT_EQ(d->Fxmax, 400000);
    d->ScrollLFClick(true);
    EXPECT_EQ(d->Fxmin, 1e-8);
    // setXmax2_100ms(1234) sets the range to 0 … 1200. Once Fxmax is 777, setXmax2_100ms(1190)
    // leaves it unchanged.
    d->setXmax2_100ms(1234);
    EXPECT_EQ(d->Fxmin, 0);
    EXPECT_EQ(d->Fxmax, 1200);
    d->Fxmax = 777;
    d->setXmax2_100ms(1190);
    EXPECT_EQ(d->Fxmax, 777);
    d->FaroundMin = 0.2;
    d->FaroundMax = 5;
    events.clear();
    // With FaroundMin 0.2 and FaroundMax 5, a range around 50 becomes 49.8 … 55, with 50 as the
    // offset. The xmax callback fires before the xmin callback.
    d->SetaroundSkal_ms(50);
    EXPECT_DOUBLE_EQ(d->Fxmin, 49.8);
    EXPECT_EQ(d->Fxmax, 55);
    EXPECT_EQ(d->FxScalOffset, 50);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, 'x');

    EXPECT_EQ(d->doYskalAuto(0, -100, +1, -37, false), -20);
    EXPECT_EQ(d->doYskalAuto(0, -100, -1, -37, false), -60);
    EXPECT_EQ(d->doYskalAuto(1000, 1, +1, 300, true), 400);
    EXPECT_EQ(d->doYskalAuto(1000, 1, -1, 300, true), 200);
    TYAXgroup& g = d->aYgroup[0];
    g.Fymin = -100;
    g.Fymax = 0;
    // On -100 … 0, the upper button raises ymax to 20 and the lower one raises ymin to -80. Group
    // 12 does not exist, and the click changes nothing.
    d->YmaxSpinClick(0, true);
    EXPECT_EQ(g.Fymax, 20);
    d->YminSpinClick(0, true);
    EXPECT_EQ(g.Fymin, -80);
    d->YmaxSpinClick(12, true); // no such group: nothing
    d->Fystepauto = false;
    d->FyDiaSteps = 5;
    // With the automatic step off, a step down moves ymin by FyDiaSteps, from -80 to -85. With
    // FDia2Up set, the same click changes Fymax instead, which becomes 90.
    d->YminSpinClick(0, false);
    EXPECT_EQ(g.Fymin, -85);
    d->FDia2Up = true;
    d->YminSpinClick(0, false);
    EXPECT_EQ(g.Fymax, 90);
}

// Each result line is split at '|' into a left and a right column. A line without '|' gets " " on
// the right. Each line takes Ty = 14 pixels, so two lines need 28 and seven need 98.
TEST(DiagramResults, ResultLinesSplitIntoTwoColumnsWhateverTheirNumber) {
    auto [rec, d] = makeDia(700, 400);
    const std::vector<std::string> two = {"THD left|0.01 %", "THD right"};
    d->setRem2(&two);
    const auto& r = d->resultLines();
    EXPECT_EQ(r.Llist, (std::vector<std::string>{"THD left", "THD right"}));
    EXPECT_EQ(r.Rlist, (std::vector<std::string>{"0.01 %", " "}));
    EXPECT_EQ(r.Ty, 14);
    EXPECT_EQ(d->anaResultHei, 28);
    const std::vector<std::string> seven(7, "x|y");
    d->setRem2(&seven);
    EXPECT_EQ(d->anaResultHei, 7 * 14);
    EXPECT_EQ(r.Llist, std::vector<std::string>(7, "x"));
    EXPECT_EQ(r.Rlist, std::vector<std::string>(7, "y"));
    int paints = 0;
    d->OnPainted = [&] { ++paints; };
    // Clearing the results repaints once. A second clear finds nothing to remove and does not
    // repaint, and the height falls back to SpinButHeight.
    d->setRem2(nullptr);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(paints, 1);
    // A live measurement without results clears them at every frame: nothing to redraw.
    d->setRem2(nullptr);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(d->anaResultHei, TDiagramm::SpinButHeight);
}

// Groups and curves are saved in sections named after the prefix, e.g. "diaDIAAX_3" and
// "diaDIACURVE_11". The text is then lowercased and read back with the prefix "DIA", so section
// and key lookups must ignore case.
TEST(DiagramSettings, SectionsReadBackWhateverTheirCase) {
    auto [rec, d] = makeDia(700, 400);
    d->Fxmin = 31.5;
    d->Fxmax = 16000;
    d->FColGrid = 0x123456;
    d->FTlines = 250;
    d->aYgroup[3].Fymin = -7;
    d->aYgroup[3].Fymax = 3;
    d->aline[11]->Name = "last slot";
    d->aline[11]->Cygroup = 3;
    auto ini = IniDocument::fromText("");
    d->SavetoIni(*ini, "dia");
    std::string text = ini->text();
    EXPECT_NE(text.find("[diaDIAAX_3]"), std::string::npos);
    EXPECT_NE(text.find("[diaDIACURVE_11]"), std::string::npos);
    for (char& ch : text)
        if (ch != '\n' && ch != '=') ch = static_cast<char>(std::tolower(ch));
    // Keep the values' own spelling where it matters.
    auto lower = IniDocument::fromText(text);
    auto [rec2, e] = makeDia(700, 400);
    e->LoadfromIni(*lower, "DIA", nullptr);
    EXPECT_EQ(e->Fxmin, 31.5);
    EXPECT_EQ(e->Fxmax, 16000);
    EXPECT_EQ(e->FColGrid, 0x123456u);
    EXPECT_EQ(e->FTlines, 250);
    EXPECT_EQ(e->aYgroup[3].Fymin, -7);
    EXPECT_EQ(e->aline[11]->Name, "last slot");
    EXPECT_EQ(e->aline[11]->Cygroup, 3);
    EXPECT_EQ(e->Flogo, "Tonalyx ");

    // Hostile values fall back to usable ones.
    auto bad = IniDocument::fromText("[d]\nxmin=5000\nxmax=20\nFTlines=99999\nheight=-4\n");
    e->LoadfromIni(*bad, "d", nullptr);
    EXPECT_EQ(e->Fxmin, 20);
    EXPECT_EQ(e->Fxmax, 22000);
    EXPECT_EQ(e->FTlines, 4000);
}

// Saving into a folder that does not exist returns false and reports one error notice. The curve's
// data stays valid.
TEST(DiagramSettings, AFailedWriteIsReportedAndNothingIsLost) {
    CapturingNotifier capture;
    Notifier* old = setNotifier(&capture);
    auto [rec, d] = makeDia(700, 400);
    setCurve(*d, 0, {20, 20000}, {-3, -3});
    EXPECT_FALSE(d->SavetoIni("/nonexistent-folder/sub/x.ini", "dia"));
    // The old notifier is put back before the ASSERTs, because an ASSERT leaves the test early and
    // would leave the local capture installed.
    setNotifier(old);
    ASSERT_EQ(capture.notices.size(), 1u);
    EXPECT_EQ(capture.notices[0].kind, NoticeKind::Error);
    EXPECT_NE(capture.notices[0].text.find("Error writing Ini-File"), std::string::npos);
    EXPECT_TRUE(d->aline[0]->ValidData);
    EXPECT_EQ(d->aline[0]->OriY->getsmAr(1), -3);
}

// Splits text into rows at CRLF and each row into cells at `sep`. A last row without CRLF runs to
// the end of the text, and a final CRLF adds no empty row.
std::vector<std::vector<std::string>> rowsOf(const std::string& text, char sep) {
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 2;
        std::vector<std::string> cells;
        size_t c = 0;
        for (;;) {
            const size_t s = line.find(sep, c);
            // When no separator follows, substr with npos takes the rest of the line as the last
            // cell.
            cells.push_back(line.substr(c, s == std::string::npos ? s : s - c));
            if (s == std::string::npos) break;
            c = s + 1;
        }
        rows.push_back(cells);
    }
    return rows;
}

// The export gives 100 rows spread logarithmically from 20 to 20000: row i lies at 20 ·
// 1000^(i/99).
TEST(DiagramExport, RowsSpanTheRangeEvenlyAndShowMissingValues) {
    auto [rec, d] = makeDia(700, 400);
    unselectAll(*d);
    setCurve(*d, 0, {20, 20000}, {-12.5, -12.5});
    setCurve(*d, 1, {500, 600, 800}, {3, 3, 3});
    d->refreshX_();
    const std::string text = d->getLastDiagrammText();
    const auto rows = rowsOf(text, ';');
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front()[0], "20.00");
    EXPECT_EQ(rows.back()[0], "20000.00");
    int inside = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3u);
        const double want = 20 * std::pow(1000.0, i / 99.0);
        EXPECT_NEAR(std::stod(rows[i][0]), want, 0.005 + want * 1e-12) << i;
        EXPECT_EQ(rows[i][1], "-12.50");
        // Curve 1 only spans 500 … 800 Hz. Rows well inside must read " 3.00", padded for the
        // missing sign, and rows well outside must read -192.00 for "no value". Rows near the ends
        // are not checked.
        const bool in = want >= 520 && want <= 780;
        if (in) {
            EXPECT_EQ(rows[i][2], " 3.00") << want;
            ++inside;
        }
        if (want < 480 || want > 820) {
            EXPECT_EQ(rows[i][2], "-192.00") << want;
        }
    }
    EXPECT_GT(inside, 2);
    // A comma between columns makes the decimals points.
    d->TextSeparator = ',';
    d->DecimalSeparator = ',';
    EXPECT_EQ(rowsOf(d->getLastDiagrammText(), ',').front()[1], "-12.50");
    // Relative display: the group follows its first drawn curve's maximum.
    d->setYaxisMode(eYAM0dbmaxV);
    const auto rel = rowsOf(d->getLastDiagrammText(), ',');
    EXPECT_EQ(rel[50][1], " 0.00");
    EXPECT_EQ(rel[50][2], "15.50");
    EXPECT_EQ(rel[60][2], "-192.00");
}

// OriSizeLines exports at the first curve's own points, and the second curve is interpolated
// there. At 100 Hz, between (50, 1) and (200, 2), the value is 1 + 50/150 ≈ 1.33.
TEST(DiagramExport, OriginalPointsPairCurvesByX) {
    auto [rec, d] = makeDia(700, 400);
    unselectAll(*d);
    d->OriSizeLines = true;
    setCurve(*d, 0, {100, 200, 300, 400}, {10, 20, 30, 40});
    setCurve(*d, 1, {50, 200, 400}, {1, 2, 4});
    const auto rows = rowsOf(d->getLastDiagrammText(), ';');
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::vector<std::string>> want = {{"100.00", "10.00", " 1.33"},
                                                        {"200.00", "20.00", " 2.00"},
                                                        {"300.00", "30.00", " 3.00"},
                                                        {"400.00", "40.00", " 4.00"}};
    EXPECT_EQ(rows, want);
}

// The export is read back by the plot's reader as the curves it was made of, whichever column
// separator the program is set to; names with blanks, separators and brackets survive.
TEST(DiagramExport, HeaderRowReadsBackAsTheExportedCurves) {
    // The same two curves are exported with each column separator. The `;` run is compared cell by
    // cell with the text export and kept in `first`, and every later separator must read back the
    // same numbers.
    test::TempFolder dir;
    TextCurveTable first;
    for (const char sep : {';', ',', '\t', ' '}) {
        SCOPED_TRACE(std::string("separator '") + sep + "'");
        auto [rec, d] = makeDia(700, 400);
        unselectAll(*d);
        d->TextSeparator = sep;
        d->DecimalSeparator = ',';
        setCurve(*d, 0, {20, 20000}, {-12.5, -6});
        setCurve(*d, 2, {100, 10000}, {1, 2});
        d->aline[0]->Name = "Left; out [A]";
        d->aline[0]->dataUnit = "dBV";
        d->aline[2]->Name = "Right";
        // Cygroup is clamped to 0 … 11 before it indexes aYgroup.
        d->aYgroup[std::clamp(d->aline[2]->Cygroup, 0, 11)].setEinh("dBu");
        d->refreshX_();
        const std::string file = (dir.path() / "export.txt").string();
        TDIO io;
        io.openDIO(file, TDIO::kWrite);
        ASSERT_EQ(d->saveasText(io), TDIO::NoError);
        io.CloseDIO();

        TextCurveTable t;
        std::string error;
        ASSERT_TRUE(readTextCurves(file, t, error)) << error;
        EXPECT_EQ(t.xName, "Frequency");
        EXPECT_EQ(t.xUnit, "Hz");
        ASSERT_EQ(t.y.size(), 2u);
        // Characters in the name that would split the header are replaced. With blank as separator
        // the blanks become underscores too, as the two expected spellings show.
        const std::string left = sep == ' ' ? "Left__out__A_" : "Left  out  A";
        EXPECT_EQ(t.names, (std::vector<std::string>{left, "Right"}));
        EXPECT_EQ(t.units, (std::vector<std::string>{"dBV", "dBu"}));
        if (sep == ';') {
            const auto rows = rowsOf(d->getLastDiagrammText(), sep);
            ASSERT_EQ(t.x.size(), rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_EQ((k == 0 ? t.x : t.y[k - 1])[i], *parseReal(rows[i][k])) << i;
            first = t;
        } else {
            EXPECT_EQ(t.x, first.x);
            EXPECT_EQ(t.y, first.y);
        }
        // Curve 2 starts at 100 Hz, so its first row at 20 Hz reads back as kNoValueDb.
        EXPECT_EQ(t.y[1].front(), kNoValueDb); // below the curve's range
        Tcurve c(0);
        // Assigning the column to a curve takes the kind and unit from the read header: dBV here.
        assignTextColumn(t, 0, c);
        EXPECT_EQ(c.FValuelogY, edBV);
        EXPECT_EQ(c.dataUnit, "dBV");
    }
}

TEST(TextCurveTable, ReadsOrRefusesWithTheLine) {
    test::TempFolder dir;
    struct Case {
        const char* text;
        size_t curves;   // 0: refused
        const char* err; // part of the message when refused; first name otherwise
    };
    // For accepted files, `err` holds the last curve's expected name. Without a header, that name
    // is built from the file name and the column number.
    const Case cases[] = {
        {"1 2 3\n2 4 6\n", 2, "t.txt:3"},                    // no header: the file name and column
        {"# note\nA [V]\n5\n6\n", 1, "A"},                   // one column with its header
        {"f;a;b\n1;2\n", 1, "t.txt"},                        // header of the wrong width is ignored
        {"1 2 3\n2 4\n", 0, "line 2 has 2 numbers"},         // ragged rows
        {"1 2\nx y\n", 0, "line 2 is not a row of numbers"}, // text after the numbers
        {"only words\n", 0, "no points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = (dir.path() / "t.txt").string();
        // Binary and truncate write exactly the case's text with its '\n' line ends, and nothing
        // is left over from the previous case.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        TextCurveTable t;
        std::string error;
        const bool ok = readTextCurves(file, t, error);
        EXPECT_EQ(ok, c.curves > 0);
        if (c.curves == 0) {
            EXPECT_NE(error.find(c.err), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(t.y.size(), c.curves);
        EXPECT_EQ(t.names.back(), c.err);
    }
}

} // namespace
} // namespace tonalyx
