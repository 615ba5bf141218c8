// The program's own settings sections are outside input: whatever [MAIN], [EICH], [VOLUME] and
// the waterfall's section hold, the loaded state lies in the ranges the window, the calibration
// and the 3D view rely on (a size that fits any window, calibration figures above zero, a drawable
// waterfall, a view the view tool can reach).
#include "app/main_settings.h"
#include "display/diagram/recording_canvas.h"
#include "display/view3d/waterfall.h"
#include "measure/analysis_params.h"
#include "measure/core/registry.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/settings_table.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace {
class SilentNotifier final : public tonalyx::Notifier {
  public:
    void notify(tonalyx::NoticeKind, std::string_view, std::string_view) override {}
    bool ask(std::string_view, std::string_view, bool d) override { return d; }
};

bool within(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}
bool positive(double v) {
    return std::isfinite(v) && v > 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    static SilentNotifier silent;
    setNotifier(&silent);
    auto ini = IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data), size));

    MainSettings m;
    m.load(*ini, "/nonexistent", "Varnel.so");
    m.loadIndividual(*ini);
    if (!within(m.width, 590, 16384) || !within(m.height, 360, 16384)) __builtin_trap();
    if (!within(m.avgType, 0, 2) || !measurementOfMode(m.measuringMode).restorable)
        __builtin_trap();
    if (!within(m.frameInterval_ms, 20, 60000)) __builtin_trap();
    if (!within(m.outVolume, 0, 100) || !within(m.inVolume, 0, 100)) __builtin_trap();
    const CalibrationValues& c = m.cal;
    if (!positive(c.InCalVal_mV) || !positive(c.OutCalVal_mV) || !positive(c.MicSens_mVpPaL) ||
        !positive(c.MicSens_mVpPaR))
        __builtin_trap();
    if (!within(c.PreAmp_dBL, -60, 60) || !within(c.PreAmp_dBR, -60, 60)) __builtin_trap();
    if (m.textSep.size() != 1) __builtin_trap();

    // What was loaded saves and loads back to the same values.
    auto again = IniDocument::fromText("");
    m.save(*again, "Quarvel");
    m.saveIndividual(*again);
    MainSettings back;
    back.load(*again, "/nonexistent", "Varnel.so");
    back.loadIndividual(*again);
    if (back.width != m.width || back.height != m.height || back.cal.PreAmp_dBL != c.PreAmp_dBL ||
        back.cal.MicSens_mVpPaR != c.MicSens_mVpPaR || back.outVolume != m.outVolume)
        __builtin_trap();

    // One waterfall for every input (its making dominates the time of a run); each load sets
    // every key it reads, a missing one to its default.
    static T3Ddiagr w(std::make_unique<RecordingCanvas>(300, 200));
    w.LoadFromIni(*ini, measuringModeName(2));
    if (!drawableRange(w.Xmin(), w.Xmax()) || !drawableRange(w.Ymin(), w.Ymax())) __builtin_trap();
    for (double eye : {w.XBET(), w.YBET(), w.ZBET()})
        if (!within(eye, -50, 50)) __builtin_trap();
    for (double reference : {w.XFLU(), w.YFLU(), w.ZFLU()})
        if (!within(reference, -5, 5)) __builtin_trap();
    return 0;
}
