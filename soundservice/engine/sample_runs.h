// Runs of sample containers to doubles, as containerSampleToDouble does one sample: the live
// fetch converts a whole block from the input ring at every frame.
#pragma once

#include <cstdint>

namespace tonalyx {

// out[k] = containerSampleToDouble(p + k * bytes, bytes, fullScale32) for k < n.
void containersToDoubles(const uint8_t* p, int bytes, double fullScale32, double* out, int64_t n);
// The same over n interleaved frames (left, right), split into left[k] and right[k].
void containerFramesToDoubles(const uint8_t* p, int bytes, double fullScale32, double* left,
                              double* right, int64_t n);
// Values with |v| >= limit (NaN counts not), at most 255: the overload count of a channel.
int32_t overloadCount(const double* v, int64_t n, double limit);

} // namespace tonalyx
