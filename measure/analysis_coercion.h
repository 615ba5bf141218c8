// Range checks of the analysis settings read from a settings file. Kept apart from the loading
// so that a table of settings fields can call them per key.
#pragma once

#include "measure/analysis_params.h"

#include <string_view>

namespace tonalyx {

class Notifier;

// The highest frequency any analysis can see: half the highest rate a device opens.
inline constexpr double kHighestAnalysisFrequency = 384000.0;

// Brings the manual fundamental (FUNDAMENTAL), the band (FVON, FBIS) and the threshold of the
// fundamental search (FUNDLOW) into their ranges: a value outside is replaced by its default
// with one warning naming `section` and the key. Returns the number of warnings.
int coerceAnalysisRanges(cAnaPara& ap, std::string_view section, Notifier& warn);

} // namespace tonalyx
