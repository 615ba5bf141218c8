// Weighting and de-emphasis curves that the spectrum analysis applies to level and noise values
// (and, on request, to the displayed spectrum): fifteen fixed point lists plus a user curve read
// from a correction file. Every table is applied with direction -1, so its value in dB is added
// to the level at each frequency.
//
// Runs on the thread that runs the analysis; the cache is not shared between threads.
#pragma once

#include "dsp/correction.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace tonalyx {

class cAnaPara;

inline constexpr int WeightingCount = 16;
// The names in the order of the analysis dialog's filter list; "USER" is the user curve.
inline constexpr std::array<const char*, WeightingCount> WeightingNames{
    "none",      "A Weighting", "B Weighting", "C Weighting", "C Message",         "CCITT-Filter",
    "CCIR wtd",  "CCIR ARM",    "RUMBLE wtd",  "RUMBLE unw",  "IEC Tuner IEC 315", "DEEM 50/15",
    "DEEMPH 50", "DEEMPH 75",   "DEEMPH J.17", "USER"};

// Index into WeightingNames of a name compared without regard to case; -1 when unknown.
int weightingIndex(std::string_view name);

// The table for the weighting `name` (one of WeightingNames). "none" and unknown names give an
// inactive table; "USER" reads `userFile` with `separator` (a file that cannot be read gives the
// correction reader's warning and an inactive table).
std::unique_ptr<Tcorri> makeWeightingTable(std::string_view name, const std::string& userFile,
                                           char separator);

// The table for the filter of the analysis settings; the caller owns it.
std::unique_ptr<Tcorri> analysisFilterTable(const cAnaPara& ap, char separator = ';');

// Keeps the table of the current filter so that the analysis of every block reads no file: it
// is rebuilt only when the filter name, the user file or the separator change. A user curve
// that cannot be read is reported once (by the correction reader) and the weighting falls back
// to none until the settings change.
class AnalysisFilterCache {
  public:
    // The active table of the filter, or null for "none" (also for an unusable user curve).
    const Tcorri* table(const cAnaPara& ap, char separator = ';');

  private:
    std::string name_;
    std::string userFile_;
    char separator_ = 0;
    bool built_ = false;
    std::unique_ptr<Tcorri> table_;
};

} // namespace tonalyx
