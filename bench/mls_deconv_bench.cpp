// MLS deconvolution of one recorded period (orders 12 .. 18): the sample memory's fast Hadamard
// transform against the baseline, circular cross-correlation with the excitation through the
// project's FFT. The excitation spectrum of the baseline is prepared once outside the timing, as
// a measurement would; per period the baseline runs one forward and one inverse FFT of
// 2^(order+1) points. Both results are checked against each other before timing.
#include "dsp/fft.h"
#include "dsp/mls.h"
#include "dsp/samplemem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

// One period of the MLS of order n as +1/-1, the same shift register as MLSgenerate (which is
// limited to the orders the output engine plays).
std::vector<double> mlsPeriod(int n) {
    const auto taps = MLSfeedback(n);
    int r[25];
    for (int& c : r)
        c = 1;
    const int L = (1 << n) - 1;
    std::vector<double> out(L);
    for (int i = 0; i < L; ++i) {
        bool b = false;
        for (int t : taps)
            b ^= (r[t] == 1);
        out[i] = b ? 1 : -1;
        for (int j = n; j >= 2; --j)
            r[j] = r[j - 1];
        r[1] = static_cast<int>(out[i]);
    }
    return out;
}

struct Setup {
    int n, L, P;
    std::vector<double> mls, response;
    std::vector<double> mRe, mIm; // spectrum of the twice-repeated excitation
};

const Setup& setupFor(int n) {
    static std::map<int, Setup> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Setup s;
    s.n = n;
    s.L = (1 << n) - 1;
    s.P = 1 << (n + 1);
    s.mls = mlsPeriod(n);
    // A decaying random impulse response, circularly convolved: the steady state of one period.
    std::mt19937 rng(n);
    std::normal_distribution<double> g;
    std::vector<double> h(64);
    for (size_t k = 0; k < h.size(); ++k)
        h[k] = g(rng) * std::exp(-0.1 * k);
    s.response.assign(s.L, 0);
    for (int c = 0; c < s.L; ++c)
        for (size_t k = 0; k < h.size(); ++k)
            s.response[c] += h[k] * s.mls[(c - static_cast<int>(k) + s.L) % s.L];
    s.mRe.assign(s.P, 0);
    s.mIm.assign(s.P, 0);
    for (int j = 0; j < 2 * s.L; ++j)
        s.mRe[j] = s.mls[j % s.L];
    FFTcalc(s.mRe.data(), s.mIm.data(), s.P);
    return cache.emplace(n, std::move(s)).first->second;
}

// Impulse response by FFT: out[k] = sum_c x[c] m[(c - k) mod L] / L for k = 0 .. L-1, written
// like FastHamadard's result (origin at index 1, the offset -sum(h)/L kept).
void fftDeconvolve(const Setup& s, std::vector<double>& re, std::vector<double>& im,
                   std::vector<double>& out) {
    std::fill(re.begin(), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    std::copy(s.response.begin(), s.response.end(), re.begin());
    FFTcalc(re.data(), im.data(), s.P);
    // z[j] = sum_c x[c] mext[c + j]: spectrum conj(X) * M; the inverse through the forward
    // transform with real and imaginary parts exchanged.
    for (int k = 0; k < s.P; ++k) {
        const double xr = re[k], xi = -im[k];
        const double zr = xr * s.mRe[k] - xi * s.mIm[k];
        const double zi = xr * s.mIm[k] + xi * s.mRe[k];
        re[k] = zi;
        im[k] = zr;
    }
    FFTcalc(re.data(), im.data(), s.P);
    const double scale = 1.0 / (double(s.P) * s.L);
    // Lag k of the impulse response is z[L - k] (real part is the swapped imaginary one).
    for (int k = 0; k < s.L; ++k)
        out[1 + k] = im[s.L - k] * scale;
}

double maxDifference(int n) {
    const Setup& s = setupFor(n);
    Tsamplemem m(s.L + 1);
    std::copy(s.response.begin(), s.response.end(), m.smpoi());
    m.FastHamadard(n, 0);
    std::vector<double> re(s.P), im(s.P), out(s.L + 1, 0.0);
    fftDeconvolve(s, re, im, out);
    double worst = 0;
    for (int k = 1; k <= s.L; ++k)
        worst = std::max(worst, std::fabs(out[k] - m.getsmAr(k)));
    return worst;
}

void BM_Hadamard(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Setup& s = setupFor(n);
    Tsamplemem m(s.L + 1);
    for (auto _ : state) {
        std::copy(s.response.begin(), s.response.end(), m.smpoi());
        m.FastHamadard(n, 0);
        benchmark::DoNotOptimize(m.smpoi());
        benchmark::ClobberMemory();
    }
}

void BM_FftCorrelation(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Setup& s = setupFor(n);
    std::vector<double> re(s.P), im(s.P), out(s.L + 1);
    for (auto _ : state) {
        fftDeconvolve(s, re, im, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_Hadamard)->DenseRange(12, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftCorrelation)->DenseRange(12, 18)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const auto slash = name.find('/');
            const int n = std::stoi(name.substr(slash + 1));
            // CPU time: the machine is shared, and wall time counts other processes in.
            const double us = r.GetAdjustedCPUTime();
            (name.rfind("BM_Hadamard", 0) == 0 ? had : fft)[n] = us;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMLS deconvolution, one period (CPU time per period):\n");
        std::printf("order  length     Hadamard us   FFT corr. us   FFT/Hadamard   max |diff|\n");
        for (const auto& [n, h] : had) {
            const auto f = fft.find(n);
            if (f == fft.end()) continue;
            std::printf("%5d  %7d  %13.1f  %13.1f  %13.2f   %.2e\n", n, (1 << n) - 1, h, f->second,
                        f->second / h, maxDifference(n));
        }
    }

  private:
    std::map<int, double> had, fft;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
