// Recovery from sound-path faults in the main window, through the built sound library on the
// virtual bench: once a fault has stopped (or never let start) the measurement and the device is
// well again, one click on Start starts it, whatever the measurement believed about itself.
#include "app/main_form.h"

#include "measure/fft/fft_measurement.h"
#include "measure/sweep/sweep_measure.h"
#include "soundservice/varnel_api.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>

using namespace tonalyx;

namespace {

struct FaultCase {
    const char* name;
    int32_t mode;
    const char* bench; // the [Bench] lines of the fault
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultRecovery : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultRecovery, OneStartClickStartsOnceTheDeviceIsWellAgain) {
    const FaultCase& c = GetParam();
    test::guiApp();
    test::TempFolder folder;
    const auto bench = folder / "bench.ini";
    std::ofstream(bench) << "[Bench]\n" << c.bench << "\n";
    setenv("TONALYX_AUDIO", "bench", 1);
    setenv("TONALYX_BENCH", bench.c_str(), 1);
    std::ofstream(folder / "q.ini") << "[MAIN]\nbFirstStart=0\n";

    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerFFTMeasurement(registry);
    registerSweepMeasurement(registry);
    TMainForm form(sound, folder / "q.ini", registry);
    ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
    form.show();
    form.firstActivation();
    form.setMeasuringModeF(c.mode);
    ASSERT_NE(form.measurement(), nullptr);

    form.startClick();
    // The fault has struck once the input has stopped (or never ran) and the panel says so.
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return (sound.status() & sdapi::kStatusInRunning) == 0 && !form.panelText(1).empty() &&
                   form.panelText(1)[0] == 'R';
        },
        15000))
        << form.panelText(1);

    std::ofstream(bench) << "[Bench]\n";
    form.startClick();
    EXPECT_TRUE(test::runEventsUntil(
        [&] {
            return (sound.status() & sdapi::kStatusInRunning) != 0 &&
                   form.measurement()->getMeasRun() && form.panelText(1).rfind("GIn: ", 0) == 0;
        },
        10000))
        << form.panelText(1);
    EXPECT_TRUE(form.mainClose());
    unsetenv("TONALYX_BENCH");
}

INSTANTIATE_TEST_SUITE_P(
    BenchFaults, FaultRecovery,
    ::testing::Values(
        FaultCase{"FftOpenError", 1, "OpenErrorInput=4"},
        FaultCase{"FftStall", 1, "StallAfterBuffers=4"},
        FaultCase{"FftRefusedRate", 1,
                  "RefusedRates=8000,11025,16000,22050,32000,44100,48000,88200,96000,192000"},
        FaultCase{"SweepOpenError", 3, "OpenErrorInput=4"},
        FaultCase{"SweepStall", 3, "StallAfterBuffers=4"}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

} // namespace
