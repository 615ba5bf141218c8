// Power series speed: the wall time of a 6-step run (no gain check) on the virtual bench at
// 48 kHz, run by the command line, against its floor: one one-shot recording per step, four
// blocks of 8192 samples rounded down to whole milliseconds (4 x 170 ms). The fixed cost comes
// from a 4-step run.
#include "cli_bench.h"

namespace {

using namespace tonalyx::bench;

double floorMs(int steps) {
    const int shot_ms = 8192 * 1000 / 48000;
    return steps * 4.0 * shot_ms;
}

std::map<int, double> g_ms;

void BM_Power(benchmark::State& state) {
    timeSteps(
        state,
        [](int steps) { return "measure power --steps " + std::to_string(steps) + " --json"; },
        floorMs, g_ms, "tonalyx measure power failed");
}
BENCHMARK(BM_Power)->Arg(4)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeBenchFile();
    reportAgainstFloor("6-step power run", 4, 6, floorMs, g_ms);
    return 0;
}
