// Deconvolution of one shot, against one FFT of the length it works on (the same run, so the
// ratio holds on a loaded machine): a 2 s log sweep 20 Hz .. 20 kHz at 48 kHz in the record the
// measurement takes of it (the sweep's regularised inverse, made once per shot, and the division
// of one channel by it), and an MLS of order 14 in its record, divided by the generated
// sequence. Then the whole 'tonalyx measure ir --method logsweep' on the virtual bench for
// sweeps of 1, 2 and 4 s against the sweep's length.
#include "dsp/fft.h"
#include "dsp/samplemem.h"
#include "measure/impulse/impulse_dsp.h"
#include "measure/impulse/log_sweep.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tonalyx;

namespace {

constexpr int32_t kRate = 48000;

int32_t fftLengthFor(size_t samples) {
    int32_t m = 1;
    while (static_cast<size_t>(m) < samples)
        m <<= 1;
    return m;
}

LogSweepParams sweepParams() {
    LogSweepParams p;
    p.rate = kRate;
    p.seconds = 2;
    return p;
}

// The recording of a sweep: 100 ms of silence, the sweep through a short decaying response, and
// the silence behind it up to the record's length.
struct SweepShot {
    std::vector<double> sweep, recorded;
};
const SweepShot& sweepShot(size_t recordSamples) {
    static std::map<size_t, SweepShot> cache;
    auto it = cache.find(recordSamples);
    if (it != cache.end()) return it->second;
    SweepShot s;
    s.sweep = renderLogSweep(sweepParams());
    s.recorded.assign(recordSamples, 0.0);
    const double h[4] = {0.9, 0.3, -0.1, 0.05};
    for (size_t i = 0; i < s.sweep.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            if (4800 + i + k < recordSamples) s.recorded[4800 + i + k] += h[k] * s.sweep[i];
    return cache.emplace(recordSamples, std::move(s)).first->second;
}

// The measurement's record of a 2 s sweep: 20 ms lead, the sweep, 0.5 s tail and 0.3 s for the
// output's later start.
size_t sweepRecord() {
    return static_cast<size_t>(kRate * (0.02 + 2 + 0.5 + 0.3));
}

// The transform length the deconvolution works on.
int32_t sweepFftLength() {
    static const int32_t m = [] {
        const SweepShot& s = sweepShot(sweepRecord());
        const auto r = deconvolveSweep(s.recorded, s.sweep, sweepParams());
        return r ? static_cast<int32_t>(r->h.size()) : 0;
    }();
    return m;
}

// The record of an MLS of order 14 with a 4096-point FFT: 200 ms, twice the FFT and 2^15.
constexpr int32_t kMlsOrder = 14;
int32_t mlsRecord() {
    IpsRecordInput in;
    in.rate = kRate;
    in.signalKind = 6;
    in.mlsOrder = kMlsOrder;
    return ipsRecordLength(in);
}

void BM_Fft(benchmark::State& state) {
    const auto m = static_cast<int32_t>(state.range(0));
    std::vector<double> re(static_cast<size_t>(m)), im(static_cast<size_t>(m));
    std::mt19937 rng(1);
    std::normal_distribution<double> g;
    std::vector<double> src(static_cast<size_t>(m));
    for (double& v : src)
        v = g(rng);
    for (auto _ : state) {
        std::copy(src.begin(), src.end(), re.begin());
        std::fill(im.begin(), im.end(), 0.0);
        FFTcalc(re.data(), im.data(), m);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}

// The inverse of the sweep's spectrum, made once per shot for all its channels.
void BM_SweepInverse(benchmark::State& state) {
    const SweepShot& s = sweepShot(sweepRecord());
    for (auto _ : state) {
        auto inv = sweepInverse(s.sweep, sweepParams(), s.recorded.size());
        if (!inv) {
            state.SkipWithError("no inverse");
            return;
        }
        benchmark::DoNotOptimize(inv->re.data());
    }
}

// One channel's record divided by the prepared inverse.
void BM_SweepDeconvolution(benchmark::State& state) {
    const SweepShot& s = sweepShot(sweepRecord());
    const auto inv = sweepInverse(s.sweep, sweepParams(), s.recorded.size());
    if (!inv) {
        state.SkipWithError("no inverse");
        return;
    }
    for (auto _ : state) {
        auto r = deconvolveSweep(s.recorded, *inv);
        if (!r) {
            state.SkipWithError("the deconvolution failed");
            return;
        }
        benchmark::DoNotOptimize(r->h.data());
    }
    state.counters["fft"] = sweepFftLength();
}

void BM_MlsDeconvolution(benchmark::State& state) {
    const int32_t n = mlsRecord();
    auto ref = mlsReference(kMlsOrder, n);
    // The recording: the reference through a three-tap response.
    Tsamplemem recorded(n);
    for (int32_t i = 0; i < n; ++i)
        recorded.smpoi()[i] = ref->smpoi()[i] * 0.8 + (i > 0 ? 0.2 * ref->smpoi()[i - 1] : 0.0);
    Tsamplemem x(n);
    for (auto _ : state) {
        std::copy(recorded.smpoi(), recorded.smpoi() + n, x.smpoi());
        if (!deconvolveSpectral(x, *ref)) {
            state.SkipWithError("the deconvolution failed");
            return;
        }
        benchmark::DoNotOptimize(x.smpoi());
    }
    state.counters["fft"] = fftLengthFor(static_cast<size_t>(n));
}

BENCHMARK(BM_SweepInverse)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SweepDeconvolution)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MlsDeconvolution)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Fft)
    ->Arg(sweepFftLength())
    ->Arg(fftLengthFor(static_cast<size_t>(mlsRecord())))
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);

#ifdef TONALYX_CLI
const std::string& benchFile() {
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / "tonalyx_ir_bench_XXXXXX").string();
        const int fd = mkstemp(p.data());
        if (fd < 0) return std::string();
        const char text[] = "[Bench]\n";
        const bool ok = write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        close(fd);
        return ok ? p : std::string();
    }();
    return path;
}

std::map<int, double> g_cli_ms;

void BM_CliLogSweep(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const std::string cmd = std::string("TONALYX_AUDIO=bench TONALYX_BENCH='") + benchFile() +
                                "' '" + TONALYX_CLI + "' measure ir --method logsweep --seconds " +
                                std::to_string(seconds) + " --json > /dev/null 2>&1";
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        if (rc != 0 || benchFile().empty()) {
            state.SkipWithError("tonalyx measure ir failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        g_cli_ms[seconds] = ms;
    }
}
BENCHMARK(BM_CliLogSweep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                std::string name = r.run_name.str();
                name = name.substr(0, name.find("/repeats"));
                // CPU time: the machine is shared, and wall time counts other processes in.
                median[name] = r.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> median;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& m = reporter.median;
    const auto ratio = [&](const char* what, const std::string& fft, double goal) {
        if (!m.count(what) || !m.count(fft)) return;
        const double r = m.at(what) / m.at(fft);
        std::printf("%s: %.2f ms = x%.2f one FFT of the same length (%s, goal under x%.0f)\n", what,
                    m.at(what), r, fft.c_str(), goal);
    };
    std::printf("\n");
    ratio("BM_SweepInverse", "BM_Fft/" + std::to_string(sweepFftLength()), 4);
    ratio("BM_SweepDeconvolution", "BM_Fft/" + std::to_string(sweepFftLength()), 4);
    ratio("BM_MlsDeconvolution", "BM_Fft/" + std::to_string(fftLengthFor(size_t(mlsRecord()))), 4);
#ifdef TONALYX_CLI
    if (!benchFile().empty()) std::filesystem::remove(benchFile());
    for (const auto& [s, ms] : g_cli_ms)
        std::printf("measure ir --method logsweep, %d s sweep: %.0f ms wall = sweep + %.0f ms "
                    "(goal: sweep + 1000 ms)\n",
                    s, ms, ms - 1000.0 * s);
#endif
    return 0;
}
