/*
 * Drives the sound library for one command. bind loads a library from the search directory. init
 * starts the engines and registers the input callback. chooseDevices and selectInput/selectOutput
 * set the devices and formats, and then startOutput, watch and recordOneShot run the measurement.
 * checkStatus turns the library's status word into error text at every step, and it records lost
 * samples without failing. The started and bound flags tell the destructor what to stop and
 * whether to unbind.
 */
#include "cli/sound_session.h"

#include "binding/sound_helpers.h"
#include "binding/status_texts.h"
#include "dsp/samplemem.h"
#include "platform/numbers.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "soundservice/shared_fields.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace tonalyx::cli {

namespace {

// Lost samples: the library goes on, the command decides what they mean for its result.
constexpr uint32_t kInputDropped = sdapi::kInputSamplesLost;
constexpr uint32_t kOutputDropped = sdapi::kOutputSamplesLost;

// Set on the library's input worker and waited on by recordOneShot.
AutoResetEvent g_dataEvent;

// Runs on the library's input worker: only signals.
void onInputData(void*, void*) {
    g_dataEvent.set();
}

} // namespace

// Stops the input before the output, and clears the callback while the library is still bound.
SoundSession::~SoundSession() {
    if (inputStarted_) SDStartSoundIn(0);
    if (outputStarted_) SDStartSoundOut(0);
    if (bound_) {
        SDSetCallBack(sdapi::kChannelAll, nullptr);
        // The command line never writes the library's settings file: that belongs to the user's
        // own sessions with the program.
        unbindSoundLibrary(boundSoundLibrary(), "");
    }
}

bool SoundSession::bind(std::string& error) {
    const std::filesystem::path dir = soundSearchDir();
    // Fails at once when no library matches; otherwise the default library is tried first, then
    // the first listed one.
    if (findSoundLibraries(dir, "varn*.so") == 0) {
        error = "no usable sound library in " + dir.lexically_normal().string();
        return false;
    }
    SoundLibraryHandle h = nullptr;
    std::string name = defaultSoundLibrary();
    bool ok = bindSoundLibrary(h, dir / name);
    if (!ok) {
        name = libraryFileName(soundLibraryList().front());
        ok = bindSoundLibrary(h, dir / name);
    }
    if (!ok) {
        error = "the sound library " + (dir / name).lexically_normal().string() +
                " could not be loaded";
        return false;
    }
    bound_ = true;
    return true;
}

bool SoundSession::init(std::string& error) {
    // The program path goes to the library as UTF-16.
    const std::u16string host = utf8ToUtf16(programPath().string());
    const int32_t r = SDInitSound(kDefaultRingSamples, host.c_str());
    if (r != 0) {
        error = "the sound library failed to start (result " + std::to_string(r) + ")";
        return false;
    }
    // The version comes in hundredths, so 416 prints as 4.16.
    const int32_t version = SDDLLdescription(nullptr, 0, 0);
    if (version < kRequiredSoundVersion) {
        error = "the sound library is version " + formatFixed(version / 100.0, 2) +
                "; 4.16 or later is needed";
        return false;
    }
    initialised_ = true;
    // The callback is registered only after the version check passes.
    SDSetCallBack(sdapi::kChannelInData, reinterpret_cast<void*>(&onInputData));
    return true;
}

bool SoundSession::chooseDevices(const std::string& command, const DeviceOption* input,
                                 const DeviceOption* output, std::string& error) {
    // Starts from no devices; if the output choice fails, a chosen input is still left in place.
    devices_ = {};
    // Tells whether any listed device, in either direction, is not the bench; the fallback note
    // depends on it.
    bool real = false;
    for (const bool in : {true, false}) {
        const DeviceOption* option = in ? input : output;
        if (!option) continue;
        const std::vector<SoundDevice> list = listSoundDevices(in);
        for (const auto& d : list)
            real = real || !isBenchDevice(d);
        auto chosen = chooseDevice(list, *option, in, command, error);
        if (!chosen) return false;
        (in ? devices_.input : devices_.output) = std::move(chosen);
    }
    const std::string note = benchFallbackNote(devices_, input, output, real);
    if (!note.empty()) std::fprintf(stderr, "tonalyx %s: %s\n", command.c_str(), note.c_str());
    return true;
}

std::string SoundSession::deviceErrorText(uint32_t status) const {
    // The input bit of the status word picks which device is named; its code picks the text.
    const bool input = (status & kStatusInError) != 0;
    const auto& device = input ? devices_.input : devices_.output;
    std::string who = input ? "input device" : "output device";
    if (device) who += " " + std::to_string(device->number) + " '" + device->name + "'";
    return who + ": " + soundStatusText(static_cast<int32_t>(sdapi::resultCode(status)), device);
}

void SoundSession::selectInput(int number, uint32_t rate, uint16_t bits, int32_t latencyMs) {
    SDSetFuturePara(3, static_cast<uint32_t>(number));
    // Reads the current format and changes only the fields below, so the library keeps everything
    // else, including the latency when latencyMs is 0 or less.
    Twfs wfs = SDgetwaveFormatIn();
    wfs.Wf = makeWaveFormat(rate, bits, bits > 16);
    wfs.mono = false;
    wfs.chch = false;
    wfs.cpL = wfs.cpR = false;
    wfs.oniL = wfs.oniR = true;
    // Only the input direction gets DC offset settings: automatic correction off and both offsets
    // zero.
    wfs.DCoffsetAuto = false;
    wfs.DCoffset[0] = wfs.DCoffset[1] = 0;
    if (latencyMs > 0) wfs.Latency = latencyMs;
    SDsetwaveFormatIn(0, wfs);
}

void SoundSession::selectOutput(int number, uint32_t rate, uint16_t bits, int32_t latencyMs) {
    SDSetFuturePara(4, static_cast<uint32_t>(number));
    Twfs wfs = SDgetwaveFormatOut();
    wfs.Wf = makeWaveFormat(rate, bits, bits > 16);
    wfs.mono = false;
    wfs.chch = false;
    wfs.cpL = wfs.cpR = false;
    wfs.oniL = wfs.oniR = true;
    if (latencyMs > 0) wfs.Latency = latencyMs;
    SDsetwaveFormatOut(0, wfs);
}

bool SoundSession::checkStatus(std::string& error) {
    return checkStatus(SDgetSoundStatus(), error);
}

bool SoundSession::checkStatus(uint32_t status, std::string& error) {
    const uint32_t code = sdapi::resultCode(status);
    // An input error whose code is kStillQueued does not count as an error here.
    bool inError = (status & kStatusInError) != 0 && code != static_cast<uint32_t>(kStillQueued);
    bool outError = (status & kStatusOutError) != 0;
    // Lost samples in either direction are kept for droppedDuringRecording and cleared as errors,
    // so the measurement goes on.
    if ((inError || outError) && (code == kInputDropped || code == kOutputDropped)) {
        dropped_ = true;
        droppedText_ = soundStatusText(static_cast<int32_t>(code),
                                       code == kInputDropped ? devices_.input : devices_.output);
        inError = outError = false;
    }
    if (inError || outError) {
        // The high word holds the input's code when both failed.
        error = deviceErrorText(inError ? status : status & ~kStatusInError);
        statusText_ =
            soundStatusText(static_cast<int32_t>(code), inError ? devices_.input : devices_.output);
        return false;
    }
    // Without an error the status text is the ok text, naming the input device when there is one.
    statusText_ = soundStatusText(0, devices_.input ? devices_.input : devices_.output);
    return true;
}

bool SoundSession::startOutput(std::string& error) {
    const int32_t r = SDStartSoundOut(1);
    // Set before the result is checked, so the destructor stops the output even after a failed
    // start.
    outputStarted_ = true;
    // 2 means started; otherwise an error in the status word is reported in preference to the bare
    // result.
    if (r != 2) {
        if (!checkStatus(error)) return false;
        error = "the output did not start (result " + std::to_string(r) + ")";
        return false;
    }
    return true;
}

bool SoundSession::watch(std::chrono::milliseconds duration, std::string& error) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // Checks before each 20 ms sleep and once more after the deadline, so a zero duration still
    // checks twice.
    do {
        if (!checkStatus(error)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return checkStatus(error);
}

bool SoundSession::recordOneShot(int32_t samples, std::chrono::milliseconds timeout,
                                 Tsamplemem& into, std::string& error) {
    // The ring must hold the whole shot.
    if (static_cast<uint32_t>(samples) > kDefaultRingSamples)
        SDSetFuturePara(2, static_cast<uint32_t>(samples));
    TrecISample* isa = SDgetSoundInAdr(0);
    if (isa == nullptr) {
        error = "the sound library has no input engine";
        return false;
    }
    // Losses before this recording do not concern it.
    if (!checkStatus(error)) return false;
    // Cleared after the pre-check, so only losses during this recording are reported.
    dropped_ = false;
    // The mode and the shot length are written before the input starts.
    storeShared(isa->Mode, int32_t{0});
    storeShared(isa->OneShotTime_Samps, samples);
    // Reset before the start, so an earlier notification cannot end this wait.
    g_dataEvent.reset();
    const int32_t r = SDStartSoundIn(1);
    inputStarted_ = true;
    // 1 means started; a failing result is packed into an input status word so that
    // deviceErrorText names the input device.
    if (r != 1) {
        if (!checkStatus(error)) return false;
        error = deviceErrorText(
            sdapi::statusWithCode(kStatusInError, sdapi::resultCode(static_cast<uint32_t>(r))));
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The engine ends a recording by itself when the device stays silent too long; that shows
    // as the run bit going off without the data notification.
    bool seenRunning = false;
    // Polls every 20 ms until the data notification arrives, checking the status word on each
    // pass.
    while (!g_dataEvent.wait(std::chrono::milliseconds(20))) {
        const uint32_t status = SDgetSoundStatus();
        if (!checkStatus(status, error)) return false;
        const bool running = (status & kStatusInRunning) != 0;
        if (seenRunning && !running) {
            // After the run bit drops, the data still has 500 ms to arrive before the recording
            // counts as lost.
            if (g_dataEvent.wait(std::chrono::milliseconds(500))) break;
            error = "the input device stopped without delivering the recording";
            return false;
        }
        seenRunning = seenRunning || running;
        if (std::chrono::steady_clock::now() > end) {
            // Whole seconds by integer division: a 2500 ms timeout reads as 2 s.
            error = "no data from the input device within " +
                    std::to_string(timeout.count() / 1000) + " s";
            return false;
        }
    }
    if (!checkStatus(error)) return false;
    // The memory is sized to the shot before the library copies into it.
    into.setSamples(samples);
    int32_t channels = 0, bytes = 0;
    const int32_t got = SDgetsoundDats(channels, bytes, &into);
    // 0 means no data; a negative count means the ring could not hold the shot.
    if (got <= 0) {
        error = got == 0
                    ? std::string("the input delivered no data")
                    : "the capture ring is too small for " + std::to_string(samples) + " samples";
        return false;
    }
    return true;
}

} // namespace tonalyx::cli
