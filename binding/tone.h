// Setting the generator record up for a tone, the same way for every front end that plays one
// (the program's first start, the measuring commands, signal files).
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>

namespace tonalyx {

// Both channels play signal `kind` at `freq` Hz and `level_dB` peak re full scale; the record's
// other fields stay as they are.
void setSignal(TrecWaveGO& go, int32_t kind, double freq, double level_dB);
inline void setSine(TrecWaveGO& go, double freq, double level_dB) {
    setSignal(go, kSignalSine, freq, level_dB);
}

// A tone to measure with: a sine from phase 0 on both channels, or with `freq2` above 0 the sum
// of it and a second sine of `level2_dB`; it plays until the output is stopped.
struct MeasuringTone {
    double freq = 1000;
    double level_dB = -6;
    double freq2 = 0;
    double level2_dB = -192;
};
void setMeasuringTone(TrecWaveGO& go, const MeasuringTone& tone);

} // namespace tonalyx
