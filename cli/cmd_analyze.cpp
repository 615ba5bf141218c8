// tonalyx analyze: the analysis chain of one FFT measurement over a WAV file - blocks, window,
// averaging, the level units and weighting, and the result lines of the program.
#include "cli/command_line.h"
#include "cli/result_json.h"
#include "cli/sound_session.h"
#include "cli/wav_input.h"
#include "dsp/fft.h"
#include "measure/analysis/block_averager.h"
#include "measure/analysis/result_texts.h"
#include "measure/analysis/weighting.h"
#include "measure/level_units.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx analyze FILE.wav [--fft N] [--window K] [--average M]\n"
    "                       [--channel left|right|both] [--band F1,F2] [--fundamental auto|HZ]\n"
    "                       [--harmonics LIST] [--no-noise] [--analyses LIST] [--imd-freqs F1,F2]\n"
    "                       [--wf-standard din|nab|jis|2sigma] [--wf-carrier 3000|3150]\n"
    "                       [--weighting NAME] [--unit UNIT] [--cal-mv MV] [--mic-mv-pa MV]\n"
    "                       [--json]\n"
    "\n"
    "Analyses a mono or stereo WAV file like one FFT measurement: the magnitude spectra of all\n"
    "whole blocks are averaged, then level, distortion, S/N, IMD, modulation distortion and wow\n"
    "and flutter are computed and printed as the program's result lines.\n"
    "  --fft N            FFT length, a power of two from 64 to 4194304 (65536)\n"
    "  --window K         window 0..8: None, Hamming, van Hann, Blackman, Bla/Harris, Flat-Top,\n"
    "                     Rife-Vinc1, Rife-Vinc2, Rife-Vinc3 (8)\n"
    "  --average M        average the first M whole blocks (all whole blocks)\n"
    "  --channel C        left, right or both (both; a mono file has only left)\n"
    "  --band F1,F2       band of level, distortion, noise and IMD sums, Hz (20,20000)\n"
    "  --fundamental F    auto, or the fundamental in Hz (auto)\n"
    "  --harmonics LIST   harmonics in the distortion, e.g. 2-9 or 2,3 (2-9)\n"
    "  --no-noise         leave the noise out of the distortion line\n"
    "  --analyses LIST    of level,thd,snr,imd,md,wf (level,thd,snr)\n"
    "  --imd-freqs F1,F2  generator tones for imd and md: F1 the main tone, F2 the second\n"
    "  --wf-standard S    wow and flutter standard (din)\n"
    "  --wf-carrier F     wow and flutter carrier, Hz (3150)\n"
    "  --weighting NAME   none, A Weighting, ..., DEEMPH J.17 (case-insensitive; none)\n"
    "  --unit UNIT        dBFS, dBV, dBu, dBm, dBSPL, Pa, mV, dB or sone (dBFS)\n"
    "  --cal-mv MV        input voltage at digital full scale, mV (dBV, dBu, dBm, dB, mV,\n"
    "                     dBSPL, Pa, sone)\n"
    "  --mic-mv-pa MV     microphone sensitivity, mV/Pa (dBSPL, Pa, sone)\n"
    "  --json             one JSON object instead of the result lines\n";

// Selects which channels of the file are analysed; a mono file has only a left one.
enum class ChannelChoice { Left, Right, Both };

// One --wf-standard choice: the option text matched after lower-casing, the standard's value for
// cAnaPara, and the label printed with the results.
struct WfStandardRow {
    const char* option;
    int value;
    const char* label;
};

constexpr WfStandardRow kWfStandards[] = {{"nab", eNab, "NAB"},
                                          {"jis", eJIS, "JIS"},
                                          {"din", eDINIEC, "DIN/IEC"},
                                          {"2sigma", WuFTwoSigmaStandard, "2 Sigma 5s"}};

// Holds everything the options decide, starting from the defaults the usage text states.
// Validation fills it, and act only reads it.
struct AnalyzeRequest {
    std::string file;
    int32_t fft = 65536;
    int32_t window = 8;
    int64_t average = 0; // 0: every whole block
    ChannelChoice channel = ChannelChoice::Both;
    int32_t bandLow = 20, bandHigh = 20000;
    bool bandGiven = false; // the default band may reach beyond a low rate's Nyquist frequency
    std::optional<double> fundamental;
    // Bit n-1 stands for harmonic n, so 0x1FE selects harmonics 2 to 9. Bit 0 stays free for the
    // noise flag added in act.
    int32_t harmonics = 0x1FE;
    bool noise = true;
    AnalysisSet analyses = analysisBit(Analysis::Level) | analysisBit(Analysis::Distortion) |
                           analysisBit(Analysis::SignalToNoise);
    std::optional<GeneratorTones> tones;
    int wfStandard = eDINIEC;
    std::string wfLabel = "DIN/IEC";
    eWuFfreq wfCarrier = e315khz;
    std::string weighting = "none";
    // A pointer into the unit table. validateUnit only ever replaces it with a row that
    // levelUnitByName actually found.
    const LevelUnitRow* unit = levelUnitRow(dBMode_dbFS);
    CalibrationValues cal;
    bool json = false;
};

// Lower-cases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at every comma and trims each piece. An empty text gives one empty item, and two adjacent
// commas give an empty item between them.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        // When no comma is left, comma - start still works as a length, because npos makes substr
        // take the rest of the text.
        out.emplace_back(trimBlanks(s.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Accepts exactly two finite numbers; a and b are written only on success.
bool parsePair(const std::string& text, double& a, double& b) {
    const auto parts = splitList(text);
    if (parts.size() != 2) return false;
    const auto x = parseReal(parts[0]), y = parseReal(parts[1]);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return false;
    a = *x;
    b = *y;
    return true;
}

// "2-9", "2,3", "2-4,7": harmonic bits of the selection word.
bool parseHarmonics(const std::string& text, int32_t& bits) {
    // Tracing "2-4,7": harmonics 2 to 4 set bits 1 to 3 (0x0E) and 7 sets bit 6 (0x40), giving
    // 0x4E. A part without a dash is a single harmonic, and any part outside 2..9 or reversed
    // fails the whole list.
    bits = 0;
    for (const std::string& part : splitList(text)) {
        const size_t dash = part.find('-');
        const auto lo = parseInteger(part.substr(0, dash));
        const auto hi = dash == std::string::npos ? lo : parseInteger(part.substr(dash + 1));
        if (!lo || !hi || *lo < 2 || *hi > 9 || *lo > *hi) return false;
        for (int64_t n = *lo; n <= *hi; ++n)
            bits |= 1 << (n - 1);
    }
    // A list that selects no harmonic counts as a failure.
    return bits != 0;
}

// Lists the options that take a value first, then the flags that take none.
const CommandDef kCommand{"analyze",
                          kUsage,
                          {"--fft", "--window", "--average", "--channel", "--band", "--fundamental",
                           "--harmonics", "--analyses", "--imd-freqs", "--wf-standard",
                           "--wf-carrier", "--weighting", "--unit", "--cal-mv", "--mic-mv-pa"},
                          {"--no-noise", "--json"},
                          true};

// Validation: false with `error` for anything the user must change (exit 2).
// The file and how it is cut into blocks.
bool validateBlocks(CommandLine& o, AnalyzeRequest& r) {
    // The arguments that are not options; exactly one must be present, and it is the file.
    const auto& files = o.plain();
    if (files.size() != 1)
        return o.reject(files.empty() ? "a WAV file is required" : "only one file can be analysed");
    r.file = files[0];
    r.json = o.has("--json");
    r.noise = !o.has("--no-noise");

    // The values are checked in 64-bit temporaries and narrowed only after the range check, so an
    // oversized value cannot wrap.
    int64_t fft = r.fft, window = r.window;
    // --average starts at 1, so its default of 0 can only mean no limit.
    if (!o.integer("--fft", 64, 4194304, fft) || !o.integer("--window", 0, 8, window) ||
        !o.integer("--average", 1, int64_t{1} << 40, r.average))
        return false;
    // The range check alone lets 100 through; isFFTSize keeps only powers of two.
    if (!isFFTSize(fft)) return o.reject("--fft must be a power of two from 64 to 4194304");
    r.fft = static_cast<int32_t>(fft);
    r.window = static_cast<int32_t>(window);

    if (auto c = o.get("--channel")) {
        const std::string v = lower(*c);
        if (v == "left")
            r.channel = ChannelChoice::Left;
        else if (v == "right")
            r.channel = ChannelChoice::Right;
        else if (v == "both")
            r.channel = ChannelChoice::Both;
        else
            return o.reject("--channel must be left, right or both");
    }
    if (auto b = o.get("--band")) {
        double lo, hi;
        // Refuses fractional bounds such as 20.5 and pairs that are reversed or equal, so the band
        // is stored as whole hertz.
        if (!parsePair(*b, lo, hi) || !(lo < hi) || lo != std::floor(lo) || hi != std::floor(hi))
            return o.reject("--band must be two whole frequencies F1,F2 in Hz with F1 < F2");
        if (lo < 0) return o.reject("--band must not begin below 0 Hz");
        if (hi > 1e7) return o.reject("--band must end at most at 10 MHz");
        r.bandLow = static_cast<int32_t>(lo);
        r.bandHigh = static_cast<int32_t>(hi);
        r.bandGiven = true;
    }
    return true;
}

// Which analyses, and what they need.
bool validateAnalyses(CommandLine& o, AnalyzeRequest& r) {
    // Anything other than "auto", in any capitals, must be a positive frequency. Leaving
    // fundamental empty keeps the automatic search.
    if (auto f = o.get("--fundamental"); f && lower(*f) != "auto") {
        const auto v = parseReal(*f);
        if (!v || !std::isfinite(*v) || *v <= 0)
            return o.reject("--fundamental must be auto or a frequency in Hz above 0");
        if (*v > 1e7) return o.reject("--fundamental must be at most 10 MHz");
        r.fundamental = *v;
    }
    if (auto h = o.get("--harmonics"); h && !parseHarmonics(*h, r.harmonics))
        return o.reject("--harmonics must list harmonics 2 to 9, e.g. 2-9 or 2,3");
    if (auto a = o.get("--analyses")) {
        std::string error;
        if (!parseAnalysisList(*a, false, r.analyses, error)) return o.reject(error);
    }
    if (auto t = o.get("--imd-freqs")) {
        GeneratorTones g;
        if (!parsePair(*t, g.f1, g.f2) || g.f1 <= 0 || g.f2 <= 0)
            return o.reject("--imd-freqs must be two frequencies F1,F2 in Hz above 0");
        r.tones = g;
    }
    // Checked after --analyses, so the tones are demanded only when the selected set needs them.
    if (needsTones(r.analyses) && !r.tones)
        return o.reject("imd and md need the generator tones: --imd-freqs F1,F2");
    if (auto s = o.get("--wf-standard")) {
        const std::string v = lower(*s);
        const auto it = std::find_if(std::begin(kWfStandards), std::end(kWfStandards),
                                     [&](const WfStandardRow& w) { return v == w.option; });
        if (it == std::end(kWfStandards))
            return o.reject("--wf-standard must be din, nab, jis or 2sigma");
        r.wfStandard = it->value;
        r.wfLabel = it->label;
    }
    // Matched as exact text, so "3150.0" is refused.
    if (auto c = o.get("--wf-carrier")) {
        if (*c == "3000")
            r.wfCarrier = e3khz;
        else if (*c == "3150")
            r.wfCarrier = e315khz;
        else
            return o.reject("--wf-carrier must be 3000 or 3150");
    }
    return true;
}

// The unit of the levels and what it needs: calibration, microphone, weighting.
bool validateUnit(CommandLine& o, AnalyzeRequest& r) {
    if (auto u = o.get("--unit")) {
        r.unit = levelUnitByName(*u);
        if (!r.unit) {
            std::string names;
            for (const LevelUnitRow& row : levelUnits())
                names += (names.empty() ? "" : ", ") + std::string(row.name);
            return o.reject("--unit must be one of " + names);
        }
    }
    double calMv = 0, micMvPa = 0;
    // The ranges apply only when the option is given; otherwise the values stay 0 and are not
    // copied below.
    if (!o.number("--cal-mv", 1e-6, 1e9, calMv) || !o.number("--mic-mv-pa", 1e-9, 1e9, micMvPa))
        return false;
    // Presence is asked of the option itself, because a value of 0 in calMv also means the option
    // was absent.
    if (r.unit->needsCal && !o.get("--cal-mv"))
        return o.reject(std::string("the unit ") + r.unit->name + " needs --cal-mv");
    if (r.unit->needsMic && !o.get("--mic-mv-pa"))
        return o.reject(std::string("the unit ") + r.unit->name + " needs --mic-mv-pa");
    if (o.get("--cal-mv")) r.cal.InCalVal_mV = calMv;
    if (o.get("--mic-mv-pa")) r.cal.MicSens_mVpPaL = r.cal.MicSens_mVpPaR = micMvPa;
    r.cal.PreAmp_dBL = r.cal.PreAmp_dBR = 0;
    if (auto w = o.get("--weighting")) {
        const int index = weightingIndex(*w);
        // A negative index is an unknown name; the last table entry is refused as well.
        if (index < 0 || index == WeightingCount - 1)
            return o.reject(
                "--weighting must be one of: none, A Weighting, B Weighting, C Weighting, C "
                "Message, CCITT-Filter, CCIR wtd, CCIR ARM, RUMBLE wtd, RUMBLE unw, IEC Tuner "
                "IEC 315, DEEM 50/15, DEEMPH 50, DEEMPH 75, DEEMPH J.17");
        r.weighting = WeightingNames[static_cast<size_t>(index)];
    } else if (r.unit->unit == dbMode_Sone) {
        r.weighting = "A Weighting"; // loudness is read from the A-weighted level
    }
    return true;
}

// Carries what act hands back: the file's facts, the results per channel, the printed lines and
// the parameters they were computed with.
struct FileAnalysis {
    int rate = 0;
    int channels = 0;
    int64_t blocks = 0;
    std::array<ChannelResults, 2> results;
    std::vector<std::string> text;
    cAnaPara ap;
    bool badArguments = false; // the error is about an option, not the file
};

bool validate(CommandLine& line, AnalyzeRequest& r) {
    // Checked in this order, stopping at the first rejected option.
    return validateBlocks(line, r) && validateAnalyses(line, r) && validateUnit(line, r);
}

int fail(const std::string& text) {
    return failure(kCommand, text);
}

// The loudness table ships beside the program.
void useShippedSoneTable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) setSoneTableFile(exe.parent_path() / "sonecor.dpf");
}

// The frequency options are checked once the file's rate is known: above its Nyquist frequency
// there is no bin, and the analysis would print a level of "nothing" as if it were measured.
std::string beyondNyquist(const AnalyzeRequest& r, int rate) {
    // At 44100 Hz the Nyquist frequency is 22050, so --band 20,24000 is refused. The default band
    // of 20..20000 is never checked here because bandGiven is false.
    const double nyquist = rate / 2.0;
    auto tooHigh = [&](const char* option, double f) {
        return std::string(option) + " " + formatReal("%g", f) +
               " Hz lies above the Nyquist frequency of '" + r.file + "' (" +
               formatReal("%g", nyquist) + " Hz at " + std::to_string(rate) + " Hz)";
    };
    if (r.bandGiven && r.bandHigh > nyquist) return tooHigh("--band", r.bandHigh);
    if (r.fundamental && *r.fundamental > nyquist) return tooHigh("--fundamental", *r.fundamental);
    if (r.tones) {
        if (r.tones->f1 > nyquist) return tooHigh("--imd-freqs", r.tones->f1);
        if (r.tones->f2 > nyquist) return tooHigh("--imd-freqs", r.tones->f2);
    }
    return {};
}

// Reads the file block by block and analyses it; false with `error` for a file that cannot be
// analysed.
bool act(const AnalyzeRequest& r, FileAnalysis& out, std::string& error) {
    WavInput f;
    if (!f.open(r.file, error)) return false;
    const SF_INFO& info = f.info();
    // Only the container type is compared; the sample encoding in the other format bits does not
    // take part.
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64) {
        error = "'" + r.file + "' is not a WAV file";
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        error = "'" + r.file + "' has " + std::to_string(info.channels) +
                " channels; only mono and stereo files are analysed";
        return false;
    }
    if (info.samplerate < 1000 || info.samplerate > 1000000) {
        error = "'" + r.file + "' has an unusable sample rate of " +
                std::to_string(info.samplerate) + " Hz";
        return false;
    }
    // Marked as an argument error so analyze reports it as a problem with an option rather than
    // with the file.
    if (std::string e = beyondNyquist(r, info.samplerate); !e.empty()) {
        error = e;
        out.badArguments = true;
        return false;
    }
    if (info.frames <= 0) {
        error = "'" + r.file + "' holds no samples";
        return false;
    }
    if (info.channels == 1 && r.channel == ChannelChoice::Right) {
        error = "'" + r.file + "' is mono: it has no right channel";
        return false;
    }
    const int ch = info.channels;
    // Left is used unless right alone was asked for, and right needs a stereo file and a choice
    // other than left. A mono file with the default "both" therefore uses left only.
    const bool use[2] = {r.channel != ChannelChoice::Right,
                         ch == 2 && r.channel != ChannelChoice::Left};

    // Averagers exist only for the channels in use; the others stay null and are never touched.
    std::array<std::unique_ptr<SpectrumAverager>, 2> avg;
    for (int c = 0; c < 2; ++c)
        if (use[c])
            avg[static_cast<size_t>(c)] = std::make_unique<SpectrumAverager>(r.fft, r.window);
    // One block holds fft frames interleaved over all channels, so a stereo 65536-point block is
    // 131072 values.
    std::vector<double> block(static_cast<size_t>(r.fft) * ch);
    int64_t blocks = 0;
    // The header's frame count is not trusted: reading stops at the real end of the data.
    while (r.average == 0 || blocks < r.average) {
        const int64_t got = f.read(block.data(), r.fft, error);
        if (got < 0) return false;
        // A short read is the end of the data: the partial last block is dropped, so only whole
        // blocks are averaged.
        if (got < r.fft) break;
        for (int c = 0; c < 2; ++c)
            if (use[c]) avg[static_cast<size_t>(c)]->add(block.data() + c, ch);
        ++blocks;
    }
    // Also reached when the first read comes up short, for example a 1000-frame file with --fft
    // 4096.
    if (blocks == 0) {
        error =
            "'" + r.file + "' is shorter than one block of " + std::to_string(r.fft) + " samples";
        return false;
    }

    cFFTdat fd;
    fd.SamplesFFT = r.fft;
    fd.FFTwin = r.window;
    // The loudness unit first points the FFT data at the shipped table and stops when the table
    // did not load.
    if (r.unit->unit == dbMode_Sone) {
        useShippedSoneTable();
        fd.setdBMode(dbMode_Sone);
        if (!fd.SoneCor.getaktiv()) {
            error = "the unit sone needs the loudness table \"" + soneTableFile().string() + "\"";
            return false;
        }
    } else {
        fd.setdBMode(r.unit->unit);
    }

    cAnaPara& ap = out.ap;
    ap.fsampFreq = info.samplerate;
    ap.lsampFFTPoints = r.fft;
    ap.lfvon = r.bandLow;
    ap.lfbis = r.bandHigh;
    enableAnalyses(ap, r.analyses);
    // With no fundamental given, the search is automatic and starts from 0.
    ap.bFundAuto = !r.fundamental;
    ap.fresultFundamental = static_cast<float>(r.fundamental.value_or(0));
    // Bit 0 of the word adds the noise to the distortion, so the default with noise is 0x1FF.
    ap.Hx = r.harmonics | (r.noise ? 1 : 0);
    ap.filter = r.weighting;
    ap.bResultTextLeft = ap.bResultTextRight = ap.bResultTextDetails = true;
    ap.WuFeFilter = static_cast<eWuFMess>(r.wfStandard);
    ap.WuFFilter = r.wfLabel;
    ap.WuFfreq = r.wfCarrier;

    AnalysisFilterCache filters;
    AnalysisContext ctx;
    ctx.fft = &fd;
    ctx.cal = &r.cal;
    ctx.tones = r.tones;
    ctx.filters = &filters;

    std::array<Tsamplemem, 2> spectra, power;
    for (int c = 0; c < 2; ++c) {
        if (!use[c]) continue;
        // Wow and flutter leaves its carrier in fresultFundamental.
        if (r.fundamental) ap.fresultFundamental = static_cast<float>(*r.fundamental);
        auto& a = *avg[static_cast<size_t>(c)];
        a.spectrum(r.unit->unit, spectra[static_cast<size_t>(c)]);
        a.powerSpectrum(r.unit->unit, power[static_cast<size_t>(c)]);
        // Each channel's power spectrum is placed in the shared context before that channel's
        // analysis runs.
        ctx.powerSpectra[static_cast<size_t>(c)] = &power[static_cast<size_t>(c)];
        out.results[static_cast<size_t>(c)] = analyseChannel(
            &spectra[static_cast<size_t>(c)], &a.lastBlock(), c, r.unit->unit, ap, ctx);
    }
    // The unit name is read from the FFT data after setdBMode, so it matches the unit chosen
    // above.
    const std::string unitName = getUnitStr(fd);
    // The text lines are built once for both channels, and the last argument says whether
    // generator tones were given.
    out.text = formatResultTexts(out.results, unitName, r.unit->unit, ap, r.tones.has_value());
    out.rate = info.samplerate;
    out.channels = ch;
    out.blocks = blocks;
    return true;
}

// Channels that were not analysed are left out of the array. The text lines that follow are the
// same ones the plain output prints.
void printJson(const AnalyzeRequest& r, const FileAnalysis& a) {
    JsonWriter json;
    json.beginObject()
        .key("file")
        .string(r.file)
        .key("rate")
        .integer(a.rate)
        .key("fft")
        .integer(r.fft)
        .key("window")
        .integer(r.window)
        .key("blocks")
        .integer(a.blocks)
        .key("unit")
        .string(r.unit->name)
        .key("channels")
        .beginArray();
    for (int c = 0; c < 2; ++c) {
        const ChannelResults& x = a.results[static_cast<size_t>(c)];
        if (!x.present) continue;
        json.beginObject().key("channel").string(c == 0 ? "left" : "right");
        writeChannelResults(json, x, r.analyses, r.unit->unit, r.harmonics);
        json.end();
    }
    json.end().key("text").beginArray();
    for (const auto& line : a.text)
        json.string(line);
    json.end().end().print();
}

int analyze(const AnalyzeRequest& r) {
    FileAnalysis a;
    std::string error;
    // An option that only proves wrong once the file's rate is known takes the argument-error
    // path; every other failure goes through fail.
    if (!act(r, a, error)) return a.badArguments ? badArguments(kCommand, error) : fail(error);
    if (r.json) {
        printJson(r, a);
    } else {
        for (const auto& line : a.text)
            std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int runAnalyze(const Args& args) {
    // Ties the option list, the validation and the run together around one AnalyzeRequest.
    return runCommand<AnalyzeRequest>(kCommand, args, validate, analyze);
}

} // namespace tonalyx::cli
