// One analysis pass of the FFT measurement over a finished stereo spectrum of 65536 points:
// level (A-weighted), distortion, S/N, IMD and difference-frequency distortion with their result
// lines; wow and flutter separately at 262144 points. Baselines in the same run: one plain pass
// over the bins (dB to power and a sum - the least any analysis of the spectrum does) and one
// plain biquad over the time samples (the least any filtering of them does). Prints CPU times,
// their ratios to the baselines and the share of the 100 ms frame interval.
#include "dsp/fft.h"
#include "measure/analysis/block_averager.h"
#include "measure/analysis/result_texts.h"
#include "measure/analysis/weighting.h"
#include "measure/analysis/wow_flutter_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

constexpr double kRate = 48000;
constexpr double kFrameInterval_us = 100000;

// A tone with harmonics and noise, plus two IMD tones, FM for wow and flutter.
std::vector<double> signal(int32_t n, bool fm) {
    std::vector<double> x(static_cast<size_t>(n));
    uint64_t seed = 12345;
    for (int32_t i = 0; i < n; ++i) {
        const double t = i / kRate;
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const double noise = (static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5) * 1e-4;
        double v;
        if (fm)
            v = 0.5 * std::sin(2 * std::numbers::pi * 3150 *
                               (t - 0.001 / (2 * std::numbers::pi * 4) *
                                        std::cos(2 * std::numbers::pi * 4 * t)));
        else
            v = 0.4 * std::sin(2 * std::numbers::pi * 997 * t) +
                0.05 * std::sin(2 * std::numbers::pi * 7000 * t) +
                0.2 * std::sin(2 * std::numbers::pi * 60 * t);
        x[static_cast<size_t>(i)] = v + 0.05 * v * v + noise;
    }
    return x;
}

struct Pass {
    int32_t n;
    Tsamplemem spectra[2];
    Tsamplemem time[2];
    cFFTdat fd;
    cAnaPara ap;
    CalibrationValues cal;
    AnalysisFilterCache filters;
    AnalysisContext ctx;

    Pass(int32_t points, bool wf) : n(points) {
        const auto x = signal(points, wf);
        SpectrumAverager avg(points, 8);
        avg.add(x.data(), 1);
        for (auto& s : spectra)
            avg.spectrum(dBMode_dbFS, s);
        for (auto& t : time) {
            t.setSamples(points);
            t.copyfrom(avg.lastBlock());
        }
        fd.SamplesFFT = points;
        ap.fsampFreq = kRate;
        ap.lsampFFTPoints = points;
        ap.lfvon = 20;
        ap.lfbis = 20000;
        ap.Hx = 0x1FF;
        ap.filter = "A Weighting";
        ap.bResultTextLeft = ap.bResultTextRight = true;
        ap.bLevelmess = ap.bTHDmess = ap.bSignal2Noisemess = ap.bIMmess = ap.bModDistMess = !wf;
        ap.bWuFmess = wf;
        ctx.fft = &fd;
        ctx.cal = &cal;
        ctx.tones = GeneratorTones{7000, 60};
        ctx.filters = &filters;
    }
    std::vector<std::string> run() {
        return buildResultTexts(&spectra[0], &spectra[1], &time[0], "dBFS", dBMode_dbFS, ap,
                                &time[1], ctx);
    }
};

void BM_AnalysisPass(benchmark::State& state) {
    Pass p(65536, false);
    for (auto _ : state) {
        auto lines = p.run();
        benchmark::DoNotOptimize(lines.data());
    }
}

void BM_PlainBinPass(benchmark::State& state) {
    Pass p(65536, false);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& s : p.spectra)
            for (int32_t k = 0; k < s.samples(); ++k) {
                const double a = std::pow(10.0, s.smpoi()[k] / 20);
                sum += a * a;
            }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_WowFlutter(benchmark::State& state) {
    Pass p(262144, true);
    for (auto _ : state) {
        auto lines = p.run();
        benchmark::DoNotOptimize(lines.data());
    }
}

void BM_PlainBiquad(benchmark::State& state) {
    Pass p(262144, true);
    const double b0 = 0.02, b1 = 0.04, b2 = 0.02, a1 = -1.56, a2 = 0.64;
    for (auto _ : state) {
        double out = 0;
        for (const auto& t : p.time) {
            double z1 = 0, z2 = 0;
            for (int32_t i = 0; i < t.samples(); ++i) {
                const double x = t.smpoi()[i];
                const double y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                out += y;
            }
        }
        benchmark::DoNotOptimize(out);
    }
}

// The live FFT's frames: 100 ms of new samples per channel at 48 kHz, the blocks of 262144.
constexpr int32_t kFrameSamples = 4800;
constexpr int32_t kStreamBlock = 262144;

// Wow and flutter of a stream of overlapping blocks: the stream runs only each frame's new
// samples. Each iteration moves the blocks on by one frame of the same FM recording.
void BM_WowFlutterFrame(benchmark::State& state) {
    const auto x = signal(kStreamBlock + 64 * kFrameSamples, true);
    cAnaPara ap;
    ap.fsampFreq = kRate;
    ap.WuFeFilter = eDINIEC;
    ap.WuFBP = true;
    Tsamplemem block[2];
    for (auto& b : block) {
        b.setSamples(kStreamBlock);
        std::copy(x.begin(), x.begin() + kStreamBlock, b.smpoi());
    }
    WowFlutterStream stream;
    int64_t end = kStreamBlock;
    stream.update(&block[0], &block[1], ap, end);
    size_t at = kStreamBlock;
    for (auto _ : state) {
        if (at + kFrameSamples > x.size()) at = kStreamBlock;
        // The blocks' newest samples; what came before is what the stream already ran.
        for (auto& b : block)
            std::copy(x.begin() + long(at), x.begin() + long(at + kFrameSamples),
                      b.smpoi() + kStreamBlock - kFrameSamples);
        at += kFrameSamples;
        end += kFrameSamples;
        const auto det = stream.update(&block[0], &block[1], ap, end);
        benchmark::DoNotOptimize(det.data());
    }
}

// One plain biquad over the same new samples of both channels.
void BM_PlainBiquadFrame(benchmark::State& state) {
    const auto x = signal(2 * kFrameSamples, true);
    const double b0 = 0.02, b1 = 0.04, b2 = 0.02, a1 = -1.56, a2 = 0.64;
    for (auto _ : state) {
        double out = 0;
        for (int c = 0; c < 2; ++c) {
            double z1 = 0, z2 = 0;
            for (int32_t i = 0; i < kFrameSamples; ++i) {
                const double v = x[size_t(c * kFrameSamples + i)];
                const double y = b0 * v + z1;
                z1 = b1 * v - a1 * y + z2;
                z2 = b2 * v - a2 * y;
                out += y;
            }
        }
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_PlainBinPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBiquad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WowFlutter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBiquadFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WowFlutterFrame)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration && r.aggregate_name != "median") continue;
            // CPU time: the machine is shared, and wall time counts other processes in.
            us_[r.run_name.function_name] = r.GetAdjustedCPUTime() * 1000; // ms -> us
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto row = [&](const char* what, const char* name, const char* base) {
            if (!us_.count(name) || !us_.count(base)) return;
            const double us = us_[name];
            std::printf("%-44s %9.2f ms  x%7.1f baseline  %6.2f %% of 100 ms\n", what, us / 1000,
                        us / us_[base], 100 * us / kFrameInterval_us);
        };
        std::printf("\nStereo, CPU time:\n");
        row("analysis pass, 65536 points (no W&F)", "BM_AnalysisPass", "BM_PlainBinPass");
        row("wow and flutter, 262144 points", "BM_WowFlutter", "BM_PlainBiquad");
        row("wow and flutter, a frame of 4800 new samples", "BM_WowFlutterFrame",
            "BM_PlainBiquadFrame");
    }

  private:
    std::map<std::string, double> us_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
