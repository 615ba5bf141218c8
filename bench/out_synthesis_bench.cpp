// Output synthesis of one device buffer (60 ms at 48 kHz, 16 bits) per signal kind, against the
// least a sine buffer needs: a plain loop of sin(), scaling and a 16-bit store. Prints each
// kind's CPU time as a multiple of the baseline and as the share of one core needed in real
// time (buffer time / audio time).
#include "soundservice/synth/out_synthesis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

constexpr uint32_t kRate = 48000;
constexpr int32_t kFrames = 2880; // 60 ms

struct Kind {
    const char* name;
    int32_t kind;
    double rightFreq = 997; // the left channel plays 997 Hz
};
// "sine 2f": the right channel at another frequency, so it needs sines of its own.
const Kind kKinds[] = {{"sine", kSignalSine},         {"triangle", kSignalTriangle},
                       {"white", kSignalWhiteNoise},  {"pink", kSignalPinkNoise},
                       {"dual", kSignalDualSine},     {"mls", kSignalMls},
                       {"sine 2f", kSignalSine, 3001}};

void BM_Synthesis(benchmark::State& state) {
    TrecWaveGO g = defaultGenerator();
    g.wfs.Wf = makeWaveFormat(kRate, 16, false);
    const Kind& k = kKinds[state.range(0)];
    g.modeL = g.modeR = k.kind;
    g.GenFreqL = 997;
    g.GenFreqR = k.rightFreq;
    g.Conti = 1;
    g.repTime_ms = 10;
    ToutSynth synth;
    synth.seed(1);
    synth.restart();
    std::vector<uint8_t> buffer(kFrames * 4);
    for (auto _ : state) {
        synth.FillSpecBuffer(g, kRate, 16, buffer.data(), kFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel(k.name);
}

void BM_NaiveSine(benchmark::State& state) {
    std::vector<int16_t> buffer(kFrames * 2);
    double phi = 0;
    const double step = 2 * std::numbers::pi * 997 / kRate;
    for (auto _ : state) {
        for (int32_t k = 0; k < kFrames; ++k) {
            const auto v = static_cast<int16_t>(std::lrint(32767 * 0.5 * std::sin(phi)));
            buffer[2 * k] = buffer[2 * k + 1] = v;
            phi += step;
            if (phi > 2 * std::numbers::pi) phi -= 2 * std::numbers::pi;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK(BM_NaiveSine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Synthesis)->DenseRange(0, std::size(kKinds) - 1)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            // CPU time: the machine is shared, and wall time counts other processes in.
            const double us = r.GetAdjustedCPUTime();
            if (r.benchmark_name().rfind("BM_NaiveSine", 0) == 0)
                baseline_ = us;
            else
                kinds_[r.report_label] = us;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nOne buffer of %d frames at %u Hz (CPU time):\n", kFrames, kRate);
        std::printf("kind       us/buffer   x plain sine loop   share of a core in real time\n");
        for (const auto& [name, us] : kinds_)
            std::printf("%-9s  %9.1f   %17.2f   %27.4f\n", name.c_str(), us, us / baseline_,
                        us / (1e6 * kFrames / kRate));
    }

  private:
    double baseline_ = 1;
    std::map<std::string, double> kinds_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
