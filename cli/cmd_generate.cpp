// tonalyx generate: renders a test signal into a WAV file with the output engine's own synthesis
// and generator record, without a device, so the file holds what the engine would play.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/pending_sound_file.h"
#include "dsp/calc_express.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/synth/formula_synth.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx generate --signal "
    "sine|square|triangle|white|pink|dual|dirac|mls|burst|formula\n"
    "                        [--freq HZ] [--freq2 HZ] [--level DBFS] [--mls-order N] [--waves N]\n"
    "                        [--repeat MS] [--seed N] [--rate HZ] [--bits 16|24|32]\n"
    "                        [--formula TEXT [--vars \"A;F1\" --values \"0.5;1000\"]]\n"
    "                        --seconds S --out FILE.wav\n"
    "\n"
    "Renders the generator's signal on both channels as the output engine plays it after a\n"
    "start: the first buffer (60 ms) fades in; Dirac, MLS and burst play one cycle with a\n"
    "silent lead-in and tail of 50 ms each (repeated every MS milliseconds with --repeat),\n"
    "then silence.\n"
    "  --freq HZ      tone, square, triangle and burst frequency; first dual tone (1000)\n"
    "  --freq2 HZ     second dual tone (60)\n"
    "  --level DBFS   peak level re full scale, <= 0 (0); for dual each tone gets half of it,\n"
    "                 pink noise is white noise of that peak through the pink filter\n"
    "  --mls-order N  order of the maximum-length sequence, 2..16 (12)\n"
    "  --waves N      periods per burst (10)\n"
    "  --seed N       seed of the noise generator (from the clock)\n"
    "  --rate HZ      sample rate, 8000..384000 (44100)\n"
    "  --bits B       16, 24 or 32 (16)\n"
    "  --formula TEXT the formula of --signal formula, e.g. \"A*sin(F1)\"; its value is the\n"
    "                 sample at --level (full scale 1.0)\n"
    "  --vars LIST    its variables, separated by \";\" (upper-cased); a name beginning with F\n"
    "                 is a frequency in Hz whose variable is the running phase 2 pi F t\n"
    "  --values LIST  one value per variable, separated by \";\"\n"
    "  --out FILE     the WAV file; an existing regular file is replaced only by a complete\n"
    "                 one, anything else (a FIFO, a device) is refused\n";

struct SignalName {
    const char* name;
    int32_t kind;
};
constexpr SignalName kSignals[] = {
    {"sine", kSignalSine},         {"square", kSignalSquare},  {"triangle", kSignalTriangle},
    {"white", kSignalWhiteNoise},  {"pink", kSignalPinkNoise}, {"dual", kSignalDualSine},
    {"dirac", kSignalDirac},       {"mls", kSignalMls},        {"burst", kSignalBurst},
    {"formula", kSignalSynthesis},
};

int badArgs(const std::string& text) {
    std::fprintf(stderr, "tonalyx generate: %s\n\n%s", text.c_str(), kUsage);
    return 2;
}

std::optional<double> realOption(const std::map<std::string, std::string>& o, const char* key,
                                 double def, double lo, double hi, std::string& error) {
    const auto it = o.find(key);
    if (it == o.end()) return def;
    const auto v = parseReal(it->second);
    if (!v || !std::isfinite(*v) || *v < lo || *v > hi) {
        error = std::string("--") + key + " '" + it->second + "' must be a number from " +
                formatGeneral(lo) + " to " + formatGeneral(hi);
        return std::nullopt;
    }
    return *v;
}

std::optional<int64_t> intOption(const std::map<std::string, std::string>& o, const char* key,
                                 int64_t def, int64_t lo, int64_t hi, std::string& error) {
    const auto it = o.find(key);
    if (it == o.end()) return def;
    const auto v = parseInteger(it->second);
    if (!v || *v < lo || *v > hi) {
        error = std::string("--") + key + " '" + it->second + "' must be an integer from " +
                std::to_string(lo) + " to " + std::to_string(hi);
        return std::nullopt;
    }
    return *v;
}

} // namespace

int runGenerate(const Args& args) {
    static const char* const kKeys[] = {"signal",  "freq",   "freq2",   "level", "mls-order",
                                        "waves",   "repeat", "seed",    "rate",  "bits",
                                        "seconds", "out",    "formula", "vars",  "values"};
    std::map<std::string, std::string> o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a.rfind("--", 0) != 0) return badArgs("unexpected argument '" + a + "'");
        const std::string key = a.substr(2);
        bool known = false;
        for (const char* k : kKeys)
            known = known || key == k;
        if (!known) return badArgs("unknown option '" + a + "'");
        if (i + 1 >= args.size()) return badArgs("option '" + a + "' needs a value");
        o[key] = args[++i];
    }

    if (!o.count("signal")) return badArgs("--signal is required");
    int32_t kind = -1;
    for (const auto& s : kSignals)
        if (o["signal"] == s.name) kind = s.kind;
    if (kind < 0) return badArgs("unknown signal '" + o["signal"] + "'");
    if (!o.count("seconds")) return badArgs("--seconds is required");
    if (!o.count("out") || o["out"].empty()) return badArgs("--out is required");

    std::string error;
    const auto rate = intOption(o, "rate", 44100, 8000, 384000, error);
    const auto bits = intOption(o, "bits", 16, 16, 32, error);
    const auto seconds = realOption(o, "seconds", 0, 1e-3, 3600, error);
    const auto level = realOption(o, "level", 0, -192, 0, error);
    const auto mlsOrder = intOption(o, "mls-order", 12, kMlsMinOrder, kMlsMaxOrder, error);
    const auto waves = intOption(o, "waves", 10, 1, 1000000, error);
    const auto repeat = intOption(o, "repeat", 0, 5, 3600000, error);
    const auto seed = intOption(o, "seed", 0, 0, INT64_MAX, error);
    if (!error.empty()) return badArgs(error);
    if (*bits != 16 && *bits != 24 && *bits != 32) return badArgs("--bits must be 16, 24 or 32");
    const double nyquist = *rate / 2.0;
    const auto freq = realOption(o, "freq", 1000, 1e-3, nyquist, error);
    const auto freq2 = realOption(o, "freq2", 60, 1e-3, nyquist, error);
    if (!error.empty()) return badArgs(error);

    TrecWaveGO g = defaultGenerator();
    g.wfs.Wf = makeWaveFormat(static_cast<uint32_t>(*rate), static_cast<uint16_t>(*bits), false);
    g.modeL = g.modeR = kind;
    g.GenFreqL = g.GenFreqR = *freq;
    g.voldB_L = g.voldB_R = *level;
    g.MLSsize = static_cast<int32_t>(*mlsOrder);
    g.AnzWave = static_cast<int32_t>(*waves);
    if (o.count("repeat")) {
        g.Conti = 1;
        g.repTime_ms = static_cast<int32_t>(*repeat);
    }
    if (kind == kSignalDualSine) {
        // Two tones of half the peak each, added: the sum peaks at the level asked for.
        g.dualTfunc = ADD;
        g.secfreqR = *freq2;
        g.voldB_L = g.secvoldB_R = *level - 20 * std::log10(2.0);
    }

    TformulaSynthesis formula;
    if (kind == kSignalSynthesis) {
        if (!o.count("formula")) return badArgs("--signal formula needs --formula");
        // Names upper-cased as the formula window stores them, so "f1" is a frequency too.
        const std::string names = toUpperAscii(o["vars"]);
        const std::string& values = o["values"];
        if (utf8ToUtf16(o["formula"]).size() >= kFormulaCapacity ||
            utf8ToUtf16(names).size() >= kVariableTextCapacity ||
            utf8ToUtf16(values).size() >= kVariableTextCapacity)
            return badArgs("--formula, --vars or --values is too long");
        // Checked here for a clear message; the engine's own path below renders it.
        TCalcExpress check;
        check.parseVariString(names);
        check.parseValueString(values);
        if (check.FVariables.count() != check.FValues.count())
            return badArgs("--vars and --values must list as many entries");
        if (check.FVariables.count() > kCalcMaxArgs)
            return badArgs("a formula takes at most " + std::to_string(kCalcMaxArgs) +
                           " variables");
        double args[kCalcMaxArgs] = {};
        if (check.prepareFreqArgs(args, o["formula"], static_cast<int>(*rate)) != 1) {
            if (check.Err)
                return badArgs("formula error at position " + std::to_string(check.errorPos()) +
                               ": " +
                               (check.errorText().empty() ? std::string("unexpected token")
                                                          : std::string(check.errorText())));
            return badArgs("a value of --values is not a number");
        }
        copyToBuffer(g.WaF.functionStr, kFormulaCapacity, utf8ToUtf16(o["formula"]));
        copyToBuffer(g.WaF.VnameStr, kVariableTextCapacity, utf8ToUtf16(names));
        copyToBuffer(g.WaF.VvalueStr, kVariableTextCapacity, utf8ToUtf16(values));
        g.WaF.New = true;
        g.WaF.Valid = true;
    } else if (o.count("formula") || o.count("vars") || o.count("values")) {
        return badArgs("--formula, --vars and --values belong to --signal formula");
    }

    ToutSynth synth;
    synth.setFormulaSynth(&formula);
    if (o.count("seed")) synth.seed(static_cast<uint64_t>(*seed));
    synth.restart();

    const int64_t frames = std::max<int64_t>(1, toInt64(*seconds * *rate));

    SF_INFO info{};
    info.samplerate = static_cast<int>(*rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (*bits == 16   ? SF_FORMAT_PCM_16
                                   : *bits == 24 ? SF_FORMAT_PCM_24
                                                 : SF_FORMAT_PCM_32);
    const std::string& path = o["out"];
    PendingSoundFile file;
    error.clear();
    if (!file.open(path, info, error)) {
        std::fprintf(stderr, "tonalyx generate: %s\n", error.c_str());
        return 1;
    }
    SNDFILE* f = file.get();
    // Rendered and written a second at a time, so long files need little memory.
    TrenderStream stream(synth, g);
    const int64_t chunk = *rate;
    std::vector<uint8_t> data(static_cast<size_t>(chunk) * stream.frameBytes());
    bool ok = true;
    for (int64_t done = 0; ok && done < frames; done += chunk) {
        const int64_t n = std::min(chunk, frames - done);
        stream.read(data.data(), n);
        // 24-bit audio travels in 32-bit containers; the file keeps their upper 24 bits.
        const sf_count_t written =
            *bits == 16 ? sf_writef_short(f, reinterpret_cast<const short*>(data.data()), n)
                        : sf_writef_int(f, reinterpret_cast<const int*>(data.data()), n);
        ok = written == n;
    }
    if (!ok) {
        std::fprintf(stderr, "tonalyx generate: writing '%s' failed\n", path.c_str());
        return 1;
    }
    if (!file.commit(error)) {
        std::fprintf(stderr, "tonalyx generate: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace tonalyx::cli
