// tonalyx measure power: distortion of an amplifier against its output power or voltage, run
// headless through the sound library with the same series the program runs.
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/measuring_run.h"
#include "cli/sound_session.h"
#include "measure/analysis/result_descriptors.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/power/power_measure.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef TONALYX_CLI_PLOT
#include "display/diagram/curve_plot.h"
#include "display/diagram/recording_canvas.h"
#endif

namespace tonalyx::cli {

namespace {

// Measures amplifier distortion against output power or voltage from the command line, with the
// program's own power-distortion series. validate fills a PowThdSettings and calibration values,
// starting from the settings' defaults. runPower opens the devices and creates the headless power
// mode. It answers the mode's guard questions from flags, overrides the analysis band, then starts
// and waits. Afterwards it copies the steps, the log and the 1 % and 10 % THD+N crossings. Results
// print as JSON or a table, and an optional diagram text export is written only in builds with
// TONALYX_CLI_PLOT.
constexpr const char* kUsage =
    "usage: tonalyx measure power [--mode power|voltage] [--from X --to X] [--steps N]\n"
    "         [--load OHM] [--bridged] [--freq HZ] [--gain-check DBFS] [--up-down]\n"
    "         [--left-only | --right-only] [--cal MV] [--preamp DB] [--allow-overdrive]\n"
    "         [--clip-output] [--in DEV] [--out DEV] [--rate HZ] [--json] [--out-file FILE.txt]\n"
    "\n"
    "Steps a sine in equal dB steps and measures at every step the amplifier's output (the\n"
    "calibrated level of the sound card input, mV), its power over the load and its THD and\n"
    "THD+N (harmonics 2..9 against everything, power sums):\n"
    "  --mode M       power (x in W, default) or voltage (x in mV)\n"
    "  --from, --to   the range of x: W (0.001, 0.1) or mV (1, 1000); from below to\n"
    "  --steps N      number of steps, 4..1000 (50)\n"
    "  --load OHM     load resistance, power mode (8)\n"
    "  --bridged      a bridged amplifier (the input sees one side: half the voltage)\n"
    "  --freq HZ      test frequency, 10..20000 (1000)\n"
    "  --gain-check DBFS  play this level first and scale the output range from what arrives\n"
    "                 (default: no gain check; the range then ends at 0 dBFS)\n"
    "  --up-down      run up, then down again (the falling steps are listed too)\n"
    "  --cal MV       the voltage of a full-scale sine at the input (1000)\n"
    "  --preamp DB    gain of a preamplifier (or a divider, negative) before the input (0)\n"
    "  --allow-overdrive  go on when the range would drive the input beyond full scale\n"
    "  --clip-output  when the gain check asks for more than 0 dBFS, run only up to 0 dBFS\n"
    "  --in DEV, --out DEV  device numbers as 'tonalyx devices' lists them, or names (0)\n"
    "  --rate HZ      sample rate of both devices, 8000..384000 (48000)\n"
    "  --out-file F   the curves as the diagram's text export\n"
    "\n"
    "Progress goes to stderr. The JSON holds every recorded step, the power (or voltage) at\n"
    "1 % and 10 % THD+N (null when the run does not reach it) and the log. A run that the\n"
    "guards stop before any step (no signal at the gain check, a range above 0 dBFS) exits 1.\n";

// Option defaults come from the PowThdSettings member's own defaults. The calibration starts at a
// 1000 mV full-scale input.
struct PowerRequest {
    PowThdSettings s;
    std::string modeName = "power";
    CalibrationValues cal = [] {
        CalibrationValues c;
        c.InCalVal_mV = 1000;
        return c;
    }();
    bool allowOverdrive = false;
    bool clipOutput = false;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool json = false;
    std::string outFile;
};

// at1 and at10 stay NaN when the run never reaches that THD+N, and NaN prints as null or "-".
// measuringRight is set when the left channel is switched off.
struct PowerResult {
    std::vector<PowStep> steps;
    std::vector<std::string> log;
    double at1 = NAN, at10 = NAN;
    bool measuringRight = false;
    ChosenDevices devices;
    std::string status;
};

// The first list holds options with a value, and the second holds bare flags.
const CommandDef kCommand{"measure power",
                          kUsage,
                          {"--mode", "--from", "--to", "--steps", "--load", "--freq",
                           "--gain-check", "--cal", "--preamp", "--in", "--out", "--rate",
                           "--out-file"},
                          {"--bridged", "--up-down", "--left-only", "--right-only",
                           "--allow-overdrive", "--clip-output", "--json"}};

// --mode is parsed first because it decides which begin and end fields give the defaults for
// --from and --to, and which upper bound applies.
bool validate(CommandLine& line, PowerRequest& r) {
    PowThdSettings& s = r.s;
    s.PoDdebugWindow = false;
    s.PoDsepHarmC = false;
    if (const auto m = line.get("--mode")) {
        if (*m != "power" && *m != "voltage") return line.reject("--mode must be power or voltage");
        r.modeName = *m;
    }
    s.PoDPowerMeas = r.modeName == "power";
    double from = s.PoDPowerMeas ? s.PoDPowBeg_W : s.PoDVoltBeg_mV;
    double to = s.PoDPowerMeas ? s.PoDPowEnd_W : s.PoDVoltEnd_mV;
    int64_t steps = s.PoDSteps, rate = r.rate;
    // The gain-check level always receives the parsed or default value. The check itself is
    // switched on only when --gain-check is given. Its range keeps it strictly below 0 dBFS.
    double gain = s.PoDtestOutLevel_dBFS;
    const double most = s.PoDPowerMeas ? kMaxPower_W : kMaxVoltage_mV;
    if (!line.number("--from", 1e-9, most, from) || !line.number("--to", 1e-9, most, to) ||
        !line.integer("--steps", kPowMinSteps, kPowMaxSteps, steps) ||
        !line.number("--load", 0.001, kMaxLoad_Ohm, s.PoDLoad_Ohm) ||
        !line.number("--freq", 10, 20000, s.PoDFreq_Hz) ||
        !line.number("--gain-check", -150, -0.01, gain) ||
        !line.number("--cal", 0.001, 1e9, r.cal.InCalVal_mV) ||
        !line.number("--preamp", -200, 200, r.cal.PreAmp_dBL) ||
        !readDeviceOption(line, "--in", r.in) || !readDeviceOption(line, "--out", r.out) ||
        !line.integer("--rate", 8000, 384000, rate))
        return false;
    // Equal values are rejected too. The pair is then stored in the power or the voltage fields,
    // as the mode decides.
    if (!(from < to)) return line.reject("--from must lie below --to");
    if (s.PoDPowerMeas) {
        s.PoDPowBeg_W = from;
        s.PoDPowEnd_W = to;
    } else {
        s.PoDVoltBeg_mV = from;
        s.PoDVoltEnd_mV = to;
    }
    // One --preamp value serves both channels.
    r.cal.PreAmp_dBR = r.cal.PreAmp_dBL;
    s.PoDSteps = static_cast<int32_t>(steps);
    s.PoDGainCheck = line.get("--gain-check").has_value();
    s.PoDtestOutLevel_dBFS = gain;
    s.PoDBridgedAmp = line.has("--bridged");
    s.PoDupdown = line.has("--up-down");
    if (line.has("--left-only") && line.has("--right-only"))
        return line.reject("--left-only and --right-only exclude each other");
    // Both channels stay on unless one is excluded. --right-only turns the left off, which later
    // makes the right channel the measuring one.
    s.PoDleftCH = !line.has("--right-only");
    s.PoDrightCH = !line.has("--left-only");
    r.allowOverdrive = line.has("--allow-overdrive");
    r.clipOutput = line.has("--clip-output");
    r.rate = static_cast<uint32_t>(rate);
    // The test frequency's second harmonic must stay below Nyquist. At 48000 Hz the frequency must
    // be below 12000 Hz, and at 8000 Hz below 2000 Hz.
    if (s.PoDFreq_Hz * 2 >= r.rate / 2.0)
        return line.reject("--freq must stay below a quarter of the rate (its second harmonic "
                           "below half the rate)");
    r.json = line.has("--json");
    r.outFile = line.get("--out-file").value_or("");
    return true;
}

// Answers the measurement's guard questions from the command-line flags instead of asking. Both
// answers default to false, so without the flags the run stops at those guards.
struct FlagAnswers : PowThdQuestions {
    bool overdrive = false, clip = false;
    bool inputOverdriveOk(const std::string&) override { return overdrive; }
    bool clipOutputLevel(const std::string&) override { return clip; }
};

// Returns false with error set when the devices cannot open, the mode cannot be created, waiting
// fails, no step was measured or the final session watch fails.
bool runPower(const PowerRequest& r, PowerResult& res, std::string& error) {
    SoundSession session;
    if (!openMeasuringDevices(session, kCommand.name, r.in, &r.out, r.rate, Buffers::ShortOnBench,
                              error))
        return false;
    res.devices = session.devices();

    const std::unique_ptr<QCoreApplication> app = makeCoreApplication();

    HeadlessMeasurement headless(registerPowerMeasurement);
    MeasurementSession& measuring = headless.session();
    measuring.environment().calibration = r.cal;
    measuring.environment().frameInterval_ms = 0;
    measuring.setCoalescing(true);
    measuring.open();
    auto* meas = measuring.setModeAs<tPowDistMeas>(kModePowerDistortion);
    if (!meas) {
        error = "the power measurement could not be created";
        return false;
    }
    FlagAnswers answers;
    answers.overdrive = r.allowOverdrive;
    answers.clip = r.clipOutput;
    meas->setQuestions(&answers);
    cAnaPara powAna;
    // The mode's analysis parameters are copied and then partly overridden before being applied
    // together with the settings.
    powAna.copyfrom(meas->run().PowAnaDat);
    // Harmonics H2 .. H9 over the whole band, without noise: THD as amplifier data quote it.
    powAna.lfvon = 10;
    powAna.lfbis = static_cast<int32_t>(r.rate / 2);
    powAna.Hx = 510;
    powAna.DistortionUnitInPercent = false;
    meas->applySettings(r.s, powAna);
    // In text mode, each log line goes to stderr as it arrives. In JSON mode, the log appears only
    // in the output's log array.
    if (!r.json)
        meas->setLogObserver(
            [](const std::string& line, bool) { std::fprintf(stderr, "%s\n", line.c_str()); });

    // The time limit allows 4 s per recording plus 10 s. With 50 steps and --up-down, there are 2
    // * 50 + 1 = 101 recordings, for 414000 ms.
    const int64_t recordings = (r.s.PoDupdown ? 2 : 1) * int64_t{r.s.PoDSteps} + 1;
    RunWatch watch;
    // The watch has no finished test, so it waits until the sweep stops running or the limit
    // passes.
    watch.running = [&] { return meas->run().sweepruns(); };
    watch.stop = [&] { meas->Mstart(1); };
    watch.what = "the run";
    watch.limit = std::chrono::milliseconds(recordings * 4000 + 10000);
    measuring.startStop();
    waitForRun(headless.port, session, watch, error);
    // A run still going after the wait is stopped before the session closes.
    if (meas->run().sweepruns()) meas->Mstart(1);
    measuring.close();
    // Results are read after close but before release.
    const PowThdRun& run = meas->run();
    res.steps = run.steps();
    res.log = run.log();
    res.at1 = run.atThdN(1);
    res.at10 = run.atThdN(10);
    res.measuringRight = !r.s.PoDleftCH;
    measuring.release();
    if (!error.empty()) return false;
    if (res.steps.empty()) {
        // The guards' reason is the log's last line before the stop.
        std::string why = "no step was measured";
        // The last line containing " Stop," or "stop!" wins. Lines longer than 12 characters lose
        // their first 13.
        for (const std::string& l : res.log)
            if (l.find(" Stop,") != std::string::npos || l.find("stop!") != std::string::npos)
                why = l.size() > 12 ? l.substr(13) : l;
        error = why;
        return false;
    }
    // After a clean session watch, the session's status text is kept for the table's last line.
    if (!session.watch(std::chrono::milliseconds(0), error)) return false;
    res.status = session.statusText();
    return true;
}

// The THD and THD+N JSON keys come from the result descriptors, with a "_right" suffix for the
// second channel. Steps print 1-based, x at or below zero becomes NaN, and in_dbfs shows the
// measuring channel.
void printResult(const PowerRequest& r, const PowerResult& res) {
    const bool power = r.s.PoDPowerMeas;
    const std::string thd = resultRow(ResultId::Thd_dB).jsonKey;
    const std::string thdn = resultRow(ResultId::ThdN_dB).jsonKey;
    if (r.json) {
        JsonWriter j;
        j.beginObject();
        j.key("input_device").string(res.devices.input ? res.devices.input->name : "");
        j.key("output_device").string(res.devices.output ? res.devices.output->name : "");
        j.key("mode").string(r.modeName);
        j.key("load_ohm").number(r.s.PoDLoad_Ohm);
        j.key("bridged").formatted(r.s.PoDBridgedAmp ? "true" : "false");
        j.key("freq_hz").number(r.s.PoDFreq_Hz);
        j.key("measuring_channel").string(res.measuringRight ? "right" : "left");
        j.key("points").beginArray();
        for (const PowStep& st : res.steps) {
            j.beginObject();
            j.key("step").integer(st.step + 1);
            j.key("direction").string(st.rising ? "up" : "down");
            j.key("out_dbfs").number(st.outLevel_dBFS);
            j.key(power ? "watt" : "mv").number(st.x > 0 ? st.x : NAN);
            j.key("mv_left").number(st.mV[0]);
            j.key("mv_right").number(st.mV[1]);
            j.key("in_dbfs").number(st.inLevel_dBFS[res.measuringRight ? 1 : 0]);
            j.key(thd).number(st.thd_dB[0]);
            j.key(thdn).number(st.thdn_dB[0]);
            j.key(thd + "_right").number(st.thd_dB[1]);
            j.key(thdn + "_right").number(st.thdn_dB[1]);
            j.key("overload").formatted(st.overload ? "true" : "false");
            j.end();
        }
        j.end();
        j.key("at_1_percent").number(res.at1);
        j.key("at_10_percent").number(res.at10);
        j.key("log").beginArray();
        for (const std::string& l : res.log)
            j.string(l);
        j.end();
        j.end();
        j.print();
        return;
    }
    std::printf("%s\n", res.devices.line().c_str());
    std::printf("step  dir   out/dBFS  %-12s THD-L/dB  THD+N-L/dB  THD-R/dB  THD+N-R/dB\n",
                power ? "P/W" : "U/mV");
    // Non-finite values print as "-" in the table.
    auto n = [](double v, const char* f) {
        return std::isfinite(v) ? formatReal(f, v) : std::string("-");
    };
    for (const PowStep& st : res.steps)
        std::printf("%4d  %-4s  %8s  %-12s %8s  %10s  %8s  %10s%s\n", st.step + 1,
                    st.rising ? "up" : "down", n(st.outLevel_dBFS, "%.2f").c_str(),
                    n(st.x > 0 ? st.x : NAN, power ? "%.6g" : "%.3f").c_str(),
                    n(st.thd_dB[0], "%.2f").c_str(), n(st.thdn_dB[0], "%.2f").c_str(),
                    n(st.thd_dB[1], "%.2f").c_str(), n(st.thdn_dB[1], "%.2f").c_str(),
                    st.overload ? "  overload" : "");
    const char* unit = power ? "W" : "mV";
    std::printf("at 1 %% THD+N: %s %s\nat 10 %% THD+N: %s %s\n", n(res.at1, "%.6g").c_str(), unit,
                n(res.at10, "%.6g").c_str(), unit);
    if (!res.status.empty()) std::printf("status: %s\n", res.status.c_str());
}

// Without plotting support, this only sets an error naming the file. With it, the rising steps
// with positive x are sorted by x and drawn as two THD curves, left and right. The other curves
// stay deselected, the diagram is fitted to the curves and its text export replaces the file.
bool writeOutFile(const PowerRequest& r, const PowerResult& res, std::string& error) {
#ifdef TONALYX_CLI_PLOT
    auto canvas = std::make_unique<RecordingCanvas>(1200, 800);
    TDiagramm dia(std::move(canvas));
    dia.Resize(1200, 800);
    for (auto& c : dia.aline)
        c->Fsel = false;
    // The rising steps, as the diagram's first curves show them.
    std::vector<const PowStep*> pts;
    for (const PowStep& st : res.steps)
        if (st.rising && st.x > 0) pts.push_back(&st);
    std::sort(pts.begin(), pts.end(), [](auto* a, auto* b) { return a->x < b->x; });
    const auto n = static_cast<int32_t>(pts.size());
    Tsamplemem xs(n);
    for (int32_t i = 0; i < n; ++i)
        xs.setsmAr(i, pts[static_cast<size_t>(i)]->x);
    std::vector<std::unique_ptr<Tsamplemem>> ys;
    for (int k = 0; k < 2; ++k) {
        ys.push_back(std::make_unique<Tsamplemem>(n));
        for (int32_t i = 0; i < n; ++i)
            ys.back()->setsmAr(i, pts[static_cast<size_t>(i)]->thd_dB[static_cast<size_t>(k)]);
        dia.SetdataPointer(ys.back().get(), &xs, k, false);
        dia.aline[static_cast<size_t>(k)]->Fcvis = true;
        dia.aline[static_cast<size_t>(k)]->Fsel = true;
    }
    fitDiagramToCurves(dia, true);
    dia.refreshX_();
    return writeFileReplacing(r.outFile, dia.getLastDiagrammText(), error);
#else
    (void)res;
    error = "--out-file needs the diagram code, which this build of tonalyx lacks (" + r.outFile +
            " not written)";
    return false;
#endif
}

} // namespace

// When runPower fails after recording steps, those steps are still printed before the failure. The
// output file is written only after success, and before printing.
int runMeasurePower(const Args& args) {
    return runCommand<PowerRequest>(kCommand, args, validate, [](const PowerRequest& req) {
        std::string error;
        PowerResult res;
        if (!runPower(req, res, error)) {
            if (!res.steps.empty()) printResult(req, res);
            return failure(kCommand, error);
        }
        if (!req.outFile.empty() && !writeOutFile(req, res, error)) return failure(kCommand, error);
        printResult(req, res);
        return 0;
    });
}

} // namespace tonalyx::cli
