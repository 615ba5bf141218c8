// The end-to-end benchmarks of the stepped measurements: the command line run on an empty
// virtual bench, timed by the wall clock, against the floor the run's own settings set. The
// process's fixed cost (loading the library, opening the devices) is taken from a shorter run
// in the same benchmark and subtracted.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <unistd.h>

namespace tonalyx::bench {

// An empty bench (each output wired to its input): the bench refuses anything but a file.
// Empty when it could not be written; removeBenchFile() deletes it at the end.
inline const std::string& benchFile() {
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / "tonalyx_cli_bench_XXXXXX").string();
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

inline void removeBenchFile() {
    if (!benchFile().empty()) std::filesystem::remove(benchFile());
}

// The wall time of `tonalyx <args>` on the bench in ms; -1 when it failed.
inline double timeOnBench(const std::string& args) {
    if (benchFile().empty()) return -1;
    const std::string cmd = std::string("TONALYX_AUDIO=bench TONALYX_BENCH='") + benchFile() +
                            "' '" + TONALYX_CLI + "' " + args + " > /dev/null 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

using StepFunction = std::function<double(int steps)>;

// The body of a benchmark whose argument is the number of steps: one timed run per iteration,
// kept in `times` by steps, with the floor as a counter.
inline void timeSteps(benchmark::State& state, const std::function<std::string(int)>& args,
                      const StepFunction& floorMs, std::map<int, double>& times,
                      const char* failure) {
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const double ms = timeOnBench(args(steps));
        if (ms < 0) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(ms / 1000);
        times[steps] = ms;
    }
    state.counters["floor_ms"] = floorMs(steps);
}

// The long run against its floor once the fixed cost (the short run less its floor) is taken
// off: "<what>: R ms (process P ms, fixed cost F ms), floor X ms: xN the floor ...".
inline void reportAgainstFloor(const char* what, int shortSteps, int longSteps,
                               const StepFunction& floorMs, const std::map<int, double>& times) {
    if (!times.count(shortSteps) || !times.count(longSteps)) return;
    const double fixed = times.at(shortSteps) - floorMs(shortSteps);
    const double process = times.at(longSteps);
    const double run = process - fixed;
    const double floor = floorMs(longSteps);
    std::printf("\n%s: %.0f ms (process %.0f ms, fixed cost %.0f ms), floor %.0f ms: x%.2f the "
                "floor (the whole process x%.2f)\n",
                what, run, process, fixed, floor, run / floor, process / floor);
}

} // namespace tonalyx::bench
