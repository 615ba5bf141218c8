// Power series speed: the wall time of a 6-step run (no gain check) on the virtual bench at
// 48 kHz, run by the command line, against its floor: one one-shot recording per step, four
// blocks of 8192 samples rounded down to whole milliseconds (4 x 170 ms). The process's fixed
// cost (loading the library, opening the devices) is taken from a 4-step run in the same run
// and subtracted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace {

double floorMs(int steps) {
    const int shot_ms = 8192 * 1000 / 48000;
    return steps * 4.0 * shot_ms;
}

// An empty bench (each output wired to its input).
const std::string& benchFile() {
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / "tonalyx_power_bench_XXXXXX").string();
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

double runPower(int steps) {
    if (benchFile().empty()) return -1;
    const std::string cmd = std::string("TONALYX_AUDIO=bench TONALYX_BENCH='") + benchFile() +
                            "' '" + TONALYX_CLI + "' measure power --steps " +
                            std::to_string(steps) + " --json > /dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

std::map<int, double> g_ms;

void BM_Power(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double ms = runPower(steps);
        if (ms < 0) {
            state.SkipWithError("tonalyx measure power failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
        g_ms[steps] = ms;
    }
    state.counters["floor_ms"] = floorMs(steps);
}
BENCHMARK(BM_Power)->Arg(4)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!benchFile().empty()) std::filesystem::remove(benchFile());
    if (g_ms.count(4) && g_ms.count(6)) {
        const double fixed = g_ms[4] - floorMs(4);
        const double run = g_ms[6] - fixed;
        std::printf("\n6-step power run: %.0f ms (process %.0f ms, fixed cost %.0f ms), floor %.0f "
                    "ms: x%.2f the floor (the whole process x%.2f)\n",
                    run, g_ms[6], fixed, floorMs(6), run / floorMs(6), g_ms[6] / floorMs(6));
    }
    return 0;
}
