// A live curve reduced to its pixel columns, kept with the mapping it was reduced under. A time
// signal of 65536 points arrives once per block but is painted at every cursor move, range-line
// pick and menu action in between; while neither its values nor the mapping changed, a paint
// draws the few points kept here (at most four per column) instead of mapping every sample.
#pragma once

#include "display/diagram/canvas.h"

#include <cstdint>
#include <vector>

namespace tonalyx {

// What the reduction of a curve to pixel columns depends on besides the values of its block.
struct ColumnMapping {
    const double* values = nullptr;
    int32_t samples = 0;
    uint64_t axisVersion = 0;
    int32_t from = 0, to = -1;
    DiaRect plot;
    int32_t textHigh = 0;
    bool xlog = false, ylog = false;
    double xmin = 0, xmax = 0, xscale = 0, pix = 0, ymin = 0, ymax = 0;
    friend bool operator==(const ColumnMapping&, const ColumnMapping&) = default;
};

struct KeptColumns {
    bool valid = false;
    ColumnMapping mapping;
    std::vector<DiaPoint> points;
};

} // namespace tonalyx
