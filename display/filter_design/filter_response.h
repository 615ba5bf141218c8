// The frequency response the filter design window draws: the chain as it is applied (bypassed
// slots and a bypassed chain pass unchanged) and one filter on its own, magnitude in dB and
// phase in degrees (-180 .. 180) at logarithmically spaced frequencies.
#pragma once

#include "dsp/filter_block.h"

#include <vector>

namespace tonalyx {

struct FilterResponse {
    std::vector<double> freq;     // Hz
    std::vector<double> magDb;    // dB
    std::vector<double> phaseDeg; // degrees, wrapped
};

// `points` frequencies from `low` Hz to just below half the sampling rate, evenly on a log scale.
std::vector<double> responseFrequencies(double fs, int points = 512, double low = 10);

// The applied chain at each frequency. The filters are read at their design rate.
FilterResponse chainResponse(tFilterBlock& chain, const std::vector<double>& freq);
// One filter, whether applied or not.
FilterResponse filterResponse(TIIRObj& filter, const std::vector<double>& freq);

} // namespace tonalyx
