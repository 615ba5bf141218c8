/*
 * Converts doubles into signed fixed-point words for four hexadecimal formats and back into
 * display text. toFixed scales by 2^fractionBits from the format table, rounds halves to even and
 * saturates to the word. The Fix functions and fixedFits are thin layers over it. hexDigits and
 * formatCoefficient produce the list text, and parseFixedFormat maps typed notation to a format.
 */
#include "dsp/dsp_fixed_point.h"

#include "platform/numbers.h"

#include <cmath>

namespace tonalyx {

namespace {

// This table is indexed by tFormat. The hex digit count is wordBits / 4: 28 bits give 7 digits, 48
// give 12 and 24 give 6.
constexpr FixedFormatInfo kFormats[kFormatCount] = {
    {"Floating", "", 0, 0, 0},          {"Hex 5.23", "5.23", 23, 28, 7},
    {"Hex 25.23", "25.23", 23, 48, 12}, {"Hex 4.20", "4.20", 20, 24, 6},
    {"Hex 2.22", "2.22", 22, 24, 6},
};

// Only indices 1 to 4 are hexadecimal; fFloat and any out-of-range value fall back to entry 0.
bool isHex(tFormat f) {
    return f > fFloat && f < kFormatCount;
}

} // namespace

const FixedFormatInfo& formatInfo(tFormat f) {
    return kFormats[isHex(f) ? f : fFloat];
}

int64_t fixedMin(tFormat f) {
    if (!isHex(f)) return 0;
    // For a 24-bit word this gives -8388608, and fixedMax gives 8388607.
    return -(int64_t{1} << (kFormats[f].wordBits - 1));
}

int64_t fixedMax(tFormat f) {
    if (!isHex(f)) return 0;
    return (int64_t{1} << (kFormats[f].wordBits - 1)) - 1;
}

// For example, fHex4_20 with 0.5 gives 524288, not saturated. With 8.0 it gives 8388608, which is
// over the maximum, so the result is 8388607, saturated.
FixedWord toFixed(double v, tFormat f) {
    if (!isHex(f)) return {};
    if (std::isnan(v)) return {0, true};
    // Scaling by a power of two is exact; the words are at most 48 bits wide, so every
    // in-range product is an integer-valued double after rounding and converts exactly.
    const double scaled = roundHalfEven(std::ldexp(v, kFormats[f].fractionBits));
    const auto lo = static_cast<double>(fixedMin(f));
    const auto hi = static_cast<double>(fixedMax(f));
    if (scaled < lo) return {fixedMin(f), true};
    if (scaled > hi) return {fixedMax(f), true};
    return {static_cast<int64_t>(scaled), false};
}

bool fixedFits(double v, tFormat f) {
    return isHex(f) && !toFixed(v, f).saturated;
}

int64_t Fix5_23(double v) {
    return toFixed(v, fHex5_25).value;
}
int64_t Fix25_23(double v) {
    return toFixed(v, fHex23_25).value;
}
int64_t Fix4_20(double v) {
    return toFixed(v, fHex4_20).value;
}
int64_t Fix2_22(double v) {
    return toFixed(v, fHex2_22).value;
}

// Each step takes the low four bits, so -1 with d = 6 gives "FFFFFF" and 255 with d = 4 gives
// "00FF".
std::string hexDigits(int64_t value, int d) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (d < 1) d = 1;
    if (d > 16) d = 16;
    auto u = static_cast<uint64_t>(value);
    std::string s(static_cast<size_t>(d), '0');
    for (int i = d - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kDigits[u & 0xF];
        u >>= 4;
    }
    return s;
}

std::string formatCoefficient(double v, tFormat f) {
    if (!isHex(f)) return formatReal("%14.12f", v);
    return hexDigits(toFixed(v, f).value, kFormats[f].hexDigits);
}

std::optional<tFormat> parseFixedFormat(std::string_view text) {
    text = trimBlanks(text);
    // The prefix is stripped only when text follows it; matching is otherwise exact and
    // case-sensitive.
    if (text.size() > 4 && (text.substr(0, 4) == "Hex " || text.substr(0, 4) == "hex "))
        text = trimBlanks(text.substr(4));
    if (text == "5.23" || text == "5.25") return fHex5_25;
    if (text == "25.23" || text == "23.25") return fHex23_25;
    if (text == "4.20") return fHex4_20;
    if (text == "2.22") return fHex2_22;
    return std::nullopt;
}

} // namespace tonalyx
