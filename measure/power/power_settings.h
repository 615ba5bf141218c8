// The settings of the power and distortion series (section "POWTHD"): what the user chooses in
// the setup dialog, kept in the settings file, and the quantities derived from them — the
// voltage range at the amplifier output, the input level a voltage reaches at the sound card,
// the power of a measured voltage, and the output level of each step.
//
// Plain data and pure functions; used on the thread that owns the measurement.
#pragma once

#include "measure/analysis_params.h"

#include <cstdint>
#include <string_view>

namespace tonalyx {

class IniDocument;

inline constexpr std::string_view kPowThdSection = "POWTHD";
// The step count the dialog and the settings accept.
inline constexpr int32_t kPowMinSteps = 4;
inline constexpr int32_t kPowMaxSteps = 1000;
// The largest range and load values: far beyond any amplifier, and small enough that no
// product of them overflows.
inline constexpr double kMaxPower_W = 1e7;
inline constexpr double kMaxVoltage_mV = 1e8;
inline constexpr double kMaxLoad_Ohm = 1e6;

struct PowThdSettings {
    int32_t PoDSteps = 50;
    double PoDFreq_Hz = 1000;
    double PoDPowBeg_W = 0.001;
    double PoDPowEnd_W = 0.1;
    double PoDVoltBeg_mV = 1;
    double PoDVoltEnd_mV = 1000;
    double PoDLoad_Ohm = 8;
    double PoDtestOutLevel_dBFS = -30;
    bool PoDBridgedAmp = false;
    bool PoDPowerMeas = true;
    bool PoDdebugWindow = false;
    bool PoDupdown = false;
    bool PoDsepHarmC = false;
    bool PoDleftCH = true;
    bool PoDrightCH = true;
    bool PoDGainCheck = true;
};

// The section's keys, then the mode's own analysis settings in the same section. Loading
// coerces what no run could use: steps to 4..1000, a load or a range that is not positive and
// finite to its default, an end at or below its begin to the default pair.
void loadPowThd(PowThdSettings& s, cAnaPara& ana, const IniDocument& ini);
void savePowThd(const PowThdSettings& s, const cAnaPara& ana, IniDocument& ini);

// The mode's analysis settings before a file is read: distortion only, the fundamental at the
// test frequency (not searched), and a band that holds the tone and its harmonics.
void powAnalysisDefaults(cAnaPara& ana);

// Voltage range at the amplifier output, mV.
struct VoltRange {
    double vmin = 0;
    double vmax = 0;
};
VoltRange voltageRange(const PowThdSettings& s);
// Level at the sound card input of `mV` at the amplifier output, dBFS (the left preamplifier
// serves both channels).
double inputLevel_dBFS(double mV, const CalibrationValues& cal);
// Power over the load of a measured voltage (W), or the voltage itself in voltage mode (mV).
double measuredQuantity(double mV, const PowThdSettings& s);
// The generator level that gives `target` (W or mV) when `testLevel` gave `measured`.
double levelFor(double target, double measured, double testLevel_dBFS, bool power);

// The run's output levels: step i plays begin + i * step.
struct LevelPlan {
    double begin = 0;
    double end = 0;
    int32_t steps = 0;
    double step() const { return steps > 1 ? (end - begin) / (steps - 1) : 0.0; }
    double at(int32_t i) const { return begin + i * step(); }
};

// Where a curve of distortion (rising with x, ratio in dB) first reaches `limit_dB`,
// interpolated linearly in lg x and dB between the two measured points around it. Points with
// x <= 0 or a non-finite value are skipped. NaN when the curve never reaches the limit or starts
// above it.
double crossing(const double* x, const double* y_dB, int32_t n, double limit_dB);

} // namespace tonalyx
