/*
 * Holds the number helpers: rounding, guarded real-to-integer conversion, printf-like formatting
 * of one real, and parsing of typed or stored text. Every formatter goes through std::to_chars,
 * and every parser goes through std::from_chars, so the process locale never changes "." or digit
 * grouping. The integer conversions round or truncate first and then saturate in guardedConvert.
 */
#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tonalyx {

double roundHalfEven(double v) {
    // nearbyint follows the current rounding mode, which this program never changes
    // from round-to-nearest-even.
    return std::nearbyint(v);
}

namespace {
// The caller has already rounded or truncated v, so the cast only drops a zero fraction. For
// int32_t, lo is -2^31 and hiExclusive is 2^31, so 3e9 gives INT32_MAX and -3e9 gives INT32_MIN.
template <typename Int> Int guardedConvert(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // max()+1 is a power of two and exactly representable.
    constexpr double hiExclusive = -lo;
    if (v < lo) return std::numeric_limits<Int>::min();
    if (v >= hiExclusive) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}
} // namespace

int32_t toInt32(double v) {
    return guardedConvert<int32_t>(roundHalfEven(v));
}
int64_t toInt64(double v) {
    return guardedConvert<int64_t>(roundHalfEven(v));
}
int32_t truncToInt32(double v) {
    return guardedConvert<int32_t>(std::trunc(v));
}

namespace {

std::string nonFinite(double v, bool upper) {
    if (std::isnan(v)) return upper ? "NAN" : "nan";
    if (v > 0) return upper ? "INF" : "inf";
    return upper ? "-INF" : "-inf";
}

std::string toCharsText(double v, std::chars_format fmt, int precision) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
    if (res.ec != std::errc{}) return nonFinite(v, false);
    return std::string(buf, res.ptr);
}

} // namespace

std::string formatReal(std::string_view format, double v) {
    // This finds the first "%" that is not part of "%%". In "50%% at %.1f" it skips the escaped
    // pair and stops at the "%" before ".1f".
    size_t pct = format.find('%');
    while (pct != std::string_view::npos && pct + 1 < format.size() && format[pct + 1] == '%')
        pct = format.find('%', pct + 2);
    // With no conversion, each "%%" collapses to "%", so "100%%" gives "100%".
    if (pct == std::string_view::npos) {
        std::string out;
        for (size_t i = 0; i < format.size(); ++i) {
            out += format[i];
            if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') ++i;
        }
        return out;
    }
    size_t i = pct + 1;
    bool leftAlign = false, plus = false, space = false, zeroPad = false;
    // "#" is accepted but has no effect.
    for (; i < format.size(); ++i) {
        char c = format[i];
        if (c == '-')
            leftAlign = true;
        else if (c == '+')
            plus = true;
        else if (c == ' ')
            space = true;
        else if (c == '0')
            zeroPad = true;
        else if (c == '#') {
        } else
            break;
    }
    int width = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
        width = std::min(width * 10 + (format[i] - '0'), 200);
    int precision = 6;
    if (i < format.size() && format[i] == '.') {
        ++i;
        precision = 0;
        for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
            precision = std::min(precision * 10 + (format[i] - '0'), 100);
    }
    // Length modifiers are accepted and ignored.
    while (i < format.size() && (format[i] == 'l' || format[i] == 'L' || format[i] == 'h'))
        ++i;
    // A format that ends after the flags is treated as "f". Any conversion letter other than e, E,
    // g or G also falls to fixed notation below.
    char conv = i < format.size() ? format[i] : 'f';
    std::string body;
    bool upper = conv == 'E' || conv == 'G';
    if (!std::isfinite(v)) {
        body = nonFinite(v, upper);
    } else {
        switch (conv) {
        case 'e':
        case 'E':
            body = toCharsText(v, std::chars_format::scientific, precision);
            break;
        case 'g':
        case 'G':
            // A precision of 0 for g means 1 significant digit, as in printf.
            body = toCharsText(v, std::chars_format::general, precision == 0 ? 1 : precision);
            break;
        default:
            body = toCharsText(v, std::chars_format::fixed, precision);
            break;
        }
        if (upper)
            for (char& c : body)
                if (c == 'e') c = 'E';
    }
    // Only a body without "-" gets a sign, and "+" wins over " " when both flags are set.
    if (body.empty() || body[0] != '-') {
        if (plus)
            body.insert(body.begin(), '+');
        else if (space)
            body.insert(body.begin(), ' ');
    }
    if (static_cast<int>(body.size()) < width) {
        size_t pad = static_cast<size_t>(width) - body.size();
        if (leftAlign)
            body.append(pad, ' ');
        else if (zeroPad && std::isfinite(v)) {
            // Zeros go after any sign. For example, "%+08.2f" of 3.14159 gives "+3.14", padded to
            // "+0003.14". Non-finite values are padded with spaces instead.
            size_t signLen =
                (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' '));
            body.insert(signLen, pad, '0');
        } else
            body.insert(0, pad, ' ');
    }
    std::string out;
    // The text before the conversion and the text after its letter at i are both copied with "%%"
    // collapsed.
    for (size_t k = 0; k < pct; ++k) {
        out += format[k];
        if (format[k] == '%' && k + 1 < pct && format[k + 1] == '%') ++k;
    }
    out += body;
    for (size_t k = i + 1; k < format.size(); ++k) {
        out += format[k];
        if (format[k] == '%' && k + 1 < format.size() && format[k + 1] == '%') ++k;
    }
    return out;
}

std::string formatFixed(double v, int decimals) {
    if (!std::isfinite(v)) return nonFinite(v, false);
    return toCharsText(v, std::chars_format::fixed, std::max(0, std::min(decimals, 100)));
}

std::string formatGeneral(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    if (v == 0) return "0";
    // 15 significant digits, then decide the notation from the decimal exponent.
    std::string sci = toCharsText(v, std::chars_format::scientific, 14);
    size_t ePos = sci.find('e');
    int exponent = std::atoi(sci.c_str() + ePos + 1);
    bool negative = sci[0] == '-';
    std::string digits;
    for (size_t k = negative ? 1 : 0; k < ePos; ++k)
        if (sci[k] != '.') digits += sci[k];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    // An exponent of 15 or more, or below -5, gives scientific form, so 1e20 becomes "1E20".
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        // For 0.0015 the exponent is -3, so two zeros follow "0." and the result is "0.0015".
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        size_t intLen = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out.append(digits, 0, intLen);
            out += '.';
            out.append(digits, intLen);
        }
    }
    return out;
}

std::string formatShortest(double v) {
    if (!std::isfinite(v)) return nonFinite(v, false);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string_view trimBlanks(std::string_view s) {
    // Every byte up to and including space counts as blank, so control characters are trimmed,
    // while bytes of 0x80 and above are kept.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<double> parseReal(std::string_view s) {
    s = trimBlanks(s);
    // Text over 350 characters is refused. Commas become points, so "1,5" reads as 1.5. from_chars
    // rejects a leading "+", so it is skipped by hand.
    if (s.empty() || s.size() > 350) return std::nullopt;
    std::string text(s);
    for (char& c : text)
        if (c == ',') c = '.';
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') ++first;
    double v = 0;
    auto res = std::from_chars(first, last, v);
    // from_chars reports range errors without a value, so strtod supplies the underflow or
    // overflow result and the whole text counts as consumed.
    if (res.ec == std::errc::result_out_of_range) {
        // Denormal underflow reads as 0, overflow as infinity, like the C library would.
        errno = 0;
        v = std::strtod(std::string(first, last).c_str(), nullptr);
        res.ec = std::errc{};
        res.ptr = last;
    }
    // Trailing characters, such as in "1.5x", make the whole text unreadable.
    if (res.ec != std::errc{} || res.ptr != last) return std::nullopt;
    return v;
}

std::optional<int64_t> parseInteger(std::string_view s) {
    s = trimBlanks(s);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // A second sign, as in "+-5" or "$-1", is refused.
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    uint64_t magnitude = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // Negative magnitudes up to 2^63 are allowed, so "-9223372036854775808" gives INT64_MIN
        // through unsigned negation.
        if (magnitude > uint64_t(1) << 63) return std::nullopt;
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
    }
    return static_cast<int64_t>(magnitude);
}

} // namespace tonalyx
