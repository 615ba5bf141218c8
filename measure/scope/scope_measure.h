// The oscilloscope as a measuring mode: records both inputs continuously, and on every accepted
// block cuts a triggered frame into the traces it lends to the oscilloscope's screen. It works
// inside the new-data event itself (no step chain): a frame is short.
#pragma once

#include "measure/core/measure_object.h"
#include "measure/scope/scope_traces.h"

#include <memory>
#include <string>

namespace tonalyx {

class MeasurementRegistry;
class Tsamplemem;

class tOSZImeas : public tMeasureObj {
  public:
    explicit tOSZImeas(const MeasureEnvironment& env);
    ~tOSZImeas() override;

    eMeasRes Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                  const Tcorri& dCor) override;
    eMeasRes DeInit(int32_t para) override;
    int32_t Mexecute2(int32_t) override { return 0; }
    eMeasRes Mexecute(double para) override;
    // -1 never starts; otherwise a start when stopped and a stop when running.
    eMeasRes Mstart(int32_t para) override;
    // Processing time of the last frame plus the controller's interval, at most 1 s.
    double calcGoodFrameRate_ms() override;
    void LoadFromIni(const std::filesystem::path& LOADname) override;
    bool saveToINI(const std::filesystem::path& savename) override;
    eMeasRes SetCors(const Tcorri&, const Tcorri&, const Tcorri&) override { return mereOK; }
    // Both inputs are always recorded; the counts change nothing.
    eMeasRes SetChannels(int32_t, int32_t) override { return mereOK; }

    ScopeTraces& traces() { return traces_; }
    const ScopeColours& colours() const { return colours_; }
    // Why the last start failed ("" after a good one).
    const std::string& failure() const { return failure_; }
    // Duration of the last frame's processing, ms.
    double theTime = 100;
    int32_t frames() const { return frames_; }

  private:
    bool tryRate(uint32_t rate);
    ScopeRateSwitch rateSwitch();
    void applyRing();

    ScopeTraces traces_;
    ScopeColours colours_;
    std::unique_ptr<Tsamplemem> mem_[2];
    std::string failure_;
    int32_t ring_ = 0;
    int32_t frames_ = 0;
    bool starting_ = false;
};

void registerScopeMeasurement(MeasurementRegistry& registry);

} // namespace tonalyx
