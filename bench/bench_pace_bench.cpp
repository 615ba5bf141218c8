// The virtual bench's pace: one second of audio recorded through the input engine at speed
// factor 1, against the steady clock's own second (the baseline, a plain sleep). The ratio
// bench/baseline should stay near 1; it is printed, never asserted.
#include "soundservice/engine/sound_in.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace tonalyx;
using Clock = std::chrono::steady_clock;

std::atomic<int> gData{0};
void onData(void*, void*) {
    gData.fetch_add(1);
}

void BM_SteadyClockSecond(benchmark::State& state) {
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
BENCHMARK(BM_SteadyClockSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BenchRecordsOneSecond(benchmark::State& state) {
    setenv("TONALYX_AUDIO", "bench", 1);
    const auto dir = std::filesystem::temp_directory_path() / "tonalyx-bench-pace";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bench.ini") << "[Bench]\nSpeedFactor=1\n";
    setenv("TONALYX_BENCH", (dir / "bench.ini").c_str(), 1);
    TsoundIn engine(int64_t(1) << 20);
    engine.FSIdata.store(onData);
    Twfs w = engine.Isa.wfs;
    w.Wf = makeWaveFormat(44100, 16, false);
    w.Latency = 10; // buffers of 442 frames: 100 of them hold 1.0023 s
    engine.SetWFS(w);
    for (auto _ : state) {
        gData = 0;
        engine.setMode(0);
        engine.setOneShotTime_Samps(88200);
        engine.getSound(true);
        while (gData.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (engine.workerStep() != kStepStopped)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BenchRecordsOneSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
