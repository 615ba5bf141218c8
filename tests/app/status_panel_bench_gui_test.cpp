// The input's status panel through the built sound library on the virtual bench, as when a sound
// server goes away under a running measurement and comes back: the panel names the device and
// the layer while the input is stalled, without the library's historic prefix, and names the
// device again once a start succeeds.
#include "app/main_form.h"

#include "measure/fft/fft_measurement.h"
#include "soundservice/varnel_api.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tonalyx;

namespace {

TEST(StatusPanelBench, StalledInputIsNamedWithItsLayerAndTheDeviceAgainAfterARestart) {
    test::guiApp();
    test::TempFolder folder;
    const auto bench = folder / "bench.ini";
    std::ofstream(bench) << "[Bench]\nStallAfterBuffers=4\n";
    setenv("TONALYX_AUDIO", "bench", 1);
    setenv("TONALYX_BENCH", bench.c_str(), 1);

    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerFFTMeasurement(registry);
    TMainForm form(sound, folder / "q.ini", registry);
    ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
    form.show();
    form.setMeasuringModeF(1);
    form.BBdStartClick();
    const std::string stalled = "RVirtual Bench 1: input device stopped delivering data "
                                "(virtual bench: a stall set in its bench file?)";
    ASSERT_TRUE(test::runEventsUntil([&] { return form.panelText(1) == stalled; }, 15000))
        << form.panelText(1);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return (sound.status() & sdapi::kStatusInRunning) == 0; }, 5000));
    test::saveScreen(form, QStringLiteral("quarvel_status_stalled.png"));

    // The bench file is read at every open: the next start finds the device working again.
    std::ofstream(bench) << "[Bench]\n";
    form.BBdStartClick();
    const std::string tail = " | Virtual Bench 1";
    EXPECT_TRUE(test::runEventsUntil(
        [&] {
            const std::string p = form.panelText(1);
            return p.rfind("GIn: ", 0) == 0 && p.size() > tail.size() &&
                   p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
        },
        10000))
        << form.panelText(1);
    test::saveScreen(form, QStringLiteral("quarvel_status_after_stall.png"));
    EXPECT_TRUE(form.mainClose());
    unsetenv("TONALYX_BENCH");
}

} // namespace
