// The loudspeaker parameters as reported numbers, described once: the command line's JSON and
// text, and the report's fit lines, read these rows.
#pragma once

#include "measure/loudspeaker/tsp.h"

#include <span>

namespace tonalyx {

struct TspResultRow {
    const char* jsonKey;
    const char* label;  // in text output
    const char* unit;   // "" for a ratio
    const char* format; // formatReal
    // The value; NaN where it was not determined (a second measurement not made, the
    // added-mass numbers of the box method, a curve without a crossing).
    double (*value)(const tTSP& t);
};

// The grid reading's numbers, in the order of the JSON keys.
std::span<const TspResultRow> tspResultRows();
// The model fit's numbers (the JSON's "fit" object); NaN when the fit failed.
std::span<const TspResultRow> tspFitRows();

} // namespace tonalyx
