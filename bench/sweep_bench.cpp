// Sweep speed: the wall time of a 31-step logarithmic sweep 20 .. 20000 Hz (frequency response,
// default settling time 100 ms) on the virtual bench, run by the command line, against its floor:
// the sum over the steps of the settling and recording times the settings ask for (the first
// step waits one recording time more). The fixed cost comes from a 2-step sweep.
#include "cli_bench.h"
#include "measure/sweep/sweep_settings.h"

namespace {

using namespace tonalyx::bench;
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

std::map<int, double> g_ms;

void BM_Sweep(benchmark::State& state) {
    timeSteps(
        state,
        [](int steps) {
            return "measure sweep --mode response --ref right --steps " + std::to_string(steps) +
                   " --json";
        },
        floorMs, g_ms, "tonalyx measure sweep failed");
}
BENCHMARK(BM_Sweep)->Arg(2)->Arg(31)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeBenchFile();
    reportAgainstFloor("31-step log sweep", 2, 31, floorMs, g_ms);
    return 0;
}
