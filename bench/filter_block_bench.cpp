// Output filter blocks: 20 applied second-order slots per channel on a stereo stream, run
// frame by frame as the output thread runs them, against a naive baseline (a vector of
// direct-form-I sections with their own state, looped per sample). Prints for each the share
// of one core needed in real time at 192 kHz and the ratio to the baseline.
#include "dsp/filter_block.h"
#include "dsp/output_filter_hook.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

constexpr double kRate = 192000;
constexpr int kFrames = 4096;

std::unique_ptr<tFilterBlock> makeBlock(int seed) {
    setFilterSampleRate(kRate);
    auto b = std::make_unique<tFilterBlock>();
    b->bypass = false;
    b->Delay_samps = 10;
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < tFilterBlock::kSlots; ++i) {
        const double f = 30 * std::pow(600.0, u(g));
        switch (i % 4) {
        case 0:
            b->aEq[i].SetParam(iirPeak, 2, f, -6 + 12 * u(g), 0.5 + 4 * u(g), -3.1, 1, 0);
            break;
        case 1:
            b->aEq[i].SetParam(iirShelvingLow, 2, f, -6 + 12 * u(g), 1, -3.1, 1, 0);
            break;
        case 2:
            b->aEq[i].SetParam(iirAllpass, 2, f, 0, 1, -3.1, 1, 0);
            break;
        default:
            b->aEq[i].SetParam(iirLowpass, 2, 5000 + 50000 * u(g), 0, 1, -3.1, 1, 0);
        }
    }
    return b;
}

std::vector<double> input() {
    std::mt19937 g(1);
    std::normal_distribution<double> n(0, 0.1);
    std::vector<double> v(2 * kFrames);
    for (double& s : v)
        s = n(g);
    return v;
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Seconds of work per second of audio: the share of one core.
    state.counters["core_at_192k"] = benchmark::Counter(
        static_cast<double>(kFrames) / kRate,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OutputHook(benchmark::State& state) {
    auto l = makeBlock(1), r = makeBlock(2);
    auto runner = std::make_unique<OutputFilterRunner>();
    runner->publish(*l, *r, kRate);
    void (*volatile hook)(double*, double*) = nullptr;
    static OutputFilterRunner* current = nullptr;
    current = runner.get();
    hook = [](double* a, double* b) { current->process(a, b); };
    const auto in = input();
    std::vector<double> buf(in.size());
    for (auto _ : state) {
        buf = in;
        for (int i = 0; i < kFrames; ++i)
            hook(&buf[2 * i], &buf[2 * i + 1]);
        benchmark::DoNotOptimize(buf.data());
    }
    setCounters(state);
}
BENCHMARK(BM_OutputHook);

// The same chains through the blocks' own filters (input filtering path).
void BM_BlockNewCycle(benchmark::State& state) {
    auto l = makeBlock(1), r = makeBlock(2);
    const auto in = input();
    std::vector<double> buf(in.size());
    for (auto _ : state) {
        buf = in;
        for (int i = 0; i < kFrames; ++i) {
            buf[2 * i] = l->DoDelay(l->newCycle(buf[2 * i]));
            buf[2 * i + 1] = r->DoDelay(r->newCycle(buf[2 * i + 1]));
        }
        benchmark::DoNotOptimize(buf.data());
    }
    setCounters(state);
}
BENCHMARK(BM_BlockNewCycle);

// Baseline: the textbook loop.
struct NaiveSection {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
struct NaiveChannel {
    std::vector<NaiveSection> sections;
    std::vector<double> delay;
    int delaySamples = 0;
};

NaiveChannel naive(const tFilterBlock& b) {
    NaiveChannel c;
    for (const auto& f : b.aEq) {
        for (int k = 0; k < f.Biquads(); ++k) {
            const TDCoeff& d = f.digitalSections()[k];
            c.sections.push_back({d.b[0], d.b[1], d.b[2], -d.a[0], -d.a[1]});
        }
    }
    c.delaySamples = b.Delay_samps;
    c.delay.assign(c.delaySamples + 1, 0.0);
    return c;
}

double naiveSample(NaiveChannel& c, double x) {
    for (auto& s : c.sections) {
        const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
    }
    // Shift-register delay, as written in the textbook.
    for (int i = c.delaySamples; i > 0; --i)
        c.delay[i] = c.delay[i - 1];
    c.delay[0] = x;
    return c.delay[c.delaySamples];
}

void BM_NaiveDirectFormI(benchmark::State& state) {
    auto l = makeBlock(1), r = makeBlock(2);
    NaiveChannel nl = naive(*l), nr = naive(*r);
    const auto in = input();
    std::vector<double> buf(in.size());
    for (auto _ : state) {
        buf = in;
        for (int i = 0; i < kFrames; ++i) {
            buf[2 * i] = naiveSample(nl, buf[2 * i]);
            buf[2 * i + 1] = naiveSample(nr, buf[2 * i + 1]);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    setCounters(state);
}
BENCHMARK(BM_NaiveDirectFormI);

// Keeps the CPU time per frame of each benchmark: the median when repetitions were asked for,
// else the single run.
class CapturingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.iterations <= 0) continue;
            const double t = r.GetAdjustedCPUTime() * 1e-9 / kFrames; // default unit: ns
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                perFrame[name] = t;
                median.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !median.count(name)) {
                perFrame[name] = t;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perFrame;
    std::set<std::string> median;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CapturingReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const auto base = rep.perFrame.find("BM_NaiveDirectFormI");
    // CPU time of the benchmark thread: on a shared machine wall time also counts the waits
    // for other processes.
    std::printf("\nstereo, 20 sections per channel, 192 kHz (CPU time):\n");
    for (const auto& [name, t] : rep.perFrame) {
        std::printf("  %-22s %7.2f ns/frame  %6.2f %% of one core", name.c_str(), t * 1e9,
                    100 * t * kRate);
        if (base != rep.perFrame.end() && base->second > 0)
            std::printf("  ratio to naive %.3f", t / base->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
