// tonalyx measure fft: the live 2D FFT measurement of the program, headless. The generator
// plays, the FFT measurement runs its posted step chain under QCoreApplication on the blocks the
// sound library reports, and a recording diagram keeps what the window would have drawn.
#include "binding/sound_helpers.h"
#include "binding/tone.h"
#include "cli/command_line.h"
#include "cli/measuring_run.h"
#include "cli/result_json.h"
#include "cli/sound_session.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/fft/fft_measurement.h"
#include "measure/level_units.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"
#include "platform/text.h"
#ifdef TONALYX_CLI_PLOT
#include "display/diagram/diagram.h"
#include "display/diagram/recording_canvas.h"
#endif

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx::cli {

namespace {

// The defaults it names match the initial values of MeasureFFTRequest, including the default
// analyses level, thd and snr.
constexpr const char* kUsage =
    "usage: tonalyx measure fft [--seconds S] [--fft N] [--window K] [--average M] [--in DEV]\n"
    "                           [--out DEV] [--rate HZ]\n"
    "                           [--signal sine --freq HZ --level DBFS | --no-generator]\n"
    "                           [--unit U] [--spectrum FILE.txt] [--json]\n"
    "\n"
    "Runs the live 2D FFT measurement for S seconds: the generator plays, every new block of\n"
    "the input (at most one per 100 ms) is analysed, and the result lines of the last averaged\n"
    "spectrum are printed. Exit status 1 when no spectrum was measured or the generator's tone\n"
    "never arrived (the input was all zeros); without the generator all zeros give a warning.\n"
    "  --seconds S      measuring time, 0.5..86400 (3)\n"
    "  --fft N          FFT length, a power of two from 64 to 4194304 (65536)\n"
    "  --window K       window 0..8: None, Hamming, van Hann, Blackman, Bla/Harris, Flat-Top,\n"
    "                   Rife-Vinc1, Rife-Vinc2, Rife-Vinc3 (8)\n"
    "  --average M      spectra averaged into one result, 1..1000 (1)\n"
    "  --in DEV, --out DEV  device numbers as 'tonalyx devices' lists them, or names (0)\n"
    "  --rate HZ        sample rate of both devices, 8000..384000 (48000)\n"
    "  --signal sine    the generator's signal (sine)\n"
    "  --freq HZ        generator frequency, below half the rate (1000)\n"
    "  --level DBFS     generator peak level re full scale, -192..0 (-6)\n"
    "  --no-generator   measure the input without playing anything\n"
    "  --analyses LIST  of level,thd,snr,imd,md,wf, or all (level,thd,snr); imd and md use the\n"
    "                   generator's second tone, wf measures flutter (keeps the FFT length)\n"
    "  --unit U         dBFS, dBV, dBu, dBm, mV or dB (dBFS); the default calibration of the\n"
    "                   program's settings applies\n"
    "  --spectrum FILE  writes the last averaged spectrum with the diagram's text export: one\n"
    "                   row per bin, the frequency and one column per channel\n"
    "  --json           one JSON object instead of the result lines\n";

// The units the program's default calibration serves: none of them reads through a microphone.
bool liveUnit(const LevelUnitRow& row) {
    // The same test both accepts a --unit value and builds the list of names shown when a value is
    // refused.
    return !row.needsMic;
}

struct MeasureFFTRequest {
    double seconds = 3;
    int32_t fft = 65536;
    int32_t window = 8;
    int32_t average = 1;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool generator = true;
    double freq = 1000;
    double level = -6;
    // Points into the level unit table. validate replaces it only with a row that was found and
    // passes liveUnit.
    const LevelUnitRow* unit = levelUnitRow(dBMode_dbFS);
    AnalysisSet analyses = analysisBit(Analysis::Level) | analysisBit(Analysis::Distortion) |
                           analysisBit(Analysis::SignalToNoise);
    std::string spectrumFile;
    bool json = false;
};

// Each char is cast to unsigned char before std::tolower, because passing a negative char value is
// undefined.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const CommandDef kCommand{"measure fft",
                          kUsage,
                          {"--seconds", "--fft", "--window", "--average", "--in", "--out", "--rate",
                           "--signal", "--freq", "--level", "--unit", "--spectrum", "--analyses"},
                          {"--no-generator", "--json"}};

// The integer options are read into int64_t locals seeded with the current defaults. They are
// narrowed only after their ranges have been checked, so the casts cannot overflow.
bool validate(CommandLine& o, MeasureFFTRequest& r) {
    int64_t fft = r.fft, window = r.window, average = r.average, rate = r.rate;
    if (!o.number("--seconds", 0.5, 86400, r.seconds) || !o.integer("--fft", 64, 4194304, fft) ||
        !o.integer("--window", 0, 8, window) || !o.integer("--average", 1, 1000, average) ||
        !readDeviceOption(o, "--in", r.in) || !readDeviceOption(o, "--out", r.out) ||
        !o.integer("--rate", 8000, 384000, rate) || !o.number("--freq", 1, 1e6, r.freq) ||
        !o.number("--level", -192, 0, r.level))
        return false;
    // The range check alone lets values such as 1000 through; this check refuses anything that is
    // not a power of two.
    if (!isFFTSize(fft)) {
        return o.reject("--fft must be a power of two from 64 to 4194304");
    }
    r.fft = static_cast<int32_t>(fft);
    r.window = static_cast<int32_t>(window);
    r.average = static_cast<int32_t>(average);
    r.rate = static_cast<uint32_t>(rate);
    r.generator = !o.has("--no-generator");
    // The conflict is judged by the presence of the options, so even a --level equal to the
    // default is refused together with --no-generator.
    if (!r.generator && (o.get("--signal") || o.get("--freq") || o.get("--level"))) {
        return o.reject("--no-generator cannot be combined with --signal, --freq or --level");
    }
    // Compared after lowering, so "SINE" is accepted.
    if (auto s = o.get("--signal"); s && lower(*s) != "sine") {
        return o.reject("--signal must be sine");
    }
    // Checked only when the generator plays; the 1e6 bound above is much looser. For example, at
    // 48000 Hz the frequency must stay below 24000 Hz.
    if (r.generator && r.freq >= r.rate / 2.0) {
        return o.reject("--freq must stay below half the rate (" + formatGeneral(r.rate / 2.0) +
                        " Hz)");
    }
    if (auto u = o.get("--unit")) {
        r.unit = levelUnitByName(*u);
        if (!r.unit || !liveUnit(*r.unit)) {
            std::string names;
            for (const LevelUnitRow& row : levelUnits())
                if (liveUnit(row)) names += (names.empty() ? "" : ", ") + std::string(row.name);
            return o.reject("--unit must be one of " + names);
        }
    }
    // A given list replaces the default analyses entirely instead of adding to them.
    if (auto a = o.get("--analyses")) {
        std::string error;
        if (!parseAnalysisList(*a, true, r.analyses, error)) return o.reject(error);
    }
    if (auto f = o.get("--spectrum")) {
        // The file name is refused when empty.
        if (f->empty()) {
            return o.reject("--spectrum needs a file name");
        }
        r.spectrumFile = *f;
    }
    r.json = o.has("--json");
    return true;
}

// Filled by act from the measurement object and the session once the event loop has ended; printed
// afterwards as text or JSON.
struct MeasureFFTResult {
    int64_t frames = 0;
    int64_t blocks = 0;
    int64_t events = 0;
    int64_t accepted = 0;
    int64_t missed = 0;
    int32_t rate = 0;
    std::array<ChannelResults, 2> results{};
    int32_t harmonics = 0; // the harmonics the distortion summed (bits 1..8 for H2..H9)
    std::vector<std::string> text;
    std::optional<DiagramSnapshot> spectrum;
    ChosenDevices devices;
};

int fail(const std::string& text) {
    return failure(kCommand, text);
}

// An all-zero input gives every bin the same value (the floor with the unit's offsets); any
// signal or noise, however low, makes the bins differ.
bool isDigitalSilence(const DiagramSnapshot& s) {
    // An empty snapshot is never judged silent.
    if (s.channels.empty() || s.channels[0].empty()) return false;
    // Every value of every channel is compared exactly with the first bin; a single differing
    // value means a signal is present.
    const double first = s.channels[0][0];
    for (const auto& ch : s.channels)
        for (double v : ch)
            if (v != first) return false;
    return true;
}

// The order of steps is fixed: open the devices, start the tone, configure the measurement, run
// the event loop for the measuring time, close, then copy the readings. Only after that are the
// device status, the spectrum count and silence checked, so a failure still ends with the
// measurement released.
bool act(const MeasureFFTRequest& r, MeasureFFTResult& out, std::string& error) {
    SoundSession session;
    // Without the generator, no output option is passed, so only the input device is opened.
    if (!openMeasuringDevices(session, kCommand.name, r.in, r.generator ? &r.out : nullptr, r.rate,
                              Buffers::Library, error))
        return false;
    out.devices = session.devices();
    const SoundDevice& input = *out.devices.input;
    if (r.generator) {
        TrecWaveGO* go = SDgetSoundOutAdr(0);
        if (!go) {
            error = "the sound library has no output engine";
            return false;
        }
        // The second tone the intermodulation analyses look for, 12 dB below the first.
        setMeasuringTone(*go, {r.freq, r.level,
                               needsTones(r.analyses) ? std::min(r.freq * 7, r.rate * 0.45) : 0,
                               r.level - 12});
        if (!session.startOutput(error)) return false;
    }

    // Outlives the session: its end releases the measurement, which still reports to the meter.
    RecordingLevelMeter meter;
    HeadlessMeasurement headless(registerFFTMeasurement);
    cFFTdat& fd = headless.fft;
    cAnaPara& ap = headless.ana;
    fd.SamplesFFT = r.fft;
    fd.FFTwin = r.window;
    // Both the target count and the counter start at the average count, so the first result comes
    // after that many spectra.
    fd.AveValue = fd.AveCounter = r.average;
    fd.setdBMode(r.unit->unit);
    enableAnalyses(ap, r.analyses);
    // Flutter keeps a 65536-point FFT; the other wow-and-flutter modes need 262144.
    ap.WuFmode = eFlutter;
    // Result texts are enabled for both channels and for details, since lastResultLines() supplies
    // the printed lines.
    ap.bResultTextLeft = ap.bResultTextRight = ap.bResultTextDetails = true;
    ap.lfvon = 20;
    ap.lfbis = 20000;

    // Neither the results nor the spectrum file read a phase.
    headless.diagram.phases = false;
    MeasurementSession& measuring = headless.session();
    // The meter is attached before open(), so the measurement reports to it from the start.
    measuring.environment().meter = &meter;
    measuring.open();
    // A null result means the FFT mode could not be set.
    auto* object = measuring.setModeAs<tFFT2Dmeas>(kModeFFT2D);
    if (!object) {
        error = "the FFT measurement could not be created";
        return false;
    }
    int64_t missed = 0;
    // Called before each pass. It captures missed and object by reference, and both live until act
    // returns.
    measuring.beforeExecute = [&](tMeasureObj&) {
        // The previous pass still runs: this block is not analysed.
        if (object->getMeasRun() && object->step() != tFFT2Dmeas::kStepIdle) ++missed;
    };
    // Starts the measurement. Its steps run only once the event loop below is executing.
    measuring.startStop();

    // Quits the event loop after the measuring time, rounded to milliseconds; for example, 3 s
    // gives 3000 ms. exec() blocks until then.
    QTimer::singleShot(static_cast<int>(std::lround(r.seconds * 1000)),
                       [&] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    measuring.close();
    // The sound status is read after close(), so it also covers the end of the run.
    const uint32_t status = SDgetSoundStatus();

    // Every reading is taken from object and the headless diagram before measuring.release().
    out.frames = object->handedOver();
    out.blocks = object->blocksFetched();
    out.events = measuring.events();
    out.accepted = measuring.throttle().accepted();
    out.missed = missed;
    out.rate = object->sampleRate();
    out.results = object->lastResults();
    out.harmonics = ap.Hx;
    out.text = object->lastResultLines();
    out.spectrum = headless.diagram.last;
    measuring.release();
    // An error bit whose result code is kStillQueued does not count as a device error.
    if ((status & (kStatusInError | kStatusOutError)) != 0 &&
        sdapi::resultCode(status) != static_cast<uint32_t>(kStillQueued)) {
        error = "sound device error: " + session.deviceErrorText(status);
        return false;
    }
    // Zero spectra is a failure. The message reports how many blocks the input delivered, to
    // separate a silent device from a stalled analysis.
    if (out.frames == 0) {
        error = "no spectrum was measured in " + formatGeneral(r.seconds) + " s (input device " +
                describeDevice(input) + " delivered " + std::to_string(out.blocks) +
                " blocks); check that it records: is it the device you meant ('tonalyx " +
                "devices'), and does another program hold it?";
        return false;
    }
    // Checked only when a spectrum snapshot exists.
    if (out.spectrum && isDigitalSilence(*out.spectrum)) {
        const std::string text = "the input delivered only digital silence (every bin zero); is "
                                 "input device " +
                                 std::to_string(input.number) + " (" + input.name +
                                 ") the one connected";
        // With the generator playing its tone never arrived: the reading is no result.
        if (r.generator) {
            error = text + " to output device " + std::to_string(out.devices.output->number) +
                    " (" + out.devices.output->name + ")?";
            return false;
        }
        // Without the generator, silence may be what the user means to measure, so it only warns
        // and the run still succeeds.
        std::fprintf(stderr, "tonalyx measure fft: warning: %s?\n", text.c_str());
    }
    return true;
}

// The spectrum as the diagram's text export writes it: one row per bin, the frequency and the
// value of each channel.
std::string spectrumText(const DiagramSnapshot& s) {
#ifdef TONALYX_CLI_PLOT
    // The diagram draws into a 1000 by 600 recording canvas only so that its own text export can
    // be used. At most eight channels are handed to it.
    TDiagramm dia(std::make_unique<RecordingCanvas>(1000, 600));
    Tsamplemem x(static_cast<int32_t>(s.x.size()));
    std::copy(s.x.begin(), s.x.end(), x.smpoi());
    for (size_t c = 0; c < s.channels.size() && c < 8; ++c) {
        Tsamplemem y(static_cast<int32_t>(s.channels[c].size()));
        std::copy(s.channels[c].begin(), s.channels[c].end(), y.smpoi());
        dia.SetdataPointer(&y, &x, static_cast<int32_t>(c), false);
        dia.setcvis(true, true, static_cast<int32_t>(c));
    }
    dia.setxSkalalog(false);
    // The x range runs from 0 to the last frequency, and to at least 1. An empty snapshot gives
    // 0..1.
    dia.setX_minX_Max(0, s.x.empty() ? 1 : std::max(1.0, s.x.back()));
    dia.OriSizeLines = true;
    dia.FDigits = 4;
    return dia.getLastDiagrammText(0);
#else
    // Without plotting support, rows are written in the same shape: the frequency and each channel
    // with four decimals, separated by ";", ending in CRLF, and NoValue_dB for a bin that a
    // channel lacks.
    std::string out;
    for (size_t i = 0; i < s.x.size(); ++i) {
        out += formatReal("%1.4f", s.x[i]);
        for (const auto& ch : s.channels)
            out += ";" + formatReal("%1.4f", i < ch.size() ? ch[i] : NoValue_dB);
        out += "\r\n";
    }
    return out;
#endif
}

bool writeSpectrum(const std::string& file, const DiagramSnapshot& s, std::string& error) {
    // The spectrum text goes to writeFileReplacing, which reports any failure through error.
    return writeFileReplacing(file, spectrumText(s), error);
}

// The counters and settings are written first, then one object per channel that has results, then
// the result lines.
void printJson(const MeasureFFTRequest& r, const MeasureFFTResult& a) {
    JsonWriter json;
    json.beginObject();
    a.devices.writeJson(json);
    json.key("frames")
        .integer(a.frames)
        .key("blocks")
        .integer(a.blocks)
        .key("events")
        .integer(a.events)
        .key("accepted")
        .integer(a.accepted)
        .key("missed")
        .integer(a.missed)
        .key("fft")
        .integer(r.fft)
        .key("rate")
        .integer(a.rate)
        .key("unit")
        .string(r.unit->name)
        .key("channels")
        .beginArray();
    for (size_t c = 0; c < 2; ++c) {
        const ChannelResults& x = a.results[c];
        // A channel without results is left out, so the array may hold only one entry.
        if (!x.present) continue;
        json.beginObject().key("channel").string(c == 0 ? "left" : "right");
        writeChannelResults(json, x, r.analyses, r.unit->unit, a.harmonics);
        json.end();
    }
    json.end().key("text").beginArray();
    for (const auto& line : a.text)
        json.string(line);
    json.end().end().print();
}

} // namespace

int runMeasureFFT(const Args& args) {
    return runCommand<MeasureFFTRequest>(kCommand, args, validate, [](const MeasureFFTRequest& r) {
        // QCoreApplication needs argc and argv to stay valid for its whole life; all three are
        // locals in the same scope as app.
        int argc = 1;
        char name[] = "tonalyx";
        char* argv[] = {name, nullptr};
        // Created before act, so the event loop and the timer act uses have an application to run
        // in.
        QCoreApplication app(argc, argv);
        MeasureFFTResult a;
        std::string error;
        if (!act(r, a, error)) return fail(error);
        // Written only after act succeeded and a snapshot exists. A failed write exits before
        // anything is printed.
        if (!r.spectrumFile.empty() && a.spectrum &&
            !writeSpectrum(r.spectrumFile, *a.spectrum, error))
            return fail(error);
        if (r.json) {
            printJson(r, a);
        } else {
            std::printf("%s\n", a.devices.line().c_str());
            for (const auto& line : a.text)
                std::printf("%s\n", line.c_str());
            // frames counts the spectra the measurement produced, which is why it is printed as
            // "spectra".
            std::printf("spectra: %lld from %lld blocks\n", static_cast<long long>(a.frames),
                        static_cast<long long>(a.blocks));
        }
        return 0;
    });
}

} // namespace tonalyx::cli
