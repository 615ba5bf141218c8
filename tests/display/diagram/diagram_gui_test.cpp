// The diagram on screen: painted with QPainter into its QImage, hosted by the widget with its
// spin buttons. Screenshots go to build/screens/; pixels are probed at computed places.
#include "display/diagram/curve_plot.h"
#include "display/diagram/diagram_widget.h"
#include "display/diagram/qimage_canvas.h"
#include "platform/colour.h"
#include "platform/numbers.h"
#include "tests/support/gui.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

namespace tonalyx {
namespace {

std::string screenshot(const QImage& img, const char* name) {
    const auto dir = std::filesystem::path(TONALYX_BINARY_DIR) / "screens";
    std::filesystem::create_directories(dir);
    const auto file = (dir / name).string();
    EXPECT_TRUE(img.save(QString::fromStdString(file)));
    return file;
}

void setCurve(TDiagramm& d, int32_t k, const std::vector<double>& x, const std::vector<double>& y,
              enumYvalueTyp kind) {
    Tsamplemem ys(static_cast<int32_t>(y.size())), xs(static_cast<int32_t>(x.size()));
    std::copy(y.begin(), y.end(), ys.smpoi());
    std::copy(x.begin(), x.end(), xs.smpoi());
    d.SetdataPointer(&ys, &xs, k, false);
    d.aline[k]->Fcvis = true;
    d.aline[k]->FValuelogY = kind;
}

uint32_t pixel(const QImage& img, int x, int y) {
    return fromQColor(img.pixelColor(x, y));
}

class DiagramScreen : public ::testing::Test {
  protected:
    void SetUp() override { test::guiApp(); }
};

TEST_F(DiagramScreen, LogFrequencyInDecibelsWithTwoCurves) {
    DiagramWidget w;
    w.resize(1000, 645); // not a whole number of the bands the widget draws in
    TDiagramm& d = w.diagram();
    d.FColDia = 0xFFFFFF;
    d.FColGrid = 0xC0C0C0;
    d.aYgroup[0].Fymin = -80;
    d.aYgroup[0].Fymax = 10;
    d.aYgroup[0].setEinh("dBV");
    d.Frem1 = "two curves, log x";
    const int n = 3000;
    std::vector<double> f(n), flat(n), lp(n);
    for (int i = 0; i < n; ++i) {
        f[i] = 20 * std::pow(1000.0, double(i) / (n - 1));
        flat[i] = -30;
        lp[i] = -10 * std::log10(1 + std::pow(f[i] / 2000, 4));
    }
    setCurve(d, 0, f, flat, edBV);
    setCurve(d, 1, f, lp, edBV);
    w.show();
    d.refreshX_();
    const QImage img = w.picture();
    const QImage shown = w.grab().toImage();
    screenshot(shown, "diagram_log_db.png");

    const DiaRect r = d.Diareci;
    // The widget shows its picture as it is (it draws it in bands), down to the last line: the
    // plot, and the left edge to the bottom (child buttons cover the rest of the margin).
    for (const QRect part :
         {QRect(r.Left, r.Top, r.width(), r.height()), QRect(0, r.Top, 10, w.height() - r.Top)})
        EXPECT_EQ(shown.copy(part).convertToFormat(QImage::Format_RGB32),
                  img.copy(part).convertToFormat(QImage::Format_RGB32));
    // Grid colour on the 1 kHz column, away from curves and horizontal grid lines.
    const int x1k = toInt32(r.Left + std::log(1000.0 / 20) * r.width() / std::log(1000.0));
    const int gridRow = r.Top + 3;
    EXPECT_EQ(pixel(img, x1k, gridRow), 0xC0C0C0u);
    EXPECT_EQ(pixel(img, x1k + 3, gridRow), 0xFFFFFFu);
    // The flat curve's colour where the scale puts -30 dBV, between grid columns.
    const int yFlat = r.Bottom - toInt32(50 * d.aline[0]->PixYPdat);
    const int xProbe = toInt32(r.Left + std::log(250.0 / 20) * r.width() / std::log(1000.0));
    EXPECT_EQ(pixel(img, xProbe, yFlat), d.aline[0]->FColLine);
    // The low-pass curve at its computed point in the steep part (10 kHz: -28 dB).
    const int x10k = toInt32(r.Left + std::log(10000.0 / 20) * r.width() / std::log(1000.0)) + 2;
    const double f10 = d.PixToX(x10k);
    const int yLp = r.Bottom - toInt32((-10 * std::log10(1 + std::pow(f10 / 2000, 4)) + 80) *
                                       d.aline[1]->PixYPdat);
    bool hit = false;
    for (int dy = -1; dy <= 1; ++dy)
        hit = hit || pixel(img, x10k, yLp + dy) == d.aline[1]->FColLine;
    EXPECT_TRUE(hit);
    // The spin buttons sit where the diagram placed them.
    EXPECT_TRUE(w.upperSpin(0)->isVisible());
    EXPECT_EQ(w.lowerSpin(0)->geometry().left(), d.children().lower[0].rect.Left);
    EXPECT_FALSE(w.upperSpin(5)->isVisible());
}

TEST_F(DiagramScreen, LinearFrequencyInVoltsAndTheSpinButtonsMoveTheRange) {
    DiagramWidget w;
    w.resize(900, 560);
    TDiagramm& d = w.diagram();
    d.FColDia = 0xFFFFFF;
    d.FColGrid = 0xC0C0C0;
    d.setxSkalalog(false);
    d.setX_minX_Max(0, 1000);
    d.aYgroup[0].Fymin = 0;
    d.aYgroup[0].Fymax = 2;
    d.aYgroup[0].setEinh("V");
    std::vector<double> f, sine, level;
    for (int i = 0; i <= 1000; ++i) {
        f.push_back(i == 0 ? 1e-9 : i);
        sine.push_back(1 + 0.8 * std::sin(i / 40.0));
        level.push_back(0.5);
    }
    setCurve(d, 0, f, level, eVolt);
    setCurve(d, 1, f, sine, eVolt);
    w.show();
    d.refreshX_();
    const QImage img = w.picture();
    screenshot(w.grab().toImage(), "diagram_lin_volt.png");
    const DiaRect r = d.Diareci;
    const double J = 2 * d.xteil;
    const int xg = toInt32(r.Left + J * r.width() / 1000);
    EXPECT_EQ(pixel(img, xg, r.Top + 3), 0xC0C0C0u);
    const int yHalf = r.Bottom - toInt32(0.5 * d.aline[0]->PixYPdat);
    EXPECT_EQ(pixel(img, xg + 4, yHalf), d.aline[0]->FColLine);

    // The up arrow of the group's upper button raises ymax to the next multiple of the 1-2-5 step.
    emit w.upperSpin(0)->clicked(true);
    EXPECT_EQ(d.aYgroup[0].Fymax, 2.5);
    emit w.xHighSpin()->clicked(false);
    EXPECT_EQ(d.Fxmax, 800);
}

TEST_F(DiagramScreen, PlotHelperFitsRangesAndUnits) {
    auto canvas = std::make_unique<QImageCanvas>(800, 500);
    QImageCanvas* img = canvas.get();
    TDiagramm d(std::move(canvas));
    std::vector<double> f, y;
    for (int i = 0; i < 100; ++i) {
        f.push_back(100 + 10 * i);
        y.push_back(-3.3 - 0.1 * i);
    }
    setCurve(d, 0, f, y, edBSPL);
    setCurve(d, 1, f, std::vector<double>(100, 8.0), eOhm);
    d.newsize(d.getBitmap(), 800, 500, -1);
    fitDiagramToCurves(d, true);
    EXPECT_EQ(d.Fxmin, 100);
    EXPECT_EQ(d.Fxmax, 1090);
    EXPECT_EQ(d.aline[1]->Cygroup, 1);
    EXPECT_EQ(d.aYgroup[0].fEinh, "dBSPL");
    EXPECT_EQ(d.aYgroup[1].fEinh, "Ohm");
    EXPECT_LE(d.aYgroup[0].Fymin, -13.2);
    EXPECT_GE(d.aYgroup[0].Fymax, -3.3);
    EXPECT_EQ(std::fmod(d.aYgroup[0].Fymin, d.aYgroup[0].Fyteil), 0);
    screenshot(img->image(), "diagram_two_groups.png");
}

// Grid lines are written into the image beside the painter; they must give the painter's
// pixels, partly outside the image too, and the painter itself must still work after them.
TEST_F(DiagramScreen, StraightLinesGiveThePaintersPixels) {
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    const Line lines[] = {{5, 5, 15, 5},   {15, 8, 5, 8},    {3, 10, 3, 20},   {6, 20, 6, 10},
                          {9, 12, 10, 12}, {9, 14, 8, 14},   {-5, 30, 50, 30}, {20, -5, 20, 50},
                          {38, 2, 45, 2},  {-9, 33, -2, 33}, {12, 25, 12, 26}};
    for (const auto& l : lines) {
        for (LineStyle style : {LineStyle::Solid, LineStyle::Dash}) {
            QImageCanvas c(40, 40);
            c.fillRect(DiaRect{0, 0, 40, 40}, 0xFFFFFF);
            c.setPen(0x0000FF, style, 1);
            c.line(l.x0, l.y0, l.x1, l.y1);
            c.line(30, 35, 36, 38); // a slanted line, still the painter's
            QImage ref(40, 40, QImage::Format_RGB32);
            ref.fill(Qt::white);
            {
                QPainter p(&ref);
                QPen pen(QColor(255, 0, 0));
                pen.setCosmetic(true);
                pen.setCapStyle(Qt::FlatCap);
                pen.setStyle(style == LineStyle::Solid ? Qt::SolidLine : Qt::DashLine);
                p.setPen(pen);
                int32_t x1 = l.x1, y1 = l.y1;
                if (l.y0 == l.y1)
                    x1 += x1 > l.x0 ? -1 : 1;
                else
                    y1 += y1 > l.y0 ? -1 : 1;
                p.drawLine(l.x0, l.y0, x1, y1);
                p.drawLine(30, 35, 36, 38);
            }
            EXPECT_EQ(c.image(), ref) << l.x0 << "," << l.y0 << " - " << l.x1 << "," << l.y1;
        }
    }
}

// Every analysis on with two channels gives more lines than a handful; all of them must show,
// and a list longer than a small window leaves the plot its room.
TEST_F(DiagramScreen, EveryResultLineShowsBelowThePlot) {
    DiagramWidget w;
    w.resize(1000, 640);
    TDiagramm& d = w.diagram();
    const std::vector<std::string> lines = {
        "Level: left|-20.00 dBFS | right -20.01 dBFS",
        "THD+N: left|-80.1 dB/0.0099 % | right -80.2 dB/0.0098 %",
        "IMD: left|-90.0 dB/0.0032 % | right -90.1 dB/0.0031 %",
        "Noise: left|-110.0 dBFS | right -110.2 dBFS",
        "S/N: left|90.0 dB | right 90.2 dB",
        "Mod. dist.: left|0.01 % | right 0.01 %",
        "W && F: left|0.0100 % | right 0.0101 %"};
    w.show();
    d.setRem2(&lines);
    d.refreshX_();
    screenshot(w.grab().toImage(), "diagram_result_lines.png");
    std::vector<std::pair<std::string, int>> shown; // text and top, in the widget's coordinates
    for (const QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisible())
            shown.emplace_back(l->text().toStdString(), l->mapTo(&w, QPoint(0, 0)).y());
    ASSERT_EQ(shown.size(), 2 * lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string left = lines[i].substr(0, lines[i].find('|'));
        if (const size_t amp = left.find("&&"); amp != std::string::npos) left.erase(amp, 1);
        const auto it = std::find_if(shown.begin(), shown.end(),
                                     [&](const auto& s) { return s.first == left; });
        ASSERT_NE(it, shown.end()) << left;
        // Below the plot and inside the window.
        EXPECT_GT(it->second, d.Diareci.Bottom) << left;
        EXPECT_LT(it->second, w.height()) << left;
    }

    w.resize(500, 240);
    const std::vector<std::string> many(13, "100.00 Hz: noisy|");
    d.setRem2(&many);
    d.refreshX_();
    EXPECT_GT(d.Diareci.Bottom - d.Diareci.Top, 40);
}

} // namespace
} // namespace tonalyx

namespace tonalyx {
namespace {

// A paint that puts the kept layer back must give the very pixels of a paint that draws
// everything: through new data, an unchanged repaint, a new y scale, x range, colours, range
// lines, a font and a new size, compared byte for byte with a twin that keeps nothing.
TEST_F(DiagramScreen, KeptLayersGiveTheSamePixelsAsDrawingEverything) {
    struct Twin {
        QImageCanvas* canvas = nullptr;
        std::unique_ptr<TDiagramm> d;
        explicit Twin(bool keep) {
            auto c = std::make_unique<QImageCanvas>(700, 420);
            c->setKeepsLayers(keep);
            canvas = c.get();
            d = std::make_unique<TDiagramm>(std::move(c));
        }
    };
    Twin kept(true), drawn(false);
    std::vector<double> x(2000), y(2000);
    std::string what = "first";
    const auto both = [&](const std::function<void(TDiagramm&)>& change) {
        for (Twin* t : {&kept, &drawn}) {
            change(*t->d);
            t->d->paintNew(0);
        }
        const QImage& a = kept.canvas->image();
        const QImage& b = drawn.canvas->image();
        ASSERT_EQ(a.size(), b.size()) << what;
        ASSERT_EQ(a.sizeInBytes(), b.sizeInBytes()) << what;
        EXPECT_EQ(std::memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())), 0) << what;
    };
    const auto newData = [&](double phase) {
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = 20 * std::pow(1000.0, double(i) / double(x.size() - 1));
            y[i] = -50 + 30 * std::sin(double(i) * 0.01 + phase);
        }
        both([&](TDiagramm& d) { setCurve(d, 0, x, y, edBFS); });
    };
    struct Step {
        const char* what;
        std::function<void(TDiagramm&)> change;
    };
    const Step steps[] = {
        {"size", [](TDiagramm& d) { d.Resize(700, 420); }},
        {"unchanged", [](TDiagramm&) {}},
        {"y scale", [](TDiagramm& d) { d.aYgroup[0].Fymin = -90; }},
        {"x range", [](TDiagramm& d) { d.setX_minX_Max(50, 15000); }},
        {"colours",
         [](TDiagramm& d) {
             d.FColDia = 0xE0E0E0;
             d.FColGrid = 0x808080;
         }},
        {"range lines", [](TDiagramm& d) { d.SetRangeLinesValues_ms(100, 1000); }},
        {"font", [](TDiagramm& d) { d.mFont.size = 10; }},
        {"new size", [](TDiagramm& d) { d.Resize(640, 400); }},
        {"unchanged again", [](TDiagramm&) {}},
    };
    newData(0);
    int k = 0;
    for (const Step& s : steps) {
        what = s.what;
        both(s.change);
        what = std::string(s.what) + ", then new data";
        newData(++k);
    }
    // The layer came back from the copy at every paint whose scale did not change.
    EXPECT_GE(kept.canvas->layersRestored(), 9);
    EXPECT_EQ(drawn.canvas->layersRestored(), 0);
    screenshot(kept.canvas->image(), "diagram_kept_layers.png");
}

// The live time diagram hands its blocks over without comparing and draws them from columns
// reduced once per block and mapping. Its pictures and its text export must stay those of the
// copying hand-over, byte for byte: through new blocks, repaints without data, y and x ranges,
// sizes, colours and pens, one or two channels, a new axis, samples beyond the plot or not a
// number, and smoothing (drawn from the display copy, which stays the picture when smoothing is
// switched off until the next block).
TEST_F(DiagramScreen, LiveSignalsGiveThePixelsOfCopiedOnes) {
    struct Twin {
        QImageCanvas* canvas = nullptr;
        std::unique_ptr<TDiagramm> d;
        Twin() {
            auto c = std::make_unique<QImageCanvas>(700, 420);
            canvas = c.get();
            d = std::make_unique<TDiagramm>(std::move(c));
            TDiagramm& z = *d;
            z.Finterpol = false;
            z.FsaveOfirst = true;
            z.setxSkalalog(false);
            z.setDia2Up(true);
            z.FTlines = 4000;
            for (int32_t k = 0; k < 2; ++k) {
                z.aline[k]->Fcvis = true;
                z.aYgroup[k].Fymin = -1;
                z.aYgroup[k].Fymax = 1;
                z.aYgroup[k].setEinh("FS");
            }
            z.setX_minX_Max(0, 4096 / 48.0);
            z.Resize(700, 420);
        }
    };
    Twin copied, live;
    std::string what;
    int32_t points = 4096, channels = 2;
    uint64_t stamp = 1;
    int block = 0;
    const auto compare = [&] {
        for (Twin* t : {&copied, &live})
            t->d->paintNew(0);
        const QImage& a = copied.canvas->image();
        const QImage& b = live.canvas->image();
        ASSERT_EQ(a.size(), b.size()) << what;
        EXPECT_EQ(std::memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())), 0) << what;
        EXPECT_EQ(copied.d->getLastDiagrammText(), live.d->getLastDiagrammText()) << what;
    };
    const auto handOver = [&] {
        Tsamplemem x(points);
        for (int32_t i = 0; i < points; ++i)
            x.smpoi()[i] = i / 48.0;
        ++block;
        for (int32_t k = 0; k < channels; ++k) {
            Tsamplemem y(points);
            for (int32_t i = 0; i < points; ++i)
                y.smpoi()[i] =
                    1.3 * std::sin(i * (0.011 + 0.004 * k) + block) * std::cos(i * 0.0007 * block);
            y.smpoi()[(97 * block + 31 * k) % points] = std::nan("");
            copied.d->SetdataPointer(&y, &x, k, false);
            live.d->putLiveSignal(y, x, stamp, k);
        }
    };
    struct Step {
        const char* what;
        std::function<void(TDiagramm&)> change;
    };
    const Step steps[] = {
        {"unchanged", [](TDiagramm&) {}},
        {"y range", [](TDiagramm& d) { d.aYgroup[0].Fymax = 0.5; }},
        {"x range", [](TDiagramm& d) { d.setX_minX_Max(10, 40); }},
        {"size", [](TDiagramm& d) { d.Resize(640, 380); }},
        {"colours",
         [](TDiagramm& d) {
             d.aline[0]->FColLine = 0x123456;
             d.FColDia = 0xE0E0E0;
         }},
        {"range lines", [](TDiagramm& d) { d.SetRangeLinesValues_ms(12, 30); }},
        {"dashed pen", [](TDiagramm& d) { d.aline[1]->FlineMode = LineStyle::Dash; }},
        {"Bezier pieces", [](TDiagramm& d) { d.bDrawPolyLine = false; }},
        {"smoothing", [](TDiagramm& d) { d.aline[1]->FDFilter = 2; }},
        {"no smoothing", [](TDiagramm& d) { d.aline[1]->FDFilter = 0; }},
    };
    what = "first block";
    handOver();
    compare();
    for (const Step& s : steps) {
        what = s.what;
        for (Twin* t : {&copied, &live})
            s.change(*t->d);
        compare();
        what = std::string(s.what) + ", then a new block";
        handOver();
        compare();
    }
    what = "one channel";
    channels = 1;
    handOver();
    compare();
    what = "a longer block on a new axis";
    points = 8192;
    ++stamp;
    for (Twin* t : {&copied, &live})
        t->d->setX_minX_Max(0, points / 48.0);
    handOver();
    compare();
    // Every repaint without a new block or mapping drew the kept columns.
    const int64_t reduced = live.d->liveReductions();
    for (int i = 0; i < 3; ++i)
        live.d->paintNew(0);
    EXPECT_EQ(live.d->liveReductions(), reduced);
    screenshot(live.canvas->image(), "diagram_live_signals.png");
}

} // namespace
} // namespace tonalyx
