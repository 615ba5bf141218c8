// tonalyx filter: designs one IIR filter and prints its biquad sections or its response.
#include "cli/commands.h"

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

struct Named {
    const char* name;
    int value;
};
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
constexpr const char* kTypeLong[kIirTypeCount] = {
    "flat",     "shelving-low", "shelving-high", "peak",           "lowpass",
    "highpass", "bandpass",     "bandstop",      "allpass",        "lead-low",
    "lag-low",  "lead-high",    "lag-high",      "lowpass-allpass"};
constexpr const char* kCharLong[kIirCharCount] = {
    "butterworth", "bessel", "bessel-3db", "chebyshev", "critical", "critical-3db", "free-damping"};

struct BadArgument {
    std::string message;
};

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
    if (!v || !std::isfinite(*v)) throw BadArgument{option + " needs a number, got '" + text + "'"};
    return *v;
}

void checkRange(const std::string& option, double v, double lo, double hi) {
    if (!(v >= lo && v <= hi))
        throw BadArgument{option + " " + formatGeneral(v) + " is out of range (" +
                          formatGeneral(lo) + " .. " + formatGeneral(hi) + ")"};
}

// 17 significant digits, independent of the process locale.
std::string num(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    return std::string(buf, r.ptr);
}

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
    if (json)
        std::printf("{\"rate\": %s, \"format\": \"%s\", \"fraction_bits\": %d, "
                    "\"word_bits\": %d, \"sections\": [",
                    num(rate).c_str(), info.notation, info.fractionBits, info.wordBits);
    for (int k = 0; k < f.Biquads(); ++k) {
        const TDCoeff& d = s[k];
        const double v[5] = {d.b[0], d.b[1], d.b[2], 0.0 - d.a[0], 0.0 - d.a[1]};
        std::string line;
        for (int m = 0; m < 5; ++m) {
            const FixedWord w = toFixed(v[m], fmt);
            saturated += w.saturated;
            if (m) line += json ? ", " : " ";
            line += json ? std::to_string(w.value) : hexDigits(w.value, info.hexDigits);
        }
        if (json)
            std::printf("%s[%s]", k ? ", " : "", line.c_str());
        else
            std::printf("%s\n", line.c_str());
    }
    if (json) std::printf("], \"saturated\": %d}\n", saturated);
    if (saturated > 0)
        std::fprintf(stderr,
                     "tonalyx filter: note: %d coefficient%s outside the range of format %s, "
                     "limited to it\n",
                     saturated, saturated == 1 ? " lies" : "s lie", info.notation);
}

} // namespace

int runFilter(const Args& args) {
    std::optional<int> typ, chr, order;
    std::optional<double> freq, rate, gain, q, ripple, ratio, damping, from, to;
    std::optional<long long> response;
    std::optional<tFormat> fixed;
    bool json = false;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--help" || a == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (a == "--json") {
                json = true;
                continue;
            }
            if (i + 1 >= args.size()) throw BadArgument{a + " needs a value"};
            const std::string& v = args[++i];
            if (a == "--type")
                typ = parseEnum(a, v, kTypeNames, kIirTypeCount);
            else if (a == "--char")
                chr = parseEnum(a, v, kCharNames, kIirCharCount);
            else if (a == "--order") {
                auto n = parseInteger(v);
                if (!n) throw BadArgument{"--order needs a whole number, got '" + v + "'"};
                if (*n < 1 || *n > 14) throw BadArgument{"--order " + v + " is out of range"};
                order = static_cast<int>(*n);
            } else if (a == "--freq")
                freq = parseNumber(a, v);
            else if (a == "--rate")
                rate = parseNumber(a, v);
            else if (a == "--gain")
                gain = parseNumber(a, v);
            else if (a == "--q")
                q = parseNumber(a, v);
            else if (a == "--ripple")
                ripple = parseNumber(a, v);
            else if (a == "--ratio")
                ratio = parseNumber(a, v);
            else if (a == "--damping")
                damping = parseNumber(a, v);
            else if (a == "--from")
                from = parseNumber(a, v);
            else if (a == "--to")
                to = parseNumber(a, v);
            else if (a == "--fixed") {
                fixed = parseFixedFormat(v);
                if (!fixed)
                    throw BadArgument{"--fixed needs one of 5.23, 25.23, 4.20, 2.22, got '" + v +
                                      "'"};
            } else if (a == "--response") {
                auto n = parseInteger(v);
                if (!n || *n < 1 || *n > 1000000)
                    throw BadArgument{"--response needs a count of 1 .. 1000000, got '" + v + "'"};
                response = *n;
            } else
                throw BadArgument{"unknown option '" + a + "'"};
        }
        if (!typ) throw BadArgument{"--type is required"};
        if (fixed && response) throw BadArgument{"--fixed and --response exclude each other"};
        if (!freq) throw BadArgument{"--freq is required"};
        if (!rate) throw BadArgument{"--rate is required"};
        checkRange("--rate", *rate, 1, 1e7);

        setIirLimitSet(IirLimitSet::DesignWindow);
        const IirLimits& lim = iirLimits();
        checkRange("--freq", *freq, lim.freqMin, lim.freqMax);
        const double g = gain.value_or(0);
        checkRange("--gain", g, lim.gainMin, lim.gainMax);
        const double qq = q.value_or(kIirQReplacement);
        checkRange("--q", qq, lim.qMin, lim.qMax);
        // Ripple may be given as a positive or a negative number of decibels.
        const double amax = -std::fabs(ripple.value_or(-kIirAmaxReplacement));
        checkRange("--ripple", -amax, -lim.amaxMax, -lim.amaxMin);
        const double rr = ratio.value_or(kIirRatioReplacement);
        checkRange("--ratio", rr, lim.ratioMin, lim.ratioMax);
        const double att = damping.value_or(kIirAttReplacement);
        checkRange("--damping", att, lim.attMin, lim.attMax);
        const int c = chr.value_or(charButterworth);
        setFilterSampleRate(*rate);
        TIIRObj f;
        // Without --order the type's own default: 2 where it is possible, else the order the
        // type has (1 for the lead and lag types).
        const int n = order ? *order : f.GetValidOrder(*typ, 2, c);
        if (f.GetValidOrder(*typ, n, c) != n)
            throw BadArgument{
                "--order " + std::to_string(n) + " is not possible for " + kTypeLong[*typ] +
                (*typ >= iirLowpass && *typ <= iirBandstop ? std::string(" ") + kCharLong[c]
                                                           : std::string()) +
                ": use " + orderRule(*typ, c)};
        if (!f.SetParam(*typ, n, *freq, g, qq, amax, att, c))
            throw BadArgument{"parameters not accepted"};
        if (!f.setRatio(rr)) throw BadArgument{"--ratio not accepted"};
        // The designer places no frequency above 0.499 fs; the second frequency (ratio times
        // the corner) exists only for the lead and lag types.
        constexpr double kDesignLimit = 0.499;
        const bool leadLag = *typ >= iirLeadLow && *typ <= iirLagHigh;
        if (*freq > kDesignLimit * *rate || (leadLag && rr * *freq > kDesignLimit * *rate))
            std::fprintf(stderr,
                         "tonalyx filter: note: frequencies above 0.499 times the rate are "
                         "designed at %s Hz\n",
                         formatGeneral(0.499 * *rate).c_str());

        if (fixed) {
            printFixed(f, *fixed, *rate, json);
            return 0;
        }
        if (!response) {
            const TIIR& s = f.digitalSections();
            if (json) std::printf("{\"rate\": %s, \"sections\": [", num(*rate).c_str());
            for (int k = 0; k < f.Biquads(); ++k) {
                const TDCoeff& d = s[k];
                // Adding 0 turns a negated zero into a plain one.
                const double v[5] = {d.b[0], d.b[1], d.b[2], 0.0 - d.a[0], 0.0 - d.a[1]};
                if (json) {
                    std::printf("%s[%s, %s, %s, %s, %s]", k ? ", " : "", num(v[0]).c_str(),
                                num(v[1]).c_str(), num(v[2]).c_str(), num(v[3]).c_str(),
                                num(v[4]).c_str());
                } else {
                    std::printf("%s %s %s %s %s\n", num(v[0]).c_str(), num(v[1]).c_str(),
                                num(v[2]).c_str(), num(v[3]).c_str(), num(v[4]).c_str());
                }
            }
            if (json) std::printf("], \"parameters\": \"%s\"}\n", f.GetParameterStr().c_str());
            return 0;
        }

        const double lo = from.value_or(10);
        const double hi = to.value_or(*rate / 2);
        checkRange("--from", lo, 1e-9, *rate / 2);
        checkRange("--to", hi, lo, *rate / 2);
        if (json) std::printf("{\"rate\": %s, \"response\": [", num(*rate).c_str());
        for (long long i = 0; i < *response; ++i) {
            const double fr = *response == 1
                                  ? lo
                                  : lo * std::pow(hi / lo, static_cast<double>(i) /
                                                               static_cast<double>(*response - 1));
            const double mag = f.Hz(fr, Betrag);
            const double db = mag > 0 ? 20 * std::log10(mag) : kNoValueDb;
            double ph = std::remainder(f.Hz(fr, Phase), 2 * std::numbers::pi);
            const double deg = ph * 180 / std::numbers::pi;
            const double gd = f.Hz(fr, Gruppe);
            if (json)
                std::printf("%s{\"frequency\": %s, \"magnitude_db\": %s, \"phase_deg\": %s, "
                            "\"group_delay_s\": %s}",
                            i ? ", " : "", num(fr).c_str(), num(db).c_str(), num(deg).c_str(),
                            num(gd).c_str());
            else
                std::printf("%s %s %s %s\n", num(fr).c_str(), num(db).c_str(), num(deg).c_str(),
                            num(gd).c_str());
        }
        if (json) std::printf("]}\n");
        return 0;
    } catch (const BadArgument& e) {
        std::fprintf(stderr, "tonalyx filter: %s\n(tonalyx filter --help lists the options)\n",
                     e.message.c_str());
        return 2;
    }
}

} // namespace tonalyx::cli
