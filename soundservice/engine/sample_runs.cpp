/*
 * Converts runs of 1-, 2- or 4-byte sample containers to doubles, either as one flat run or split
 * from interleaved stereo frames, and counts overloads in a converted run. 8-bit containers are
 * unsigned with 128 as zero, 16-bit ones are signed over 32768, and every other size is read as
 * signed 32-bit over the caller's full scale.
 */
#include "soundservice/engine/sample_runs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonalyx {

// One loop per container size, so that the compiler turns each into vector code (this file is
// built with the vectorizer on, see sample_runs.cmake).
void containersToDoubles(const uint8_t* p, int bytes, double fullScale32, double* out, int64_t n) {
    // Any bytes value other than 1 or 2 takes the 32-bit path, so callers pass only 1, 2 or 4.
    if (bytes == 1) {
        for (int64_t k = 0; k < n; ++k)
            out[k] = (static_cast<int>(p[k]) - 128) / 128.0;
    } else if (bytes == 2) {
        for (int64_t k = 0; k < n; ++k) {
            int16_t s;
            // memcpy reads the sample at any alignment of p without breaking aliasing rules.
            std::memcpy(&s, p + 2 * k, 2);
            out[k] = s / 32768.0;
        }
    } else {
        for (int64_t k = 0; k < n; ++k) {
            int32_t s;
            std::memcpy(&s, p + 4 * k, 4);
            out[k] = s / fullScale32;
        }
    }
}

void containerFramesToDoubles(const uint8_t* p, int bytes, double fullScale32, double* left,
                              double* right, int64_t n) {
    if (bytes == 1) {
        for (int64_t k = 0; k < n; ++k) {
            left[k] = (static_cast<int>(p[2 * k]) - 128) / 128.0;
            right[k] = (static_cast<int>(p[2 * k + 1]) - 128) / 128.0;
        }
    } else if (bytes == 2) {
        for (int64_t k = 0; k < n; ++k) {
            int16_t s[2];
            std::memcpy(s, p + 4 * k, 4);
            left[k] = s[0] / 32768.0;
            right[k] = s[1] / 32768.0;
        }
    } else {
        for (int64_t k = 0; k < n; ++k) {
            int32_t s[2];
            std::memcpy(s, p + 8 * k, 8);
            left[k] = s[0] / fullScale32;
            right[k] = s[1] / fullScale32;
        }
    }
}

int32_t overloadCount(const double* v, int64_t n, double limit) {
    int64_t count = 0;
    for (int64_t k = 0; k < n; ++k)
        count += std::fabs(v[k]) >= limit;
    // The count is capped at 255 before narrowing, so a long run cannot overflow the result.
    return static_cast<int32_t>(std::min<int64_t>(count, 255));
}

} // namespace tonalyx
