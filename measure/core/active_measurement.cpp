/*
 * Owns at most one measurement object, created by the registry for the selected mode and linked
 * into the shared FFT settings only while it lives.
 */
#include "measure/core/active_measurement.h"

#include "measure/core/sinks.h"

namespace tonalyx {

ActiveMeasurement::ActiveMeasurement(const MeasurementRegistry& registry,
                                     const MeasureEnvironment& env, MeasureGlobals globals)
    : registry_(registry), env_(env), globals_(globals) {}

ActiveMeasurement::~ActiveMeasurement() {
    release();
}

tMeasureObj* ActiveMeasurement::setMode(int32_t mode, tCBtoMain callback) {
    // Releasing first de-initialises the old object before the mode changes; if create fails, no
    // object remains but the new mode stays stored.
    release();
    globals_.fft.MeasuringModeF = mode;
    object_ = registry_.create(mode, env_);
    if (!object_) return nullptr;
    globals_.fft.MeasuringObj = object_.get();
    object_->SetMeasCallback(std::move(callback));
    object_->Init(&globals_.fft, &globals_.ana, globals_.inCor, globals_.outCor, globals_.dispCor);
    int32_t inputs = 0, outputs = 0;
    if (env_.sound) env_.sound->channelCounts(inputs, outputs);
    object_->SetChannels(inputs, outputs);
    return object_.get();
}

void ActiveMeasurement::release() {
    if (!object_) return;
    object_->DeInit(0);
    // Cleared only while the settings still point at this object.
    if (globals_.fft.MeasuringObj == object_.get()) globals_.fft.MeasuringObj = nullptr;
    object_.reset();
}

} // namespace tonalyx
