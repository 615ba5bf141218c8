// Ranges and numbers as a user types them into the diagram's edits and dialogs: what is refused,
// and the message that says why and which values would be taken. No widgets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tonalyx {

// Largest magnitude an x limit may have (a frequency axis in Hz, a time axis in ms).
inline constexpr double kXLimitMax = 1e7;
// Smallest lower limit of a logarithmic axis.
inline constexpr double kLogXMin = 1e-6;

// Why the x range [xmin, xmax] cannot be drawn, or nothing when it can: a logarithmic axis has no
// zero or negative values, the range must rise, and both ends must lie within ±kXLimitMax.
std::optional<std::string> xRangeError(double xmin, double xmax, bool log);

// A dialog's number: "1,5" reads 1.5; text that is not wholly a finite number keeps `old`.
double dialogNumber(std::string_view text, double old);

} // namespace tonalyx
