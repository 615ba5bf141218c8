// The diagram window under mode switches: a thousand hand-overs from measurements that are
// freed while the window still holds their data. Runs in the sanitizer stage (offscreen
// platform), so a read of freed data fails the run; every hand-over is answered exactly once.
#include "display/diagram_window/diagram_window.h"
#include "measure/core/measure_object.h"
#include "measure/core/registry.h"

#include "display/diagram/diagram_widget.h"
#include "dsp/correction.h"
#include "tests/support/fake_measurement.h"
#include "tests/support/gui.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

// The font library keeps a cache from its first use for the life of the process; the leak check
// at exit would report it. Only that library is exempt; a leak of ours still fails the run.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace tonalyx {
namespace {

void drain() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST(DiagramWindowHandOver, ModeSwitchPostedBetweenHandOverAndDrawingFreesNothingStillRead) {
    test::guiApp();
    Tdiafrm window;
    window.OpenSecundaryWindow(1); // the time signals are read as well
    MeasureEnvironment env;
    env.diagram = &window;
    env.panel = nullptr; // the switch must not detach the panel the test draws into
    cFFTdat fft;
    fft.setAnzICha(2);
    fft.MeasuringModeF = 1;
    cAnaPara ana;
    Tcorri iCor, oCor, dCor;
    int replies = 0;
    std::unique_ptr<test::FakeMeasurement> current;
    int switches = 0;
    auto switchMode = [&] {
        if (current) {
            replies += current->replies;
            current->DeInit(0);
        }
        // The shape of the live measurements: both spectra and the time signals, at 1024 points.
        current = std::make_unique<test::FakeMeasurement>(
            env, test::FakeMeasurement::Shape{
                     .handOverPoints = 1024, .allChannels = true, .timeSignals = true});
        current->Init(&fft, &ana, iCor, oCor, dCor);
        current->Mstart(1);
        ++switches;
    };
    switchMode();
    int switchedBeforeDrawing = 0;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(current->Mexecute(0), mereOK) << i;
        if (i % 2 == 0) {
            // Queued behind the step that hands over, ahead of the window's drawing.
            QTimer::singleShot(0, &window, [&] { switchMode(); });
            ++switchedBeforeDrawing;
        }
        drain();
    }
    const auto& n = window.handOverCount();
    EXPECT_EQ(n.received, 1000);
    EXPECT_EQ(n.drawn + n.withdrawn, 1000);
    EXPECT_EQ(n.withdrawn, switchedBeforeDrawing);
    EXPECT_EQ(window.handOversWaiting(), 0u);
    // Answers of withdrawn hand-overs reach no one; every other one was answered once.
    EXPECT_EQ(replies + current->replies, 1000 - n.withdrawn);
    EXPECT_EQ(window.diagram().aline[1]->OriY->getsmAr(0), -21);
    current->DeInit(0);
}

// A hand-over that allows it gives the window's curves the spectrum and phase blocks
// themselves; the lender finds the curves' former blocks in their place. Phases are asked for
// only while something shows them.
TEST(DiagramWindowHandOver, ExchangingHandOverLeavesTheBlocksInTheCurvesAndPhasesFollowTheReadOut) {
    test::guiApp();
    Tdiafrm window;
    EXPECT_FALSE(window.wantsPhases());
    cFFTdat fft;
    fft.setAnzICha(2);
    fft.MeasuringModeF = 1;
    fft.DiagramForm = Sample_2D;
    TGdata g(fft);
    g.makeAsd(64);
    g.sdX.reset(Tsamplemem::constructXaxis(64, 128, 0, 48000));
    for (size_t i = 0; i < 2; ++i) {
        g.asdDia[i]->fillComplete(-20.0 - double(i));
        g.asdPh[i] = std::make_unique<Tsamplemem>(64);
        g.asdPh[i]->fillComplete(0.25);
    }
    const Tsamplemem* values[2] = {g.asdDia[0].get(), g.asdDia[1].get()};
    const Tsamplemem* phases = g.asdPh[1].get();
    const Tsamplemem* formerY = window.diagram().aline[0]->OriY.get();
    QObject owner;
    bool answered = false;
    window.PutDiaData(HandOver::lendExchangeable(g, &owner, [&] { answered = true; }));
    drain();
    EXPECT_TRUE(answered);
    EXPECT_EQ(window.diagram().aline[0]->OriY.get(), values[0]);
    EXPECT_EQ(window.diagram().aline[1]->OriY.get(), values[1]);
    EXPECT_EQ(window.diagram().aline[1]->OriPh.get(), phases);
    EXPECT_EQ(g.asdDia[0].get(), formerY);
    EXPECT_EQ(window.diagram().aline[1]->OriY->getsmAr(10), -21);

    window.frequencyWidget()->setCursors(1000.0, std::nullopt);
    EXPECT_TRUE(window.wantsPhases());
    window.frequencyWidget()->setCursors(std::nullopt, std::nullopt);
    EXPECT_FALSE(window.wantsPhases());
    window.diagram().aline[4]->Foperation = eAddi; // a complex sum of two slots
    EXPECT_TRUE(window.wantsPhases());
}

} // namespace
} // namespace tonalyx
