#include "measure/core/registry.h"

namespace tonalyx {

namespace {
// Index: measuring mode. 12 is another name of the 2D FFT.
constexpr std::array<ModeRow, MeasuringModeCount> kModes{{
    {MeasurementKind::None, SampleOff},            // 0 nix
    {MeasurementKind::FFT, Sample_2D},             // 1 fft2d
    {MeasurementKind::FFT, Sample_3D},             // 2 fft3d
    {MeasurementKind::Sweep, Samplesweep},         // 3 sweep
    {MeasurementKind::Impulse, Sample_2D},         // 4 fftnah
    {MeasurementKind::Impulse, Sample_3D},         // 5 fftMLS
    {MeasurementKind::Sweep, Samplesweep},         // 6 imp
    {MeasurementKind::Sweep, Samplesweep},         // 7 thdmeas
    {MeasurementKind::Sweep, Samplesweep},         // 8 tsp
    {MeasurementKind::Scope, SampleOszi},          // 9 Oszi
    {MeasurementKind::PowerDistortion, Sample_2D}, // 10 powThdmeas
    {MeasurementKind::Impulse, Sample_2D},         // 11 RT60
    {MeasurementKind::FFT, Sample_2D},             // 12 Zeiger
    {MeasurementKind::None, SampleOff},            // 13
    {MeasurementKind::None, SampleOff},            // 14
}};
} // namespace

ModeRow measurementOfMode(int32_t mode) {
    if (mode < 0 || mode >= MeasuringModeCount) return kModes[0];
    return kModes[static_cast<size_t>(mode)];
}

void MeasurementRegistry::add(MeasurementKind kind, MeasurementFactory factory) {
    factories_[static_cast<size_t>(kind)] = std::move(factory);
}

bool MeasurementRegistry::has(MeasurementKind kind) const {
    return kind != MeasurementKind::None && bool(factories_[static_cast<size_t>(kind)]);
}

std::unique_ptr<tMeasureObj> MeasurementRegistry::create(int32_t mode,
                                                         const MeasureEnvironment& env) const {
    const ModeRow row = measurementOfMode(mode);
    if (!has(row.kind)) return nullptr;
    return factories_[static_cast<size_t>(row.kind)](row, env);
}

MeasurementRegistry& measurementRegistry() {
    static MeasurementRegistry registry;
    return registry;
}

} // namespace tonalyx
