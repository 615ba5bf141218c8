// Waterfall paint and push against naive baselines, in one run:
//   paint: 64 bands x 16,384 points (a 32,768-point FFT at 48 kHz, 20 Hz .. 24 kHz log) into an
//          800 x 600 QImage, in the wire, area and ribbon styles. The naive baseline projects
//          every point with the same engine and hands every pixel, repeats included, to QPainter.
//   push:  one 16,384-point spectrum into the full 64-band cube (frequencies set as the 3D window
//          does). The naive baseline keeps one vector per band and builds a new band list per push.
// Prints medians and the ratio per case.
#include "bench/median_reporter.h"
#include "display/diagram/qimage_canvas.h"
#include "display/view3d/waterfall.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

constexpr int kW = 800, kH = 600;
constexpr int kBands = 64;
// Half of a 32,768-point FFT, which gives one value per bin up to the Nyquist frequency.
constexpr int kSteps = 16384;
constexpr double kRate = 48000;
const char* const kStyles[] = {"wire", "area", "ribbon"};

// Shared by every benchmark here. canvas points into the canvas that v owns after the move, so it
// stays valid only while v lives.
struct Fixture {
    std::unique_ptr<T3Ddiagr> v;
    QImageCanvas* canvas = nullptr;
    std::unique_ptr<Tsamplemem> spectrum;
};

// Noise around -70 with a standard deviation of 3, plus one -6 peak at bin 8 + 200 * band. Band 63
// puts it at bin 12608, inside the 16384 bins.
void fillSpectrum(Tsamplemem& s, int band, std::mt19937& gen) {
    std::normal_distribution<double> noise(0, 3);
    for (int i = 0; i < kSteps; ++i)
        s.smpoi()[i] = -70 + noise(gen);
    s.smpoi()[8 + band * 200] = -6; // a tone stepping up band by band
}

// Built on the first call only. BM_Push then adds bands to this same object, so any benchmark that
// runs after it sees the cube as BM_Push left it.
Fixture& fixture() {
    static Fixture f;
    if (f.v) return f;
    auto canvas = std::make_unique<QImageCanvas>(kW, kH);
    // The raw pointer is taken before the move, because canvas is empty afterwards.
    f.canvas = canvas.get();
    f.v = std::make_unique<T3Ddiagr>(std::move(canvas));
    T3Ddiagr& v = *f.v;
    v.Resize(kW, kH);
    v.setZbands(kBands);
    v.setxSteps(kSteps);
    v.setXmin(20);
    v.setXmax(24000);
    v.setYmin(-100);
    v.setYmax(0);
    v.Fzdiareverse = true;
    v.LogoStr = "Tonalyx ";
    for (int i = 0; i < kSteps; ++i)
        v.setXvals(i * kRate / (2 * kSteps), i);
    f.spectrum = std::make_unique<Tsamplemem>(kSteps);
    std::mt19937 gen(5);
    for (int b = 0; b < kBands; ++b) {
        fillSpectrum(*f.spectrum, b, gen);
        // The bands get time stamps 100, 200, ..., 6400.
        v.Set3D_DiadataComplete(*f.spectrum, 100.0 * (b + 1));
    }
    return f;
}

void BM_Paint(benchmark::State& state) {
    Fixture& f = fixture();
    // The argument 0..2 selects the paint style and matches the index into kStyles used for the
    // label.
    f.v->Fflaeche = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        f.v->PaintNew3D();
        benchmark::DoNotOptimize(f.canvas->image().constBits());
    }
    state.SetLabel(kStyles[state.range(0)]);
}

void BM_NaivePaint(benchmark::State& state) {
    Fixture& f = fixture();
    T3Ddiagr& v = *f.v;
    const int style = static_cast<int>(state.range(0));
    QImage img(kW, kH, QImage::Format_RGB32);
    std::vector<QPoint> pts;
    const double* x = v.xaxis().smpoi();
    // Projects a frequency, level and time through the waterfall's own transforms and rounds to
    // the nearest pixel, so the baseline places points exactly as the engine does.
    auto pix = [&](double fx, double level, double t) {
        const auto p = v.ProjectPoint(v.xv2xw(fx), v.yv2yw(level), v.zv2zw(t));
        return QPoint(static_cast<int>(std::lround(v.pixX(p.u))),
                      static_cast<int>(std::lround(v.pixY(p.v))));
    };
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        p.setBrush(Qt::yellow);
        p.setPen(Qt::red);
        // The bands are drawn from the last index down to 0.
        for (int s = kBands - 1; s >= 0; --s) {
            const double* b = v.band(s);
            const double t = v.timeStamp(s);
            pts.clear();
            for (int i = 0; i < kSteps; ++i)
                if (x[i] >= 20) pts.push_back(pix(x[i], b[i], t));
            // Ribbon style: the points of band s run forward, then those of band s-1 run backward,
            // which closes a polygon between the two neighbours. Band 0 has no neighbour below it
            // and draws nothing.
            if (style == 2) {
                if (s == 0) continue;
                const double* nb = v.band(s - 1);
                for (int i = kSteps - 1; i >= 0; --i)
                    if (x[i] >= 20) pts.push_back(pix(x[i], nb[i], v.timeStamp(s - 1)));
                p.drawPolygon(pts.data(), static_cast<int>(pts.size()));
            } else if (style == 1) {
                pts.push_back(pix(x[kSteps - 1], -100, t));
                pts.push_back(pix(20, -100, t));
                p.drawPolygon(pts.data(), static_cast<int>(pts.size()));
            } else {
                p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
            }
        }
        // The painter ends before the bits are read, so the drawing is finished.
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetLabel(kStyles[style]);
}

void BM_Push(benchmark::State& state) {
    Fixture& f = fixture();
    T3Ddiagr& v = *f.v;
    // Starts above the fixture's stamps (at most 6400) and grows by 100 on each push, so every
    // pushed band is newer than the ones already there.
    double stamp = 1e4;
    for (auto _ : state) {
        // The x values are rewritten inside the timed loop, so their cost counts toward the push.
        for (int i = 0; i < kSteps; ++i)
            v.setXvals(i * kRate / (2 * kSteps), i);
        benchmark::DoNotOptimize(v.Set3D_DiadataComplete(*f.spectrum, stamp += 100));
    }
}

void BM_NaivePush(benchmark::State& state) {
    Fixture& f = fixture();
    // Each push builds a new deque: the new spectrum first, then copies of the first 63 old bands,
    // dropping the oldest. That is 64 vector copies of 16384 doubles per push.
    std::deque<std::vector<double>> bands(kBands, std::vector<double>(kSteps, -70));
    const double* s = f.spectrum->smpoi();
    for (auto _ : state) {
        std::deque<std::vector<double>> next;
        next.emplace_back(s, s + kSteps);
        for (int b = 0; b + 1 < kBands; ++b)
            next.push_back(bands[static_cast<size_t>(b)]);
        bands.swap(next);
        benchmark::DoNotOptimize(bands.front().data());
    }
}

// Arguments 0..2 select the wire, area and ribbon styles. Five repetitions with only aggregates
// reported, in ms.
void styles(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < 3; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Paint)->Apply(styles);
BENCHMARK(BM_NaivePaint)->Apply(styles);
BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NaivePush)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the median CPU time with the wall time in brackets for both runs, plus the CPU ratio ours
// / naive. Nothing is printed when either run is missing.
void line(const MedianReporter& rep, const std::string& ours, const std::string& naive,
          const char* what, double goal) {
    const auto o = rep.median.find(ours);
    const auto b = rep.median.find(naive);
    if (o == rep.median.end() || b == rep.median.end()) return;
    std::printf("  %-14s %9.3f ms [%9.3f] (goal %5.1f ms)  naive %9.3f ms [%9.3f]  ratio %.4f\n",
                what, o->second.second, o->second.first, goal, b->second.second, b->second.first,
                o->second.second / b->second.second);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // CPU time of the benchmark thread (the machine is shared); wall time in brackets.
    std::printf("\nmedians, 64 bands x 16384 points, 800 x 600 QImage (CPU; wall in brackets):\n");
    for (int k = 0; k < 3; ++k)
        line(rep, "BM_Paint/" + std::to_string(k), "BM_NaivePaint/" + std::to_string(k),
             (std::string("paint ") + kStyles[k]).c_str(), 100);
    line(rep, "BM_Push", "BM_NaivePush", "push", 5);
    benchmark::Shutdown();
    return 0;
}
