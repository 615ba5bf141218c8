// One frame of the live 2D spectrum as the diagram window takes it: a 65536-point FFT of two
// channels gives two half spectra of 32768 values with their phases on a shared x axis, handed
// to the two measured curve slots. Cases, in one run:
//   Copy      the records only borrow: each slot compares and copies values and phases
//   Exchange  the records own their blocks: each slot swaps them with its own
//   NoPhase   exchanged, and the frame carries no phases (no read-out, no complex curve)
// Every frame's values differ from the last (a live spectrum), so the copy path cannot skip.
#include "bench/median_reporter.h"
#include "display/curves/curve_slots.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace tonalyx;

namespace {

constexpr int32_t kHalf = 32768;

struct Frame {
    CurveSlots::Curves curves;
    CurveSlots::Groups groups;
    CurveSlots slots{curves, groups};
    std::unique_ptr<Tsamplemem> values[2], phases[2];
    Tsamplemem x{kHalf};
    double tick = 0;

    Frame() {
        for (int32_t k = 0; k < CurveSlots::kSlots; ++k) {
            curves[k] = std::make_unique<Tcurve>(k);
            curves[k]->Fsel = k < 2;
            groups[k] = TYAXgroup(k);
        }
        for (int32_t i = 0; i < kHalf; ++i)
            x.setsmAr(i, i * 48000.0 / 65536);
        for (int c = 0; c < 2; ++c) {
            values[c] = std::make_unique<Tsamplemem>(kHalf);
            phases[c] = std::make_unique<Tsamplemem>(kHalf);
        }
    }
    // A new frame: the measurement writes its blocks (not part of the hand-over's cost).
    void refill(bool withPhases) {
        tick += 1;
        for (int c = 0; c < 2; ++c) {
            if (!values[c] || values[c]->samples() != kHalf)
                values[c] = std::make_unique<Tsamplemem>(kHalf);
            if (withPhases && (!phases[c] || phases[c]->samples() != kHalf))
                phases[c] = std::make_unique<Tsamplemem>(kHalf);
            values[c]->smpoi()[0] = -tick;
            if (withPhases) phases[c]->smpoi()[0] = tick;
        }
    }
    void handOver(bool exchange, bool withPhases) {
        tDiaCurveData dc[2];
        for (int c = 0; c < 2; ++c) {
            dc[c].y0fd_Val = values[c].get();
            dc[c].y0fd_ph = withPhases ? phases[c].get() : nullptr;
            if (exchange) {
                dc[c].ownVal = &values[c];
                dc[c].ownPh = &phases[c];
            }
        }
        // The window keeps no display copy: it resamples at paint.
        slots.putCurves(dc, 2, &x, 48000, true, false, 1);
    }
};

void run(benchmark::State& state, bool exchange, bool withPhases) {
    Frame f;
    for (auto _ : state) {
        state.PauseTiming();
        f.refill(withPhases);
        state.ResumeTiming();
        f.handOver(exchange, withPhases);
        benchmark::DoNotOptimize(f.curves[1]->OriY->smpoi());
    }
}

void BM_Copy(benchmark::State& s) {
    run(s, false, true);
}
void BM_Exchange(benchmark::State& s) {
    run(s, true, true);
}
void BM_NoPhase(benchmark::State& s) {
    run(s, true, false);
}

void setup(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Copy)->Apply(setup);
BENCHMARK(BM_Exchange)->Apply(setup);
BENCHMARK(BM_NoPhase)->Apply(setup);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const auto copy = rep.median.find("BM_Copy");
    if (copy != rep.median.end()) {
        std::printf(
            "\nhand-over of a 65536-point stereo frame, medians (CPU time; goal 200 us):\n");
        for (const char* name : {"BM_Copy", "BM_Exchange", "BM_NoPhase"}) {
            const auto m = rep.median.find(name);
            if (m == rep.median.end()) continue;
            std::printf("  %-12s %9.1f us [wall %9.1f]  ratio to copying %.3f\n", name + 3,
                        m->second.second, m->second.first, m->second.second / copy->second.second);
        }
    }
    benchmark::Shutdown();
    return 0;
}
