/*
 * Collects every built-in mode in one table and feeds it to two registries: registerModes adds the
 * measurements, modeDisplays builds the display parts once. ModeDisplays keeps setup dialogs and
 * panels by name and secondary panels by type; a new registration under an existing key replaces
 * the earlier one.
 */
#include "display/modes/mode_displays.h"

#include "display/modes/fft/fft_display.h"
#include "display/modes/loudspeaker/tsp_display.h"
#include "display/modes/powdist/power_display.h"
#include "display/modes/reverb/reverb_panel.h"
#include "display/modes/scope/scope_display.h"
#include "display/modes/sweep/sweep_display.h"
#include "measure/core/registry.h"
#include "measure/fft/fft_measurement.h"
#include "measure/impulse/impulse_measurement.h"
#include "measure/power/power_measure.h"
#include "measure/scope/scope_measure.h"
#include "measure/sweep/sweep_measure.h"

namespace tonalyx {

namespace {

// One entry per mode folder: its measurement and its display parts.
struct BuiltInMode {
    // Null when a mode has no measurement of its own; registerModes then skips it.
    void (*measurement)(MeasurementRegistry&);
    void (*display)(ModeDisplays&);
};
constexpr BuiltInMode kBuiltIn[] = {
    {registerFFTMeasurement, registerFFTDisplays},
    {registerSweepMeasurement, registerSweepDisplays},
    // The reverberation time shows its table and decay curves above the diagram.
    {registerImpulseMeasurement, registerReverbDisplays},
    {registerPowerMeasurement, registerPowerDisplays},
    {registerScopeMeasurement, registerScopeDisplays},
    // The loudspeaker parameters work on the sweep's curves: a panel, no measurement.
    {nullptr, registerLoudspeakerDisplays},
};

} // namespace

void ModeDisplays::addSetup(const std::string& name, SetupDialog dialog) {
    setups_[name] = std::move(dialog);
}

void ModeDisplays::addPanel(const std::string& name, PanelFactory factory) {
    panels_[name] = std::move(factory);
}

void ModeDisplays::addSecondaryPanel(int32_t typ, SecondaryPanelFactory factory) {
    secondary_[typ] = std::move(factory);
}

// A null name, an unknown name or an empty function all give nullptr, so callers need a single
// check.
const SetupDialog* ModeDisplays::setup(const char* name) const {
    if (!name) return nullptr;
    const auto it = setups_.find(name);
    return it != setups_.end() && it->second ? &it->second : nullptr;
}

void registerModes(MeasurementRegistry& registry) {
    for (const BuiltInMode& m : kBuiltIn)
        if (m.measurement) m.measurement(registry);
}

const ModeDisplays& modeDisplays() {
    // Built by the lambda on the first call and shared as a const table afterwards; a static local
    // is initialised only once, even when first calls race.
    static const ModeDisplays displays = [] {
        ModeDisplays d;
        for (const BuiltInMode& m : kBuiltIn)
            if (m.display) m.display(d);
        return d;
    }();
    return displays;
}

} // namespace tonalyx
