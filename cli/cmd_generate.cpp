// tonalyx generate: renders a test signal into a WAV file with the output engine's own synthesis
// and generator record, without a device, so the file holds what the engine would play.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding/tone.h"
#include "cli/command_line.h"
#include "cli/pending_sound_file.h"
#include "dsp/calc_express.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/synth/formula_synth.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx::cli {

namespace {

// Handed to kCommand as the command's help text. The defaults it names (1000, 60, level 0, order
// 12, 10 waves, 44100 Hz, 16 bits) are the values that validate and GenerateRequest start from
// before the options are read.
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

// Pairs an option word with the engine's signal constant; validate scans kSignals for the word
// given to --signal.
struct SignalName {
    const char* name;
    int32_t kind;
};
// Matched by exact, case-sensitive comparison, so "Sine" is refused as an unknown signal. The word
// "formula" selects the synthesis kind, which validateFormula then prepares.
constexpr SignalName kSignals[] = {
    {"sine", kSignalSine},         {"square", kSignalSquare},  {"triangle", kSignalTriangle},
    {"white", kSignalWhiteNoise},  {"pink", kSignalPinkNoise}, {"dual", kSignalDualSine},
    {"dirac", kSignalDirac},       {"mls", kSignalMls},        {"burst", kSignalBurst},
    {"formula", kSignalSynthesis},
};

// The first list holds the options that take a value. The second list holds the flags, and
// generate has none.
const CommandDef kCommand{"generate",
                          kUsage,
                          {"--signal", "--freq", "--freq2", "--level", "--mls-order", "--waves",
                           "--repeat", "--seed", "--rate", "--bits", "--seconds", "--out",
                           "--formula", "--vars", "--values"},
                          {}};

// Filled by validate and read by render. The generator starts as defaultGenerator(), so every
// field that no option touches keeps that value. An empty seed leaves the synth's own seeding
// alone.
struct GenerateRequest {
    TrecWaveGO generator = defaultGenerator();
    int64_t rate = 44100, bits = 16, frames = 1;
    std::optional<uint64_t> seed;
    std::string path;
};

// Checks the formula here for a clear message; the engine's own synthesis renders it later.
bool validateFormula(CommandLine& line, GenerateRequest& r) {
    // Only validate calls this, and only for the formula kind, after the rate has been parsed;
    // prepareFreqArgs below needs that rate.
    const auto formulaText = line.get("--formula");
    if (!formulaText) return line.reject("--signal formula needs --formula");
    // Names upper-cased as the formula window stores them, so "f1" is a frequency too.
    const std::string names = toUpperAscii(line.get("--vars").value_or(""));
    const std::string values = line.get("--values").value_or("");
    // The lengths are counted in UTF-16 code units, the form the generator's buffers hold.
    // Reaching the capacity is refused, so the longest text accepted is one unit shorter than the
    // capacity.
    if (utf8ToUtf16(*formulaText).size() >= kFormulaCapacity ||
        utf8ToUtf16(names).size() >= kVariableTextCapacity ||
        utf8ToUtf16(values).size() >= kVariableTextCapacity)
        return line.reject("--formula, --vars or --values is too long");
    // Used only to parse and check the text. The generator keeps the raw strings, and the engine
    // parses them again when it renders.
    TCalcExpress check;
    check.parseVariString(names);
    check.parseValueString(values);
    // For example, --vars "A;F1" with --values "0.5" gives two names and one value and is refused.
    if (check.FVariables.count() != check.FValues.count())
        return line.reject("--vars and --values must list as many entries");
    if (check.FVariables.count() > kCalcMaxArgs)
        return line.reject("a formula takes at most " + std::to_string(kCalcMaxArgs) +
                           " variables");
    // Receives the parsed values, but the values are not used further; only the success of the
    // parse matters here.
    double args[kCalcMaxArgs] = {};
    // Any result other than 1 is a failure. When Err is set, the fault is in the formula and its
    // position is reported. Otherwise the only failure left is a value that does not parse as a
    // number.
    if (check.prepareFreqArgs(args, *formulaText, static_cast<int>(r.rate)) != 1) {
        if (check.Err)
            return line.reject("formula error at position " + std::to_string(check.errorPos()) +
                               ": " +
                               (check.errorText().empty() ? std::string("unexpected token")
                                                          : std::string(check.errorText())));
        return line.reject("a value of --values is not a number");
    }
    // The copy happens only after every check has passed, so a refused formula leaves WaF exactly
    // as defaultGenerator() made it.
    TrecWaveGO& g = r.generator;
    copyToBuffer(g.WaF.functionStr, kFormulaCapacity, utf8ToUtf16(*formulaText));
    copyToBuffer(g.WaF.VnameStr, kVariableTextCapacity, utf8ToUtf16(names));
    copyToBuffer(g.WaF.VvalueStr, kVariableTextCapacity, utf8ToUtf16(values));
    g.WaF.New = true;
    g.WaF.Valid = true;
    return true;
}

// The checks run in a fixed order: --signal, then that --seconds and --out are present, then the
// numeric ranges. --freq comes last among these because its upper bound depends on the rate.
bool validate(CommandLine& line, GenerateRequest& r) {
    const auto signal = line.get("--signal");
    if (!signal) return line.reject("--signal is required");
    int32_t kind = -1;
    for (const auto& s : kSignals)
        if (*signal == s.name) kind = s.kind;
    if (kind < 0) return line.reject("unknown signal '" + *signal + "'");
    // --seconds has no default, so its absence is refused here, before the range check reads it.
    if (!line.get("--seconds")) return line.reject("--seconds is required");
    if (!line.required("--out", r.path)) return false;

    double seconds = 0, level = 0;
    int64_t mlsOrder = 12, waves = 10, repeat = 0, seed = 0;
    // The first failing option stops the chain. Options that are absent keep the initial values
    // set just above.
    if (!line.integer("--rate", 8000, 384000, r.rate) || !line.integer("--bits", 16, 32, r.bits) ||
        !line.number("--seconds", 1e-3, 3600, seconds) || !line.number("--level", -192, 0, level) ||
        !line.integer("--mls-order", kMlsMinOrder, kMlsMaxOrder, mlsOrder) ||
        !line.integer("--waves", 1, 1000000, waves) ||
        !line.integer("--repeat", 5, 3600000, repeat) ||
        !line.integer("--seed", 0, INT64_MAX, seed))
        return false;
    // The range check allowed every value from 16 to 32, so values such as 20 are only caught
    // here.
    if (r.bits != 16 && r.bits != 24 && r.bits != 32)
        return line.reject("--bits must be 16, 24 or 32");
    // Derived from the rate parsed above. For example, at --rate 8000 the upper bound for --freq
    // and --freq2 is 4000 Hz.
    const double nyquist = r.rate / 2.0;
    double freq = 1000, freq2 = 60;
    if (!line.number("--freq", 1e-3, nyquist, freq) ||
        !line.number("--freq2", 1e-3, nyquist, freq2))
        return false;

    TrecWaveGO& g = r.generator;
    g.wfs.Wf = makeWaveFormat(static_cast<uint32_t>(r.rate), static_cast<uint16_t>(r.bits), false);
    setSignal(g, kind, freq, level);
    g.MLSsize = static_cast<int32_t>(mlsOrder);
    g.AnzWave = static_cast<int32_t>(waves);
    // Only an explicit --repeat switches the generator to repeating. Without it, repeat stays 0
    // and is never stored.
    if (line.get("--repeat")) {
        g.Conti = 1;
        g.repTime_ms = static_cast<int32_t>(repeat);
    }
    if (kind == kSignalDualSine) {
        // Two tones of half the peak each, added: the sum peaks at the level asked for.
        g.dualTfunc = ADD;
        g.secfreqR = freq2;
        // Subtracting 6.02 dB halves the amplitude. At --level 0 each tone is -6.02 dBFS (0.5 of
        // full scale); at -10 each tone is -16.02.
        g.voldB_L = g.secvoldB_R = level - 20 * std::log10(2.0);
    }
    // Formula options given with any other signal are refused, so they are never silently ignored.
    if (kind == kSignalSynthesis) {
        if (!validateFormula(line, r)) return false;
    } else if (line.get("--formula") || line.get("--vars") || line.get("--values")) {
        return line.reject("--formula, --vars and --values belong to --signal formula");
    }
    // A seed is stored only when --seed was given, so an explicit seed of 0 is kept as a seed.
    if (line.get("--seed")) r.seed = static_cast<uint64_t>(seed);
    // The frame count is rounded and never falls below one frame. For example, 2.5 s at 44100 Hz
    // gives 110250 frames, and 0.001 s at 8000 Hz gives 8 frames.
    r.frames = std::max<int64_t>(1, toInt64(seconds * r.rate));
    return true;
}

// The formula synth is declared before the output synth, so it is destroyed after the synth that
// received its address.
int render(const GenerateRequest& r) {
    TformulaSynthesis formula;
    ToutSynth synth;
    synth.setFormulaSynth(&formula);
    // The seed is set before restart(), so the restarted generator already draws from it.
    if (r.seed) synth.seed(*r.seed);
    synth.restart();

    // The file always has two channels, because the stream renders both. Every value of --bits
    // other than 16 or 24 selects 32-bit PCM.
    SF_INFO info{};
    info.samplerate = static_cast<int>(r.rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (r.bits == 16   ? SF_FORMAT_PCM_16
                                   : r.bits == 24 ? SF_FORMAT_PCM_24
                                                  : SF_FORMAT_PCM_32);
    // No file replaces the target unless every chunk was written and commit() succeeds.
    PendingSoundFile file;
    std::string error;
    if (!file.open(r.path, info, error)) return failure(kCommand, error);
    SNDFILE* f = file.get();
    // Rendered and written a second at a time, so long files need little memory.
    TrenderStream stream(synth, r.generator);
    // One chunk is one second of frames, and the buffer holds one such chunk.
    const int64_t chunk = r.rate;
    std::vector<uint8_t> data(static_cast<size_t>(chunk) * stream.frameBytes());
    bool ok = true;
    // The last chunk may be partial. For example, 110250 frames at 44100 Hz are written as 44100,
    // 44100 and 22050.
    for (int64_t done = 0; ok && done < r.frames; done += chunk) {
        const int64_t n = std::min(chunk, r.frames - done);
        stream.read(data.data(), n);
        // 24-bit audio travels in 32-bit containers; the file keeps their upper 24 bits.
        const sf_count_t written =
            r.bits == 16 ? sf_writef_short(f, reinterpret_cast<const short*>(data.data()), n)
                         : sf_writef_int(f, reinterpret_cast<const int*>(data.data()), n);
        // A short write ends the loop; the failure is reported before any commit.
        ok = written == n;
    }
    if (!ok) return failure(kCommand, "writing '" + r.path + "' failed");
    if (!file.commit(error)) return failure(kCommand, error);
    return 0;
}

} // namespace

// validate fills a GenerateRequest from the command line and render consumes it. render returns 0
// on success, otherwise the result of failure().
int runGenerate(const Args& args) {
    return runCommand<GenerateRequest>(kCommand, args, validate, render);
}

} // namespace tonalyx::cli
