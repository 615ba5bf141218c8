// A measurement in the shape the real ones take, for tests of what drives and shows them (the
// protocol's holders, the controller, the diagram window): Mstart toggles the run flag, each
// Mexecute while running fills a working set in a posted step, hands it to the diagram and takes
// the next block only after the answer. With `handOverPoints` 0 it only counts.
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/step_chain.h"

#include "dsp/samplemem.h"

#include <memory>
#include <string>
#include <vector>

namespace tonalyx::test {

struct FakeMeasurementShape {
    // Length of the spectrum each hand-over carries; 0: Mexecute hands nothing over.
    int32_t handOverPoints = 64;
    // Spectra of every input channel, and the time signals the secondary panel reads.
    bool allChannels = false;
    bool timeSignals = false;
};

class FakeMeasurement : public tMeasureObj {
  public:
    using Shape = FakeMeasurementShape;

    explicit FakeMeasurement(const MeasureEnvironment& e, Shape shape = Shape{},
                             std::vector<std::string>* log = nullptr)
        : tMeasureObj(e), shape_(shape), log_(log),
          chain_(kMsgFFTStep, [this](int32_t step) { this->step(step); }) {}

    eMeasRes Init(cFFTdat* fft, cAnaPara* ana, const Tcorri& i, const Tcorri& o,
                  const Tcorri& d) override {
        tMeasureObj::Init(fft, ana, i, o, d);
        if (fft && shape_.handOverPoints > 0) gdata_ = std::make_unique<TGdata>(*fft);
        return mereOK;
    }
    eMeasRes DeInit(int32_t para) override {
        if (log_) log_->push_back("DeInit");
        withdrawHandOver();
        gdata_.reset();
        return tMeasureObj::DeInit(para);
    }
    int32_t Mexecute2(int32_t) override { return 0; }
    eMeasRes Mexecute(double) override {
        ++executes;
        if (!getMeasRun()) return mereBusy;
        if (shape_.handOverPoints == 0) return mereOK;
        if (!gdata_ || waiting_) return mereBusy;
        waiting_ = true;
        chain_.post(1);
        return mereOK;
    }
    eMeasRes Mstart(int32_t) override {
        setMeasRun(!getMeasRun());
        return mereOK;
    }
    double calcGoodFrameRate_ms() override { return env.frameInterval_ms; }
    eMeasRes SetCors(const Tcorri&, const Tcorri&, const Tcorri&) override { return mereOK; }
    eMeasRes SetChannels(int32_t, int32_t) override { return mereOK; }

    // Calls of Mexecute, and answers to this object's hand-overs.
    int executes = 0;
    int replies = 0;

  private:
    // Step 1 fills the working set (channel ch at -20 - ch dB) and hands it over; step 18 is
    // the diagram's answer.
    void step(int32_t s) {
        if (!gdata_) return;
        if (s == 1) {
            const int32_t n = shape_.handOverPoints;
            gdata_->makeAsd(n);
            const size_t channels = shape_.allChannels ? gdata_->asdDia.size() : 1;
            for (size_t ch = 0; ch < channels; ++ch)
                gdata_->asdDia[ch]->fillComplete(-20.0 - static_cast<double>(ch));
            if (shape_.timeSignals) {
                gdata_->asdZ.resize(gdata_->asdDia.size());
                for (size_t ch = 0; ch < gdata_->asdZ.size(); ++ch) {
                    gdata_->asdZ[ch] = std::make_unique<Tsamplemem>(2 * n);
                    gdata_->asdZz[ch] = gdata_->asdZ[ch].get();
                }
                gdata_->sdX = std::make_unique<Tsamplemem>(n);
                for (int32_t i = 0; i < n; ++i)
                    gdata_->sdX->setsmAr(i, 20.0 + 20.0 * i);
                gdata_->sfi = 48000;
            }
            handToDiagram(*gdata_, chain_.receiver(), [this] { chain_.post(18); });
        } else if (s == 18) {
            ++replies;
            gdata_->ReleaseGMem();
            waiting_ = false;
        }
    }

    Shape shape_;
    std::vector<std::string>* log_;
    StepChain chain_;
    std::unique_ptr<TGdata> gdata_;
    bool waiting_ = false;
};

} // namespace tonalyx::test
