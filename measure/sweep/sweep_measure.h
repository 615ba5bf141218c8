// The sweep as a measurement object: modes 3 (frequency response), 6 (impedance), 7
// (distortion per step) and 8 (loudspeaker impedance). It hands the protocol's calls to the
// sweep engine, lends the engine's curves to the diagram and gives the generator back at DeInit
// exactly as it found it at Init.
//
// Thread contract: as tMeasureObj (one thread makes every call and runs the engine's steps).
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/registry.h"
#include "measure/core/step_progress.h"
#include "measure/sweep/sweep_engine.h"

#include <memory>

namespace tonalyx {

class StepChain;

class tSweepmeas : public tMeasureObj, public StepProgressSource {
  public:
    explicit tSweepmeas(const MeasureEnvironment& env);
    ~tSweepmeas() override;

    eMeasRes Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                  const Tcorri& dCor) override;
    eMeasRes DeInit(int32_t para) override;
    int32_t Mexecute2(int32_t para) override;
    eMeasRes Mexecute(double para) override;
    eMeasRes Mstart(int32_t para) override;
    double calcGoodFrameRate_ms() override;
    void LoadFromIni(const std::filesystem::path& LOADname) override;
    bool saveToINI(const std::filesystem::path& savename) override;
    eMeasRes SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) override;
    eMeasRes SetChannels(int32_t iCha, int32_t oCha) override;
    void BuildDia();
    void WobEvent();
    // The settings dialog's result: refused (false) while a sweep runs; otherwise the engine
    // takes them, the old points are cleared and the diagram is reset.
    bool applyWobdat(const Twobdat& nw);
    // Axis units of the sweep's curves after the program's level unit or analysis settings
    // changed (the sweep's units differ from the spectrum's: ohm, degrees, distortion).
    void unitTexts();
    bool showUnitTexts() override {
        unitTexts();
        return true;
    }

    Tsweepfrm2& engine() { return *engine_; }
    const Tsweepfrm2& engine() const { return *engine_; }
    int32_t mode() const { return mode_; }
    StepProgressSource* stepProgress() override { return this; }
    // The step, its frequency or the pause before an automatic restart, both input levels.
    StepReadout readout() const override;
    void setProgressObserver(std::function<void()> f) override { progressObserver_ = std::move(f); }
    // Called after every measured step with its frequency and the values of both channels.
    void setPointObserver(std::function<void(double, double, double)> f) {
        pointObserver_ = std::move(f);
    }

  private:
    std::string diagramTopic() const;

    TrecWaveGO SoundMerk{};
    bool haveSoundMerk_ = false;
    cFFTdat* AnaFFTdM = nullptr;
    cAnaPara* AnadataM = nullptr;
    Tcorri dispCor, inCor, outCor;
    int32_t mode_ = kSweepResponse;
    std::unique_ptr<Tsweepfrm2> engine_;
    std::unique_ptr<StepChain> replies_;
    std::unique_ptr<TGdata> lent_;
    std::function<void()> progressObserver_;
    std::function<void(double, double, double)> pointObserver_;
};

// Registers the sweep's factory for its modes.
void registerSweepMeasurement(MeasurementRegistry& registry);

} // namespace tonalyx
