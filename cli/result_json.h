// The analysis results of one channel as JSON keys, read from the result descriptors: every
// command that reports spectrum analysis results (analyze, measure fft) prints them this way, so
// the same analyses give the same keys.
#pragma once

#include "cli/command_line.h"
#include "measure/analysis/result_descriptors.h"

namespace tonalyx::cli {

// Writes the keys of every result an analysis of `analyses` reports into the object the caller
// opened: numbers in `unit` where they apply, null where nothing could be measured.
// `harmonics`: the selection word of the distortion (bits 1..8 for H2..H9), whose harmonics are
// listed.
void writeChannelResults(JsonWriter& json, const ChannelResults& r, AnalysisSet analyses,
                         edBModi unit, int32_t harmonics);

} // namespace tonalyx::cli
