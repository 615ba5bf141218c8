/*
 * Checks typed x limits in a fixed order, so the message names the first problem found:
 * non-numbers, then a non-positive log minimum, then a range that does not rise, then the
 * magnitude bounds.
 */
#include "display/diagram/axis_input.h"

#include "platform/numbers.h"

#include <cmath>

namespace tonalyx {

std::optional<std::string> xRangeError(double xmin, double xmax, bool log) {
    if (!std::isfinite(xmin) || !std::isfinite(xmax)) return "The x limits must be numbers.";
    const std::string limits =
        log ? formatGeneral(kLogXMin) + " … " + formatGeneral(kXLimitMax)
            : "−" + formatGeneral(kXLimitMax) + " … " + formatGeneral(kXLimitMax);
    if (log && xmin <= 0)
        return "A logarithmic x axis has no zero or negative values: x min must be at least " +
               formatGeneral(kLogXMin) + ".";
    if (xmin >= xmax)
        return "x min (" + formatGeneral(xmin) + ") must be below x max (" + formatGeneral(xmax) +
               ").";
    // A log axis already has xmin > 0 here, so its last test catches only 0 < xmin < kLogXMin.
    if (std::fabs(xmin) > kXLimitMax || std::fabs(xmax) > kXLimitMax || (log && xmin < kLogXMin))
        return "The x limits must lie within " + limits + ".";
    return std::nullopt;
}

double dialogNumber(std::string_view text, double old) {
    const std::optional<double> v = parseReal(text);
    // A parse failure, infinity or NaN keeps `old`.
    return v && std::isfinite(*v) ? *v : old;
}

} // namespace tonalyx
