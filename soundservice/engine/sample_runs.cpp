#include "soundservice/engine/sample_runs.h"

#include <cstring>

namespace tonalyx {

// One loop per container size, so that the compiler turns each into vector code (this file is
// built with the vectorizer on, see sample_runs.cmake).
void containersToDoubles(const uint8_t* p, int bytes, double fullScale32, double* out, int64_t n) {
    if (bytes == 1) {
        for (int64_t k = 0; k < n; ++k)
            out[k] = (static_cast<int>(p[k]) - 128) / 128.0;
    } else if (bytes == 2) {
        for (int64_t k = 0; k < n; ++k) {
            int16_t s;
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

} // namespace tonalyx
