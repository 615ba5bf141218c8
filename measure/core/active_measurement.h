// The one measurement object of the selected mode, as the program's controller and the command
// line hold it: a mode switch always de-initialises and frees the old object before the next is
// created (also when the same mode is selected again), and the settings point at the object
// exactly while it lives.
#pragma once

#include "measure/core/measure_object.h"
#include "measure/core/registry.h"

#include <memory>

namespace tonalyx {

// The controller's global settings and correction tables, handed to every object at Init.
struct MeasureGlobals {
    cFFTdat& fft;
    cAnaPara& ana;
    const Tcorri& inCor;
    const Tcorri& outCor;
    const Tcorri& dispCor;
};

class ActiveMeasurement {
  public:
    // All arguments must outlive this holder.
    ActiveMeasurement(const MeasurementRegistry& registry, const MeasureEnvironment& env,
                      MeasureGlobals globals);
    ~ActiveMeasurement();
    ActiveMeasurement(const ActiveMeasurement&) = delete;
    ActiveMeasurement& operator=(const ActiveMeasurement&) = delete;

    // Releases the current object, stores `mode` in the settings, then (for a mode that makes
    // one) creates the object of
    // `mode`, makes it the settings' measuring object, gives it `callback`, initialises it with
    // the globals and the channel counts of the sound port. Returns it, or null.
    tMeasureObj* setMode(int32_t mode, tCBtoMain callback);
    // DeInit(0), then the object is freed; nothing without one.
    void release();

    tMeasureObj* object() const { return object_.get(); }
    bool running() const { return object_ && object_->getMeasRun(); }

  private:
    const MeasurementRegistry& registry_;
    const MeasureEnvironment& env_;
    MeasureGlobals globals_;
    std::unique_ptr<tMeasureObj> object_;
};

} // namespace tonalyx
