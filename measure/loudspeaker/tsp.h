// The small-signal parameters of a loudspeaker driver from two impedance curves: the free-air
// curve gives the resonance, the impedance maximum, the voice-coil resistance and the three Q's;
// a second curve with a mass on the cone or in a closed test box gives the moving mass, the
// compliance and the equivalent volume. Beside the grid reading, a least-squares fit of the
// driver's electrical model (speaker_fit.h) reports what the grid cannot: Le and an fs between
// the points.
#pragma once

#include "measure/loudspeaker/speaker_fit.h"

#include <cstdint>
#include <span>
#include <string>

namespace tonalyx {

class IniDocument;

// Result codes of the computation (stored in tTSP::OK as well).
enum TspCode : int32_t {
    kTspOK = 0,
    kTspBandwidthZero = 2,  // f2 - f1 = 0
    kTspKIsOne = 3,         // Zmax = Rdc
    kTspQSumZero = 4,       // Qms + Qel = 0
    kTspSameWithMass = 7,   // second curve resonates where the first does
    kTspNotFinite = 8,      // a result is not a finite number
    kTspNoFirst = 9,        // second curve before a complete first one
    kTspSameWithBox = 10,   // as 7, closed-box method
    kTspNoResonance = 100,  // no valid point
    kTspRdcZero = 101,      // Rdc = 0
    kTspMaxAtEnd = 102,     // maximum on the last frequency
    kTspNotPlausible = 103, // f1 > fs or fs > f2
};

struct tTSP {
    double Sd_cm = 0;      // piston area, cm^2
    double durch_mm = 200; // effective diameter, mm (input)
    double Vb_dm = 60;     // test box volume, l (input)
    double Mms_g = 20;     // added mass, g (input)
    double Zmax = 0;       // ohm
    double Rdc = 0;        // ohm: minimum of the curve or the given value
    double fs = 0;         // Hz
    double fsm = 0;        // Hz: carried, never computed
    double f1 = 0, f2 = 0; // Hz: where |Z| crosses R1; -1 = not found
    double R1 = 0;         // sqrt(Rdc Zmax)
    double K = 0;          // Zmax / Rdc
    double Mmd_g = 0;      // moving mass, g; -1 = not determined
    double Cms_mmN = 0;    // compliance, mm/N; -1 = not determined
    double Qms = 0, Qel = 0, Qts = 0;
    double Vas_dm = 0; // equivalent volume, l
    bool bVorgabeRdc = false;
    double fVorgabeRdc = 0; // given Rdc, ohm
    bool VasoverVb = true;  // second curve in a test box (else with added mass)
    bool bAltUnits = false; // carried only
    int32_t OK = 0;
    // The model fit of the first curve; valid only when `fit.ok`.
    SpeakerFit fit;
    // The fit of the second curve and what follows from the two fitted resonances with the
    // same formulas (exact 2 pi); valid when `fit2.ok` (fitMmd_g -1 in the box method).
    SpeakerFit fit2;
    double fitMmd_g = 0, fitCms_mmN = 0, fitVas_dm = 0;
};

// The record the program keeps for its whole run (the panel, the report, the settings).
tTSP& TSPdata();

// Sd_cm from durch_mm (unchanged when the diameter is 0).
void SdFromDiameter(tTSP& tsp);

// Resonance of one curve: Zmax, Rdc, fs (f1, f2 reset to -1). Points outside 0 .. 1e10 ohm are
// skipped; Z and freq of different lengths are read over the shorter.
int32_t FindResonance(std::span<const double> z, std::span<const double> freq, tTSP& r);
// FindResonance, then K, R1, f1 and f2.
int32_t FindBandwidth(std::span<const double> z, std::span<const double> freq, tTSP& r);

// The first computation on z1, the second on z2 (an empty span: none). The code is returned
// and stored in tsp.OK; the record keeps what was computed before a failing step.
int32_t CalcTSP(std::span<const double> z1, std::span<const double> z2,
                std::span<const double> freq, tTSP& tsp);

// The first computation with the model fit beside it; `phaseDeg` may be empty (the fit then
// uses the magnitude alone).
int32_t calcFirstWithFit(std::span<const double> z, std::span<const double> phaseDeg,
                         std::span<const double> freq, tTSP& tsp);

// The second computation with the fit of the second curve beside it (needs the first fit).
int32_t calcSecondWithFit(std::span<const double> z, std::span<const double> phaseDeg,
                          std::span<const double> freq, tTSP& tsp);

// The panel's text of a result code ("." for 0 is the caller's).
std::string tspErrorText(int32_t code, const tTSP& tsp);

// Section "TSP".
void LoadTSPsettings(const IniDocument& ini, tTSP& tsp);
void SaveTSPsettings(IniDocument& ini, const tTSP& tsp);

} // namespace tonalyx
