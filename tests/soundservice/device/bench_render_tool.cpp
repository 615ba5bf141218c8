// Renders the bench's device under test for a fixed test signal, for the scipy reference
// check: prints "xL xR yL yR" per frame with 17 significant digits.
//   bench_render <bench.ini> <rate> <frames>
#include "soundservice/device/bench_dut.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    using namespace tonalyx;
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_render <bench.ini> <rate> <frames>\n");
        return 2;
    }
    BenchConfig cfg = loadBenchConfig(argv[1]);
    for (const auto& w : cfg.warnings)
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    const double rate = std::atof(argv[2]);
    const long frames = std::atol(argv[3]);
    if (!(rate > 0) || frames <= 0) return 2;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> xl(frames), xr(frames);
    for (long i = 0; i < frames; ++i) {
        xl[i] = i == 0 ? 0.9 : u(rng);
        xr[i] = 0.7 * std::sin(2 * M_PI * 997.0 * i / rate);
    }
    std::vector<double> y[2];
    for (int side = 0; side < 2; ++side) {
        const int src = cfg.channel[side].source;
        y[side].assign(frames, 0.0);
        for (long i = 0; i < frames; ++i)
            y[side][i] = src == 0 ? xl[i] : src == 1 ? xr[i] : 0.0;
    }
    StereoDut dut(cfg, rate);
    std::vector<double> scratch(frames);
    // Uneven blocks, as the bench's pacing thread hands them over.
    for (long i = 0; i < frames;) {
        long n = std::min<long>(frames - i, 37 + (i % 500));
        dut.process(y[0].data() + i, y[1].data() + i, scratch.data(), static_cast<size_t>(n));
        i += n;
    }
    for (long i = 0; i < frames; ++i)
        std::printf("%.17g %.17g %.17g %.17g\n", xl[i], xr[i], y[0][i], y[1][i]);
    return 0;
}
