// The diagram window under mode switches: a thousand hand-overs from measurements that are
// freed while the window still holds their data. Runs in the sanitizer stage (offscreen
// platform), so a read of freed data fails the run; every hand-over is answered exactly once.
#include "display/diagram_window/diagram_window.h"
#include "measure/core/measure_object.h"
#include "measure/core/registry.h"

#include "dsp/correction.h"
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

// The shape of the live measurements: each data event fills its working set, hands it to the
// diagram and takes the next block only after the answer (step 18).
class LiveMeasurement : public tMeasureObj {
  public:
    LiveMeasurement(const MeasureEnvironment& e, int& replies)
        : tMeasureObj(e), replies_(replies),
          chain_(kMsgFFTStep, [this](int32_t step) { this->step(step); }) {}

    eMeasRes Init(cFFTdat* fft, cAnaPara* ana, const Tcorri& i, const Tcorri& o,
                  const Tcorri& d) override {
        tMeasureObj::Init(fft, ana, i, o, d);
        if (fft) gdata_ = std::make_unique<TGdata>(*fft);
        return mereOK;
    }
    eMeasRes DeInit(int32_t para) override {
        withdrawHandOver();
        gdata_.reset();
        return tMeasureObj::DeInit(para);
    }
    int32_t Mexecute2(int32_t) override { return 0; }
    eMeasRes Mexecute(double) override {
        if (!gdata_ || waiting_) return mereBusy;
        waiting_ = true;
        chain_.post(1);
        return mereOK;
    }
    eMeasRes Mstart(int32_t) override { return mereOK; }
    double calcGoodFrameRate_ms() override { return 100; }
    eMeasRes SetCors(const Tcorri&, const Tcorri&, const Tcorri&) override { return mereOK; }
    eMeasRes SetChannels(int32_t, int32_t) override { return mereOK; }

  private:
    void step(int32_t s) {
        if (!gdata_) return;
        if (s == 1) {
            gdata_->makeAsd(1024);
            gdata_->asdZ.resize(2);
            for (int ch = 0; ch < 2; ++ch) {
                gdata_->asdDia[ch]->fillComplete(-20.0 - ch);
                gdata_->asdZ[ch] = std::make_unique<Tsamplemem>(2048);
                gdata_->asdZz[ch] = gdata_->asdZ[ch].get();
            }
            gdata_->sdX = std::make_unique<Tsamplemem>(1024);
            for (int32_t i = 0; i < 1024; ++i)
                gdata_->sdX->setsmAr(i, 20.0 + 20.0 * i);
            gdata_->sfi = 48000;
            handToDiagram(*gdata_, chain_.receiver(), [this] { chain_.post(18); });
        } else if (s == 18) {
            ++replies_;
            gdata_->ReleaseGMem();
            waiting_ = false;
        }
    }
    int& replies_;
    StepChain chain_;
    std::unique_ptr<TGdata> gdata_;
    bool waiting_ = false;
};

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
    std::unique_ptr<tMeasureObj> current;
    int switches = 0;
    auto switchMode = [&] {
        if (current) current->DeInit(0);
        current = std::make_unique<LiveMeasurement>(env, replies);
        current->Init(&fft, &ana, iCor, oCor, dCor);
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
    EXPECT_EQ(replies, 1000 - n.withdrawn);
    EXPECT_EQ(window.diagram().aline[1]->OriY->getsmAr(0), -21);
    current->DeInit(0);
}

} // namespace
} // namespace tonalyx
