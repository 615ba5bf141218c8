// The main window started on a settings file with one value outside its valid range, on the
// virtual bench: the window comes up as usual, the value in use is the coerced one, and the user
// is told once, with the section and the key of the line to look at.
#include "app/main_form.h"

#include "display/diagram/diagram.h"
#include "display/diagram_window/diagram_window.h"
#include "display/view3d/child3d.h"
#include "display/view3d/waterfall.h"
#include "measure/fft/fft_measurement.h"
#include "platform/notifier.h"
#include "soundservice/boundary_records.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

using namespace tonalyx;

namespace {

// One row of the table: the mode goes into measuringmode, mainLines follow it inside [MAIN],
// otherLines open their own sections, warned must turn up in exactly one notice, and value reads
// back the number in use once the window is up, compared exactly with expected.
struct RangeCase {
    const char* name;
    int32_t mode;
    std::string mainLines;  // more lines of [MAIN]
    std::string otherLines; // sections of their own
    const char* warned;     // the section and key the one warning names
    std::function<double(TMainForm&, ProgramSound&)> value;
    double expected;
};

// Header of the section named after measuring mode 1's name with "DIAAx_0" appended; the diagram
// axis case writes its YMIN and YMAX under it.
std::string fft2dAxis() {
    return "[" + std::string(measuringModeName(1)) + "DIAAx_0]\n";
}
// Header of the section named after measuring mode 2 alone, where the waterfall's ymin, ymax and
// x1bet are read from.
std::string fft3d() {
    return "[" + std::string(measuringModeName(2)) + "]\n";
}

// GoogleTest prints a parameter with this in failure messages; only the name is printed, since the
// lambda member has nothing readable to show.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SettingsRanges, AValueOutOfRangeIsCoercedWithOneWarningAndTheWindowIsNormal) {
    const RangeCase& c = GetParam();
    test::guiApp();
    test::TempFolder folder;
    setenv("TONALYX_AUDIO", "bench", 1);
    // TONALYX_BENCH is cleared so that the virtual bench does not read a bench file named by an
    // earlier test in the same process.
    unsetenv("TONALYX_BENCH");
    // bFirstStart=0 keeps activation from being handled as a first start; the case's mainLines
    // must come right after measuringmode to stay inside [MAIN].
    std::ofstream(folder / "q.ini") << "[MAIN]\nbFirstStart=0\nmeasuringmode=" << c.mode << "\n"
                                    << c.mainLines << c.otherLines;

    CapturingNotifier capture;
    // The previous notifier is put back only after the form's scope ends, so notices raised while
    // the window closes and is destroyed are captured too.
    Notifier* previous = setNotifier(&capture);
    BindingProgramSound sound(mainDataProc());
    MeasurementRegistry registry;
    registerFFTMeasurement(registry);
    {
        TMainForm form(sound, folder / "q.ini", registry);
        ASSERT_TRUE(form.FormCreate()) << "the sound library did not load";
        form.show();
        form.firstActivation();
        // The predicate is never true, so this only pumps events for 300 ms to let work queued by
        // activation finish before anything is checked.
        test::runEventsUntil([] { return false; }, 300);

        EXPECT_NE(form.measurement(), nullptr);
        EXPECT_TRUE(form.isVisible());
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // No larger than the screen, or than 1024 pixels where the screen is smaller (the
        // offscreen screen is 800 pixels wide; every mode fits 1024).
        EXPECT_LE(form.width(), std::max(screen.width(), 1024));
        // Height follows the same rule as width, with 1000 pixels as the floor in place of 1024.
        EXPECT_LE(form.height(), std::max(screen.height(), 1000));
        EXPECT_EQ(c.value(form, sound), c.expected);
        form.mainClose();
    }
    setNotifier(previous);
    // Each notice naming the line counts once; expecting exactly one fails both a missing warning
    // and one repeated, and all holds every text for the failure message.
    int naming = 0;
    std::string all;
    for (const auto& n : capture.notices) {
        all += n.text + "\n";
        naming += n.text.find(c.warned) != std::string::npos;
    }
    EXPECT_EQ(naming, 1) << all;
}

// Warned texts match the notice, not the file: 1e308 is named as 1e+308. Calibration preamps of
// 1000 and -1e9 come back as 60 and -60, while bad generator frequencies of any sign come back as
// 440.
const RangeCase kCases[] = {
    {"InputCalibrationNegative", 1, "", "[EICH]\nINPUT=-5\n", "[EICH] INPUT=-5",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.InCalVal_mV; }, 497},
    {"OutputCalibrationZero", 1, "", "[EICH]\nOUTPUT=0\n", "[EICH] OUTPUT=0",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.OutCalVal_mV; }, 123},
    {"MicrophoneNegative", 1, "", "[EICH]\nMicSens_mVpPaL=-3\n", "[EICH] MicSens_mVpPaL=-3",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.MicSens_mVpPaL; }, 14},
    {"MicrophoneNaN", 1, "", "[EICH]\nMicSens_mVpPaR=nan\n", "[EICH] MicSens_mVpPaR=nan",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.MicSens_mVpPaR; }, 14},
    {"PreampHuge", 1, "", "[EICH]\nPreAmp_dBL=1000\n", "[EICH] PreAmp_dBL=1000",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.PreAmp_dBL; }, 60},
    {"PreampHugeNegative", 1, "", "[EICH]\nPreAmp_dBR=-1e9\n", "[EICH] PreAmp_dBR=-1e9",
     [](TMainForm& f, ProgramSound&) { return f.settings().cal.PreAmp_dBR; }, -60},
    {"GeneratorNegative", 1, "", "[OSOUND]\nGenFreqR=-440\n", "[OSOUND] GenFreqR=-440",
     [](TMainForm&, ProgramSound& s) { return s.generator()->GenFreqR; }, 440},
    {"GeneratorAboveTheRate", 1, "", "[OSOUND]\nGenFreqL=96000\n", "[OSOUND] GenFreqL=96000",
     [](TMainForm&, ProgramSound& s) { return s.generator()->GenFreqL; }, 440},
    {"GeneratorInfinite", 1, "", "[OSOUND]\nGenFreqR=inf\n", "[OSOUND] GenFreqR=inf",
     [](TMainForm&, ProgramSound& s) { return s.generator()->GenFreqR; }, 440},
    {"DiagramAxisSpanOverflows", 1, "", fft2dAxis() + "YMIN=-1e308\nYMAX=1e308\n", "YMIN=-1e+308",
     [](TMainForm& f, ProgramSound&) { return f.diagramWindow().diagram().aYgroup[0].Fymin; },
     -100},
    {"WaterfallAxisSpanOverflows", 2, "", fft3d() + "ymin=-1e308\nymax=1e308\n", "ymin=-1e+308",
     [](TMainForm& f, ProgramSound&) { return f.window3D().diagr3D()->Ymin(); }, -100},
    {"ViewAngleBeyondTheTool", 2, "", fft3d() + "x1bet=1e6\n", "x1bet=1e6",
     [](TMainForm& f, ProgramSound&) { return f.window3D().x1bet; }, 50},
    {"WindowWiderThanAnyScreen", 1, "MDiaInMWwidth=2147483647\n", "",
     "[MAIN] MDiaInMWwidth=2147483647",
     [](TMainForm& f, ProgramSound&) {
         // The screen size differs between machines, so the check is turned into 1.0 or 0.0 and
         // compared with the expected 1.
         return double(f.settings().width <=
                       QGuiApplication::primaryScreen()->availableGeometry().width());
     },
     1},
};

// Each row becomes one test, named after its name field; those names must stay unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OutOfRange, SettingsRanges, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RangeCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
