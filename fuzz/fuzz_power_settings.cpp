// The power series' settings (section "POWTHD") come from INI files, outside input: whatever the
// file holds, the loaded values give a run a range it can step (positive, finite, end above the
// begin, 4..1000 steps), and the written form is settled after one load.
#include "measure/power/power_settings.h"
#include "platform/ini_store.h"

#include <cmath>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    auto ini = IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    PowThdSettings s;
    cAnaPara ana;
    loadPowThd(s, ana, *ini);
    if (s.PoDSteps < kPowMinSteps || s.PoDSteps > kPowMaxSteps) __builtin_trap();
    for (double v : {s.PoDPowBeg_W, s.PoDPowEnd_W, s.PoDVoltBeg_mV, s.PoDVoltEnd_mV, s.PoDLoad_Ohm,
                     s.PoDFreq_Hz})
        if (!(v > 0) || !std::isfinite(v)) __builtin_trap();
    if (!(s.PoDPowEnd_W > s.PoDPowBeg_W) || !(s.PoDVoltEnd_mV > s.PoDVoltBeg_mV)) __builtin_trap();
    if (!(s.PoDtestOutLevel_dBFS <= 0) || !std::isfinite(s.PoDtestOutLevel_dBFS)) __builtin_trap();
    for (bool power : {true, false}) {
        s.PoDPowerMeas = power;
        const VoltRange v = voltageRange(s);
        if (!(v.vmin > 0) || !(v.vmax > v.vmin) || !std::isfinite(v.vmax)) __builtin_trap();
    }
    auto once = IniDocument::fromText("");
    savePowThd(s, ana, *once);
    PowThdSettings r;
    cAnaPara ra;
    loadPowThd(r, ra, *once);
    auto twice = IniDocument::fromText("");
    savePowThd(r, ra, *twice);
    if (twice->text() != once->text()) __builtin_trap();
    return 0;
}
