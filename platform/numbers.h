// Number helpers shared by every layer: rounding, guarded real-to-integer conversion,
// locale-independent formatting and lenient parsing of typed or stored numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonalyx {

// The decibel value that stands for "no value" on every decibel scale.
inline constexpr double kNoValueDb = -192.0;

// Ties to even, like the rest of the system's rounding.
double roundHalfEven(double v);

// Real to integer, ties to even. NaN gives 0; values beyond the range saturate.
int32_t toInt32(double v);
int64_t toInt64(double v);
// Truncation toward zero, for the few places that document it. Same guards.
int32_t truncToInt32(double v);

// printf-like formatting of one real, independent of the process locale.
// Understands a single conversion "%[flags][width][.precision](f|e|E|g|G)" with text around it
// ("%1.4f", "%.2f dB", "%8.3e"); a format without a conversion is returned as it stands.
std::string formatReal(std::string_view format, double v);
// Fixed notation with the given number of decimals ("%1.<decimals>f").
std::string formatFixed(double v, int decimals);
// The general float-to-text form: up to 15 significant digits, no trailing zeros,
// scientific as "1.5E-6" / "1E20" for very small or very large magnitudes.
std::string formatGeneral(double v);
// Shortest text that reads back to exactly the same double ("." as decimal point).
std::string formatShortest(double v);

// Removes blanks and control characters at both ends.
std::string_view trimBlanks(std::string_view s);

// Reads a real after trimming; "," is accepted as decimal point. Nothing else may follow.
std::optional<double> parseReal(std::string_view s);
// Reads an integer after trimming: decimal, "$1F" or "0x1F" hexadecimal, optional sign.
std::optional<int64_t> parseInteger(std::string_view s);

} // namespace tonalyx
