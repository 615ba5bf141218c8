/*
 * Tests the numeric helpers: rounding doubles to 32- and 64-bit integers with saturation,
 * printf-style formatting that ignores the process locale, a general text form and a shortest one
 * that reads back exactly, and parsing of reals and integers. Each helper is called directly with
 * fixed inputs and exact expected results.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace tonalyx;

TEST(Numbers, RoundingIsTiesToEvenAndConversionIsGuarded) {
    EXPECT_EQ(toInt32(0.5), 0);
    // Ties go to the even neighbour: 0.5→0, 1.5→2, 2.5→2, -2.5→-2. Any value above the tie, such
    // as 2.5000001, rounds up to 3.
    EXPECT_EQ(toInt32(1.5), 2);
    EXPECT_EQ(toInt32(2.5), 2);
    EXPECT_EQ(toInt32(-2.5), -2);
    EXPECT_EQ(toInt32(2.5000001), 3);
    // NaN gives 0, and values beyond the range saturate to INT32_MAX or INT32_MIN instead of
    // overflowing.
    EXPECT_EQ(toInt32(std::nan("")), 0);
    EXPECT_EQ(toInt32(INFINITY), INT32_MAX);
    EXPECT_EQ(toInt32(-INFINITY), INT32_MIN);
    EXPECT_EQ(toInt32(3e9), INT32_MAX);
    // A tie just below the maximum still rounds to even (2147483646), so it is not treated as out
    // of range.
    EXPECT_EQ(toInt32(2147483646.5), 2147483646);
    EXPECT_EQ(toInt64(1e30), INT64_MAX);
    // Truncation drops the fraction toward zero, so -2.9 gives -2.
    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(std::nan("")), 0);
}

TEST(Numbers, FormattingIgnoresTheProcessLocale) {
    // Switches to a locale whose decimal separator is a comma. Every expected text below still
    // uses a point. If the locale is missing, setlocale returns null and the cases run in the
    // current locale.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%1.4f", 3.14159265, "3.1416"},
        {"%.2f dB", -0.005, "-0.01 dB"},
        {"%8.3f", 2.5, "   2.500"},
        {"%-6.1f|", 2.25, "2.2   |"},
        {"%+.1f", 2.0, "+2.0"},
        {"%08.2f", -3.5, "-0003.50"},
        {"%.3e", 12345.678, "1.235e+04"},
        {"%g", 0.0001, "0.0001"},
        {"%G", 1e-20, "1E-20"},
        {"f=%1.0f Hz, 100%%", 997.0, "f=997 Hz, 100%"},
        {"no conversion", 1.0, "no conversion"},
        {"%1.1f", std::nan(""), "nan"},
    };
    // The cases cover width, left alignment, the plus and zero flags, e/g/G conversions, a literal
    // "%%", text with no conversion, and NaN.
    for (const auto& c : cases)
        EXPECT_EQ(formatReal(c.format, c.value), c.text) << c.format;
    EXPECT_EQ(formatFixed(1.0 / 3, 3), "0.333");
    if (old) std::setlocale(LC_NUMERIC, "C");
}

TEST(Numbers, GeneralFormMatchesTheStoredTextForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {1.5e-6, "1.5E-6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.0 / 3, "0.333333333333333"},
        {44100, "44100"},
    };
    // The general form keeps at most 15 significant digits and writes exponents with a capital E,
    // no plus sign and no leading zeros. 1e-5 stays plain but 1.5e-6 switches to an exponent. A
    // 15-digit integer stays plain, while 1e15 becomes "1E15".
    for (const auto& c : cases)
        EXPECT_EQ(formatGeneral(c.value), c.text) << c.value;
}

TEST(Numbers, ShortestFormReadsBackExactly) {
    // The values include the smallest subnormal (5e-324) and the largest finite double, the ends
    // where a short text most easily reads back as a neighbour.
    for (double v : {0.1, 1.0 / 3, 1e-300, -123456.789, 5e-324, 1.7976931348623157e308}) {
        auto back = parseReal(formatShortest(v));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);
    }
}

TEST(Numbers, ParsingTrimsAcceptsCommaAndRejectsTrailingJunk) {
    // Spaces, tabs, CR and LF are trimmed and a comma counts as the point. Overflow yields
    // infinity rather than failure, but a unit suffix, an empty text or several commas are
    // rejected.
    EXPECT_EQ(parseReal(" \t150,5\r\n").value_or(0), 150.5);
    EXPECT_EQ(parseReal("+2").value_or(0), 2);
    EXPECT_EQ(parseReal("-1e3").value_or(0), -1000);
    EXPECT_EQ(parseReal("1e999").value_or(0), INFINITY);
    EXPECT_FALSE(parseReal("1.5 dB"));
    EXPECT_FALSE(parseReal(""));
    EXPECT_FALSE(parseReal("1,2,3"));
    // Both "$" and "0x" mark hex, and a sign may precede the prefix. Digits after the hex run,
    // values beyond 64 bits and doubled signs are rejected.
    EXPECT_EQ(parseInteger("$ff").value_or(0), 255);
    EXPECT_EQ(parseInteger("-0x10").value_or(0), -16);
    EXPECT_FALSE(parseInteger("12a"));
    EXPECT_FALSE(parseInteger("99999999999999999999"));
    EXPECT_FALSE(parseInteger("--1"));
}
