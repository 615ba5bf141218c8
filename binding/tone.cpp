/*
 * Fills the generator record's mode, frequency, level, phase and second-tone fields for a plain or
 * two-tone measuring signal.
 */
#include "binding/tone.h"

namespace tonalyx {

void setSignal(TrecWaveGO& go, int32_t kind, double freq, double level_dB) {
    go.modeL = go.modeR = kind;
    go.GenFreqL = go.GenFreqR = freq;
    go.voldB_L = go.voldB_R = level_dB;
}

void setMeasuringTone(TrecWaveGO& go, const MeasuringTone& tone) {
    // A second frequency above 0 selects the dual sine, summed by ADD.
    const bool dual = tone.freq2 > 0;
    setSignal(go, dual ? kSignalDualSine : kSignalSine, tone.freq, tone.level_dB);
    go.phaseL = go.phaseR = 0;
    go.SecPhase = 0;
    go.secfreqL = go.secfreqR = dual ? tone.freq2 : 0;
    go.secvoldB_L = go.secvoldB_R = tone.level2_dB;
    if (dual) go.dualTfunc = ADD;
    go.ToneDura_ms = -1;
    go.wPlaysnd = false;
}

} // namespace tonalyx
