// One oscilloscope frame and the loudspeaker computation, each beside a baseline of the same
// run:
//   ScopeFrame/k  trigger, cut, scale and paint at 500 x 256 (k: time-base index 6 = 1 ms/div,
//                 8 = 5 ms/div, at 48 kHz); baseline: filling the picture and one polyline
//                 through every sample of both channels. Goal: under 2 % of the 100 ms frame
//                 interval.
//   Tsp           the grid reading of a 1000-point impedance curve (goal under 1 ms);
//   TspFit        the model fit of the same curve; baseline: one pass over the curve's points
//                 computing the model's impedance at each.
#include "bench/median_reporter.h"
#include "display/modes/scope/scope_paint.h"
#include "measure/loudspeaker/speaker_fit.h"
#include "measure/loudspeaker/tsp.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

using namespace tonalyx;

namespace {

// Returns n samples of a 1 kHz sine with amplitude 0.5 at 48 kHz, starting at the given phase in
// radians. One period is 48 samples. The two channels get different phases so their traces do not
// coincide.
std::vector<double> sine(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] =
            0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0 + phase);
    return v;
}

// Each iteration runs the full frame: process() triggers and scales the fixed input, and
// paintScope() then draws the traces that process() left in t. The order matters because painting
// reads what processing produced.
void BM_ScopeFrame(benchmark::State& state) {
    ScopeTraces t;
    t.setSampleRate(48000);
    // The argument comes from frames(), which passes 6 or 8. samplesPerFrame() then gives the
    // sample count this time base needs at 48 kHz.
    t.setTimeIndex(static_cast<int32_t>(state.range(0)));
    const int n = t.samplesPerFrame();
    const auto a = sine(n, 0.3), b = sine(n, 1.1);
    QImage img(500, 256, QImage::Format_RGB32);
    const ScopeColours colours;
    for (auto _ : state) {
        t.process(a.data(), b.data(), n);
        paintScope(img, t, colours, {}, true);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The baseline uses the same n as BM_ScopeFrame for the same argument, so the ratio compares equal
// input. x spreads the n samples over 500 px; y centres on row 128 at 100 px per unit, so
// amplitude 0.5 spans rows 78 to 178.
void BM_NaivePaint(benchmark::State& state) {
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(static_cast<int32_t>(state.range(0)));
    const int n = t.samplesPerFrame();
    const auto a = sine(n, 0.3), b = sine(n, 1.1);
    QImage img(500, 256, QImage::Format_RGB32);
    // The point buffer is allocated once, so the timed loop holds only the fill, the point fill
    // and the drawing.
    std::vector<QPointF> pts(static_cast<size_t>(n));
    for (auto _ : state) {
        img.fill(Qt::cyan);
        QPainter p(&img);
        for (const auto* ch : {&a, &b}) {
            for (int i = 0; i < n; ++i)
                pts[static_cast<size_t>(i)] =
                    QPointF(i * 500.0 / n, 128 - (*ch)[static_cast<size_t>(i)] * 100);
            p.drawPolyline(pts.data(), n);
        }
        benchmark::DoNotOptimize(img.constBits());
    }
}

// Parallel vectors indexed alike: frequency in Hz, impedance magnitude, and phase in degrees.
struct Curve {
    std::vector<double> f, z, ph;
};
const Curve& curve() {
    // A function-local static, built on the first call, so building the curve never counts toward
    // a timed loop.
    static const Curve c = [] {
        Curve k;
        SpeakerFit d;
        d.re = 6.4;
        d.le = 0.5e-3;
        d.fs = 50;
        d.qms = 5;
        d.qes = 0.5;
        for (int i = 0; i < 1000; ++i) {
            // Log spacing from 10 to 1000 Hz: i = 0 gives 10, i = 999 gives 10 * 100 = 1000. Each
            // step multiplies by 100^(1/999).
            const double f = 10 * std::pow(100.0, i / 999.0);
            const auto z = speakerModelImpedance(d, f);
            k.f.push_back(f);
            k.z.push_back(std::abs(z));
            // std::arg gives radians, converted here to degrees.
            k.ph.push_back(std::arg(z) * 180 / std::numbers::pi);
        }
        return k;
    }();
    return c;
}

void BM_Tsp(benchmark::State& state) {
    const Curve& c = curve();
    tTSP t;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalcTSP(c.z, {}, c.f, t));
}

void BM_TspFit(benchmark::State& state) {
    const Curve& c = curve();
    // Only fs is passed to DoNotOptimize, which keeps the call from being dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(fitSpeakerModel(c.f, c.z, c.ph).fs);
}

// Baseline for the fit: one model evaluation per curve point. main divides the fit's median by
// this pass to report how many passes the fit costs.
void BM_ModelPass(benchmark::State& state) {
    const Curve& c = curve();
    SpeakerFit m;
    m.re = 6.4;
    m.fs = 50;
    m.qms = 5;
    m.qes = 0.5;
    for (auto _ : state) {
        double s = 0;
        // The squared magnitudes are summed so the result depends on every evaluation.
        for (double f : c.f)
            s += std::norm(speakerModelImpedance(m, f));
        benchmark::DoNotOptimize(s);
    }
}

// Five repetitions with only aggregates reported. MedianReporter reads the median row of each
// benchmark by name.
void frames(benchmark::internal::Benchmark* b) {
    b->Arg(6)->Arg(8)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
void once(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_ScopeFrame)->Apply(frames);
BENCHMARK(BM_NaivePaint)->Apply(frames);
BENCHMARK(BM_Tsp)->Apply(once);
BENCHMARK(BM_TspFit)->Apply(once);
BENCHMARK(BM_ModelPass)->Apply(once);

} // namespace

int main(int argc, char** argv) {
    // Falls back to the offscreen platform unless one is already set, so the run needs no display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, which leaves every flag for benchmark::Initialize.
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Median CPU time of a named run, or -1 when that run is absent, for example when a filter
    // skipped it.
    const auto cpu = [&](const std::string& name) {
        const auto it = rep.median.find(name);
        return it == rep.median.end() ? -1.0 : it->second.second;
    };
    std::printf("\nmedians (CPU time, us):\n");
    for (int k : {6, 8}) {
        const double ours = cpu("BM_ScopeFrame/" + std::to_string(k));
        const double naive = cpu("BM_NaivePaint/" + std::to_string(k));
        // A value in us divided by 1000 is its percentage of 100 ms (100000 us). For example, 1500
        // us gives 1.5 %.
        std::printf("  scope frame, time base %d: %8.1f us = %.3f %% of the 100 ms interval "
                    "(goal 2 %%); naive polyline paint %8.1f us, ratio %.3f\n",
                    k, ours, ours / 1000.0, naive, ours / naive);
    }
    const double tsp = cpu("BM_Tsp"), fit = cpu("BM_TspFit"), pass = cpu("BM_ModelPass");
    std::printf("  grid reading, 1000 points: %8.1f us (goal 1000 us)\n", tsp);
    std::printf("  model fit, 1000 points:    %8.1f us = %.0f model passes (%.1f us each)\n", fit,
                fit / pass, pass);
    benchmark::Shutdown();
    return 0;
}
