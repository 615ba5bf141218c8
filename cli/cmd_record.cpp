// tonalyx record: records an input device into a WAV file.
#include "cli/command_line.h"
#include "cli/pending_sound_file.h"
#include "cli/sound_session.h"
#include "dsp/samplemem.h"
#include "platform/numbers.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tonalyx::cli {

namespace {

constexpr const char* kUsage =
    "usage: tonalyx record [--in DEV] [--rate HZ] [--bits B] --seconds S --out FILE.wav\n"
    "\n"
    "Records S seconds of a stereo input into a WAV file.\n"
    "  --in DEV     input device: a number as 'tonalyx devices' lists it, or a name: the\n"
    "               whole name, or a part only one device has (0)\n"
    "  --rate HZ    sample rate, 8000..384000 (48000)\n"
    "  --bits B     16, 24 or 32 (24); the file has the same width\n"
    "  --seconds S  length, 0.01..600\n"
    "  --out FILE   the WAV file to write; an existing file is replaced only by a\n"
    "               complete recording, and only a regular file is replaced\n"
    "A warning says when the recording is all zeros or lost samples on the way.\n";

const CommandDef kCommand{"record", kUsage, {"--in", "--rate", "--bits", "--seconds", "--out"}, {}};

// frames is derived in validate from seconds and rate. record reads it back unchanged.
struct RecordRequest {
    DeviceOption in;
    int64_t rate = 48000, bits = 24;
    double seconds = 0;
    std::string path;
    int64_t frames = 0;
};

int fail(const std::string& text) {
    return failure(kCommand, text);
}

// The capture ring and the block each hold every sample as a double.
constexpr int64_t kMaxSamples = int64_t{1} << 26;

// The readers run in order and stop at the first that fails. Each keeps its default when its
// option is absent, apart from the checks below.
bool validate(CommandLine& line, RecordRequest& r) {
    if (!readDeviceOption(line, "--in", r.in) || !line.integer("--rate", 8000, 384000, r.rate) ||
        !line.integer("--bits", 16, 32, r.bits) || !line.number("--seconds", 0.01, 600, r.seconds))
        return false;
    // The range 16..32 still lets through widths like 20, which this line refuses.
    if (r.bits != 16 && r.bits != 24 && r.bits != 32)
        return line.reject("--bits must be 16, 24 or 32");
    // Presence is tested separately from the range check, since a recording needs a length.
    if (!line.get("--seconds")) return line.reject("--seconds is required");
    if (!line.required("--out", r.path)) return false;
    // 2.5 s at 48000 Hz gives 120000 frames. The shortest case, 0.01 s at 8000 Hz, gives 80.
    r.frames = toInt64(r.seconds * r.rate);
    return true;
}

// A recording is kept as it is; what makes it doubtful is said on stderr.
void warnAboutRecording(const SoundSession& session, const Tsamplemem& block,
                        const SoundDevice& input) {
    if (session.droppedDuringRecording())
        std::fprintf(stderr,
                     "tonalyx record: warning: samples were lost during the recording (%s)\n",
                     session.droppedText().c_str());
    const double* x = block.smpoi();
    // Checks for all-zero samples only when the block has sample memory.
    if (x && std::all_of(x, x + block.samples(), [](double v) { return v == 0.0; }))
        std::fprintf(stderr,
                     "tonalyx record: warning: the recording is all zeros; is input device %d "
                     "(%s) the one that is connected?\n",
                     input.number, input.name.c_str());
}

int record(const RecordRequest& r) {
    const int64_t rate = r.rate, bits = r.bits, frames = r.frames;
    const double seconds = r.seconds;
    const std::string& path = r.path;
    // Stereo holds two samples per frame, so at most kMaxSamples/2 = 33554432 frames fit. At
    // 384000 Hz the message says 87 s, using integer division, so a request for 120 s is refused.
    if (2 * frames > kMaxSamples)
        return fail("the recording is too long at this rate (at most " +
                    formatGeneral(static_cast<double>(kMaxSamples / 2 / rate)) + " s)");

    std::string error;
    SoundSession session;
    if (!session.bind(error)) return fail(error);
    // The input is resolved from --in, with no output device.
    if (!session.chooseDevices(kCommand.name, &r.in, nullptr, error)) return fail(error);
    const SoundDevice& in = *session.devices().input;

    // Open the file first: an unwritable path should not cost a recording. The recording goes
    // to a temporary file beside the target, so a failure never touches what is there.
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    // The file's sample width follows --bits, matching what selectInput is given below.
    info.format = SF_FORMAT_WAV | (bits == 16   ? SF_FORMAT_PCM_16
                                   : bits == 24 ? SF_FORMAT_PCM_24
                                                : SF_FORMAT_PCM_32);
    PendingSoundFile file;
    // PendingSoundFile writes beside the target, and only commit puts the recording in its place.
    if (!file.open(path, info, error)) return fail(error);
    // Values at full scale are clipped to the largest code instead of wrapping around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The sound side starts only after the file has opened.
    if (!session.init(error)) return fail(error);
    session.selectInput(in.number, static_cast<uint32_t>(rate), static_cast<uint16_t>(bits));
    // Interleaved stereo. The length check above keeps this count inside int32_t.
    const auto samples = static_cast<int32_t>(2 * frames);
    Tsamplemem block(samples);
    // Allows the recording length plus 5 s: 2.5 s gives 7500 ms.
    const auto timeout = std::chrono::milliseconds(toInt64(seconds * 1000) + 5000);
    if (!session.recordOneShot(samples, timeout, block, error)) return fail(error);
    warnAboutRecording(session, block, in);
    // Writes all frames from the interleaved block. A short write returns before commit, so the
    // existing target stays as it was.
    if (sf_writef_double(file.get(), block.smpoi(), frames) != frames)
        return fail("writing " + path + " failed: " + sf_strerror(file.get()));
    // Only after a complete write does the recording replace the target.
    if (!file.commit(error)) return fail(error);
    std::printf("%s\n", session.devices().line().c_str());
    std::printf("recorded %s s (%lld frames, %lld Hz, %lld bit) into %s\n",
                formatGeneral(seconds).c_str(), static_cast<long long>(frames),
                static_cast<long long>(rate), static_cast<long long>(bits), path.c_str());
    return 0;
}

} // namespace

int runRecord(const Args& args) {
    // runCommand gets validate, then record, both working on one RecordRequest.
    return runCommand<RecordRequest>(kCommand, args, validate, record);
}

} // namespace tonalyx::cli
