// tonalyx scope: the oscilloscope mode run headless on the inputs for a while; the last screen
// is written as a picture, with the trigger and the cursor read-outs on stdout.
#include "binding/sound_binding.h"
#include "binding/tone.h"
#include "cli/command_line.h"
#include "cli/measuring_run.h"
#include "cli/sound_session.h"
#include "display/modes/scope/scope_paint.h"
#include "measure/core/binding_sound_port.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/scope/scope_measure.h"
#include "measure/scope/scope_sink.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"
#include "soundservice/varnel_api.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx scope [--timebase MS|xy] [--vdiv V] [--trigger left|right] [--level X]\n"
    "         [--slope up|down] [--single] [--no-auto] [--delay MS] [--seconds S] --png FILE\n"
    "         [--size WxH] [--cursor DX,DY] [--freq HZ --signal-level DBFS | --no-generator]\n"
    "         [--in DEV] [--out DEV] [--rate HZ | --auto-rate] [--json]\n"
    "\n"
    "Runs the oscilloscope on both inputs for S seconds (the generator plays a sine) and writes\n"
    "the last screen. Channel 1 is the left input, channel 2 the right one.\n"
    "  --timebase MS   time per division: 0.02 0.05 0.1 0.2 0.5 1 2 5 10 20 50 100 200, or xy\n"
    "                  (channel 2 drives the horizontal axis) (5)\n"
    "  --vdiv V        volts per division of both channels, 0.0001 .. 2 in 1-2-5 steps (0.5)\n"
    "  --trigger CH    trigger channel (left); --level X trigger level 0..1, 0.5 the zero line\n"
    "  --slope S       up or down (up); --no-auto: no trace without a trigger\n"
    "  --single        one capture, then the screen stays\n"
    "  --delay MS      time shown before the trigger point (0)\n"
    "  --seconds S     how long to run, 0.2..600 (1)\n"
    "  --png FILE      the screen as a PNG; --size WxH its size, 200x128..4000x4000 (500x256)\n"
    "  --cursor DX,DY  read-outs of a cursor drag of DX, DY pixels (one division each)\n"
    "  --freq HZ, --signal-level DBFS  the generator's sine (1000, -6)\n"
    "  --auto-rate     choose the rate that fits the time base (else --rate, 48000)\n"
    "The input's full scale is taken as 497 mV RMS of a sine (the program's default\n"
    "calibration).\n";

const CommandDef kCommand{"scope",
                          kUsage,
                          {"--timebase", "--vdiv", "--trigger", "--level", "--slope", "--delay",
                           "--seconds", "--png", "--size", "--cursor", "--freq", "--signal-level",
                           "--in", "--out", "--rate"},
                          {"--single", "--no-auto", "--no-generator", "--auto-rate", "--json"}};

// data holds the scope settings as validate sets them, and act hands them to the traces in one
// step. The other fields drive the generator, the devices and the output.
struct ScopeRequest {
    TOsziData data;
    double seconds = 1;
    std::string png;
    int width = 500, height = 256;
    std::optional<std::pair<int, int>> cursor;
    double freq = 1000, level = -6;
    bool generator = true;
    DeviceOption in, out;
    uint32_t rate = 48000;
    bool json = false;
};

// Splits at the first sep: "640x480" gives 640 and 480. Without sep, or with a side that is not an
// integer, it returns false and leaves a and b unchanged.
bool pair(const std::string& text, char sep, int64_t& a, int64_t& b) {
    const size_t k = text.find(sep);
    if (k == std::string::npos) return false;
    const auto x = parseInteger(text.substr(0, k)), y = parseInteger(text.substr(k + 1));
    if (!x || !y) return false;
    a = *x;
    b = *y;
    return true;
}

bool validate(CommandLine& line, ScopeRequest& r) {
    TOsziData& d = r.data;
    // These indices are set before any option is read, so an option that is not given keeps them.
    d.timeBidx = 8;
    d.PegCha1Idx = d.PegCha2Idx = 11;
    if (const auto tb = line.get("--timebase")) {
        int found = -1;
        // "xy" takes index 0. A number is matched against entries 1 onward by relative difference
        // under 1e-9. The table is compared in seconds after scaling by 1000, so "0.5" matches an
        // entry of 0.0005.
        if (*tb == "xy" || *tb == "XY") found = 0;
        const auto v = parseReal(*tb);
        for (int i = 1; i < kScopeScaleCount && v; ++i)
            if (std::abs(kScopeTimeBase[static_cast<size_t>(i)] * 1000 / *v - 1) < 1e-9) found = i;
        if (found < 0) return line.reject("--timebase must be one of the listed ms values or xy");
        d.timeBidx = found;
    }
    if (const auto vd = line.get("--vdiv")) {
        int found = -1;
        const auto v = parseReal(*vd);
        // Volts are matched the same way, but from index 0, and both channels get the same index.
        for (int i = 0; i < kScopeScaleCount && v; ++i)
            if (std::abs(kScopeVoltsPerDiv[static_cast<size_t>(i)] / *v - 1) < 1e-9) found = i;
        if (found < 0) return line.reject("--vdiv must be 0.0001 .. 2 in 1-2-5 steps");
        d.PegCha1Idx = d.PegCha2Idx = found;
    }
    double delayMs = 0;
    int64_t rate = r.rate;
    // Values that are not given keep their defaults. The first reader that refuses ends
    // validation.
    if (!line.number("--level", 0, 1, d.triggLev) || !line.number("--delay", 0, 1000, delayMs) ||
        !line.number("--seconds", 0.2, 600, r.seconds) || !line.number("--freq", 1, 1e6, r.freq) ||
        !line.number("--signal-level", -192, 0, r.level) ||
        !line.integer("--rate", 8000, 384000, rate) || !readDeviceOption(line, "--in", r.in) ||
        !readDeviceOption(line, "--out", r.out) || !line.required("--png", r.png))
        return false;
    // The range check above keeps the rate inside uint32_t.
    r.rate = static_cast<uint32_t>(rate);
    // Milliseconds become seconds, so 20 ms becomes 0.02.
    d.Triggdelaytime_s = delayMs / 1000;
    if (const auto t = line.get("--trigger")) {
        if (*t != "left" && *t != "right") return line.reject("--trigger must be left or right");
        d.triggCha1 = *t == "left";
    }
    if (const auto s = line.get("--slope")) {
        if (*s != "up" && *s != "down") return line.reject("--slope must be up or down");
        d.triggSlopeP = *s == "up";
    }
    d.TriggSingle = line.has("--single");
    d.triggAuto = !line.has("--no-auto");
    d.AutoSampleRate = line.has("--auto-rate");
    // An explicit --rate is refused together with --auto-rate. Without --rate, r.rate stays 48000.
    if (d.AutoSampleRate && line.get("--rate")) return line.reject("--auto-rate chooses the rate");
    r.generator = !line.has("--no-generator");
    if (!r.generator && (line.get("--freq") || line.get("--signal-level")))
        return line.reject("--no-generator cannot be combined with --freq or --signal-level");
    // Compared with r.rate, which is the --rate value or 48000. At 48000 Hz, --freq must stay
    // below 24000.
    if (r.generator && r.freq >= r.rate / 2.0)
        return line.reject("--freq must stay below half the rate");
    if (const auto s = line.get("--size")) {
        int64_t w = 0, h = 0;
        if (!pair(*s, 'x', w, h) || w < 200 || h < 128 || w > 4000 || h > 4000)
            return line.reject("--size must be WxH from 200x128 to 4000x4000");
        r.width = static_cast<int>(w);
        r.height = static_cast<int>(h);
    }
    if (const auto c = line.get("--cursor")) {
        int64_t dx = 0, dy = 0;
        // Either offset may be negative, within ±4000 px.
        if (!pair(*c, ',', dx, dy) || std::abs(dx) > 4000 || std::abs(dy) > 4000)
            return line.reject("--cursor must be DX,DY in pixels");
        r.cursor = std::make_pair(static_cast<int>(dx), static_cast<int>(dy));
    }
    r.json = line.has("--json");
    return true;
}

// The screen of the command line: keeps the traces it is lent and the last status.
class PictureScope : public ScopeViewSink {
  public:
    void attachTraces(ScopeTraces* t, ScopeRateSwitch) override { traces = t; }
    void detachTraces() override { traces = nullptr; }
    // Counts only the frames reported as replaced.
    void frameDone(bool replaced) override { replacedFrames += replaced ? 1 : 0; }
    void setColours(const ScopeColours& c) override { colours_ = c; }
    ScopeColours colours() const override { return colours_; }
    void showStatus(const std::string& text) override { status = text; }

    ScopeTraces* traces = nullptr;
    int replacedFrames = 0;
    std::string status;

  private:
    ScopeColours colours_;
};

// Opens the devices, starts the generator if it plays, and runs the scope in the Qt event loop for
// the requested time. It then stops the scope and paints the last screen while the traces are
// still attached. After the session closes it checks for errors, writes the PNG and prints the
// read-outs.
int act(const ScopeRequest& r) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "tonalyx";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    std::string error;
    SoundSession session;
    // An output device is opened only when the generator plays.
    if (!openMeasuringDevices(session, kCommand.name, r.in, r.generator ? &r.out : nullptr, r.rate,
                              Buffers::Library, error))
        return failure(kCommand, error);
    const ChosenDevices devices = session.devices();
    if (r.generator) {
        // The sine is played through output engine 0 of the sound library.
        TrecWaveGO* go = SDgetSoundOutAdr(0);
        if (!go) return failure(kCommand, "the sound library has no output engine");
        setMeasuringTone(*go, {r.freq, r.level, 0, -192});
        if (!session.startOutput(error)) return failure(kCommand, error);
    }

    // Outlives the session, whose end still detaches the traces from it.
    PictureScope screen;
    HeadlessMeasurement headless(registerScopeMeasurement);
    MeasurementSession& measuring = headless.session();
    // The screen must be in the environment before open, so the mode can attach its traces to it.
    measuring.environment().scope = &screen;
    measuring.open();
    // A null result means no oscilloscope mode was created.
    auto* scope = measuring.setModeAs<tOSZImeas>(kModeScope);
    if (!scope) return failure(kCommand, "the oscilloscope could not be created");
    // Settings and the single-shot arm are applied before startStop, so the first capture already
    // uses them.
    scope->traces().setData(r.data);
    if (r.data.TriggSingle) scope->traces().armSingleShot();
    measuring.startStop();
    // On a failed start, the session is closed and released before returning, with the scope's own
    // reason when it gave one.
    if (!scope->getMeasRun()) {
        const std::string why = scope->failure();
        measuring.close();
        measuring.release();
        return failure(kCommand, why.empty() ? "the oscilloscope did not start" : why);
    }
    // The timer ends the event loop after the run time: 1 s gives 1000 ms.
    QTimer::singleShot(static_cast<int>(std::lround(r.seconds * 1000)),
                       [&] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // Stops the scope only if it is still running, since startStop switches the state.
    if (scope->getMeasRun()) measuring.startStop();
    // The port status is read before the session closes.
    const uint32_t status = headless.port.status();

    const ScopeTraces& t = scope->traces();
    QImage image(r.width, r.height, QImage::Format_RGB32);
    ScopeCursors cursors;
    // Without --cursor the drag is one division each way: 500x256 gives 50 and 32 px.
    const int dx = r.cursor ? r.cursor->first : r.width / 10;
    const int dy = r.cursor ? r.cursor->second : r.height / 8;
    cursors.texts = scopeCursorTexts(dx, dy, r.width, r.height, t);
    // Painting and the reads below happen before close, while the traces are still attached.
    paintScope(image, t, scope->colours(), cursors, true);
    const int frames = scope->frames();
    const int captures = t.captures();
    const ScopeTrigger trig = t.lastTrigger();
    const uint32_t rate = t.sampleRate();
    const int32_t points = t.data().VperDia;
    measuring.close();
    measuring.release();

    // A device error ends the run before the picture is written.
    if ((status & (sdapi::kStatusInError | sdapi::kStatusOutError)) != 0)
        return failure(kCommand, "sound device error: " + session.deviceErrorText(status));
    if (frames == 0)
        return failure(kCommand, "no frame arrived in " + formatGeneral(r.seconds) +
                                     " s from input device " + describeDevice(*devices.input));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return failure(kCommand, "cannot encode " + r.png);
    if (!writeFileReplacing(
            r.png, std::string_view(png.constData(), static_cast<size_t>(png.size())), error))
        return failure(kCommand, error);

    // The first character of the rate status is dropped, and an empty status stays empty.
    const std::string rateStatus = t.rateStatus().empty() ? "" : t.rateStatus().substr(1);
    if (r.json) {
        JsonWriter json;
        json.beginObject();
        devices.writeJson(json);
        json.key("rate").integer(rate);
        json.key("timebase").string(kScopeTimeBaseText[static_cast<size_t>(t.data().timeBidx)]);
        json.key("points").integer(points);
        json.key("samples_per_frame").integer(t.samplesPerFrame());
        json.key("frames").integer(frames);
        json.key("captures").integer(captures);
        json.key("trigger").beginObject();
        json.key("found").formatted(trig.found ? "true" : "false");
        json.key("index").integer(trig.index);
        json.key("start").integer(trig.start);
        json.end();
        json.key("cursor").beginObject();
        json.key("dx_px").integer(dx);
        json.key("dy_px").integer(dy);
        json.key("time").string(cursors.texts.time);
        json.key("frequency").string(cursors.texts.frequency);
        json.key("voltage").string(cursors.texts.voltage);
        json.end();
        json.key("rate_status");
        // Without a rate status the key is written as JSON null rather than as an empty string.
        if (rateStatus.empty())
            json.null();
        else
            json.string(rateStatus);
        json.key("png").string(r.png);
        json.end();
        json.print();
    } else {
        std::printf("%s\n", devices.line().c_str());
        std::printf("rate %u Hz, %s/div, %d points, %d frames, %d captures\n", rate,
                    std::string(kScopeTimeBaseText[static_cast<size_t>(t.data().timeBidx)]).c_str(),
                    points, frames, captures);
        std::printf("trigger: %s at sample %d (shown from %d)\n", trig.found ? "found" : "none",
                    trig.index, trig.start);
        std::printf("cursor %d,%d px: dt %s, f %s, V %s\n", dx, dy, cursors.texts.time.c_str(),
                    cursors.texts.frequency.c_str(), cursors.texts.voltage.c_str());
        if (!rateStatus.empty()) std::printf("rate: %s\n", rateStatus.c_str());
        std::printf("wrote %s (%dx%d)\n", r.png.c_str(), r.width, r.height);
    }
    return 0;
}

} // namespace

int runScope(const Args& args) {
    // runCommand gets validate, then act, both working on one ScopeRequest.
    return runCommand<ScopeRequest>(kCommand, args, validate, act);
}

} // namespace tonalyx::cli
