// tonalyx loopback: plays a sine on an output, records an input and reports per channel the
// level, the frequency of the strongest component and the count of samples at full scale.
#include "cli/command_line.h"
#include "cli/signal_analysis.h"
#include "cli/sound_session.h"
#include "dsp/samplemem.h"
#include "platform/numbers.h"
#include "soundservice/shared_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx loopback [--in DEV] [--out DEV] [--freq HZ] [--level DBFS] [--rate HZ]\n"
    "                        [--bits 16|24|32] [--seconds S] [--json]\n"
    "\n"
    "Plays a sine on an output device and records an input device meanwhile; prints the\n"
    "devices, then for each input channel the RMS level in dBFS (a full-scale sine reads\n"
    "0 dBFS), the frequency of the strongest component and the number of samples at full scale.\n"
    "  --in DEV, --out DEV  a device number as 'tonalyx devices' lists it, or a name: the\n"
    "                   whole name, or a part only one device has (0)\n"
    "  --freq HZ        sine frequency, below half the rate (1000)\n"
    "  --level DBFS     peak level re full scale, -192..0 (-6)\n"
    "  --rate HZ        sample rate of both devices, 8000..384000 (48000)\n"
    "  --bits B         16, 24 or 32 (24)\n"
    "  --seconds S      length of the analysed recording, 0.1..60 (2)\n"
    "\n"
    "The tone is waited for up to 10 s; the analysis starts after the generator's fade-in (one\n"
    "output buffer). Exit status 1 when only silence arrives, when samples were lost on the way\n"
    "(the level would be wrong) or on a device error.\n";

// The output plays this long before the recording starts.
constexpr double kSettleSeconds = 0.5;
// Sound servers may hold the first output blocks back until their buffer is full, so the tone
// can reach the input late: each recording is this much longer than the analysed stretch plus
// the skipped fade-in.
constexpr double kMarginSeconds = 1.5;
// The analysed stretch starts this long after the generator's fade-in (one output buffer)
// ended, measured from the tone's onset.
constexpr double kSkipSeconds = 0.1;
// Recordings are repeated while the tone has not arrived, for at most this long.
constexpr double kToneWaitSeconds = 10.0;
// Below this peak (-120 dBFS) a recording holds nothing but silence.
constexpr double kSilencePeak = 1e-6;

double peakOf(const Tsamplemem& block, int64_t frames, int ch) {
    double peak = 0;
    for (int64_t i = 0; i < frames; ++i)
        peak = std::max(peak, std::abs(block.getsmAr(static_cast<int32_t>(2 * i + ch))));
    return peak;
}

// The tone's onset: for each channel that carries more than silence, its first frame that
// reaches half that channel's peak; the later of them (a channel may be connected later).
int64_t onsetFrame(const Tsamplemem& block, int64_t frames) {
    int64_t onset = 0;
    for (int ch = 0; ch < 2; ++ch) {
        const double peak = peakOf(block, frames, ch);
        if (peak < kSilencePeak) continue;
        for (int64_t i = 0; i < frames; ++i)
            if (std::abs(block.getsmAr(static_cast<int32_t>(2 * i + ch))) >= 0.5 * peak) {
                onset = std::max(onset, i);
                break;
            }
    }
    return onset;
}

const CommandDef kCommand{"loopback",
                          kUsage,
                          {"--in", "--out", "--freq", "--level", "--rate", "--bits", "--seconds"},
                          {"--json"}};

struct LoopbackRequest {
    DeviceOption in, out;
    int64_t rate = 48000, bits = 24;
    double freq = 1000, level = -6, seconds = 2;
    bool json = false;
};

struct ChannelResult {
    double level, frequency;
    int64_t overloads;
};

int fail(const std::string& text) {
    return failure(kCommand, text);
}

bool validate(CommandLine& line, LoopbackRequest& r) {
    if (!readDeviceOption(line, "--in", r.in) || !readDeviceOption(line, "--out", r.out) ||
        !line.integer("--rate", 8000, 384000, r.rate) || !line.integer("--bits", 16, 32, r.bits) ||
        !line.number("--level", -192, 0, r.level) ||
        !line.number("--seconds", 0.1, 60, r.seconds) || !line.number("--freq", 1, 1e6, r.freq))
        return false;
    if (r.bits != 16 && r.bits != 24 && r.bits != 32)
        return line.reject("--bits must be 16, 24 or 32");
    if (r.freq >= r.rate / 2.0)
        return line.reject("--freq must stay below half the rate (" + formatGeneral(r.rate / 2.0) +
                           " Hz)");
    r.json = line.has("--json");
    return true;
}

void print(const LoopbackRequest& r, const ChosenDevices& devices,
           const std::vector<ChannelResult>& results, const std::string& status) {
    if (r.json) {
        JsonWriter json;
        json.beginObject();
        devices.writeJson(json);
        json.key("channels").beginArray();
        for (const auto& c : results)
            json.beginObject()
                .key("level_dbfs")
                .formatted(formatReal("%.4f", c.level))
                .key("frequency_hz")
                .formatted(formatReal("%.4f", c.frequency))
                .key("overloads")
                .integer(c.overloads)
                .end();
        json.end().key("status").string(status).end().print();
        return;
    }
    std::printf("%s\n", devices.line().c_str());
    for (size_t i = 0; i < results.size(); ++i)
        std::printf("channel %zu (%s): level %s dBFS, frequency %s Hz, overloads %lld\n", i + 1,
                    i == 0 ? "left" : "right", formatReal("%.2f", results[i].level).c_str(),
                    formatReal("%.2f", results[i].frequency).c_str(),
                    static_cast<long long>(results[i].overloads));
    std::printf("status: %s\n", status.c_str());
}

int loopback(const LoopbackRequest& r) {
    const int64_t rate = r.rate, bits = r.bits;
    const double freq = r.freq, level = r.level, seconds = r.seconds;
    std::string error;
    SoundSession session;
    if (!session.bind(error)) return fail(error);
    if (!session.chooseDevices(kCommand.name, &r.in, &r.out, error)) return fail(error);
    const SoundDevice& in = *session.devices().input;
    const SoundDevice& out = *session.devices().output;
    if (!session.init(error)) return fail(error);
    session.selectOutput(out.number, static_cast<uint32_t>(rate), static_cast<uint16_t>(bits));
    session.selectInput(in.number, static_cast<uint32_t>(rate), static_cast<uint16_t>(bits));

    TrecWaveGO* go = SDgetSoundOutAdr(0);
    if (go == nullptr) return fail("the sound library has no output engine");
    storeShared(go->modeL, int32_t{kSignalSine});
    storeShared(go->modeR, int32_t{kSignalSine});
    storeShared(go->GenFreqL, freq);
    storeShared(go->GenFreqR, freq);
    storeShared(go->voldB_L, level);
    storeShared(go->voldB_R, level);
    storeShared(go->phaseL, int32_t{0});
    storeShared(go->phaseR, int32_t{0});
    storeShared(go->SecPhase, 0.0);
    storeShared(go->ToneDura_ms, int32_t{-1});
    storeShared(go->wPlaysnd, false);

    if (!session.startOutput(error) ||
        !session.watch(std::chrono::milliseconds(toInt64(kSettleSeconds * 1000)), error))
        return fail(error);

    // The generator fades a start in over its first buffer, however long Varnel.ini makes it.
    const double fadeSeconds = std::max(0, SDgetwaveFormatOut().Latency) / 1000.0;
    const int64_t frames = toInt64(seconds * rate);
    const int64_t skip = toInt64((fadeSeconds + kSkipSeconds) * rate);
    const int64_t recorded = frames + skip + toInt64(kMarginSeconds * rate);
    const auto samples = static_cast<int32_t>(2 * recorded);
    Tsamplemem block(samples);
    // The library waits up to 5 s for a device's first block.
    const auto timeout =
        std::chrono::milliseconds(toInt64((static_cast<double>(recorded) / rate) * 1000) + 10000);
    const auto toneDeadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(toInt64(kToneWaitSeconds * 1000));
    int64_t first = 0;
    while (true) {
        if (!session.recordOneShot(samples, timeout, block, error)) return fail(error);
        if (session.droppedDuringRecording())
            return fail("samples were lost during the recording (" + session.droppedText() +
                        "); the reading would be wrong. Try longer buffers in Varnel.ini or a "
                        "less busy machine");
        const bool late = std::chrono::steady_clock::now() >= toneDeadline;
        const double peak = std::max(peakOf(block, recorded, 0), peakOf(block, recorded, 1));
        if (peak < kSilencePeak) {
            if (!late) continue;
            return fail("only silence arrived at input device " + std::to_string(in.number) + " (" +
                        in.name + ") within " + formatGeneral(kToneWaitSeconds) +
                        " s; is output device " + std::to_string(out.number) + " (" + out.name +
                        ") connected to it?");
        }
        first = onsetFrame(block, recorded) + skip;
        if (first + frames <= recorded) break;
        // The tone arrived during this recording: the next one holds it from its start.
        if (late)
            return fail("the tone reached the input only after " +
                        formatFixed(kToneWaitSeconds, 0) + " s; too late to measure " +
                        formatGeneral(seconds) + " s");
    }
    SDStartSoundOut(0);

    std::vector<ChannelResult> results;
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<double> x(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
            x[static_cast<size_t>(i)] = block.getsmAr(static_cast<int32_t>(2 * (first + i) + ch));
        results.push_back(
            {levelDbfs(x), peakFrequency(x, static_cast<double>(rate)), overloadCount(x)});
    }
    print(r, session.devices(), results, session.statusText());
    return 0;
}

} // namespace

int runLoopback(const Args& args) {
    return runCommand<LoopbackRequest>(kCommand, args, validate, loopback);
}

} // namespace tonalyx::cli
