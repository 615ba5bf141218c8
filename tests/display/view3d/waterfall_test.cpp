// The projection engine and the waterfall on the recording canvas: pixels of the default view,
// lines towards points behind the eye, point buffers, normalisation, the cube's time stamps and
// bounds, the three drawing styles and the settings.
#include "display/diagram/recording_canvas.h"
#include "display/view3d/waterfall.h"
#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace tonalyx {
namespace {

using Kind = RecordingCanvas::Kind;

struct View {
    RecordingCanvas* rec;
    std::unique_ptr<T3Ddiagr> v;
};

View makeView(int32_t w = 800, int32_t h = 600) {
    auto c = std::make_unique<RecordingCanvas>(w, h);
    RecordingCanvas* r = c.get();
    auto v = std::make_unique<T3Ddiagr>(std::move(c));
    v->Resize(w, h);
    return {r, std::move(v)};
}

int32_t push(T3Ddiagr& v, std::initializer_list<double> values, double stamp) {
    Tsamplemem s(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), s.smpoi());
    return v.Set3D_DiadataComplete(s, stamp);
}

TEST(World3D, DefaultViewPutsTheCubeCornersAtTheirPixels) {
    // Reference pixels from the projection formulas evaluated independently (python, double).
    struct Case {
        double x, y, z;
        int32_t px, py;
    };
    const Case cases[] = {{0, 0, 0, 224, 272}, {1, 0, 0, 704, 327}, {0, 1, 0, 216, 31},
                          {0, 0, 1, 85, 485},  {1, 1, 1, 584, 301}, {1, 1, 0, 711, 89}};
    auto [rec, v] = makeView();
    for (const auto& c : cases) {
        int32_t x = -1, y = -1;
        ASSERT_TRUE(v->getPix_2D(c.x, c.y, c.z, x, y));
        EXPECT_NEAR(x, c.px, 1) << c.x << c.y << c.z;
        EXPECT_NEAR(y, c.py, 1) << c.x << c.y << c.z;
    }
}

TEST(World3D, LineToAPointBehindTheEyeLeavesThePictureAwayFromTheMirror) {
    auto [rec, v] = makeView();
    // The eye sits at world (-5, 17.1, 16) in the X, Y, Z of ProjectPoint; a point far beyond
    // it along the view direction has negative depth.
    const double bx = -60, by = 60, bz = 60;
    ASSERT_LT(v->ProjectPoint(bx, by, bz).g, 0);
    const auto vis = v->ProjectPoint(0.5, 0.5, 0.5);
    const auto beh = v->ProjectPoint(bx, by, bz);
    const double dx = (vis.u - beh.u) * v->plot().P, dy = (vis.v - beh.v) * v->plot().Q;

    // Visible -> behind -> visible: both lines start at the visible point and run off the
    // picture, away from the mirrored projection of the hidden point.
    rec->clear();
    v->MOVE_2D(0.5, 0.5, 0.5);
    v->DRAW_2D(bx, by, bz);
    v->DRAW_2D(0.5, 0.5, 0.5);
    const auto lines = rec->of(Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    int32_t px = 0, py = 0;
    v->getPix_2D(0.5, 0.5, 0.5, px, py);
    for (const auto* op : lines) {
        const DiaRect& l = op->rect;
        EXPECT_NEAR(l.Left, px, 1);
        EXPECT_NEAR(l.Top, py, 1);
        // Clipped to a few pixels around the picture before any integer conversion.
        EXPECT_TRUE(l.Right <= -3 || l.Right >= 803 || l.Bottom <= -3 || l.Bottom >= 603);
        EXPECT_GE(l.Right, -4);
        EXPECT_LE(l.Right, 804);
        EXPECT_GE(l.Bottom, -4);
        EXPECT_LE(l.Bottom, 604);
        EXPECT_GT((l.Right - l.Left) * dx + (l.Bottom - l.Top) * dy, 0);
    }
    // Two points behind the eye draw nothing.
    rec->clear();
    v->MOVE_2D(bx, by, bz);
    v->DRAW_2D(bx + 1, by, bz);
    EXPECT_TRUE(rec->of(Kind::Line).empty());
}

TEST(World3D, PointBufferDropsRepeatsAndClosesAreasOnTheFloor) {
    auto [rec, v] = makeView();
    rec->clear();
    // One point: the point and its two floor points fit in pois + 2 cells.
    PointBuffer one = v->_3Dsetpoints(1);
    v->_3Dsetpoint(one, 0.5, 0.5, 0.5, 0);
    ASSERT_EQ(one.count, 1);
    ASSERT_EQ(one.pts.size(), 3u);
    EXPECT_LE(one.pts.capacity(), 3u);
    v->_3Ddrawpoints(one, 1, 0x00FFFF);
    // The outline runs from the point down to the floor, back to the left edge and closes.
    const auto outline = rec->of(Kind::Polyline);
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(outline[0]->points.size(), 4u);
    int32_t fx = 0, fy = 0, ox = 0, oy = 0;
    v->getPix_2D(0.5, 0, 0.5, fx, fy);
    v->getPix_2D(0, 0, 0.5, ox, oy);
    EXPECT_EQ(outline[0]->points[1], (DiaPoint{fx, fy}));
    EXPECT_EQ(outline[0]->points[2], (DiaPoint{ox, oy}));
    EXPECT_EQ(outline[0]->points[3], outline[0]->points[0]);

    // Points falling on one pixel are kept once, except the last one.
    rec->clear();
    PointBuffer b = v->_3Dsetpoints(5);
    for (int32_t i = 0; i < 4; ++i)
        v->_3Dsetpoint(b, 0.2 + i * 1e-6, 0.3, 0.4, i);
    v->_3Dsetpoint(b, 0.2, 0.3, 0.4, 4);
    EXPECT_EQ(b.count, 2);
    rec->clear();
    v->_3Ddrawpoints(b, 0, 0);
    ASSERT_EQ(rec->of(Kind::Polyline).size(), 1u);
    EXPECT_EQ(rec->of(Kind::Polyline)[0]->points.size(), 2u);
}

struct Probe : T3dworld {
    Probe() : T3dworld(std::make_unique<RecordingCanvas>(100, 100)) { Resize(100, 100); }
    using T3dworld::fillInColumns;
    using T3dworld::thinColumns;
    RecordingCanvas& rec() { return static_cast<RecordingCanvas&>(bitmap()); }
    // Filled pixels as a 100 x 100 mask.
    std::vector<int> mask() {
        std::vector<int> m(100 * 100, 0);
        for (const auto* o : rec().of(Kind::Fill))
            for (int y = o->rect.Top; y < o->rect.Bottom; ++y)
                for (int x = o->rect.Left; x < o->rect.Right; ++x)
                    m[static_cast<size_t>(y * 100 + x)] ^= 1;
        return m;
    }
};

TEST(World3D, ColumnFillTakesThePixelsWhoseCentresAreInside) {
    // Even-odd rule by pixel centres, checked against a point-in-polygon test per pixel: a
    // square, a jagged spectrum down to a floor, a self-crossing bow tie, a shape leaving the
    // picture, and a scribble back and forth with many crossings per column, out of order.
    std::vector<std::vector<DiaPoint>> shapes = {
        {{10, 10}, {20, 10}, {20, 20}, {10, 20}},
        {{5, 40}, {9, 12}, {13, 35}, {14, 8}, {30, 50}, {31, 20}, {60, 44}, {60, 70}, {5, 80}},
        {{10, 10}, {90, 90}, {90, 10}, {10, 90}},
        {{-50, 30}, {150, 35}, {150, 60}, {-50, 90}}}; // leaves the picture on both sides
    uint32_t seed = 99;
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    std::vector<DiaPoint> scribble;
    for (int32_t i = 0; i < 300; ++i)
        scribble.push_back({next(-10, 110), next(-10, 110)});
    shapes.push_back(scribble);
    for (size_t k = 0; k < shapes.size(); ++k) {
        Probe pr;
        pr.rec().clear();
        const auto& sh = shapes[k];
        pr.fillInColumns(sh.data(), static_cast<int32_t>(sh.size()), 0x00FFFF);
        const auto m = pr.mask();
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const double cx = x + 0.5;
                bool in = false, onEdge = false;
                for (size_t i = 0, j = sh.size() - 1; i < sh.size(); j = i++) {
                    const int64_t xi = sh[i].x, yi = sh[i].y, xj = sh[j].x, yj = sh[j].y;
                    if ((xi > cx) == (xj > cx)) continue;
                    // Compared in integers (doubled coordinates): a centre exactly on an edge
                    // may go either way, as the crossing's height is rounded.
                    const int64_t lhs = (2 * y + 1 - 2 * yi) * (xj - xi);
                    const int64_t rhs = (2 * x + 1 - 2 * xi) * (yj - yi);
                    onEdge = onEdge || lhs == rhs;
                    if (xj > xi ? lhs < rhs : lhs > rhs) in = !in;
                }
                if (!onEdge && in != (m[static_cast<size_t>(y * 100 + x)] == 1)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "shape " << k;
    }
}

TEST(World3D, ColumnThinningKeepsTheCoveredRows) {
    // Many points per column: first, lowest, highest and last survive, in order.
    std::vector<DiaPoint> p = {{0, 5}, {1, 7}, {1, 2}, {1, 9}, {1, 4},
                               {1, 6}, {2, 3}, {2, 3}, {3, 8}};
    const int32_t n = Probe::thinColumns(p.data(), static_cast<int32_t>(p.size()));
    p.resize(static_cast<size_t>(n));
    const std::vector<DiaPoint> want = {{0, 5}, {1, 7}, {1, 2}, {1, 9}, {1, 6}, {2, 3}, {3, 8}};
    EXPECT_EQ(p, want);
}

TEST(Waterfall, NormalisationAndScaleSteps) {
    auto [rec, v] = makeView();
    EXPECT_DOUBLE_EQ(v->xv2xw(200), 0.5); // 20 .. 2000 Hz, log
    EXPECT_DOUBLE_EQ(v->xv2xw(5), 0);
    EXPECT_DOUBLE_EQ(v->xv2xw(1e5), 1);
    v->FxLog = false;
    EXPECT_DOUBLE_EQ(v->xv2xw(1010), 0.5);
    EXPECT_DOUBLE_EQ(v->yv2yw(-40), 0.5);
    EXPECT_DOUBLE_EQ(v->yv2yw(10), 1);

    const std::pair<double, double> steps[] = {{7e6, 7e6},   {5e6, 5e6}, {0.001, 0.01},
                                               {0.01, 0.02}, {0.1, 0.2}, {3, 5},
                                               {10, 20},     {30, 50},   {4.9e6, 5e6}};
    for (const auto& [in, out] : steps)
        EXPECT_DOUBLE_EQ(T3Ddiagr::makSkal(in), out) << in;
}

TEST(Waterfall, NewestSpectrumFirstWithTimeStampsAndZmin) {
    auto [rec, v] = makeView();
    ASSERT_EQ(v->Zbands(), 16);
    v->setxSteps(4);
    // The first spectrum at stamp 0 looks back five seconds.
    push(*v, {-10, -20, -30, -40}, 0);
    EXPECT_DOUBLE_EQ(v->Zmin(), -5000);
    EXPECT_DOUBLE_EQ(v->Zmax(), 0);
    for (int32_t k = 1; k <= 16; ++k)
        push(*v, {-1.0 * k, -2, -3, -4}, 100.0 * k);
    // 17 pushes: the stamp-0 spectrum is out, band 15 holds the push at 100 ms.
    EXPECT_DOUBLE_EQ(v->timeStamp(15), 100);
    EXPECT_DOUBLE_EQ(v->Zmin(), v->timeStamp(15));
    EXPECT_DOUBLE_EQ(v->Zmax(), 1600);
    EXPECT_DOUBLE_EQ(v->band(0)[0], -16);
    EXPECT_DOUBLE_EQ(v->band(15)[0], -1);
    // A short spectrum leaves the rest of its band empty.
    push(*v, {-5}, 1700);
    EXPECT_DOUBLE_EQ(v->band(0)[0], -5);
    EXPECT_DOUBLE_EQ(v->band(0)[1], T3Ddiagr::kEmpty);
}

TEST(Waterfall, LevelOffsetFollowsTheFirstAndLateSpectra) {
    auto [rec, v] = makeView();
    v->setxSteps(4);
    for (int32_t i = 0; i < 4; ++i)
        v->setXvals(500.0 * i, i); // 0, 500, 1000, 1500 Hz
    v->FyaxisMode = 2;
    push(*v, {-10, -3, -20, -30}, 0);
    EXPECT_DOUBLE_EQ(v->YdynOffs, 3);
    push(*v, {-1, -1, -1, -1}, 1000); // within 50 s: kept
    EXPECT_DOUBLE_EQ(v->YdynOffs, 3);
    v->FyaxisMode = 1; // the level of the first bin above 1 kHz
    push(*v, {-10, -3, -20, -30}, 50001);
    EXPECT_DOUBLE_EQ(v->YdynOffs, 30);
}

TEST(Waterfall, BandCountAndCubeSizeAreBounded) {
    auto [rec, v] = makeView();
    EXPECT_FALSE(v->setZbands(1));
    EXPECT_FALSE(v->setZbands(65));
    EXPECT_EQ(v->Zbands(), 16);
    EXPECT_TRUE(v->setZbands(64));
    EXPECT_EQ(v->Zbands(), 64);
    EXPECT_TRUE(v->setZbands(2));

    // A 4M-point FFT: the cube keeps 65536 points per spectrum and the peak of each group.
    v->setZbands(64);
    v->setxSteps(2097152);
    EXPECT_EQ(v->xSteps(), T3Ddiagr::kMaxSteps);
    Tsamplemem big(2097152);
    big.fillComplete(-100);
    big.smpoi()[1000005] = -3; // group 1000005 / 32 = 31250
    EXPECT_EQ(v->Set3D_DiadataComplete(big, 0), T3Ddiagr::kMaxSteps);
    EXPECT_DOUBLE_EQ(v->band(0)[31250], -3);
    EXPECT_DOUBLE_EQ(v->band(0)[31251], -100);
}

TEST(Waterfall, TinyPanelKeepsLabelStepsFinite) {
    auto [rec, v] = makeView(30, 20);
    EXPECT_EQ(v->yztextanz, 0);
    push(*v, {-10}, 0);
    EXPECT_TRUE(std::isfinite(v->FzSkalDiff));
    EXPECT_GT(v->FzSkalDiff, 0);
    v->setZmin(v->Zmax()); // empty time range
    rec->clear();
    v->PaintNew3D();
    EXPECT_FALSE(rec->ops.empty());
}

// A waterfall of `bands` spectra, each a single raised bin at its own frequency.
void fillRidge(T3Ddiagr& v, int32_t bands, int32_t steps) {
    v.setZbands(bands);
    v.setxSteps(steps);
    for (int32_t i = 0; i < steps; ++i)
        v.setXvals(i * 24000.0 / steps, i);
    for (int32_t b = 0; b < bands; ++b) {
        Tsamplemem s(steps);
        s.fillComplete(-70);
        s.smpoi()[3 + b * (steps / 2 - 3) / bands] = -10;
        v.Set3D_DiadataComplete(s, 100.0 * (b + 1));
    }
}

TEST(Waterfall, StylesDrawWiresAreasAndRibbons) {
    auto [rec, v] = makeView();
    v->setYmin(-80);
    v->setYmax(0);
    fillRidge(*v, 8, 256);
    // Wires: one line per band. Areas and ribbons: filled spans in the area colour, outlined in
    // the line colour (a ribbon joins two bands, so one fewer).
    const std::tuple<int32_t, size_t, bool> cases[] = {{0, 8, false}, {1, 8, true}, {2, 7, true}};
    for (const auto& [style, lines, filled] : cases) {
        v->Fflaeche = style;
        rec->clear();
        v->PaintNew3D();
        size_t outlines = 0, fills = 0;
        for (const auto* o : rec->of(Kind::Polyline)) {
            if (o->colour != 0x0000FFu) continue;
            ++outlines;
            for (const auto& p : o->points) {
                EXPECT_GT(p.x, -5);
                EXPECT_LT(p.x, 805);
            }
        }
        for (const auto* o : rec->of(Kind::Fill))
            if (o->colour == 0x00FFFFu) ++fills;
        EXPECT_EQ(outlines, lines) << style;
        EXPECT_EQ(fills > 0, filled) << style;
    }
    // Walls, box and title.
    EXPECT_EQ(rec->of(Kind::Polygon)[0]->colour, T3Ddiagr::MarginColour);
    v->LogoStr = "Tonalyx ";
    rec->clear();
    v->PaintNew3D();
    const auto* title = rec->findText("Tonalyx ");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->angle, -6.68, 0.05); // -atan(58 / 495): the top front edge
    EXPECT_EQ(title->font.name, "Comic Sans MS");
    EXPECT_EQ(title->font.size, 20); // (327 - 89) / 12
    EXPECT_NE(rec->findText("2kHz"), nullptr);
    EXPECT_NE(rec->findText("-80dB"), nullptr);
    EXPECT_NE(rec->findText("0dB"), nullptr);
}

TEST(Waterfall, SpectraMatchThePointByPointPlacement) {
    // Dense, jagged spectra: many points share a pixel column and repeat pixels, so thinning and
    // dropping repeats act across the join of a ribbon's two edges. Each band is projected once
    // per paint, a row at a time, and placed in bulk; wires, areas and ribbons must come out as
    // if every point were projected and placed one by one. Two views: the default one and one
    // with the eye close, so points lie on both sides of half the distance to the reference
    // point, where the projection measures from the other end.
    const int32_t bands = 6, steps = 4096;
    struct Eye {
        double xb, yb, zb, xf, yf, zf;
    };
    const Eye eyes[] = {{5, 16, 17.1, 0.47, -0.12, 0}, {-0.5, 2, 2, -0.5, -20, -20}};
    int64_t nearSide = 0, farSide = 0;
    for (const Eye& eye : eyes)
        for (const int32_t style : {0, 1, 2})
            for (const bool reverse : {false, true}) {
                auto [rec, v] = makeView();
                v->VIEWPOINT_2D(eye.xb, eye.yb, eye.zb, eye.xf, eye.yf, eye.zf);
                v->setZbands(bands);
                v->setxSteps(steps);
                for (int32_t i = 0; i < steps; ++i)
                    v->setXvals(20 + i * 1979.0 / (steps - 1), i);
                uint32_t seed = 12345;
                for (int32_t b = 0; b < bands; ++b) {
                    Tsamplemem s(steps);
                    for (int32_t i = 0; i < steps; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        s.smpoi()[i] = -75 + 60.0 * (seed >> 8) / (1u << 24);
                    }
                    v->Set3D_DiadataComplete(s, 100.0 * (b + 1));
                }
                v->Fflaeche = style;
                v->Fzdiareverse = reverse;
                v->PaintNew3D();
                // Everything after the last text is the spectra.
                size_t from = 0;
                for (size_t i = 0; i < rec->ops.size(); ++i)
                    if (rec->ops[i].kind == Kind::Text) from = i + 1;
                const std::vector<RecordingCanvas::Op> painted(
                    rec->ops.begin() + static_cast<std::ptrdiff_t>(from), rec->ops.end());
                rec->clear();
                const double* x = v->xaxis().smpoi();
                auto place = [&](PointBuffer& buf, int32_t band, int32_t slot, int32_t k,
                                 int32_t ind) {
                    const double xw = v->xv2xw(x[k]), yw = v->yv2yw(v->band(band)[k] + v->YdynOffs);
                    const double t = v->zv2zw(v->timeStamp(slot));
                    (v->ProjectPoint(xw, yw, t).g > v->plot().TA ? farSide : nearSide) += 1;
                    v->_3Dsetpoint(buf, xw, yw, t, ind);
                };
                PointBuffer buf;
                for (int32_t s = bands - 1; s >= 0; --s) {
                    const int32_t b = reverse ? s : bands - 1 - s;
                    if (style != 2) {
                        v->setpoints(buf, steps);
                        for (int32_t k = 0; k < steps; ++k)
                            place(buf, b, s, k, k);
                        v->drawpoints(buf, style, v->FFlaeCol);
                        continue;
                    }
                    if (s == 0) continue;
                    const int32_t nb = reverse ? b - 1 : b + 1;
                    v->setpoints(buf, 2 * steps);
                    for (int32_t k = 0; k < steps; ++k)
                        place(buf, b, s, k, k);
                    for (int32_t k = steps - 1; k >= 0; --k)
                        place(buf, nb, s - 1, k, steps + (steps - 1 - k));
                    v->drawpoints(buf, 2, v->FFlaeCol);
                }
                const auto what = ::testing::Message() << "style " << style << " reverse "
                                                       << reverse << " eye " << eye.xb;
                ASSERT_EQ(painted.size(), rec->ops.size()) << what;
                ASSERT_GT(painted.size(), size_t(bands - 1)) << what;
                for (size_t i = 0; i < painted.size(); ++i) {
                    const auto &a = painted[i], &e = rec->ops[i];
                    ASSERT_EQ(a.kind, e.kind) << i << what;
                    EXPECT_EQ(a.colour, e.colour) << i << what;
                    EXPECT_EQ(a.rect, e.rect) << i << what;
                    EXPECT_EQ(a.points, e.points) << i << what;
                }
            }
    EXPECT_GT(nearSide, 0);
    EXPECT_GT(farSide, 0);
}

TEST(Waterfall, SettingsRoundTripAndGuardedLoad) {
    auto [rec, v] = makeView();
    // Every smoothing the dialog offers (0 .. 4) loads as stored; anything else as none.
    for (const auto& [stored, loaded] : {std::pair{4, 4}, {3, 3}, {5, 0}, {-1, 0}}) {
        v->LoadFromIni(*IniDocument::fromText("[w]\nFDfilter=" + std::to_string(stored) + "\n"),
                       "w");
        EXPECT_EQ(v->FDfilter, loaded) << stored;
    }
    auto ini = IniDocument::fromText("[w]\nFDfilter=7\nzBands=200\nymin=5\nymax=-5\n"
                                     "xmin=100\nxmax=8000\nxbet=6\nPlaines=1\n");
    v->LoadFromIni(*ini, "w");
    EXPECT_EQ(v->FDfilter, 0);
    EXPECT_EQ(v->Zbands(), 64);
    EXPECT_DOUBLE_EQ(v->Ymin(), -100);
    EXPECT_DOUBLE_EQ(v->Ymax(), -20);
    EXPECT_DOUBLE_EQ(v->Xmin(), 100);
    EXPECT_DOUBLE_EQ(v->Xmax(), 8000);
    EXPECT_DOUBLE_EQ(v->XBET(), 6);
    EXPECT_DOUBLE_EQ(v->YBET(), 16);
    EXPECT_EQ(v->Fflaeche, 1);
    EXPECT_EQ(v->FBackCol, T3Ddiagr::MarginColour);

    v->FDfilter = 2;
    v->setZbands(20);
    v->FLineCol = 0x123456;
    auto out = IniDocument::fromText("");
    v->SavetoIni(*out, "w");
    auto [rec2, w] = makeView();
    w->LoadFromIni(*out, "w");
    EXPECT_EQ(w->FDfilter, 2);
    EXPECT_EQ(w->Zbands(), 20);
    EXPECT_EQ(w->FLineCol, 0x123456u);
    EXPECT_DOUBLE_EQ(w->XBET(), 6);
}

} // namespace
} // namespace tonalyx
