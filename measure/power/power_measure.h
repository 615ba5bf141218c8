// The power and distortion series as a measurement object (measuring mode 10). It hands the
// protocol's calls to the run (power_run.h), lends the run's curves to the diagram, and gives the
// generator back at DeInit exactly as it found it at Init.
//
// Thread contract: as tMeasureObj (one thread makes every call and runs the run's steps).
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/registry.h"
#include "measure/core/step_progress.h"
#include "measure/power/power_run.h"
#include "soundservice/boundary_records.h"

#include <functional>
#include <memory>

namespace tonalyx {

class StepChain;

class tPowDistMeas : public tMeasureObj, public StepProgressSource {
  public:
    explicit tPowDistMeas(const MeasureEnvironment& env);
    ~tPowDistMeas() override;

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
    bool showUnitTexts() override;

    PowThdRun& run() { return *run_; }
    const PowThdRun& run() const { return *run_; }
    // The answers to the run's two questions; without one the program's notifier asks them
    // (a notifier without a user answers No: the run stops rather than overdrive anything).
    void setQuestions(PowThdQuestions* q) { questions_.target = q; }
    StepProgressSource* stepProgress() override { return this; }
    // The step, the power or voltage of the channel the settings name, THD of both channels.
    StepReadout readout() const override;
    void setProgressObserver(std::function<void()> f) override { progressObserver_ = std::move(f); }
    // The debug window's setting.
    bool logWanted() const override;
    void setLogObserver(LogObserver f) override { logObserver_ = std::move(f); }
    void clearLog() override;
    // The settings dialog's result: refused (false) while a run is on.
    bool applySettings(const PowThdSettings& s, const cAnaPara& ana);
    // The diagram's x axis for power or voltage mode (setPowAxis).
    void setPowAxis();

  private:
    struct ForwardQuestions : PowThdQuestions {
        PowThdQuestions* target = nullptr;
        bool inputOverdriveOk(const std::string& t) override {
            return target ? target->inputOverdriveOk(t) : askUser(t);
        }
        bool clipOutputLevel(const std::string& t) override {
            return target ? target->clipOutputLevel(t) : askUser(t);
        }
        static bool askUser(const std::string& text);
    };

    TrecWaveGO SoundMerk{};
    bool haveSoundMerk_ = false;
    cFFTdat* AnaFFTdM = nullptr;
    cAnaPara* AnadataM = nullptr;
    Tcorri dispCor, inCor, outCor;
    ForwardQuestions questions_;
    std::unique_ptr<PowThdRun> run_;
    std::unique_ptr<StepChain> replies_;
    std::unique_ptr<TGdata> lent_;
    std::function<void()> progressObserver_;
    LogObserver logObserver_;
};

// Registers the factory of the power and distortion mode.
void registerPowerMeasurement(MeasurementRegistry& registry);

} // namespace tonalyx
