// The sweep's settings (sections "WOB" and "SweepTrackFilter") come from INI files, outside
// input: whatever the file holds, the loaded values lie in the ranges the sweep relies on, and
// the step arithmetic of any loaded range gives finite frequencies and bounded times.
#include "measure/sweep/sweep_settings.h"
#include "platform/ini_store.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    auto ini = IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    Twobdat w;
    loadWobdat(w, *ini);
    if (!(w.wobfrom > 0.1 && w.wobfrom <= 192000) || !(w.wobto >= w.wobfrom && w.wobto <= 192000))
        __builtin_trap();
    if (w.wobSyncSteps < 2 || w.wobSyncSteps > 1000 || w.wobAnzSteps < 1) __builtin_trap();
    if (!(w.Rs > 0) || !(w.pmin < w.pmax) || w.pause_s < 0 || w.startmess_ms < 0) __builtin_trap();
    if (w.RefMess < mRefRight || w.RefMess > mRefStereo) __builtin_trap();
    if (!(w.pegdigL >= -100 && w.pegdigL <= 0) || !(w.thresholdLevel_dB >= -150)) __builtin_trap();
    const StepTimeBounds b = calcMinMaxTime(w.mSweepMode, 4096, 48000);
    for (int32_t k = 0; k < w.wobSyncSteps; k += 97) {
        const double f = sweepStepFrequency(w, k, w.wobSyncSteps);
        if (!std::isfinite(f) || f <= 0) __builtin_trap();
        const int32_t t = stepTime_ms(b, f);
        if (t < b.MINTIM || t > b.MAXTIM) __builtin_trap();
    }
    // Every key, through the one table both directions use: the written form is settled after
    // one load.
    auto once = IniDocument::fromText("");
    saveWobdat(w, *once);
    Twobdat v;
    loadWobdat(v, *once);
    auto twice = IniDocument::fromText("");
    saveWobdat(v, *twice);
    if (twice->text() != once->text()) __builtin_trap();
    return 0;
}
