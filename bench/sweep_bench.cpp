// Sweep speed: the wall time of a 31-step logarithmic sweep 20 .. 20000 Hz (frequency response,
// default settling time 100 ms) on the virtual bench, run by the command line, against its floor:
// the sum over the steps of the settling and recording times the settings ask for (the first
// step waits one recording time more). The process's fixed cost (loading the library, opening
// the devices) is taken from a 2-step sweep in the same run and subtracted.
#include "measure/sweep/sweep_settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace {

using tonalyx::Twobdat;

double floorMs(int steps) {
    Twobdat w;
    w.wobfrom = 20;
    w.wobto = 20000;
    const auto b = tonalyx::calcMinMaxTime(tonalyx::kSweepResponse, 4096, 48000);
    double sum = 0;
    for (int k = 0; k < steps; ++k) {
        const int32_t t = tonalyx::stepTime_ms(b, tonalyx::sweepStepFrequency(w, k, steps));
        sum += w.startmess_ms + t + (k == 0 ? t : 0);
    }
    return sum;
}

// An empty bench (each output wired to its input): the bench refuses anything but a file.
const std::string& benchFile() {
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / "tonalyx_sweep_bench_XXXXXX").string();
        const int fd = mkstemp(p.data());
        if (fd >= 0) {
            const char text[] = "[Bench]\n";
            const bool ok =
                write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
            close(fd);
            if (!ok) p.clear();
        } else {
            p.clear();
        }
        return p;
    }();
    return path;
}

double runSweep(int steps) {
    if (benchFile().empty()) return -1;
    const std::string cmd = std::string("TONALYX_AUDIO=bench TONALYX_BENCH='") + benchFile() +
                            "' '" + TONALYX_CLI +
                            "' measure sweep --mode response --ref right --steps " +
                            std::to_string(steps) + " --json > /dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

std::map<int, double> g_ms;

void BM_Sweep(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double ms = runSweep(steps);
        if (ms < 0) {
            state.SkipWithError("tonalyx measure sweep failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        g_ms[steps] = ms;
    }
    state.counters["floor_ms"] = floorMs(steps);
}
BENCHMARK(BM_Sweep)->Arg(2)->Arg(31)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!benchFile().empty()) std::filesystem::remove(benchFile());
    if (g_ms.count(2) && g_ms.count(31)) {
        const double fixed = g_ms[2] - floorMs(2);
        const double sweep = g_ms[31] - fixed;
        std::printf(
            "\n31-step log sweep: %.0f ms (process %.0f ms, fixed cost %.0f ms), floor %.0f "
            "ms: x%.2f the floor (the whole process x%.2f)\n",
            sweep, g_ms[31], fixed, floorMs(31), sweep / floorMs(31), g_ms[31] / floorMs(31));
    }
    return 0;
}
