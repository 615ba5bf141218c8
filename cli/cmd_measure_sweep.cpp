// tonalyx measure sweep: the sweep measurement (frequency response, impedance or distortion per
// step) run headless through the sound library, with the same engine the program uses.
#include "cli/command_line.h"
#include "cli/impedance_sweep.h"
#include "cli/measuring_run.h"
#include "cli/sound_session.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/impulse/response_files.h"
#include "measure/sweep/sweep_measure.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef TONALYX_CLI_PLOT
#include "display/diagram/curve_plot.h"
#include "display/diagram/recording_canvas.h"
#endif

namespace tonalyx::cli {

namespace {

// The usage text states the ranges and defaults that validate checks and SweepRequest holds
// (--from and --to 0.1..192000, --steps 2..1000, --level -100..0, --rate 8000..384000). Change
// both together so the text stays true.
constexpr const char* kUsage =
    "usage: tonalyx measure sweep --mode response|impedance|thd [--from HZ] [--to HZ]\n"
    "         [--steps N] [--linear] [--ref left|right|stereo] [--rs OHM] [--level DBFS]\n"
    "         [--external] [--no-track-filter] [--in DEV] [--out DEV] [--rate HZ] [--json]\n"
    "         [--out-file FILE.txt] [--frd FILE] [--zma FILE]\n"
    "\n"
    "Steps a sine from --from to --to and measures every step on both inputs:\n"
    "  response   level in dB (--ref stereo: each channel in dBFS; --ref right: left re right,\n"
    "             --ref left: right re left, with the phase of that ratio in degrees)\n"
    "  impedance  |Z| and its phase from Z = Rs V_Z / (V - V_Z): the left input across the\n"
    "             device, the right input across device and series resistor --rs\n"
    "  thd        total harmonic distortion of each channel, dB and %\n"
    "  --from HZ, --to HZ  frequency range, 0.1..192000 (20, 20000)\n"
    "  --steps N    number of steps, 2..1000 (50); with --external: stop after N tones\n"
    "  --linear     linear steps (default logarithmic)\n"
    "  --ref R      reference channel of a response (stereo)\n"
    "  --rs OHM     series resistor of an impedance sweep (8)\n"
    "  --level DBFS generator level, -100..0 (-6)\n"
    "  --external   follow an external source instead of the own generator (response only;\n"
    "               ends after --steps tones or 70 s)\n"
    "  --no-track-filter  fit each step's sine without the tracking band-pass\n"
    "  --in DEV, --out DEV  device numbers as 'tonalyx devices' lists them, or names (0)\n"
    "  --rate HZ    sample rate of both devices, 8000..384000 (48000)\n"
    "  --out-file F the curves as the diagram's text export\n"
    "  --frd FILE   a response as FRD text: frequency, dB, degrees (--ref left or right)\n"
    "  --zma FILE   an impedance as ZMA text: frequency, ohm, degrees\n"
    "\n"
    "A doubtful point is flagged (JSON \"flags\"): overload, noisy, unsettled, distorted; an\n"
    "impedance step without a usable voltage ratio open, short or undefined (no phase). A\n"
    "step whose tone never reaches the input ends the sweep: the points before it are printed\n"
    "and the exit status is 1.\n";

// The parsed options of one sweep, with the defaults the usage text names. runImpedanceSweep fills
// one of these directly, without validate, and uses kSweepSpeaker as the mode.
struct SweepRequest {
    int32_t mode = kSweepResponse;
    std::string modeName = "response";
    double from = 20, to = 20000;
    int32_t steps = 50;
    // This is true only when --steps was on the command line. It matters only with --external:
    // then the tone count ends the sweep, and too few tones make the run fail.
    bool stepsGiven = false;
    bool linear = false;
    tmRefMess ref = mRefStereo;
    double rs = 8;
    double level = -6;
    bool external = false;
    bool trackFilter = true;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool json = false;
    std::string outFile;
    std::string frdFile, zmaFile;
    const char* command = "measure sweep"; // names the command in device notes
};

// Holds one entry per measured point, at the same index in every vector. What v0 and v1 hold
// depends on the mode: ohm and phase, left and right THD in dB, left and right level, or level and
// phase. v1 is 0 when the engine produced a single curve.
struct SweepResult {
    std::vector<double> f, v0, v1;
    std::vector<uint32_t> flags;
    bool twoChannels = false;
    std::string status;
    ChosenDevices devices;
};

// The first list holds every option that validate reads with number, integer, get or
// readDeviceOption. The second holds the bare switches that it reads with has.
const CommandDef kCommand{"measure sweep",
                          kUsage,
                          {"--mode", "--from", "--to", "--steps", "--ref", "--rs", "--level",
                           "--in", "--out", "--rate", "--out-file", "--frd", "--zma"},
                          {"--linear", "--external", "--no-track-filter", "--json"}};

// Fills r from the command line and returns false at the first problem. Range checks come first.
// Checks that combine several options come last, because they need every value already parsed.
// Each rejection returns the result of line.reject, which carries its message.
bool validate(CommandLine& line, SweepRequest& r) {
    if (!line.required("--mode", r.modeName)) return false;
    if (r.modeName == "response")
        r.mode = kSweepResponse;
    else if (r.modeName == "impedance")
        r.mode = kSweepImpedance;
    else if (r.modeName == "thd")
        r.mode = kSweepDistortion;
    else
        return line.reject("--mode must be response, impedance or thd");
    // line.integer works on int64_t, so steps and rate go through temporaries. The range checks
    // keep both values within int32_t and uint32_t before the casts below.
    int64_t steps = r.steps, rate = r.rate;
    if (!line.number("--from", 0.1, 192000, r.from) || !line.number("--to", 0.1, 192000, r.to) ||
        !line.integer("--steps", 2, 1000, steps) || !line.number("--rs", 0.001, 1e6, r.rs) ||
        !line.number("--level", -100, 0, r.level) || !readDeviceOption(line, "--in", r.in) ||
        !readDeviceOption(line, "--out", r.out) || !line.integer("--rate", 8000, 384000, rate))
        return false;
    r.steps = static_cast<int32_t>(steps);
    // This tests whether --steps was present, not what its value is. An explicit "--steps 50" sets
    // it even though 50 is also the default.
    r.stepsGiven = line.get("--steps").has_value();
    r.rate = static_cast<uint32_t>(rate);
    r.linear = line.has("--linear");
    r.external = line.has("--external");
    r.trackFilter = !line.has("--no-track-filter");
    r.json = line.has("--json");
    r.outFile = line.get("--out-file").value_or("");
    r.frdFile = line.get("--frd").value_or("");
    r.zmaFile = line.get("--zma").value_or("");
    if (const auto ref = line.get("--ref")) {
        if (*ref == "left")
            r.ref = mRefLeft;
        else if (*ref == "right")
            r.ref = mRefRight;
        else if (*ref == "stereo")
            r.ref = mRefStereo;
        else
            return line.reject("--ref must be left, right or stereo");
    }
    // from equal to to is accepted here, which gives a sweep of one frequency repeated.
    if (r.from > r.to) return line.reject("--from must not lie above --to");
    // The limit applies only to the tones this program generates itself. For example, with --rate
    // 48000, --to must be below 24000, so the default of 20000 passes. An external source's
    // frequencies are not limited here.
    if (!r.external && r.to >= r.rate / 2.0)
        return line.reject("--to must stay below half the rate (" + formatGeneral(r.rate / 2.0) +
                           " Hz)");
    if (r.external && r.mode != kSweepResponse)
        return line.reject("--external works with --mode response only");
    // FRD needs a phase column. Only a response measured against a left or right reference has
    // one, because wobphase below is set only in that case.
    if (!r.frdFile.empty() && (r.mode != kSweepResponse || r.ref == mRefStereo))
        return line.reject("--frd needs --mode response with --ref left or right (a phase)");
    if (!r.zmaFile.empty() && r.mode != kSweepImpedance)
        return line.reject("--zma needs --mode impedance");
    return true;
}

// Opens the devices, builds a headless sweep measurement, writes the sweep settings into its
// engine, and starts it. It then waits for the run under a time budget and copies every measured
// point into res. On failure it returns false with error set, but res still keeps the points
// measured so far.
bool runSweep(const SweepRequest& r, SweepResult& res, std::string& error) {
    SoundSession session;
    // The bench starts at once: short buffers keep the wait for the next block small.
    if (!openMeasuringDevices(session, r.command, r.in, &r.out, r.rate, Buffers::ShortOnBench,
                              error))
        return false;
    // res.devices is filled before any later return. This lets a caller name the devices even when
    // the run fails.
    res.devices = session.devices();

    // The application object lives until runSweep returns. The QTimer::singleShot in the point
    // observer needs a Qt application to deliver its call.
    const std::unique_ptr<QCoreApplication> app = makeCoreApplication();

    HeadlessMeasurement headless(registerSweepMeasurement);
    cAnaPara& ana = headless.ana;
    // Distortion: harmonics H2 .. H9 over the whole band, without noise.
    ana.lfvon = 10;
    ana.lfbis = static_cast<int32_t>(r.rate / 2);
    ana.Hx = 510;
    MeasurementSession& measuring = headless.session();
    // An external source's tones are followed block by block, without a frame interval.
    measuring.environment().frameInterval_ms = 0;
    // Every block counts in a sweep: a step must not wait behind events still queued.
    measuring.setCoalescing(true);
    measuring.open();
    // setModeAs returns null when no tSweepmeas can be made for this mode. That case is reported
    // as an error before anything starts.
    auto* sweep = measuring.setModeAs<tSweepmeas>(r.mode);
    if (!sweep) {
        error = "the sweep measurement could not be created";
        return false;
    }
    tSweepmeas& meas = *sweep;

    // Copies the engine's current sweep data, changes the fields below and writes it back with
    // setWobdat. Any field not set here keeps the engine's own value.
    Twobdat w = meas.engine().getWobDat();
    w.wobfrom = r.from;
    w.wobto = r.to;
    w.wobSyncSteps = r.steps;
    w.woblin = r.linear;
    // A distortion sweep always uses the stereo reference, whatever --ref says, so each channel
    // gets its own THD.
    w.RefMess = r.mode == kSweepDistortion ? mRefStereo : r.ref;
    w.Rs = r.rs;
    w.mImpMode = mImpVar1;
    w.pegdigL = w.pegdigR = r.level;
    // Without wobSync the engine follows the tones of an external source instead of stepping its
    // own generator.
    w.wobSync = !r.external;
    // Phase is measured for both impedance modes and for a response against a left or right
    // channel. A stereo response has no phase, and printResult shows it as null.
    w.wobphase = r.mode == kSweepImpedance || r.mode == kSweepSpeaker ||
                 (r.mode == kSweepResponse && r.ref != mRefStereo);
    w.nextCurve = false;
    w.wobconti = false;
    w.waitOn1kHz = false;
    w.TrackFilter = r.trackFilter;
    meas.engine().setWobdat(w);

    // Both --json and a quiet sweep through runImpedanceSweep turn off the progress lines on
    // stderr.
    const bool quietProgress = r.json;
    std::vector<double> tones;
    // Called for every measured point, and only the frequency is used. The step counter comes from
    // the engine's wobisSteps plus one. With --external the total is not known in advance, so the
    // line shows the count of tones so far plus one.
    meas.setPointObserver([&](double f, double, double) {
        if (!quietProgress)
            std::fprintf(stderr, "step %d of %d: %s Hz\n", meas.engine().getWobDat().wobisSteps + 1,
                         r.external ? static_cast<int>(tones.size() + 1) : r.steps,
                         formatReal("%.2f", f).c_str());
        if (!r.external) return;
        // A tone counts as already seen when it lies within 0.5 % of a known one. For example,
        // with 1000 Hz known, 1004 Hz matches (4 <= 5) and 1006 Hz becomes a new tone.
        bool known = false;
        for (double t : tones)
            known = known || std::abs(f - t) <= 0.005 * t;
        if (!known) tones.push_back(f);
        // After --steps distinct tones, the stop is posted with a zero-time timer. It therefore
        // runs after this observer returns. The engine is checked again there, because the sweep
        // may already have ended by then.
        if (r.stepsGiven && static_cast<int32_t>(tones.size()) >= r.steps)
            QTimer::singleShot(0, [&] {
                if (meas.engine().wobbelnAktiv()) meas.Mstart(1);
            });
    });

    // An external run gets the 70 s that the usage text promises. An own sweep gets 5 s per step
    // plus 10 s; for example, 50 steps give 260000 ms.
    const int64_t budget_ms = r.external ? 70000 : static_cast<int64_t>(r.steps) * 5000 + 10000;
    measuring.startStop();
    // When the engine is not running right after startStop and has a failure text, the start
    // itself failed and the wait is skipped.
    if (!meas.engine().wobbelnAktiv() && !meas.engine().failure.empty())
        error = meas.engine().failure;
    if (error.empty()) {
        // running tells waitForRun whether the sweep is still going, and stop ends it through
        // Mstart(1). limit is the budget computed above.
        RunWatch watch;
        watch.running = [&] { return meas.engine().wobbelnAktiv(); };
        watch.stop = [&] { meas.Mstart(1); };
        watch.what = "the sweep";
        watch.limit = std::chrono::milliseconds(budget_ms);
        waitForRun(headless.port, session, watch, error);
    }
    // The sweep may still be active after a timeout or a device error. It is stopped here before
    // the session closes.
    if (meas.engine().wobbelnAktiv()) meas.Mstart(1);
    measuring.close();
    // The engine's failure text is used only when no earlier error was recorded, so the first
    // message wins.
    if (error.empty() && !meas.engine().failure.empty()) error = meas.engine().failure;
    // The curves are read only to learn whether the engine produced a second channel.
    std::unique_ptr<TGdata> curves = meas.engine().curves();
    // The points measured before a failure are the caller's too.
    res.twoChannels = curves && curves->asdDia.size() > 1;
    // Points are copied before release, and whether or not an error occurred.
    for (const SweepPoint& p : meas.engine().measuredPoints()) {
        res.f.push_back(p.f);
        res.v0.push_back(p.v[0]);
        res.v1.push_back(res.twoChannels ? p.v[1] : 0.0);
        res.flags.push_back(p.flags);
    }
    measuring.release();
    if (!error.empty()) return false;
    if (res.f.empty()) {
        error = "no step could be measured";
        return false;
    }
    if (!r.external && static_cast<int32_t>(res.f.size()) < 1) {
        error = "the sweep ended without points";
        return false;
    }
    // With --external and --steps, finding fewer tones than asked for is a failure, even though
    // the points found are kept in res.
    if (r.external && r.stepsGiven && static_cast<int32_t>(tones.size()) < r.steps) {
        error = "only " + std::to_string(tones.size()) + " of " + std::to_string(r.steps) +
                " tones were found in 70 s";
        return false;
    }
    // Checks the sound session one last time without waiting. Any problem it reports fails the
    // run.
    if (!session.watch(std::chrono::milliseconds(0), error)) return false;
    res.status = session.statusText();
    return true;
}

// Formats one value for output. Non-finite values and values at or below -192 print as "null" in
// both JSON and text. For example, -inf dB for a missing tone prints as null.
std::string num(double v, const char* fmt = "%.6f") {
    if (!std::isfinite(v) || v <= -192) return "null";
    return formatReal(fmt, v);
}

// Why an impedance step has no value, once per kind, with the steps it concerns.
std::vector<std::string> impedanceNotes(const SweepRequest& r, const SweepResult& res) {
    struct Kind {
        uint32_t flag;
        const char* why;
    };
    // Each reason ends in "(Rs = " because the loop below appends the resistor value and " ohm)".
    const Kind kinds[] = {
        {kPointOpen, "open: no voltage drop across the series resistor: nothing is connected "
                     "between the terminals, or |Z| is too large to tell from an open with Rs = "},
        {kPointShort, "short: no voltage across the device: a wire across the terminals, or the "
                      "device's input channel is not connected (Rs = "},
        {kPointUndefined, "undefined: the reference channel (the voltage across device and "
                          "resistor) hears no tone: check the wiring and the channels (Rs = "},
    };
    std::vector<std::string> notes;
    for (const Kind& k : kinds) {
        std::string where;
        size_t count = 0;
        for (size_t i = 0; i < res.f.size(); ++i) {
            if ((res.flags[i] & k.flag) == 0) continue;
            // At most three frequencies are listed per kind, with ", ..." after them when there
            // are more. For example, five open steps out of 50 give "5 of 50 steps open: ... (Rs =
            // 8 ohm) at 20.00, 23.00, 26.00, ... Hz".
            if (++count <= 3) where += (where.empty() ? "" : ", ") + formatReal("%.2f", res.f[i]);
        }
        if (count == 0) continue;
        if (count > 3) where += ", ...";
        notes.push_back(std::to_string(count) + " of " + std::to_string(res.f.size()) + " steps " +
                        k.why + formatGeneral(r.rs) + " ohm) at " + where + " Hz");
    }
    return notes;
}

// Writes the impedance notes to stderr first. It then writes either one JSON object or a text
// table to stdout. The mode and the reference channel choose the names and meaning of the two
// value columns.
void printResult(const SweepRequest& r, const SweepResult& res) {
    const bool imp = r.mode == kSweepImpedance;
    if (imp)
        for (const std::string& n : impedanceNotes(r, res))
            std::fprintf(stderr, "note: %s\n", n.c_str());
    const bool thd = r.mode == kSweepDistortion;
    const bool stereo = r.mode == kSweepResponse && r.ref == mRefStereo;
    if (r.json) {
        std::printf("{%s, \"mode\": %s, \"points\": [", res.devices.jsonMembers().c_str(),
                    jsonString(r.modeName).c_str());
        for (size_t i = 0; i < res.f.size(); ++i) {
            std::printf("%s{\"f\": %s", i ? ", " : "", num(res.f[i]).c_str());
            if (imp) {
                std::printf(", \"ohm\": %s, \"phase_deg\": %s", num(res.v0[i]).c_str(),
                            num(res.v1[i]).c_str());
            } else if (thd) {
                // THD in percent is derived from dB as 10^(dB/20) * 100. For example, -40 dB gives
                // 1 % and -20 dB gives 10 %.
                std::printf(", \"thd_db\": %s, \"thd_percent\": %s", num(res.v0[i]).c_str(),
                            num(std::pow(10.0, res.v0[i] / 20) * 100).c_str());
                std::printf(", \"thd_db_right\": %s", num(res.v1[i]).c_str());
            } else if (stereo) {
                // phase_deg is printed as null so that a stereo response has the same keys as a
                // left or right response, which measures a phase.
                std::printf(", \"level_db\": %s, \"level_db_right\": %s, \"phase_deg\": null",
                            num(res.v0[i]).c_str(), num(res.v1[i]).c_str());
            } else {
                std::printf(", \"level_db\": %s, \"phase_deg\": %s", num(res.v0[i]).c_str(),
                            num(res.v1[i]).c_str());
            }
            std::printf(", \"flags\": [");
            const auto names = pointFlagNames(res.flags[i]);
            for (size_t k = 0; k < names.size(); ++k)
                std::printf("%s%s", k ? ", " : "", jsonString(names[k]).c_str());
            std::printf("]}");
        }
        std::printf("]}\n");
        return;
    }
    // Each header names the columns in the order f, v0, v1 that the table loop prints.
    const char* head = imp      ? "f/Hz         |Z|/ohm    phase/deg"
                       : thd    ? "f/Hz         THD-L/dB   THD-R/dB"
                       : stereo ? "f/Hz         L/dBFS     R/dBFS"
                                : "f/Hz         level/dB   phase/deg";
    std::printf("%s\n%s\n", res.devices.line().c_str(), head);
    for (size_t i = 0; i < res.f.size(); ++i) {
        std::string flags;
        for (const std::string& name : pointFlagNames(res.flags[i]))
            flags += (flags.empty() ? "  " : ",") + name;
        // The widths of 12 and 10 characters line up with the header. Flag names follow after two
        // spaces, separated by commas.
        std::printf("%-12s %-10s %s%s\n", num(res.f[i], "%.2f").c_str(),
                    num(res.v0[i], "%.3f").c_str(), num(res.v1[i], "%.3f").c_str(), flags.c_str());
    }
    if (!res.status.empty()) std::printf("status: %s\n", res.status.c_str());
}

// Draws the curves into an off-screen 1200 by 800 diagram and writes the diagram's text export to
// --out-file. The file is replaced through writeFileReplacing. Without TONALYX_CLI_PLOT it fails
// with a message instead.
bool writeOutFile(const SweepRequest& r, const SweepResult& res, std::string& error) {
#ifdef TONALYX_CLI_PLOT
    auto canvas = std::make_unique<RecordingCanvas>(1200, 800);
    TDiagramm dia(std::move(canvas));
    dia.Resize(1200, 800);
    // Fsel is cleared on every line first, then set again below only for the curves filled from
    // res.
    for (auto& c : dia.aline)
        c->Fsel = false;
    const auto n = static_cast<int32_t>(res.f.size());
    Tsamplemem xs(n);
    std::copy(res.f.begin(), res.f.end(), xs.smpoi());
    const int curves = res.twoChannels ? 2 : 1;
    for (int k = 0; k < curves; ++k) {
        Tsamplemem ys(n);
        const auto& v = k == 0 ? res.v0 : res.v1;
        std::copy(v.begin(), v.end(), ys.smpoi());
        // Curve k takes v0 or v1 as y over the measured frequencies. A second curve is added only
        // when the run gave two channels.
        dia.SetdataPointer(&ys, &xs, k, false);
        dia.aline[static_cast<size_t>(k)]->Fcvis = true;
        dia.aline[static_cast<size_t>(k)]->Fsel = true;
    }
    // The x axis is logarithmic unless --linear was given.
    fitDiagramToCurves(dia, !r.linear);
    dia.refreshX_();
    const std::string text = dia.getLastDiagrammText();
    return writeFileReplacing(r.outFile, text, error);
#else
    (void)res;
    error = "--out-file needs the diagram code, which this build of tonalyx lacks (" + r.outFile +
            " not written)";
    return false;
#endif
}

} // namespace

// The impedance sweep that measure ts uses. It builds a SweepRequest directly, so validate's
// checks do not run here and the caller must check the range against the rate itself. It moves the
// points out even when runSweep fails, and it drops the per-point flags.
bool runImpedanceSweep(const ImpedanceSweepRequest& q, ImpedanceSweepResult& out,
                       std::string& error) {
    SweepRequest r;
    r.mode = kSweepSpeaker;
    r.modeName = "impedance";
    r.from = q.from;
    r.to = q.to;
    r.steps = q.steps;
    // stepsGiven matters only with --external, which stays off here, so every step of the sweep
    // runs.
    r.stepsGiven = true;
    r.rs = q.rs;
    r.level = q.level;
    r.in = q.in;
    r.out = q.out;
    r.rate = q.rate;
    r.json = q.quiet;
    r.command = q.command;
    SweepResult res;
    const bool ok = runSweep(r, res, error);
    out.f = std::move(res.f);
    out.ohm = std::move(res.v0);
    out.phaseDeg = std::move(res.v1);
    out.devices = res.devices;
    out.status = res.status;
    return ok;
}

// Validates, then sweeps. The --out-file and FRD or ZMA files are written before the table, and a
// write failure ends the command without printing it.
int runMeasureSweep(const Args& args) {
    return runCommand<SweepRequest>(kCommand, args, validate, [](const SweepRequest& req) {
        std::string error;
        SweepResult res;
        if (!runSweep(req, res, error)) {
            // What was measured before the sweep ended is printed all the same.
            if (!res.f.empty()) printResult(req, res);
            return failure(kCommand, error);
        }
        if (!req.outFile.empty() && !writeOutFile(req, res, error)) return failure(kCommand, error);
        // validate ties --frd to response and --zma to impedance, so at most one of them is set.
        // The three columns are f, v0 and v1: level and phase, or ohm and phase.
        const std::string& three = req.frdFile.empty() ? req.zmaFile : req.frdFile;
        if (!three.empty() &&
            !writeThreeColumns(three,
                               req.frdFile.empty() ? "tonalyx impedance sweep, f/Hz ohm deg"
                                                   : "tonalyx response sweep, f/Hz dB deg",
                               res.f, res.v0, res.v1, error))
            return failure(kCommand, error);
        printResult(req, res);
        return 0;
    });
}

} // namespace tonalyx::cli
