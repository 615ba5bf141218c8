/*
 * Maps each field of PowThdSettings to a key in the "POWTHD" section, with a default and a rule
 * for values out of range, and loads and saves that table together with the mode's analysis
 * settings. After the table is read, loadPowThd also resets any begin/end pair whose end is not
 * above its begin. The remaining functions turn the settings into quantities the run needs: the
 * voltage range at the amplifier output, the level at the sound card input, the power of a
 * measured voltage, the generator level for a target, and where a distortion curve crosses a
 * limit.
 */
#include "measure/power/power_settings.h"

#include "platform/ini_store.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonalyx {

namespace {

using PowSetting = Setting<PowThdSettings>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A range bound, a load or a frequency must be a positive finite number to mean anything.
void positive(SettingValue& v, const SettingValue& def) {
    // The negated comparison catches NaN as well as zero and negative values; infinity passes it,
    // so isfinite catches that case.
    if (!(v.r > 0) || !std::isfinite(v.r)) v = def;
}

// The ranges start at 0, and positive() also turns 0 and NaN into the entry's default, so no load,
// range bound or frequency is ever zero after loading.
const PowSetting kPowSettings[] = {
    PowSetting::of<&PowThdSettings::PoDSteps>("Steps", 50)
        .range(kPowMinSteps, kPowMaxSteps, OutOfRange::Clamp),
    PowSetting::of<&PowThdSettings::PoDFreq_Hz>("Freq_Hz", 1000.0)
        .range(0, 96000, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDPowBeg_W>("PowBeg_W", 0.001)
        .range(0, kMaxPower_W, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDPowEnd_W>("PowEnd_W", 0.1)
        .range(0, kMaxPower_W, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDVoltBeg_mV>("VoltBeg_mV", 1.0)
        .range(0, kMaxVoltage_mV, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDVoltEnd_mV>("VoltEnd_mV", 1000.0)
        .range(0, kMaxVoltage_mV, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDLoad_Ohm>("Load_Ohm", 8.0)
        .range(0, kMaxLoad_Ohm, OutOfRange::UseDefault)
        .adjusted(positive),
    PowSetting::of<&PowThdSettings::PoDtestOutLevel_dBFS>("testOutLevel_dBFS", -30.0)
        .range(-kInf, 0, OutOfRange::UseDefault)
        .finite(),
    PowSetting::of<&PowThdSettings::PoDBridgedAmp>("BridgedAmp", false),
    PowSetting::of<&PowThdSettings::PoDPowerMeas>("PowerMeas", true),
    PowSetting::of<&PowThdSettings::PoDdebugWindow>("DebugWindow", false),
    PowSetting::of<&PowThdSettings::PoDupdown>("UpDown", false),
    PowSetting::of<&PowThdSettings::PoDsepHarmC>("SepHarmC", false),
    PowSetting::of<&PowThdSettings::PoDleftCH>("PoDleftCH", true),
    PowSetting::of<&PowThdSettings::PoDrightCH>("PoDrightCH", true),
    PowSetting::of<&PowThdSettings::PoDGainCheck>("PoDGainCheck", true),
};

} // namespace

void powAnalysisDefaults(cAnaPara& ana) {
    ana.bTHDmess = true;
    ana.bIMmess = ana.bLevelmess = ana.bSignal2Noisemess = ana.bModDistMess = false;
    ana.bFundAuto = false;
    ana.GTfreq = 0;
    ana.lfvon = 10;
    ana.lfbis = 20000;
}

void loadPowThd(PowThdSettings& s, cAnaPara& ana, const IniDocument& ini) {
    loadTable(kPowSettings, ini, kPowThdSection, s);
    // A range whose end does not lie above its begin cannot be stepped.
    const PowThdSettings def;
    // Both values of a pair are reset together, so a begin of 0.5 W with an end of 0.1 W becomes
    // the default pair 0.001 W to 0.1 W.
    if (s.PoDPowEnd_W <= s.PoDPowBeg_W) {
        s.PoDPowBeg_W = def.PoDPowBeg_W;
        s.PoDPowEnd_W = def.PoDPowEnd_W;
    }
    if (s.PoDVoltEnd_mV <= s.PoDVoltBeg_mV) {
        s.PoDVoltBeg_mV = def.PoDVoltBeg_mV;
        s.PoDVoltEnd_mV = def.PoDVoltEnd_mV;
    }
    ana.LoadAnafromIniL(ini, kPowThdSection);
}

void savePowThd(const PowThdSettings& s, const cAnaPara& ana, IniDocument& ini) {
    saveTable(kPowSettings, ini, kPowThdSection, s);
    ana.SaveAnatoIniL(ini, kPowThdSection);
}

VoltRange voltageRange(const PowThdSettings& s) {
    if (!s.PoDPowerMeas) return {s.PoDVoltBeg_mV, s.PoDVoltEnd_mV};
    // The voltage is sqrt(P·R) in mV, so 0.1 W into 8 Ω gives about 894 mV, or 447 mV bridged.
    // This matches the factor 4 that measuredQuantity applies to bridged power.
    const double k = s.PoDBridgedAmp ? 2.0 : 1.0;
    return {std::sqrt(s.PoDPowBeg_W * s.PoDLoad_Ohm) * 1000 / k,
            std::sqrt(s.PoDPowEnd_W * s.PoDLoad_Ohm) * 1000 / k};
}

double inputLevel_dBFS(double mV, const CalibrationValues& cal) {
    // Full scale at the input is InCalVal_mV raised by the left preamplifier gain. With 1000 mV
    // and 0 dB, an output of 100 mV reads -20 dBFS.
    return 20 * std::log10(mV / (std::pow(10.0, cal.PreAmp_dBL / 20) * cal.InCalVal_mV));
}

double measuredQuantity(double mV, const PowThdSettings& s) {
    if (!s.PoDPowerMeas) return mV;
    const double m = s.PoDBridgedAmp ? 4.0 : 1.0;
    // Going back from the example above, 894 mV into 8 Ω gives 0.894² / 8 ≈ 0.1 W.
    return (mV / 1000) * (mV / 1000) * m / s.PoDLoad_Ohm;
}

double levelFor(double target, double measured, double testLevel_dBFS, bool power) {
    // Power follows the square of the generator amplitude, hence 10·lg for power and 20·lg for
    // voltage. Example: -30 dBFS gave 0.01 W, the target is 0.1 W, so the result is -30 -
    // 10·lg(0.1) = -20 dBFS.
    return testLevel_dBFS - (power ? 10 : 20) * std::log10(measured / target);
}

double crossing(const double* x, const double* y_dB, int32_t n, double limit_dB) {
    bool havePrev = false;
    double px = 0, py = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Skipped points, including those at or below -192 dB, never become the previous point of
        // an interpolation.
        if (!(x[i] > 0) || !std::isfinite(x[i]) || !std::isfinite(y_dB[i]) || y_dB[i] <= -192)
            continue;
        if (y_dB[i] >= limit_dB) {
            // When the first usable point already reaches the limit, there is no lower point to
            // interpolate from.
            if (!havePrev) return std::numeric_limits<double>::quiet_NaN();
            // Example: the previous point is (1 W, -50 dB), this one is (10 W, -30 dB) and the
            // limit is -40 dB. Then t = 0.5 and the result is 10^0.5 ≈ 3.16 W.
            const double t = (limit_dB - py) / (y_dB[i] - py);
            return std::pow(10.0, std::log10(px) + t * (std::log10(x[i]) - std::log10(px)));
        }
        havePrev = true;
        px = x[i];
        py = y_dB[i];
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace tonalyx
