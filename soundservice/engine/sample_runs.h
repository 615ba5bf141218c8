// Runs of sample containers to doubles, as containerSampleToDouble does one sample: the live
// fetch converts a whole block from the input ring at every frame.
#pragma once

#include <cstdint>

namespace tonalyx {

// out[k] = containerSampleToDouble(p + k * bytes, bytes, fullScale32) for k < n.
void containersToDoubles(const uint8_t* p, int bytes, double fullScale32, double* out, int64_t n);

} // namespace tonalyx
