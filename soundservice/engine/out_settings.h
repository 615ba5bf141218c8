// Section "OSound" of the sound library's settings file: the generator record and the silent
// lead-in and tail of one-shot cycles. Every value read is checked; a bad or missing one gives
// its default.
#pragma once

#include "soundservice/boundary_records.h"

namespace tonalyx {

class IniDocument;

// Fills the settings fields of `s` (the device format except the channel switches stays as it
// is; the file name is emptied, the formula marked as neither new nor checked).
void readOSound(const IniDocument& ini, TrecWaveGO& s, double& vorlaufzeit_sec,
                double& Nachlaufzeit_sec);
void writeOSound(IniDocument& ini, const TrecWaveGO& s, double vorlaufzeit_sec,
                 double Nachlaufzeit_sec);

} // namespace tonalyx
