// The waterfall painted with QPainter: the default view confirmed by probing pixels, screenshots
// of the three styles fed with a stepped tone, and the 3D window with its menu, range lines,
// settings and the two settings windows. Screenshots go to build/screens/.
#include "display/diagram/diagram_widget.h"
#include "display/diagram/qimage_canvas.h"
#include "display/view3d/child3d.h"
#include "dsp/fft.h"
#include "measure/analysis_params.h"
#include "platform/colour.h"
#include "platform/ini_store.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

// A pick bound to a local value of the test.
template <class T> PickedValue<T> boundTo(T& value) {
    return {[&value] { return value; }, [&value](T v) { value = v; }};
}

void screenshot(const QImage& img, const char* name) {
    const auto dir = std::filesystem::path(TONALYX_BINARY_DIR) / "screens";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(img.save(QString::fromStdString((dir / name).string())));
}

// True when a pixel of `colour` lies within `r` pixels of (x, y).
bool colourNear(const QImage& img, int x, int y, uint32_t colour, int r = 1) {
    const QRgb want = toQColor(colour).rgb();
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < img.width() && py < img.height() &&
                (img.pixel(px, py) & 0xFFFFFF) == (want & 0xFFFFFF))
                return true;
        }
    return false;
}

struct View {
    QImageCanvas* canvas;
    std::unique_ptr<T3Ddiagr> v;
};

View makeView(int32_t w = 800, int32_t h = 600) {
    test::guiApp();
    auto c = std::make_unique<QImageCanvas>(w, h);
    QImageCanvas* cp = c.get();
    auto v = std::make_unique<T3Ddiagr>(std::move(c));
    v->Resize(w, h);
    return {cp, std::move(v)};
}

TEST(View3DPixels, DefaultViewCornersProbedOnThePicture) {
    auto [canvas, v] = makeView();
    struct Case {
        double x, y, z;
        int px, py;
    };
    const Case cases[] = {{0, 0, 0, 224, 272}, {1, 0, 0, 704, 327}, {0, 1, 0, 216, 31},
                          {0, 0, 1, 85, 485},  {1, 1, 1, 584, 301}, {1, 1, 0, 711, 89}};
    for (const auto& c : cases) {
        canvas->fillRect(DiaRect{0, 0, 800, 600}, 0xFFFFFF);
        canvas->setPen(0x0000FF, LineStyle::Solid, 1);
        // A short line from the corner into the cube: its first pixel is the corner.
        v->MOVE_2D(c.x, c.y, c.z);
        v->DRAW_2D(0.5 + (c.x - 0.5) * 0.9, 0.5 + (c.y - 0.5) * 0.9, 0.5 + (c.z - 0.5) * 0.9);
        EXPECT_TRUE(colourNear(canvas->image(), c.px, c.py, 0x0000FF))
            << c.x << " " << c.y << " " << c.z;
    }
}

TEST(View3DPixels, WireStepsEachSegmentByItsRoundedRatio) {
    // The canvas steps spectra itself: along the longer axis one pixel per step, the other
    // coordinate at the exact ratio rounded half away from zero, both ends included. Reference
    // in integers over a random polyline inside the picture (with exact halves, flat, steep,
    // vertical and repeated points); a polyline with far ends only paints near its true line.
    test::guiApp();
    constexpr int w = 120, h = 90;
    QImageCanvas canvas(w, h);
    uint32_t seed = 7;
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    auto ratio = [](int64_t num, int64_t den) { // num / den rounded half away from zero
        return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    };
    std::vector<DiaPoint> pts;
    for (int32_t i = 0; i < 400; ++i) {
        DiaPoint p{next(0, w - 1), next(0, h - 1)};
        if (i > 0 && i % 7 == 0) p.x = pts.back().x;      // vertical
        if (i > 0 && i % 17 < 3) p.x = pts.back().x;      // a column run, as a thinned curve
        if (i > 0 && i % 11 == 0) p = pts.back();         // repeated
        if (i > 0 && i % 13 == 0) p.y = pts.back().y + 1; // nearly flat
        p.y = std::min(p.y, h - 1);
        pts.push_back(p);
    }
    std::vector<char> want(static_cast<size_t>(w * h), 0);
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const DiaPoint a = pts[i], b = pts[i + 1];
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        const int64_t len = std::max(std::abs(dx), std::abs(dy));
        for (int64_t k = 0; k <= len; ++k) {
            const int64_t x = len == 0 ? a.x : a.x + ratio(dx * k, len);
            const int64_t y = len == 0 ? a.y : a.y + ratio(dy * k, len);
            want[static_cast<size_t>(y * w + x)] = 1;
        }
    }
    canvas.fillRect(DiaRect{0, 0, w, h}, 0xFFFFFF);
    canvas.setPen(0x0000FF, LineStyle::Solid, 1);
    canvas.wire(pts.data(), static_cast<int32_t>(pts.size()));
    const QImage img = canvas.image();
    const QRgb red = toQColor(0x0000FF).rgb() & 0xFFFFFF;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (((img.pixel(x, y) & 0xFFFFFF) == red) !=
                (want[static_cast<size_t>(y * w + x)] == 1))
                ++wrong;
    EXPECT_EQ(wrong, 0);

    const DiaPoint far[] = {{-1000000, 40}, {1000000, 50}, {60, -900000}, {61, 900000}, {500, 500}};
    canvas.fillRect(DiaRect{0, 0, w, h}, 0xFFFFFF);
    canvas.wire(far, 5);
    const QImage fimg = canvas.image();
    int painted = 0, stray = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if ((fimg.pixel(x, y) & 0xFFFFFF) != red) continue;
            ++painted;
            double best = 1e300;
            for (int i = 0; i + 1 < 5; ++i) {
                const double ax = far[i].x, ay = far[i].y, bx = far[i + 1].x, by = far[i + 1].y;
                const double t = std::clamp(((x - ax) * (bx - ax) + (y - ay) * (by - ay)) /
                                                ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)),
                                            0.0, 1.0);
                best = std::min(best, std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay)));
            }
            if (best > 1.0) ++stray;
        }
    EXPECT_GE(painted, w + h - 4); // one row across and one column down, nearly whole
    EXPECT_EQ(stray, 0);
}

// A generator stepping a tone up in half-octave steps, one FFT block per step (Hann window,
// 4096 points at 48 kHz), entered as the 3D FFT does: newest first, running time stamps.
std::vector<double> steppedTone(T3Ddiagr& v, int32_t steps) {
    constexpr int32_t n = 4096;
    constexpr int32_t sf = 48000;
    v.setxSteps(n / 2);
    for (int32_t i = 0; i < n / 2; ++i)
        v.setXvals(static_cast<double>(i) * sf / n, i);
    makeFFTwindow(1, n);
    std::vector<double> freqs;
    std::vector<double> block(n), phase(n / 2);
    for (int32_t k = 0; k < steps; ++k) {
        const double f = 100 * std::pow(2.0, k / 2.0);
        freqs.push_back(f);
        for (int32_t m = 0; m < n; ++m)
            block[m] = 0.5 * std::sin(2 * std::numbers::pi * f * m / sf);
        FFTbetrag(block.data(), phase.data(), n, sf, 0, 1);
        Tsamplemem s(n / 2);
        for (int32_t i = 0; i < n / 2; ++i)
            s.smpoi()[i] = block[i] > 0 ? 20 * std::log10(2 * block[i]) : -192;
        v.Set3D_DiadataComplete(s, 100.0 * (k + 1));
    }
    return freqs;
}

TEST(View3DPixels, SteppedToneShowsADiagonalRidgeInEveryStyle) {
    auto [canvas, v] = makeView();
    v->setZbands(16);
    v->setXmin(20);
    v->setXmax(20000);
    v->setYmin(-100);
    v->setYmax(0);
    v->Fzdiareverse = true; // the normal direction of the 3D window
    v->LogoStr = "Tonalyx ";
    const auto freqs = steppedTone(*v, 16);
    const char* names[] = {"view3d_wire.png", "view3d_area.png", "view3d_ribbon.png"};
    for (int32_t style = 0; style < 3; ++style) {
        v->Fflaeche = style;
        v->PaintNew3D();
        screenshot(canvas->image(), names[style]);
    }
    // Wire style: the tone's peak of every step sits on a line-coloured pixel, and successive
    // peaks move right in frequency and towards the front in time.
    v->Fflaeche = 0;
    v->PaintNew3D();
    const QImage img = canvas->image();
    int found = 0;
    for (int32_t k = 0; k < 16; ++k) {
        const int32_t band = 15 - k; // band 0 is the newest
        int32_t px = 0, py = 0;
        // The Hann window spreads the tone; the drawn peak is within a bin of the tone.
        const double* b = v->band(band);
        int32_t peak = 0;
        for (int32_t i = 1; i < v->xSteps(); ++i)
            if (b[i] > b[peak]) peak = i;
        EXPECT_NEAR(v->xaxis().smpoi()[peak], freqs[k], 48000.0 / 4096);
        ASSERT_TRUE(v->getPix_2D(v->xv2xw(v->xaxis().smpoi()[peak]), v->yv2yw(b[peak]),
                                 v->zv2zw(v->timeStamp(band)), px, py));
        if (colourNear(img, px, py, v->FLineCol, 2)) ++found;
    }
    EXPECT_GE(found, 14); // a peak may fall exactly under a later grid line
}

// The window and its view tool; the window goes first, as it still hides the tool it points to.
struct Window {
    std::unique_ptr<Tview3dset> tool;
    std::unique_ptr<TChild3D> w;
};

Window makeWindow() {
    test::guiApp();
    Window made;
    made.tool = std::make_unique<Tview3dset>();
    made.w = std::make_unique<TChild3D>(made.tool.get());
    made.w->resize(800, 800);
    made.w->switch3D();
    return made;
}

TEST(View3DWindow, RangeLinesFollowTheEchoPoint) {
    auto [tool, w] = makeWindow();
    double echo = 25;
    w->timePicks().echo_ms = boundTo(echo);
    w->FFTpoints = 1024;
    w->setSF(51200);
    w->FFTLines(10);
    EXPECT_DOUBLE_EQ(w->diagrammZ()->RangeLX, 10);
    EXPECT_DOUBLE_EQ(w->diagrammZ()->RangeRX, 25);
    echo = -1;
    w->FFTLines(10);
    EXPECT_DOUBLE_EQ(w->diagrammZ()->RangeRX, 30);
    echo = 40; // beyond the block: the block's end
    w->FFTLines(10);
    EXPECT_DOUBLE_EQ(w->diagrammZ()->RangeRX, 30);
}

TEST(View3DWindow, HandOverEntersChannelZeroNewestFirst) {
    auto [tool, w] = makeWindow();
    cFFTdat af;
    af.DiagramForm = Sample_3D;
    af.SamplesFFT = 1024;
    af.fAnzICha = 1;
    w->setSampling(1024, 51200); // as the measurement does through its 3D sink at start
    for (int32_t block = 0; block < 2; ++block) {
        TGdata g(af);
        g.makeAsd(512);
        ASSERT_FALSE(g.asdDia.empty());
        g.asdDia[0]->fillComplete(-40.0 - block);
        g.sfi = 51200;
        g.timestamp = 500.0 * block;
        w->takeHandOver(g);
    }
    const T3Ddiagr& v = *w->diagr3D();
    EXPECT_EQ(v.xSteps(), 512);
    EXPECT_DOUBLE_EQ(v.band(0)[7], -41);
    EXPECT_DOUBLE_EQ(v.band(1)[7], -40);
    EXPECT_DOUBLE_EQ(v.timeStamp(0), 500);
    EXPECT_DOUBLE_EQ(v.xaxis().smpoi()[3], 150); // bin 3 of 1024 points at 51.2 kHz
}

TEST(View3DWindow, SettingsLoadGuardsAndRoundTrip) {
    auto [tool, w] = makeWindow();
    const test::TempFolder dir("view3d_gui");
    const auto file = dir / "child3d.ini";
    {
        std::ofstream f(file);
        f << "[m3d]\nFFTpoints=100000\nmakeOpenGL=1\nx2bet=7\nzBands=32\nsplitratio=9\n";
    }
    IniDocument::open(file)->reload();
    w->LoadDia(file, "m3d");
    EXPECT_EQ(w->FFTpoints, 1024);
    EXPECT_FALSE(w->makeOpenGL); // kept only with OpenGLdesi
    EXPECT_DOUBLE_EQ(w->x2bet, 7);
    EXPECT_DOUBLE_EQ(w->y2bet, 16);
    EXPECT_DOUBLE_EQ(w->x1bet, 5);
    EXPECT_EQ(w->getZBands(), 32);
    EXPECT_LE(w->splitratio, 1.0);
    EXPECT_EQ(w->diagrammZ()->xEinH, "ms"); // the time diagram stays a time diagram

    w->x1flu = 0.3;
    w->FFTpoints = 8192;
    ASSERT_TRUE(w->SaveDia(file, "m3d"));
    auto [tool2, w2] = makeWindow();
    w2->LoadDia(file, "m3d");
    EXPECT_DOUBLE_EQ(w2->x1flu, 0.3);
    EXPECT_EQ(w2->FFTpoints, 8192);
    EXPECT_EQ(w2->getZBands(), 32);
    EXPECT_EQ(w2->setFFTpoints(w2->FFTpoints), 4096);
}

TEST(View3DWindow, PointMenuOnlyInsideThePlotAndItsItems) {
    auto [tool, w] = makeWindow();
    w->show();
    QApplication::processEvents();
    TDiagramm& z = *w->diagrammZ();
    const DiaRect r = z.Diareci;
    EXPECT_FALSE(w->TimePointPopup(r.Left - 5, r.Top + 5, false));
    double trig = 0.25, echo = -1;
    w->timePicks().triggerLevel = boundTo(trig);
    w->timePicks().echo_ms = boundTo(echo);
    int changes = 0;
    w->SetOnParaChange([&] { ++changes; });
    const int32_t cx = (r.Left + r.Right) / 2, cy = r.Top + r.height() / 4;
    z.DiaMouseDown(DiaMouseButton::Left, cx, cy);
    ASSERT_TRUE(w->TimePointPopup(cx, cy, false));
    const auto actions = w->popup()->actions();
    EXPECT_TRUE(actions[0]->text().startsWith("This point ("));
    EXPECT_EQ(actions[7]->text(), "trigger level : 0.25FS");
    EXPECT_FALSE(actions[5]->isVisible());
    const double x = z.FcurXval, y = z.curYval;
    w->popupItem(7);
    EXPECT_DOUBLE_EQ(trig, std::fabs(y));
    w->popupItem(4);
    EXPECT_DOUBLE_EQ(echo, x);
    w->popupItem(2); // diagram end at the point
    EXPECT_DOUBLE_EQ(z.Fxmax, x);
    w->popupItem(1); // begin at a point not below the end: nothing
    EXPECT_DOUBLE_EQ(z.Fxmin, 0);
    w->popupItem(8);
    EXPECT_DOUBLE_EQ(z.Fxmin, 0);
    EXPECT_DOUBLE_EQ(z.Fxmax, 1500);
    EXPECT_DOUBLE_EQ(z.aYgroup[0].Fymax, 1);
    EXPECT_DOUBLE_EQ(echo, -1);
    EXPECT_EQ(changes, 3);
}

TEST(View3DWindow, ViewToolStartsFromTheViewAndMovesIt) {
    auto [tool, w] = makeWindow();
    w->show();
    QApplication::processEvents();
    ASSERT_TRUE(tool->isVisible());
    EXPECT_DOUBLE_EQ(tool->d.xbe, 5);
    EXPECT_DOUBLE_EQ(tool->d.zbe, 17.1);
    EXPECT_DOUBLE_EQ(tool->d.d2zbe, 18);
    // One bar moved: only that coordinate changes in the view.
    tool->bars[4]->setValue(200); // eye y = 20
    QApplication::processEvents();
    T3Ddiagr& v = *w->diagr3D();
    EXPECT_DOUBLE_EQ(v.YBET(), 20);
    EXPECT_DOUBLE_EQ(v.XBET(), 5);
    EXPECT_DOUBLE_EQ(v.ZBET(), 17.1);
    EXPECT_DOUBLE_EQ(v.XFLU(), 0.47);
    EXPECT_DOUBLE_EQ(v.YFLU(), -0.12);
    // Store view 1 (confirmed), restore view 2, then view 1.
    tool->confirm = [](const QString&) { return true; };
    tool->storeView(1);
    tool->restoreView(2);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.XBET(), 4);
    EXPECT_DOUBLE_EQ(v.ZBET(), 18);
    tool->restoreView(1);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.YBET(), 20);
    EXPECT_DOUBLE_EQ(w->y1bet, 20);
    tool->defaultView();
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.YBET(), 16);
    screenshot(w->grab().toImage(), "view3d_window.png");
    w->hide();
    EXPECT_FALSE(tool->isVisible());
}

TEST(View3DWindow, SettingsDialogLimitsAndApply) {
    auto [tool, w] = makeWindow();
    TDia3dDlgF dlg;
    dlg.d.xmin = 100;
    dlg.d.xmax = 5000;
    dlg.d.ymin = -90;
    dlg.d.ymax = -10;
    dlg.d.Zbands = 64;
    dlg.d.LF = 2;
    dlg.d.FDfilter = 4;
    dlg.FormActivate();
    dlg.xmaxEdit->setValue(50); // not above x min: the stored value comes back
    EXPECT_EQ(dlg.xmaxEdit->value(), 5000);
    dlg.xmaxEdit->setValue(8000);
    EXPECT_DOUBLE_EQ(dlg.d.xmax, 8000);
    dlg.yminEdit->setValue(0);
    EXPECT_EQ(dlg.yminEdit->value(), -90);
    dlg.setlang(TDia3dDlgF::kLangGerman);
    EXPECT_EQ(dlg.applyButton->text(), QString::fromUtf8("Übernehmen"));
    dlg.setlang(TDia3dDlgF::kLangEnglish);
    EXPECT_EQ(dlg.cancelButton->text(), "Cancel");
    screenshot(dlg.grab().toImage(), "view3d_settings_dialog.png");

    // Apply posts the record; the window takes it when the notification arrives.
    dlg.applyTarget = w.get();
    dlg.NotifyApply();
    dlg.d.Zbands = 63; // as it stands when handled
    QApplication::processEvents();
    T3Ddiagr& v = *w->diagr3D();
    EXPECT_EQ(v.Zbands(), 63);
    EXPECT_DOUBLE_EQ(v.Xmax(), 8000);
    EXPECT_EQ(v.Fflaeche, 2);
    EXPECT_EQ(v.FDfilter, 4);
    dlg.d.Zbands = 64; // the dialog offers 64 and the view takes it
    w->setDlgVals(dlg.d);
    EXPECT_EQ(v.Zbands(), 64);
}

// The value cursor: a click on a tone's peak reads that spectrum's time and the level the cube
// holds there; the keys walk bins and spectra and the read-out follows.
TEST(View3DWindow, ValueCursorReadsThePointUnderTheClick) {
    auto [tool, w] = makeWindow();
    View3DWidget& vw = *w->viewWidget();
    T3Ddiagr& v = vw.view();
    v.setZbands(16);
    v.setXmin(20);
    v.setXmax(20000);
    v.setYmin(-100);
    v.setYmax(0);
    v.Fflaeche = 0;
    const auto freqs = steppedTone(v, 16);
    v.PaintNew3D();
    auto press = [&](DiaPoint at) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at.x, at.y),
                      vw.mapToGlobal(QPointF(at.x, at.y)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&vw, &e);
    };
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&vw, &e);
    };
    // The peak of the eighth step, in the slice its spectrum is drawn in.
    const int32_t k = 7, band = 15 - k;
    int32_t slice = -1;
    for (int32_t s = 0; s < 16; ++s)
        if (v.timeStamp(band) == v.pickTime({s, 0})) slice = s;
    ASSERT_GE(slice, 0);
    const double* b = v.band(band);
    int32_t peak = 0;
    for (int32_t i = 1; i < v.xSteps(); ++i)
        if (b[i] > b[peak]) peak = i;
    press(v.pickPixel({slice, peak}));
    ASSERT_TRUE(vw.valueCursor());
    const T3Ddiagr::Pick got = *vw.valueCursor();
    // Neighbouring points of one ribbon may share the pixel: the pick lies on it and reads it.
    EXPECT_EQ(got.slice, slice);
    EXPECT_LE(std::abs(got.bin - peak), 1);
    EXPECT_NEAR(v.pickFrequency(got), freqs[k], 48000.0 / 4096 * 1.5);
    EXPECT_EQ(v.pickTime(got), 100.0 * (k + 1));
    EXPECT_EQ(v.pickLevel(got), b[got.bin] + v.YdynOffs);
    const auto lines = vw.cursorReadout();
    ASSERT_EQ(lines.size(), 4u);
    char want[64];
    std::snprintf(want, sizeof want, "L %.2f dB", v.pickLevel(got));
    EXPECT_EQ(lines[2], want);
    EXPECT_EQ(lines[1], "t 800.0 ms");
    EXPECT_EQ(lines[3], "age 800.0 ms"); // the newest is step 16 at 1600 ms
    test::saveScreen(vw, "view3d_value_cursor.png");

    key(Qt::Key_Right);
    EXPECT_EQ(vw.valueCursor()->bin, got.bin + 1);
    key(Qt::Key_Up);
    EXPECT_EQ(vw.valueCursor()->slice, std::min(got.slice + 1, 15));
    for (int i = 0; i < 40; ++i)
        key(Qt::Key_Down); // held at the first spectrum
    EXPECT_EQ(vw.valueCursor()->slice, 0);
    key(Qt::Key_Escape);
    EXPECT_FALSE(vw.valueCursor());
    EXPECT_TRUE(vw.cursorReadout().empty());
    // Far from every drawn point a click sets nothing.
    press({2, 2});
    EXPECT_FALSE(vw.valueCursor());
}

} // namespace
} // namespace tonalyx
