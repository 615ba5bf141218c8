// FFTbetrag (window, real-input transform, magnitudes and their sum) against FFTW's r2c plan
// (FFTW_MEASURE, made outside the timed loop) with the same window and magnitude loops. Both
// loops first copy the fresh block in, as a measurement does with every new block.
//
// Run:  build/bin/bench_fft --benchmark_repetitions=9 --benchmark_enable_random_interleaving
// The table at the end gives the median CPU times and ours / FFTW per length (CPU and wall).
#include "dsp/fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

constexpr int32_t kWindow = 4; // Blackman-Harris: a four-term window, the common choice

std::vector<double> signal(size_t n) {
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5 * std::sin(0.01 * double(i)) + 0.1 * dist(gen);
    return v;
}

void BM_FFTbetrag(benchmark::State& state) {
    const auto n = int32_t(state.range(0));
    const std::vector<double> src = signal(size_t(n));
    std::vector<double> values(static_cast<size_t>(n));
    makeFFTwindow(kWindow, n);
    for (auto _ : state) {
        std::memcpy(values.data(), src.data(), src.size() * sizeof(double));
        double sum = FFTbetrag(values.data(), nullptr, n, 48000, 0, kWindow);
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
}

// One FFTW plan per length for the whole run: measuring a plan of 2^22 points takes seconds and
// would otherwise be repeated for every repetition.
struct FftwSetup {
    double* in = nullptr;
    fftw_complex* out = nullptr;
    fftw_plan plan = nullptr;
};

FftwSetup& fftwFor(size_t n) {
    static std::map<size_t, FftwSetup> setups;
    FftwSetup& s = setups[n];
    if (!s.plan) {
        s.in = fftw_alloc_real(n);
        s.out = fftw_alloc_complex(n / 2 + 1);
        s.plan = fftw_plan_dft_r2c_1d(int(n), s.in, s.out, FFTW_MEASURE);
    }
    return s;
}

void BM_FFTW(benchmark::State& state) {
    const auto n = size_t(state.range(0));
    const std::vector<double> src = signal(n);
    std::vector<double> values(n);
    makeFFTwindow(kWindow, int32_t(n));
    const std::vector<double> win(FFTwindowTable().begin(), FFTwindowTable().end());
    const FftwSetup& f = fftwFor(n);
    double* in = f.in;
    const fftw_complex* out = f.out;
    const double scale = 1.0 / double(n);
    for (auto _ : state) {
        std::memcpy(values.data(), src.data(), n * sizeof(double));
        for (size_t i = 0; i < n; ++i)
            in[i] = values[i] * win[i];
        fftw_execute(f.plan);
        double sum = 0;
        for (size_t k = 0; k < n / 2; ++k) {
            const double re = out[k][0] * scale, im = out[k][1] * scale;
            values[k] = std::sqrt(re * re + im * im);
            sum += values[k];
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FFTbetrag)
    ->RangeMultiplier(16)
    ->Range(1 << 12, 1 << 20)
    ->Arg(1 << 22)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW)
    ->RangeMultiplier(16)
    ->Range(1 << 12, 1 << 20)
    ->Arg(1 << 22)
    ->Unit(benchmark::kMicrosecond);

// Keeps the median (or, without repetitions, the single) CPU time of every run for the table.
class RatioReporter : public benchmark::ConsoleReporter {
    struct Times {
        double cpu = 0;
        double real = 0;
    };

  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || r.run_type == Run::RT_Iteration) {
                Times& slot = times_[r.run_name.args][r.run_name.function_name];
                if (median || slot.cpu == 0)
                    slot = {r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // CPU time is the figure to compare on a shared machine: wall time also counts the time the
    // process waited for a core.
    void printTable() const {
        std::printf("\n%10s %14s %14s %10s %12s\n", "n", "FFTbetrag us", "FFTW us", "ratio",
                    "wall ratio");
        std::map<long, std::pair<Times, Times>> rows;
        for (const auto& [args, t] : times_) {
            const auto ours = t.find("BM_FFTbetrag"), base = t.find("BM_FFTW");
            if (ours != t.end() && base != t.end())
                rows[std::stol(args)] = {ours->second, base->second};
        }
        for (const auto& [n, t] : rows)
            std::printf("%10ld %14.1f %14.1f %10.2f %12.2f\n", n, t.first.cpu, t.second.cpu,
                        t.first.cpu / t.second.cpu, t.first.real / t.second.real);
    }

  private:
    std::map<std::string, std::map<std::string, Times>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
