// Which measurement object serves which measuring mode, and the factories that make them. The
// mode table is written once here; each measurement folder registers the factory of its kind,
// and the controller asks the registry for the object of a mode.
#pragma once

#include "measure/core/measure_object.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tonalyx {

enum class MeasurementKind : uint8_t { None, FFT, Sweep, Impulse, Scope, PowerDistortion };
inline constexpr size_t kMeasurementKinds = 6;

struct ModeRow {
    MeasurementKind kind;
    // Diagram form the object is set to before Init (FFT: 2D or 3D).
    eSampleMode form;
};

// The row of a measuring mode; a mode outside the table (and 0, 13, 14) makes no object.
ModeRow measurementOfMode(int32_t mode);

using MeasurementFactory =
    std::function<std::unique_ptr<tMeasureObj>(const ModeRow& row, const MeasureEnvironment& env)>;

class MeasurementRegistry {
  public:
    // A later registration of the same kind replaces the earlier one.
    void add(MeasurementKind kind, MeasurementFactory factory);
    bool has(MeasurementKind kind) const;
    // The object for `mode`, made by the factory of its kind; null when the mode makes none or
    // its kind has no factory yet. `env` must outlive the object.
    std::unique_ptr<tMeasureObj> create(int32_t mode, const MeasureEnvironment& env) const;

  private:
    std::array<MeasurementFactory, kMeasurementKinds> factories_{};
};

// The program-wide registry the front ends fill at start-up.
MeasurementRegistry& measurementRegistry();

} // namespace tonalyx
