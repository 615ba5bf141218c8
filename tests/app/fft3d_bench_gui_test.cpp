// Mode 2 live on the virtual bench, through the built sound library as the program runs it: a
// stepped tone played into both inputs shows in the waterfall as a ridge that climbs one tone
// per step from the oldest band to the newest. The picture goes to build/screens/.
#include "app/main_form.h"

#include "display/view3d/child3d.h"
#include "measure/fft/fft_measurement.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

using namespace tonalyx;

namespace {

// Half an octave apart, far more than the bins of any FFT length the program offers.
const std::vector<double> kTones{200, 283, 400, 566, 800, 1131, 1600, 2263};

TEST(Fft3dBench, SteppedToneClimbsAsARidgeFromOldestToNewestBand) {
    test::guiApp();
    test::TempFolder folder;
    const auto bench = folder / "bench.ini";
    {
        std::ofstream f(bench);
        // The generator is not wired back: only the external tones reach the inputs.
        f << "[Left]\nSource=none\n[Right]\nSource=none\n[External]\nTones=";
        for (size_t i = 0; i < kTones.size(); ++i)
            f << (i ? "," : "") << kTones[i];
        f << "\nLevelDbfs=-6\nStepMs=500\n";
    }
    const test::ScopedEnv benchOnly("TONALYX_AUDIO", "bench");
    const test::ScopedEnv benchFile("TONALYX_BENCH", bench.string());

    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerFFTMeasurement(registry);
    TMainForm form(sound, folder / "q.ini", registry);
    ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
    form.resize(900, 700);
    form.show();
    form.fftSettings().SamplesFFT = 4096;
    form.setMeasuringModeF(2);
    form.BBdStartClick();
    // Waits until the waterfall has been filled twice over, so that even its oldest band was
    // measured well after the start; the bound only ends a run that hangs.
    const T3Ddiagr& cube = *form.window3D().diagr3D();
    auto filled = [&cube] {
        for (int32_t k = 0; k < cube.Zbands(); ++k)
            if (cube.timeStamp(k) == 0) return false;
        return true;
    };
    ASSERT_TRUE(test::runEventsUntil(filled, 60000)) << "the waterfall never filled";
    const double firstFullNewest = cube.timeStamp(0);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return cube.timeStamp(cube.Zbands() - 1) > firstFullNewest; }, 60000))
        << "the waterfall stopped after its first round";

    const double fs = sound.inputRate();
    ASSERT_GT(fs, 0);
    const double bin = fs / 4096;
    ASSERT_EQ(cube.xSteps(), 2048);
    // The tone index of each filled band, oldest first.
    std::vector<size_t> tones;
    for (int32_t k = cube.Zbands() - 1; k >= 0; --k) {
        if (cube.timeStamp(k) == 0) continue;
        const double* band = cube.band(k);
        const int32_t peak =
            static_cast<int32_t>(std::max_element(band + 1, band + cube.xSteps()) - band);
        const double f = cube.xaxis().smpoi()[peak];
        const auto near = std::find_if(kTones.begin(), kTones.end(),
                                       [&](double t) { return std::abs(f - t) <= bin; });
        ASSERT_NE(near, kTones.end()) << "band " << k << " peaks at " << f << " Hz";
        EXPECT_GT(band[peak], -20) << "band " << k;
        tones.push_back(static_cast<size_t>(near - kTones.begin()));
    }
    ASSERT_EQ(tones.size(), static_cast<size_t>(cube.Zbands()));
    // Bands are 100 .. 200 ms apart and a tone lasts 500 ms: from band to newer band the tone
    // stays or moves on by one (two when the machine stalled a whole step).
    for (size_t i = 1; i < tones.size(); ++i) {
        const size_t step = (tones[i] + kTones.size() - tones[i - 1]) % kTones.size();
        EXPECT_LE(step, 2u) << "band " << tones.size() - 1 - i;
    }
    EXPECT_GE(std::set<size_t>(tones.begin(), tones.end()).size(), 3u) << "a ridge, not a line";
    test::saveScreen(form, QStringLiteral("quarvel_fft3d_bench.png"));
    EXPECT_TRUE(form.mainClose());
}

} // namespace
