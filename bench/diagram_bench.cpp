// Diagram repaint and text export against a naive polyline through every point, in one run:
//   0  2 curves x 32768 points, log frequency axis (resampled per pixel column)
//   1  8 curves x 1M points, log frequency axis
//   2  one raw time signal of 1M points (no resampling: column thinning only)
//   3  text export of 4000 rows from the two 32768-point curves of case 0
//   4  the live time diagram: 2 x 65536 samples of a 1 kHz sine at 48 kHz (every column full)
// Every case paints into a 1200 x 800 QImage. The naive baseline maps every point with the same
// scale and hands one polyline per curve to QPainter. Prints medians and the ratio per case.
// The paint cases run again on a canvas that keeps no layer (background, grid and labels drawn
// at every paint), for the gain of the kept layer.
// The live time diagram's frame: the hand-over of a 2 x 65536 block and its paint, through the
// copying entry (SetdataPointer: compared and copied, mapped at every paint) against the live
// one (putLiveSignal: copied once, reduced to columns once), for a changing sine and for
// silence (every comparison runs to the end); and a repaint without new data on both.
#include "bench/median_reporter.h"
#include "display/diagram/diagram.h"
#include "display/diagram/qimage_canvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

constexpr int kW = 1200, kH = 800;

struct Case {
    const char* what;
    int curves;
    int points;
    bool raw; // time signal without resampling
};
const Case kCases[] = {{"2 x 32k, log x", 2, 32768, false},
                       {"8 x 1M, log x", 8, 1 << 20, false},
                       {"1M raw time signal", 1, 1 << 20, true},
                       {"export 4000 rows", 2, 32768, false},
                       {"2 x 64k 1 kHz sine", 2, 65536, true}};
constexpr int kCaseCount = static_cast<int>(std::size(kCases));

struct Fixture {
    std::unique_ptr<TDiagramm> d;
    QImageCanvas* canvas = nullptr;
};

Fixture& fixture(int k, bool keepLayers = true) {
    static std::map<std::pair<int, bool>, Fixture> all;
    auto it = all.find({k, keepLayers});
    if (it != all.end()) return it->second;
    const Case& c = kCases[k];
    Fixture f;
    auto canvas = std::make_unique<QImageCanvas>(kW, kH);
    canvas->setKeepsLayers(keepLayers);
    f.canvas = canvas.get();
    f.d = std::make_unique<TDiagramm>(std::move(canvas));
    TDiagramm& d = *f.d;
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, 3);
    const bool live = k == 4;
    if (c.raw) {
        d.Finterpol = false;
        d.Fxlog = false;
        d.Fxmin = 0;
        d.Fxmax = live ? 65536 / 48.0 : 1000;
        d.aYgroup[0].Fymin = -1;
        d.aYgroup[0].Fymax = 1;
    } else {
        d.aYgroup[0].Fymin = -120;
        d.aYgroup[0].Fymax = 0;
    }
    for (int k2 = 0; k2 < c.curves; ++k2) {
        Tsamplemem y(c.points), x(c.points);
        for (int i = 0; i < c.points; ++i) {
            if (live) {
                x.smpoi()[i] = i / 48.0;
                y.smpoi()[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0 + k2);
            } else if (c.raw) {
                x.smpoi()[i] = 1e-9 + 1000.0 * i / c.points;
                y.smpoi()[i] = 0.7 * std::sin(i * 0.01) + 0.05 * noise(gen);
            } else {
                x.smpoi()[i] = 20 * std::pow(1000.0, double(i) / (c.points - 1));
                y.smpoi()[i] = -60 - 5 * k2 + noise(gen);
            }
        }
        d.SetdataPointer(&y, &x, k2, false);
        d.aline[k2]->Fcvis = true;
    }
    d.Resize(kW, kH);
    return all.emplace(std::pair{k, keepLayers}, std::move(f)).first->second;
}

void BM_Diagram(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    Fixture& f = fixture(k);
    for (auto _ : state) {
        if (k == 3) {
            f.d->FTlines = 4000;
            benchmark::DoNotOptimize(f.d->getLastDiagrammText().size());
        } else {
            f.d->paintNew(0);
            benchmark::DoNotOptimize(f.canvas->image().constBits());
        }
    }
    state.SetLabel(kCases[k].what);
}

void BM_NoLayer(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    Fixture& f = fixture(k, false);
    for (auto _ : state) {
        f.d->paintNew(0);
        benchmark::DoNotOptimize(f.canvas->image().constBits());
    }
    state.SetLabel(kCases[k].what);
}

void BM_Naive(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    Fixture& f = fixture(k);
    TDiagramm& d = *f.d;
    QImage img(kW, kH, QImage::Format_RGB32);
    std::vector<QPoint> pts;
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        for (const auto& c : d.aline) {
            if (!c->Fcvis || !c->ValidData) continue;
            const TYAXgroup& g = d.aYgroup[c->Cygroup];
            const int n = std::min(c->points(), c->xaxis->samples());
            pts.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                pts[i] =
                    QPoint(static_cast<int>(std::lrint(d.XtoPix(c->xaxis->smpoi()[i]))),
                           d.YtoPix(false, c->PixYPdat, g.Fymax, g.Fymin, c->OriY->smpoi()[i]));
            p.drawPolyline(pts.data(), n);
        }
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetLabel(kCases[k].what);
}

// One diagram per hand-over path, laid out as the live time diagram (case 4).
struct TimeFrames {
    std::unique_ptr<TDiagramm> d;
    QImageCanvas* canvas = nullptr;
    Tsamplemem axis{65536};
    // blocks[signal][frame][channel]: two frames of a moving sine, two of silence.
    std::vector<std::unique_ptr<Tsamplemem>> blocks;
    const Tsamplemem& block(int signal, int frame, int channel) const {
        return *blocks[static_cast<size_t>(signal * 4 + frame * 2 + channel)];
    }
};

TimeFrames& timeFrames(bool live) {
    static std::map<bool, TimeFrames> all;
    auto it = all.find(live);
    if (it != all.end()) return it->second;
    TimeFrames& f = all[live];
    auto canvas = std::make_unique<QImageCanvas>(kW, kH);
    f.canvas = canvas.get();
    f.d = std::make_unique<TDiagramm>(std::move(canvas));
    TDiagramm& d = *f.d;
    d.Finterpol = false;
    d.Fxlog = false;
    d.Fxmin = 0;
    d.Fxmax = 65536 / 48.0;
    d.setDia2Up(true);
    d.aYgroup[0].Fymin = -1;
    d.aYgroup[0].Fymax = 1;
    for (int i = 0; i < 65536; ++i)
        f.axis.smpoi()[i] = i / 48.0;
    for (int signal = 0; signal < 2; ++signal)
        for (int frame = 0; frame < 2; ++frame)
            for (int ch = 0; ch < 2; ++ch) {
                auto y = std::make_unique<Tsamplemem>(65536);
                if (signal == 0)
                    for (int i = 0; i < 65536; ++i)
                        y->smpoi()[i] =
                            0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0 + frame + ch);
                f.blocks.push_back(std::move(y));
            }
    for (int ch = 0; ch < 2; ++ch)
        d.aline[ch]->Fcvis = true;
    d.Resize(kW, kH);
    return f;
}

void handOver(TimeFrames& f, bool live, int signal, int frame) {
    for (int ch = 0; ch < 2; ++ch) {
        const Tsamplemem& y = f.block(signal, frame, ch);
        if (live)
            f.d->putLiveSignal(y, f.axis, 1, ch);
        else
            f.d->SetdataPointer(&y, &f.axis, ch, false);
    }
}

// range(0): 0 copying entry, 1 live entry; range(1): 0 moving sine, 1 silence.
void BM_TimeFrame(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    const int signal = static_cast<int>(state.range(1));
    TimeFrames& f = timeFrames(live);
    int frame = 0;
    for (auto _ : state) {
        handOver(f, live, signal, frame);
        frame ^= 1;
        f.d->paintNew(0);
        benchmark::DoNotOptimize(f.canvas->image().constBits());
    }
}

void BM_TimeRepaint(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    TimeFrames& f = timeFrames(live);
    handOver(f, live, 0, 0);
    for (auto _ : state) {
        f.d->paintNew(0);
        benchmark::DoNotOptimize(f.canvas->image().constBits());
    }
}

void cases(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < kCaseCount; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Diagram)->Apply(cases);
BENCHMARK(BM_Naive)->Apply(cases);
BENCHMARK(BM_NoLayer)
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_TimeFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TimeRepaint)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // The machine may be shared: CPU time of the benchmark thread is the fairer figure, wall time
    // is shown beside it.
    std::printf("\nmedians, 1200 x 800 QImage (CPU time; wall time in brackets):\n");
    const double goals[] = {10, 60, 50, 200, 5};
    for (int k = 0; k < kCaseCount; ++k) {
        const auto ours = rep.median.find("BM_Diagram/" + std::to_string(k));
        const auto base = rep.median.find("BM_Naive/" + std::to_string(k));
        if (ours == rep.median.end() || base == rep.median.end()) continue;
        std::printf("  %-20s %9.3f ms [%9.3f] (goal %4.0f ms)  naive polyline %9.3f ms [%9.3f]"
                    "  ratio %.4f\n",
                    kCases[k].what, ours->second.second, ours->second.first, goals[k],
                    base->second.second, base->second.first,
                    ours->second.second / base->second.second);
    }
    std::printf("\nkept layer against drawing every paint's background, grid and labels:\n");
    for (int k : {0, 4}) {
        const auto ours = rep.median.find("BM_Diagram/" + std::to_string(k));
        const auto full = rep.median.find("BM_NoLayer/" + std::to_string(k));
        if (ours == rep.median.end() || full == rep.median.end()) continue;
        std::printf("  %-20s kept %9.3f ms [%9.3f]  drawn %9.3f ms [%9.3f]  ratio %.4f\n",
                    kCases[k].what, ours->second.second, ours->second.first, full->second.second,
                    full->second.first, ours->second.second / full->second.second);
    }
    std::printf("\nlive time diagram, 2 x 65536 block: live entry against the copying one:\n");
    const auto line = [&](const char* what, const std::string& copying, const std::string& live) {
        const auto a = rep.median.find(copying), b = rep.median.find(live);
        if (a == rep.median.end() || b == rep.median.end()) return;
        std::printf("  %-28s copying %8.3f ms [%8.3f]  live %8.3f ms [%8.3f]  ratio %.4f\n", what,
                    a->second.second, a->second.first, b->second.second, b->second.first,
                    b->second.second / a->second.second);
    };
    line("hand-over + paint, sine", "BM_TimeFrame/0/0", "BM_TimeFrame/1/0");
    line("hand-over + paint, silence", "BM_TimeFrame/0/1", "BM_TimeFrame/1/1");
    line("repaint without new data", "BM_TimeRepaint/0", "BM_TimeRepaint/1");
    benchmark::Shutdown();
    return 0;
}
