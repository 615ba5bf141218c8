// tonalyx measure ir: the impulse-response measurement run headless through the sound library,
// with the object the program's impulse modes use: a Dirac pulse, an MLS, a burst or a log
// sweep from the own generator (or an external impulse), the response's level and phase, the
// harmonics of a log sweep and the reverberation times.
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/measuring_run.h"
#include "cli/sound_session.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/impulse/impulse_measurement.h"
#include "measure/impulse/response_files.h"
#include "platform/numbers.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tonalyx::cli {

namespace {

// Runs one impulse-response measurement from the command line and prints the response's level and
// phase, plus harmonics and reverberation times when the run yields them. validate turns the
// options into an IrRequest. act opens the devices and, unless the run waits for an external
// impulse, sets the output generator's shared fields. It then creates the headless impulse mode,
// starts it and waits, and copies the response into an IrResult. runMeasureIR writes the requested
// files before printing, so a failed write prints nothing. The measurement is closed and released
// before any error from the run is reported.
constexpr const char* kUsage =
    "usage: tonalyx measure ir [--method dirac|mls|burst|logsweep] [--mls-order 12|14]\n"
    "         [--from HZ --to HZ --seconds S] [--level DBFS] [--freq HZ --periods N]\n"
    "         [--ref right] [--window-ms A,B] [--fft N] [--trigger FS] [--async] [--rt60]\n"
    "         [--in DEV] [--out DEV] [--rate HZ] [--json] [--ir FILE.wav] [--frd FILE]\n"
    "         [--out-file FILE.txt]\n"
    "\n"
    "Measures the impulse response of the device between output and input and prints its\n"
    "level (dB re the excitation) and phase (arg H: a delay lags) on a 1/24-octave grid.\n"
    "  --method M   dirac (default), mls, burst or logsweep (an exponential sine sweep: also\n"
    "               harmonics 2..5 and THD against frequency)\n"
    "  --mls-order N  order of the MLS, 12 or 14 (12)\n"
    "  --from HZ, --to HZ, --seconds S  the log sweep (20, 20000, 2)\n"
    "  --level DBFS excitation level, -100..0 (dirac -6, mls -9, logsweep -6)\n"
    "  --freq HZ, --periods N  the burst's sine and its length (1000, 10)\n"
    "  --ref right  the right input is the reference (the device's input): the left input's\n"
    "               response is divided by it\n"
    "  --window-ms A,B  analyse from A to B ms around the impulse (default: from the impulse to\n"
    "               the end of the record); a window before the first reflection gates it out\n"
    "  --fft N      FFT length of the displayed spectrum, a power of two (4096)\n"
    "  --trigger FS the level that marks the impulse, full scale (0.02)\n"
    "  --async      wait for an external impulse above the trigger level (1.5 s)\n"
    "  --rt60       reverberation times per octave band (EDT, T20, T30)\n"
    "  --ir FILE    the impulse response as a 32-bit float WAV file\n"
    "  --frd FILE   the response as FRD text: frequency, dB, degrees\n"
    "  --out-file F the same three columns with a header naming the measurement\n"
    "  --in DEV, --out DEV  device numbers as 'tonalyx devices' lists them, or names (0)\n"
    "  --rate HZ    sample rate of both devices, 8000..384000 (48000)\n";

// Parsed options, with defaults matching the usage text. level stays empty unless --level is
// given, so act can choose each method's own default (mls -9, the others -6).
struct IrRequest {
    std::string method = "dirac";
    int32_t mlsOrder = 12;
    double from = 20, to = 20000, seconds = 2;
    std::optional<double> level;
    double freq = 1000;
    int32_t periods = 10;
    bool refRight = false;
    std::optional<std::pair<double, double>> window;
    int32_t fft = 4096;
    double trigger = 0.02;
    bool async = false;
    bool rt60 = false;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool json = false;
    std::string irFile, frdFile, outFile;
};

// f, level and phase run in parallel, one entry per grid point. Each harmonics entry pairs an
// order with levels indexed like f and may be shorter than f. time holds the signals written to
// the WAV file, and remark is the measurement's last remark, used as the error when no response
// arrives.
struct IrResult {
    std::vector<double> f, level, phase;
    std::vector<std::pair<int32_t, std::vector<double>>> harmonics;
    std::vector<BandDecay> rt;
    std::vector<std::vector<double>> time;
    std::string remark;
    ChosenDevices devices;
};

// The first list holds options that take a value, read with get, integer or number. The second
// holds bare flags, read with has.
const CommandDef kCommand{"measure ir",
                          kUsage,
                          {"--method", "--mls-order", "--from", "--to", "--seconds", "--level",
                           "--freq", "--periods", "--ref", "--window-ms", "--fft", "--trigger",
                           "--in", "--out", "--rate", "--ir", "--frd", "--out-file"},
                          {"--async", "--rt60", "--json"},
                          false,
                          true};

// Reads and range-checks every option and returns false through line.reject on the first
// violation. The run-dependent checks (sweep range against the rate, --async without another
// method) come last because they need values parsed earlier.
bool validate(CommandLine& line, IrRequest& r) {
    r.method = line.get("--method").value_or("dirac");
    if (r.method != "dirac" && r.method != "mls" && r.method != "burst" && r.method != "logsweep")
        return line.reject("--method must be dirac, mls, burst or logsweep");
    // line.integer fills int64 temporaries. They are narrowed into the request only after every
    // check has passed, and the ranges guarantee that the casts fit.
    int64_t order = r.mlsOrder, fft = r.fft, periods = r.periods, rate = r.rate;
    if (!line.integer("--mls-order", 12, 14, order) || !line.number("--from", 1, 96000, r.from) ||
        !line.number("--to", 2, 192000, r.to) || !line.number("--seconds", 0.1, 60, r.seconds) ||
        !line.number("--freq", 1, 96000, r.freq) || !line.integer("--periods", 1, 10000, periods) ||
        !line.integer("--fft", 64, 1048576, fft) || !line.number("--trigger", 1e-6, 1, r.trigger) ||
        !readDeviceOption(line, "--in", r.in) || !readDeviceOption(line, "--out", r.out) ||
        !line.integer("--rate", 8000, 384000, rate))
        return false;
    // The integer range 12..14 still admits 13, so it is rejected here.
    if (order == 13) return line.reject("--mls-order must be 12 or 14");
    // fft is at least 64, so fft & (fft - 1) is zero only for a power of two. For example, 4096 &
    // 4095 is 0, but 3000 & 2999 is not.
    if ((fft & (fft - 1)) != 0) return line.reject("--fft must be a power of two");
    // --level is read only when present, so an absent level keeps the optional empty instead of
    // storing the default 0.
    if (line.get("--level")) {
        double level = 0;
        if (!line.number("--level", -100, 0, level)) return false;
        r.level = level;
    }
    r.mlsOrder = static_cast<int32_t>(order);
    r.fft = static_cast<int32_t>(fft);
    r.periods = static_cast<int32_t>(periods);
    r.rate = static_cast<uint32_t>(rate);
    if (const auto ref = line.get("--ref")) {
        if (*ref != "right") return line.reject("--ref takes 'right'");
        r.refRight = true;
    }
    // Without a comma, both halves become nullopt and the option is rejected. For "-2,50", a is -2
    // and b is 50, which passes: A must be below B, with A no lower than -1000 and B no higher
    // than 60000.
    if (const auto w = line.get("--window-ms")) {
        const auto comma = w->find(',');
        const auto a = comma == std::string::npos ? std::nullopt : parseReal(w->substr(0, comma));
        const auto b = comma == std::string::npos ? std::nullopt : parseReal(w->substr(comma + 1));
        if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || *b <= *a || *a < -1000 ||
            *b > 60000)
            return line.reject("--window-ms takes A,B in ms with A < B");
        r.window = std::make_pair(*a, *b);
    }
    r.async = line.has("--async");
    r.rt60 = line.has("--rt60");
    r.json = line.has("--json");
    r.irFile = line.get("--ir").value_or("");
    r.frdFile = line.get("--frd").value_or("");
    r.outFile = line.get("--out-file").value_or("");
    // These checks use the already narrowed rate. At 48000 Hz, --to must be below 24000, so the
    // default 20000 passes. At 8000 Hz, the default fails unless --to is set below 4000.
    if (r.method == "logsweep") {
        if (r.from >= r.to) return line.reject("--from must lie below --to");
        if (r.to >= r.rate / 2.0)
            return line.reject("--to must stay below half the rate (" +
                               formatGeneral(r.rate / 2.0) + " Hz)");
    }
    // method defaults to "dirac", so --async is accepted with no --method or with an explicit
    // --method dirac.
    if (r.async && r.method != "dirac")
        return line.reject("--async measures an external impulse: no --method with it");
    return true;
}

// Returns false with error set on any failure. An async run opens no output device, because the
// impulse comes from outside.
bool act(const IrRequest& r, IrResult& res, std::string& error) {
    SoundSession session;
    if (!openMeasuringDevices(session, kCommand.name, r.in, r.async ? nullptr : &r.out, r.rate,
                              Buffers::Short, error))
        return false;
    res.devices = session.devices();
    if (!r.async) {
        // The output engine's fields are written only for generated excitation. Both channels get
        // the same signal kind, level and frequency.
        TrecWaveGO* go = SDgetSoundOutAdr(0);
        if (!go) {
            error = "the sound library has no output engine";
            return false;
        }
        // logsweep falls through to kSignalDirac here. The sweep itself is selected through
        // IpsSettings once the mode object exists.
        const int32_t kind = r.method == "mls"     ? kSignalMls
                             : r.method == "burst" ? kSignalBurst
                                                   : kSignalDirac;
        // The default is -9 dBFS for mls and -6 dBFS for dirac, burst and logsweep. An explicit
        // --level applies to every method.
        const double level = r.level.value_or(r.method == "mls" ? -9.0 : -6.0);
        storeShared(go->modeL, kind);
        storeShared(go->modeR, kind);
        storeShared(go->voldB_L, level);
        storeShared(go->voldB_R, level);
        storeShared(go->MLSsize, r.mlsOrder);
        // The burst's length in sine periods and its frequency are stored whatever the method.
        // They are written on every non-async run.
        storeShared(go->OShotsamples, int32_t{1});
        storeShared(go->AnzWave, r.periods);
        storeShared(go->GenFreqR, r.freq);
        storeShared(go->GenFreqL, r.freq);
        storeShared(go->outdB_L, 0.0);
        storeShared(go->outdB_R, 0.0);
    }

    // The application object lives until act returns, which covers the event loops used while
    // waiting and draining.
    const std::unique_ptr<QCoreApplication> app = makeCoreApplication();

    // Outlives the session, whose end closes the panel.
    RecordingSecondaryPanel panel;
    HeadlessMeasurement headless(registerImpulseMeasurement);
    cFFTdat& fft = headless.fft;
    // These FFT fields are set before the mode is created, so the object sees them while it is
    // built. Three of them are set again after creation.
    fft.SamplesFFT = r.fft;
    fft.FFTwin = 0;
    fft.triggLevel = r.trigger;
    fft.showbeforeIps_ms = 10;
    fft.echo_ms = -1;
    fft.asyncIps = r.async;
    fft.refmess = r.refRight;
    fft.s2isphase = true;
    MeasurementSession& measuring = headless.session();
    measuring.environment().panel = &panel;
    measuring.environment().frameInterval_ms = 0;
    measuring.open();
    // setModeAs returns null when the impulse mode cannot be created, and the run then ends with
    // an error.
    auto* ips = measuring.setModeAs<tIpsMeas>(kModeImpulse2D);
    if (!ips) {
        error = "the impulse measurement could not be created";
        return false;
    }
    // The object's settings loader ran without a file: these are the run's own.
    fft.triggLevel = r.trigger;
    fft.echo_ms = -1;
    fft.FFTwin = 0;
    IpsSettings& s = ips->settings();
    // Only two methods exist at this level. mls and burst run as Dirac and differ only in the
    // generator kind set earlier. The sweep level falls back to -6 dBFS without --level.
    s.method = r.method == "logsweep" ? IpsMethod::LogSweep : IpsMethod::Dirac;
    s.sweep.from = r.from;
    s.sweep.to = r.to;
    s.sweep.seconds = r.seconds;
    s.sweep.level_dB = r.level.value_or(-6.0);
    s.rt60 = r.rt60;
    s.window_ms = r.window;

    // The limit adds 30 s to the sweep length whatever the method. With the default 2 s, that is
    // 32000 ms.
    RunWatch watch;
    watch.running = [&] { return ips->getMeasRun(); };
    // A run counts as finished only when it has stopped and its step is back at kRest. A stopped
    // run in any other step is not treated as finished.
    watch.finished = [&] { return !ips->getMeasRun() && ips->step() == tIpsMeas::kRest; };
    watch.stop = [&] { ips->Mstart(1); };
    watch.what = "the measurement";
    watch.limit = std::chrono::milliseconds(static_cast<int>(r.seconds * 1000) + 30000);
    // A measurement still running at the limit is stopped below, with time to settle.
    watch.stopAtLimit = false;
    // waitForRun drives the port and the sound session until the watch reports finished, the limit
    // passes or an error is set in error.
    measuring.startStop();
    waitForRun(headless.port, session, watch, error);
    // Mstart(1) stops a run still going at the limit. A 200 ms event loop then lets its queued
    // work settle before the results are read.
    if (ips->getMeasRun()) {
        ips->Mstart(1);
        QEventLoop drain;
        QTimer::singleShot(200, &drain, &QEventLoop::quit);
        drain.exec();
    }
    // Results are copied while the mode is still open. Close and release follow, and both happen
    // before any error is returned.
    res.remark = ips->lastRemark();
    const auto& h = ips->response();
    res.f = h.f;
    res.level = h.level_dB;
    res.phase = h.phase_deg;
    for (const auto& [n, c] : ips->harmonics())
        res.harmonics.emplace_back(n, c.level_dB);
    res.rt = ips->reverberation();
    res.time = ips->timeSignals();
    measuring.close();
    measuring.release();
    // An error from waiting takes precedence. An empty frequency grid means no response, reported
    // with the measurement's remark when it has one.
    if (!error.empty()) return false;
    if (res.f.empty()) {
        error = res.remark.empty() ? "no response was measured" : res.remark;
        return false;
    }
    // A zero-length watch of the sound session decides the final result, so a device problem it
    // detects still fails the command.
    return session.watch(std::chrono::milliseconds(0), error);
}

// Non-finite values and levels at or below -192 print as null. -192 is the floor used throughout
// this file, so missing points appear as null in both JSON and text output.
std::string num(double v, const char* fmt = "%.4f") {
    if (!std::isfinite(v) || v <= -192) return "null";
    return formatReal(fmt, v);
}

// An absent reverberation time prints as null, and a present one goes through num.
std::string opt(const std::optional<double>& v) {
    return v ? num(*v) : "null";
}

// Total harmonic distortion re the fundamental, percent, from the harmonics present.
std::vector<double> thdPercent(const IrResult& res) {
    // At each grid index, the harmonics' powers (10^(dB/10)) are summed, and the square root of
    // that sum is divided by the fundamental's amplitude (10^(dB/20)). For example, one harmonic
    // at -40 dB over a 0 dB fundamental gives sqrt(1e-4) / 1 * 100 = 1 %. The result is NaN when
    // no harmonic has a valid point there or the fundamental is at the floor.
    std::vector<double> out(res.f.size(), 0.0);
    for (size_t i = 0; i < res.f.size(); ++i) {
        double sum = 0;
        bool any = false;
        for (const auto& [n, l] : res.harmonics) {
            if (i < l.size() && l[i] > -192) {
                sum += std::pow(10.0, l[i] / 10);
                any = true;
            }
        }
        out[i] = any && res.level[i] > -192
                     ? std::sqrt(sum) / std::pow(10.0, res.level[i] / 20) * 100
                     : std::nan("");
    }
    return out;
}

// JSON goes out as one line on stdout, and delay_ms is always null. The harmonics, thd and rt60
// arrays appear only when the result has harmonics or band decays.
void printResult(const IrRequest& r, const IrResult& res) {
    const double rate = r.rate;
    if (r.json) {
        std::printf("{%s, \"method\": %s, \"rate\": %s, \"delay_ms\": null, \"points\": [",
                    res.devices.jsonMembers().c_str(), jsonString(r.method).c_str(),
                    num(rate, "%.0f").c_str());
        for (size_t i = 0; i < res.f.size(); ++i)
            std::printf("%s{\"f\": %s, \"level_db\": %s, \"phase_deg\": %s}", i ? ", " : "",
                        num(res.f[i]).c_str(), num(res.level[i]).c_str(),
                        num(res.phase[i], "%.3f").c_str());
        std::printf("]");
        if (!res.harmonics.empty()) {
            std::printf(", \"harmonics\": [");
            for (size_t k = 0; k < res.harmonics.size(); ++k) {
                std::printf("%s{\"n\": %d, \"points\": [", k ? ", " : "", res.harmonics[k].first);
                const auto& l = res.harmonics[k].second;
                // Each harmonic lists only indices present in both f and its own levels.
                for (size_t i = 0; i < res.f.size() && i < l.size(); ++i)
                    std::printf("%s{\"f\": %s, \"level_db\": %s}", i ? ", " : "",
                                num(res.f[i]).c_str(), num(l[i]).c_str());
                std::printf("]}");
            }
            std::printf("], \"thd\": [");
            const auto thd = thdPercent(res);
            for (size_t i = 0; i < res.f.size(); ++i)
                std::printf("%s{\"f\": %s, \"percent\": %s}", i ? ", " : "", num(res.f[i]).c_str(),
                            num(thd[i], "%.5f").c_str());
            std::printf("]");
        }
        if (!res.rt.empty()) {
            std::printf(", \"rt60\": [");
            for (size_t i = 0; i < res.rt.size(); ++i)
                std::printf("%s{\"band_hz\": %s, \"edt_s\": %s, \"t20_s\": %s, \"t30_s\": %s}",
                            i ? ", " : "", num(res.rt[i].band_hz, "%.0f").c_str(),
                            opt(res.rt[i].edt_s).c_str(), opt(res.rt[i].t20_s).c_str(),
                            opt(res.rt[i].t30_s).c_str());
            std::printf("]");
        }
        std::printf("}\n");
        return;
    }
    // The text form prints the device line, then a padded table, then the harmonics and THD table
    // and the reverberation table when present.
    std::printf("%s\nf/Hz         level/dB   phase/deg\n", res.devices.line().c_str());
    for (size_t i = 0; i < res.f.size(); ++i)
        std::printf("%-12s %-10s %s\n", num(res.f[i], "%.2f").c_str(),
                    num(res.level[i], "%.3f").c_str(), num(res.phase[i], "%.2f").c_str());
    if (!res.harmonics.empty()) {
        const auto thd = thdPercent(res);
        std::printf("\nf/Hz         THD/%%");
        for (const auto& [n, l] : res.harmonics)
            std::printf("      H%d/dB", n);
        std::printf("\n");
        for (size_t i = 0; i < res.f.size(); ++i) {
            std::printf("%-12s %-10s", num(res.f[i], "%.2f").c_str(), num(thd[i], "%.4f").c_str());
            for (const auto& [n, l] : res.harmonics)
                std::printf(" %-10s", num(i < l.size() ? l[i] : -192, "%.2f").c_str());
            std::printf("\n");
        }
    }
    if (!res.rt.empty()) {
        std::printf("\nband/Hz  EDT/s    T20/s    T30/s\n");
        for (const BandDecay& d : res.rt)
            std::printf("%-8s %-8s %-8s %s\n", num(d.band_hz, "%.0f").c_str(), opt(d.edt_s).c_str(),
                        opt(d.t20_s).c_str(), opt(d.t30_s).c_str());
    }
}

// Each file is written only when its option names one, and the first failure stops the rest. The
// FRD and the --out-file outputs get the same three columns and the same header text.
bool writeFiles(const IrRequest& r, const IrResult& res, std::string& error) {
    if (!r.irFile.empty() &&
        !writeFloatWav(r.irFile, res.time, static_cast<int32_t>(r.rate), error))
        return false;
    const std::string what = "tonalyx impulse response (" + r.method + "), f/Hz dB deg";
    if (!r.frdFile.empty() &&
        !writeThreeColumns(r.frdFile, what, res.f, res.level, res.phase, error))
        return false;
    if (!r.outFile.empty() &&
        !writeThreeColumns(r.outFile, what, res.f, res.level, res.phase, error))
        return false;
    return true;
}

} // namespace

// runCommand parses the arguments with validate and runs the lambda with the request. Measurement
// and file errors both go through failure, and results are printed only after every file was
// written.
int runMeasureIR(const Args& args) {
    return runCommand<IrRequest>(kCommand, args, validate, [](const IrRequest& req) {
        std::string error;
        IrResult res;
        if (!act(req, res, error)) return failure(kCommand, error);
        if (!writeFiles(req, res, error)) return failure(kCommand, error);
        printResult(req, res);
        return 0;
    });
}

} // namespace tonalyx::cli
