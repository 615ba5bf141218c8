// tonalyx filter: designs one IIR filter and prints its biquad sections or its response.
#include "cli/command_line.h"

#include "dsp/dsp_fixed_point.h"
#include "dsp/iir_filter.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

namespace tonalyx::cli {

namespace {

// Usage text; the type and characteristic numbers it lists are the codes that kTypeNames and
// kCharNames map names to.
constexpr const char* kUsage =
    "usage: tonalyx filter --type T --freq HZ --rate HZ [--char C] [--order N] [--gain DB]\n"
    "                      [--q Q] [--ripple DB] [--ratio R] [--damping D]\n"
    "                      [--response N [--from HZ] [--to HZ] | --fixed F] [--json]\n"
    "\n"
    "Designs one IIR filter and prints its biquad sections, one per line\n"
    "  b0 b1 b2 a1 a2   (a0 = 1, y = b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2)\n"
    "or, with --response N, N log-spaced lines\n"
    "  frequency magnitude_dB phase_deg group_delay_s\n"
    "or, with --fixed F, the sections as signed fixed-point words in hexadecimal (two's\n"
    "complement of the word width; --json gives the signed integers), value = word / 2^fraction:\n"
    "  5.23  28-bit words, 23 fraction bits (also written 5.25)\n"
    "  25.23 48-bit words, 23 fraction bits (also written 23.25)\n"
    "  4.20  24-bit words, 20 fraction bits\n"
    "  2.22  24-bit words, 22 fraction bits\n"
    "  Values round to nearest (ties to even); values beyond the range are limited to it\n"
    "  and counted in a note on standard error.\n"
    "\n"
    "types:  0 flat, 1 shelving-low, 2 shelving-high, 3 peak, 4 lowpass, 5 highpass,\n"
    "        6 bandpass, 7 bandstop, 8 allpass, 9 lead-low, 10 lag-low, 11 lead-high,\n"
    "        12 lag-high, 13 lowpass-allpass\n"
    "chars:  0 butterworth, 1 bessel, 2 bessel-3db, 3 chebyshev, 4 critical,\n"
    "        5 critical-3db, 6 free-damping\n"
    "defaults: --char butterworth --order 2 (1 for the lead and lag types) --gain 0 --q 1\n"
    "          --ripple 3.1 --ratio 1.4142 --damping 1 --from 10 --to rate/2\n";

// Maps one spelling to its numeric code; one code may have several spellings.
struct Named {
    const char* name;
    int value;
};
// Long names and short aliases for each filter type; the values must match the type codes used by
// the designer and by kTypeLong.
constexpr Named kTypeNames[] = {{"flat", 0},
                                {"shelving-low", 1},
                                {"lowshelf", 1},
                                {"sl", 1},
                                {"shelving-high", 2},
                                {"highshelf", 2},
                                {"sh", 2},
                                {"peak", 3},
                                {"pk", 3},
                                {"lowpass", 4},
                                {"tp", 4},
                                {"highpass", 5},
                                {"hp", 5},
                                {"bandpass", 6},
                                {"bp", 6},
                                {"bandstop", 7},
                                {"notch", 7},
                                {"bs", 7},
                                {"allpass", 8},
                                {"ap", 8},
                                {"lead-low", 9},
                                {"ldl", 9},
                                {"lag-low", 10},
                                {"lgl", 10},
                                {"lead-high", 11},
                                {"ldh", 11},
                                {"lag-high", 12},
                                {"lgh", 12},
                                {"lowpass-allpass", 13},
                                {"atp", 13}};
constexpr Named kCharNames[] = {{"butterworth", 0},  {"bessel", 1},       {"bessel-3db", 2},
                                {"bessel3db", 2},    {"chebyshev", 3},    {"tschebyscheff", 3},
                                {"critical", 4},     {"critical-3db", 5}, {"critical3db", 5},
                                {"free-damping", 6}, {"free", 6}};
// Indexed by the type number to name a type in error messages, so its order has to follow the type
// codes.
constexpr const char* kTypeLong[kIirTypeCount] = {
    "flat",     "shelving-low", "shelving-high", "peak",           "lowpass",
    "highpass", "bandpass",     "bandstop",      "allpass",        "lead-low",
    "lag-low",  "lead-high",    "lag-high",      "lowpass-allpass"};
constexpr const char* kCharLong[kIirCharCount] = {
    "butterworth", "bessel", "bessel-3db", "chebyshev", "critical", "critical-3db", "free-damping"};

// Thrown by the parsing helpers and validateOrThrow; validate turns it into line.reject with the
// message.
struct BadArgument {
    std::string message;
};

// Tries a number first, then a case-insensitive name. For example, "--char 9" with a count of 7
// throws "out of range (0 .. 6)", and "Lowpass" returns 4. An unknown name reports the option
// without its leading dashes, as in "unknown type 'x'".
template <size_t N>
int parseEnum(const std::string& option, const std::string& text, const Named (&names)[N],
              int count) {
    if (auto v = parseInteger(text)) {
        if (*v < 0 || *v >= count)
            throw BadArgument{option + " " + text + " is out of range (0 .. " +
                              std::to_string(count - 1) + ")"};
        return static_cast<int>(*v);
    }
    for (const auto& n : names)
        if (equalsIgnoreCase(text, n.name)) return n.value;
    throw BadArgument{"unknown " + option.substr(2) + " '" + text + "'"};
}

double parseNumber(const std::string& option, const std::string& text) {
    auto v = parseReal(text);
    // Non-finite results are refused, so a parsed infinity or NaN never reaches the range checks.
    if (!v || !std::isfinite(*v)) throw BadArgument{option + " needs a number, got '" + text + "'"};
    return *v;
}

void checkRange(const std::string& option, double v, double lo, double hi) {
    // The negated form also rejects NaN, since every comparison with NaN is false; both bounds are
    // inclusive.
    if (!(v >= lo && v <= hi))
        throw BadArgument{option + " " + formatGeneral(v) + " is out of range (" +
                          formatGeneral(lo) + " .. " + formatGeneral(hi) + ")"};
}

// 17 significant digits, independent of the process locale.
std::string num(double v) {
    // A non-finite value becomes "null", which keeps the JSON valid; text output shows the same
    // word.
    if (!std::isfinite(v)) return "null";
    char buf[40];
    // to_chars ignores the locale, and 17 significant digits are enough to read the same double
    // back.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

// Gives only the wording of the hint in the order error; the default case covers lowpass, highpass
// and lowpass-allpass.
std::string orderRule(int typ, int chr) {
    switch (typ) {
    case iirFlat:
    case iirPeak:
        return "order 2";
    case iirShelvingLow:
    case iirShelvingHigh:
    case iirAllpass:
        return "order 1 or 2";
    case iirLeadLow:
    case iirLagLow:
    case iirLeadHigh:
    case iirLagHigh:
        return "order 1";
    case iirBandpass:
    case iirBandstop:
        return chr == charBessel || chr == charBessel3dB ? "an even order 2 .. 10"
                                                         : "an even order 2 .. 12";
    default:
        return chr == charBessel || chr == charBessel3dB ? "order 1 .. 10" : "order 1 .. 12";
    }
}

// The sections in the processor's convention b0 b1 b2 a1 a2 as words of one fixed format.
void printFixed(const TIIRObj& f, tFormat fmt, double rate, bool json) {
    const FixedFormatInfo& info = formatInfo(fmt);
    const TIIR& s = f.digitalSections();
    int saturated = 0;
    JsonWriter out;
    out.beginObject()
        .key("rate")
        .formatted(num(rate))
        .key("format")
        .string(info.notation)
        .key("fraction_bits")
        .integer(info.fractionBits)
        .key("word_bits")
        .integer(info.wordBits)
        .key("sections")
        .beginArray();
    for (int k = 0; k < f.Biquads(); ++k) {
        const TDCoeff& d = s[k];
        // The printed denominator terms are the negated stored a values, so they fit the usage
        // formula's y = ... - a1 y1 - a2 y2.
        const double v[5] = {d.b[0], d.b[1], d.b[2], 0.0 - d.a[0], 0.0 - d.a[1]};
        std::string line;
        out.beginArray();
        for (int m = 0; m < 5; ++m) {
            const FixedWord w = toFixed(v[m], fmt);
            // Each word that toFixed reports as limited to the format's range adds to the count
            // printed in the note.
            saturated += w.saturated;
            out.integer(w.value);
            if (m) line += " ";
            line += hexDigits(w.value, info.hexDigits);
        }
        // The JSON is built in both modes but printed only with --json; text lines are printed as
        // each section finishes.
        out.end();
        if (!json) std::printf("%s\n", line.c_str());
    }
    // Closes the sections array, adds the count of limited words and closes the object.
    if (json) out.end().key("saturated").integer(saturated).end().print();
    // The note goes to standard error in both modes; a count of 3 reads "3 coefficients lie".
    if (saturated > 0)
        std::fprintf(stderr,
                     "tonalyx filter: note: %d coefficient%s outside the range of format %s, "
                     "limited to it\n",
                     saturated, saturated == 1 ? " lies" : "s lie", info.notation);
}

const CommandDef kCommand{"filter",
                          kUsage,
                          {"--type", "--char", "--order", "--freq", "--rate", "--gain", "--q",
                           "--ripple", "--ratio", "--damping", "--from", "--to", "--fixed",
                           "--response"},
                          {"--json"},
                          false,
                          true};

// The validated request; amax holds the ripple as a negative number of decibels.
struct FilterRequest {
    int type = 0, characteristic = charButterworth, order = 2;
    double freq = 0, rate = 0, gain = 0, q = 0, amax = 0, ratio = 0, damping = 0;
    long long response = 0; // points of the response; 0 for the sections
    double from = 0, to = 0;
    // Empty unless --fixed was given; it excludes response, which is checked in validateOrThrow.
    std::optional<tFormat> fixed;
    bool json = false;
};

// Designs the request's filter (at its rate, in the design window's limits).
bool design(const FilterRequest& r, TIIRObj& f) {
    // The limit set and sample rate are set again before SetParam, the same steps validateOrThrow
    // took, so this design repeats the one that was checked.
    setIirLimitSet(IirLimitSet::DesignWindow);
    setFilterSampleRate(r.rate);
    return f.SetParam(r.type, r.order, r.freq, r.gain, r.q, r.amax, r.damping, r.characteristic) &&
           f.setRatio(r.ratio);
}

// Checks run in this order: type, characteristic, order, fixed format, response count, then every
// number. A malformed number is therefore reported before a missing required option.
void validateOrThrow(const CommandLine& line, FilterRequest& r) {
    const auto number = [&](const char* name) -> std::optional<double> {
        if (auto v = line.get(name)) return parseNumber(name, *v);
        return std::nullopt;
    };
    const auto type = line.get("--type");
    if (!type) throw BadArgument{"--type is required"};
    r.type = parseEnum("--type", *type, kTypeNames, kIirTypeCount);
    if (auto c = line.get("--char"))
        r.characteristic = parseEnum("--char", *c, kCharNames, kIirCharCount);
    std::optional<int> order;
    if (auto v = line.get("--order")) {
        auto n = parseInteger(*v);
        if (!n) throw BadArgument{"--order needs a whole number, got '" + *v + "'"};
        // This is only a coarse bound; the real limit per type and characteristic is tested later
        // through GetValidOrder.
        if (*n < 1 || *n > 14) throw BadArgument{"--order " + *v + " is out of range"};
        order = static_cast<int>(*n);
    }
    if (auto v = line.get("--fixed")) {
        r.fixed = parseFixedFormat(*v);
        if (!r.fixed)
            throw BadArgument{"--fixed needs one of 5.23, 25.23, 4.20, 2.22, got '" + *v + "'"};
    }
    if (auto v = line.get("--response")) {
        auto n = parseInteger(*v);
        if (!n || *n < 1 || *n > 1000000)
            throw BadArgument{"--response needs a count of 1 .. 1000000, got '" + *v + "'"};
        r.response = *n;
    }
    // All numbers are parsed up front, so a malformed value is an error even for an option this
    // request never uses.
    const auto freq = number("--freq"), rate = number("--rate"), gain = number("--gain"),
               q = number("--q"), ripple = number("--ripple"), ratio = number("--ratio"),
               damping = number("--damping"), from = number("--from"), to = number("--to");
    if (r.fixed && r.response) throw BadArgument{"--fixed and --response exclude each other"};
    if (!freq) throw BadArgument{"--freq is required"};
    if (!rate) throw BadArgument{"--rate is required"};
    checkRange("--rate", *rate, 1, 1e7);
    r.freq = *freq;
    r.rate = *rate;

    // The limit set has to be chosen before iirLimits is read, because the ranges below come from
    // it.
    setIirLimitSet(IirLimitSet::DesignWindow);
    const IirLimits& lim = iirLimits();
    checkRange("--freq", r.freq, lim.freqMin, lim.freqMax);
    r.gain = gain.value_or(0);
    checkRange("--gain", r.gain, lim.gainMin, lim.gainMax);
    r.q = q.value_or(kIirQReplacement);
    checkRange("--q", r.q, lim.qMin, lim.qMax);
    // Ripple may be given as a positive or a negative number of decibels.
    r.amax = -std::fabs(ripple.value_or(-kIirAmaxReplacement));
    checkRange("--ripple", -r.amax, -lim.amaxMax, -lim.amaxMin);
    r.ratio = ratio.value_or(kIirRatioReplacement);
    checkRange("--ratio", r.ratio, lim.ratioMin, lim.ratioMax);
    r.damping = damping.value_or(kIirAttReplacement);
    checkRange("--damping", r.damping, lim.attMin, lim.attMax);
    const int c = r.characteristic;
    // The sample rate is set before GetValidOrder and SetParam run on the trial filter.
    setFilterSampleRate(r.rate);
    TIIRObj f;
    // Without --order the type's own default: 2 where it is possible, else the order the
    // type has (1 for the lead and lag types).
    r.order = order ? *order : f.GetValidOrder(r.type, 2, c);
    // An order counts as valid only if GetValidOrder hands it back unchanged. For example,
    // bandpass with order 3 fails with "is not possible for bandpass butterworth: use an even
    // order 2 .. 12".
    if (f.GetValidOrder(r.type, r.order, c) != r.order)
        throw BadArgument{
            "--order " + std::to_string(r.order) + " is not possible for " + kTypeLong[r.type] +
            (r.type >= iirLowpass && r.type <= iirBandstop ? std::string(" ") + kCharLong[c]
                                                           : std::string()) +
            ": use " + orderRule(r.type, c)};
    // A trial design on a local filter, so parameters the designer refuses become a usage error;
    // designAndPrint designs again from the request.
    if (!f.SetParam(r.type, r.order, r.freq, r.gain, r.q, r.amax, r.damping, c))
        throw BadArgument{"parameters not accepted"};
    if (!f.setRatio(r.ratio)) throw BadArgument{"--ratio not accepted"};
    // --from and --to are read only for a response. With --rate 48000 the defaults are 10 and
    // 24000. With --rate 16, the default --from of 10 exceeds 8 and is rejected.
    if (r.response) {
        r.from = from.value_or(10);
        r.to = to.value_or(r.rate / 2);
        checkRange("--from", r.from, 1e-9, r.rate / 2);
        checkRange("--to", r.to, r.from, r.rate / 2);
    }
    r.json = line.has("--json");
}

// Converts a thrown BadArgument into the command line's rejection; any other exception passes
// through.
bool validate(CommandLine& line, FilterRequest& r) {
    try {
        validateOrThrow(line, r);
        return true;
    } catch (const BadArgument& e) {
        return line.reject(e.message);
    }
}

// Prints b0 b1 b2 a1 a2 per section; the JSON form also carries the designer's parameter string.
void printSections(const FilterRequest& r, TIIRObj& f) {
    const TIIR& s = f.digitalSections();
    JsonWriter json;
    json.beginObject().key("rate").formatted(num(r.rate)).key("sections").beginArray();
    for (int k = 0; k < f.Biquads(); ++k) {
        const TDCoeff& d = s[k];
        // Adding 0 turns a negated zero into a plain one.
        const double v[5] = {d.b[0], d.b[1], d.b[2], 0.0 - d.a[0], 0.0 - d.a[1]};
        json.beginArray();
        for (double x : v)
            json.formatted(num(x));
        json.end();
        if (!r.json)
            std::printf("%s %s %s %s %s\n", num(v[0]).c_str(), num(v[1]).c_str(), num(v[2]).c_str(),
                        num(v[3]).c_str(), num(v[4]).c_str());
    }
    if (r.json) json.end().key("parameters").string(f.GetParameterStr()).end().print();
}

void printResponse(const FilterRequest& r, TIIRObj& f) {
    JsonWriter json;
    json.beginObject().key("rate").formatted(num(r.rate)).key("response").beginArray();
    for (long long i = 0; i < r.response; ++i) {
        // Log spacing: point i is from times (to/from) raised to i/(N-1). For example, from 10, to
        // 1000 and N 3 give 10, 100 and 1000. A single point is from itself, which avoids dividing
        // by zero.
        const double fr =
            r.response == 1
                ? r.from
                : r.from * std::pow(r.to / r.from,
                                    static_cast<double>(i) / static_cast<double>(r.response - 1));
        const double mag = f.Hz(fr, Betrag);
        // A magnitude of zero has no logarithm, so it is reported as kNoValueDb.
        const double db = mag > 0 ? 20 * std::log10(mag) : kNoValueDb;
        // remainder wraps the phase into -pi .. pi before it is turned into degrees.
        double ph = std::remainder(f.Hz(fr, Phase), 2 * std::numbers::pi);
        const double deg = ph * 180 / std::numbers::pi;
        const double gd = f.Hz(fr, Gruppe);
        if (r.json)
            json.beginObject()
                .key("frequency")
                .formatted(num(fr))
                .key("magnitude_db")
                .formatted(num(db))
                .key("phase_deg")
                .formatted(num(deg))
                .key("group_delay_s")
                .formatted(num(gd))
                .end();
        else
            std::printf("%s %s %s %s\n", num(fr).c_str(), num(db).c_str(), num(deg).c_str(),
                        num(gd).c_str());
    }
    // Closes the response array and then the outer object.
    if (r.json) json.end().end().print();
}

int designAndPrint(const FilterRequest& r) {
    TIIRObj f;
    // Fails only if SetParam or setRatio refuses, which validation already tried with the same
    // request.
    if (!design(r, f)) return failure(kCommand, "parameters not accepted");
    // The designer places no frequency above 0.499 fs; the second frequency (ratio times
    // the corner) exists only for the lead and lag types.
    constexpr double kDesignLimit = 0.499;
    const bool leadLag = r.type >= iirLeadLow && r.type <= iirLagHigh;
    // Only a note; the design still goes ahead. For example, at 48000 Hz the limit is 23952 Hz,
    // and lead-low at 20000 Hz with ratio 1.4142 puts its second frequency at 28284 Hz, which
    // triggers the note.
    if (r.freq > kDesignLimit * r.rate || (leadLag && r.ratio * r.freq > kDesignLimit * r.rate))
        std::fprintf(stderr,
                     "tonalyx filter: note: frequencies above 0.499 times the rate are "
                     "designed at %s Hz\n",
                     formatGeneral(0.499 * r.rate).c_str());
    // Exactly one form is printed: fixed-point words, the response, or the sections by default.
    if (r.fixed)
        printFixed(f, *r.fixed, r.rate, r.json);
    else if (r.response)
        printResponse(r, f);
    else
        printSections(r, f);
    return 0;
}

} // namespace

int runFilter(const Args& args) {
    return runCommand<FilterRequest>(kCommand, args, validate, designAndPrint);
}

} // namespace tonalyx::cli
