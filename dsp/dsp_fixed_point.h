// Fixed-point words for digital signal processors that load biquad coefficients: four signed
// formats, the conversions into them and their hexadecimal text.
//
// Every conversion rounds to the nearest integer with halves to the even neighbour and then
// limits the result to the format's word: a coefficient beyond the range becomes the nearest
// representable value (a wrapped word would flip the sign of a coefficient in the processor),
// and NaN becomes 0. Callers that must tell the user ask fixedFits() or use toFixed().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonalyx {

// Display and export formats of a coefficient.
enum tFormat : int {
    fFloat = 0,
    fHex5_25 = 1,  // "Hex 5.23": 28-bit word, 23 fraction bits
    fHex23_25 = 2, // "Hex 25.23": 48-bit word, 23 fraction bits
    fHex4_20 = 3,  // "Hex 4.20": 24-bit word, 20 fraction bits
    fHex2_22 = 4,  // "Hex 2.22": 24-bit word, 22 fraction bits
};
inline constexpr int kFormatCount = 5;

struct FixedFormatInfo {
    const char* caption;  // radio button text
    const char* notation; // "5.23" (integer bits incl. sign . fraction bits)
    int fractionBits;
    int wordBits;
    int hexDigits;
};
// Properties of a format; fFloat has zero bits and digits. Out-of-range values give fFloat's.
const FixedFormatInfo& formatInfo(tFormat f);

// The four conversions (value · 2^fraction bits, rounded, limited to the word).
int64_t Fix5_23(double v);
int64_t Fix25_23(double v);
int64_t Fix4_20(double v);
int64_t Fix2_22(double v);

struct FixedWord {
    int64_t value = 0;      // signed, within the word
    bool saturated = false; // the coefficient lay outside the range (or was NaN)
};
// The conversion of a hexadecimal format with the note whether it had to limit the value.
// fFloat gives {0, false}.
FixedWord toFixed(double v, tFormat f);
// True when v converts without limiting (v finite and the rounded word within range).
bool fixedFits(double v, tFormat f);

// Smallest and largest word of a format (e.g. -2^23 .. 2^23-1 for 24 bits).
int64_t fixedMin(tFormat f);
int64_t fixedMax(tFormat f);

// The lowest 4·d bits of value as d hexadecimal digits "0".."9", "A".."F", most significant
// first (negative values in two's complement of that width). d is clamped to 1 .. 16.
std::string hexDigits(int64_t value, int d);

// One coefficient as the list shows it: "%14.12f" for fFloat, otherwise the format's word in
// hexadecimal.
std::string formatCoefficient(double v, tFormat f);

// Reads a format's notation as typed on a command line: the captions' "5.23", "25.23", "4.20",
// "2.22", the same with a "Hex " prefix, or the enumeration spellings "5.25" and "23.25".
std::optional<tFormat> parseFixedFormat(std::string_view text);

} // namespace tonalyx
