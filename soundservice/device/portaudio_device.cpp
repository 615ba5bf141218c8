// Real sound devices through PortAudio in callback mode. The callback only copies between the
// device and the queued buffers and releases the engine's semaphore: no lock, no allocation.
#include "soundservice/device/backends.h"
#include "soundservice/device/wave_device_base.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

// PortAudio's hook for its debug output. Only its static archive has it (the shared library
// keeps it hidden); weak, so that a build against the shared library runs without it.
extern "C" void PaUtil_SetDebugPrintFunction(void (*cb)(const char*)) __attribute__((weak));

namespace tonalyx {

namespace {

// The newest diagnostic line: a fixed buffer behind a flag that writers only try, so that an
// audio thread reporting a failure neither allocates nor waits.
struct HostMessageSlot {
    std::atomic_flag busy;
    std::atomic<bool> present{false};
    char text[512]{};
} hostSlot;

// ALSA's own error reports (written to stderr by its default handler).
void alsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[400];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    char full[512];
    std::snprintf(full, sizeof full, "ALSA %s:%d (%s): %s%s%s", file ? file : "?", line,
                  function ? function : "?", text, err ? ": " : "", err ? snd_strerror(err) : "");
    recordHostMessage(full);
}

// PortAudio's failed internal checks ("Expression ... failed in pa_linux_alsa.c, line ...").
void portAudioDebugPrint(const char* text) {
    recordHostMessage(text);
}

// ALSA and JACK write their probing noise straight to stderr while PortAudio initialises; none
// of it is for the user. Only the initialisation is silenced: redirecting around later calls
// would race with other threads' output (and with another redirect).
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
        if (devnull >= 0) ::close(devnull);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

// PortAudio is not thread-safe: the engines' workers open, start and stop streams while the
// host's thread lists devices and queries formats. Every PortAudio call but the stream callback
// runs under this one lock. The callback never takes it, so aborting a stream under it cannot
// wait on it.
std::recursive_mutex paMutex;
bool paTried = false;
bool paReady = false;

bool ensurePortAudio() {
    std::lock_guard lock(paMutex);
    if (!paTried) {
        paTried = true;
        // Both stay set for the life of the process: the loudest messages come after the
        // initialisation, from the stream's thread, when a sound server goes away.
        snd_lib_error_set_handler(alsaError);
        if (PaUtil_SetDebugPrintFunction) PaUtil_SetDebugPrintFunction(portAudioDebugPrint);
        setenv("JACK_NO_START_SERVER", "1", 0);
        QuietStderr quiet;
        paReady = Pa_Initialize() == paNoError;
    }
    return paReady;
}

int32_t mapPaError(PaError e) {
    switch (e) {
    case paNoError:
        return kWaveOk;
    case paInvalidDevice:
        return kWaveErrBadDeviceId;
    case paDeviceUnavailable:
        return kWaveErrAllocated;
    case paInsufficientMemory:
        return kWaveErrNoMemory;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
        return kWaveErrBadFormat;
    case paNotInitialized:
    case paHostApiNotFound:
    case paInvalidHostApi:
        return kWaveErrNoDriver;
    case paBadStreamPtr:
        return kWaveErrInvalidHandle;
    case paInvalidFlag:
        return kWaveErrInvalidFlag;
    case paBadIODeviceCombination:
    case paIncompatibleHostApiSpecificStreamInfo:
    case paNullCallback:
        return kWaveErrInvalidParam;
    case paCanNotReadFromAnOutputOnlyStream:
    case paCanNotWriteToAnInputOnlyStream:
        return kWaveErrNotSupported;
    default:
        return kWaveErrUnspecified;
    }
}

PaSampleFormat sampleFormat(const TWAVEFORMATEXTENSIBLE& f) {
    switch (f.Format.wBitsPerSample) {
    case 8:
        return paUInt8;
    case 16:
        return paInt16;
    default:
        return paInt32; // 24-bit audio arrives left-justified in 32 bits, as paInt32 holds it
    }
}

PaStreamParameters streamParameters(int paIndex, WaveDirection dir,
                                    const TWAVEFORMATEXTENSIBLE& f) {
    PaStreamParameters p{};
    p.device = paIndex;
    p.channelCount = 2;
    p.sampleFormat = sampleFormat(f);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(paIndex);
    if (info)
        p.suggestedLatency = dir == WaveDirection::Input ? info->defaultHighInputLatency
                                                         : info->defaultHighOutputLatency;
    return p;
}

class PortAudioDevice final : public QueuedWaveDevice {
  public:
    PortAudioDevice(WaveDirection dir, const TWAVEFORMATEXTENSIBLE& f, CountingSemaphore* s)
        : QueuedWaveDevice(dir, f, s) {}
    ~PortAudioDevice() override {
        if (stream_) {
            reset();
            close();
        }
    }

    int32_t openStream(int paIndex) {
        std::lock_guard lock(paMutex);
        PaStreamParameters p = streamParameters(paIndex, dir_, format_);
        // The engines saturate at full scale themselves, and dither would be noise added to a
        // measurement path.
        const PaError e = Pa_OpenStream(&stream_, dir_ == WaveDirection::Input ? &p : nullptr,
                                        dir_ == WaveDirection::Output ? &p : nullptr,
                                        format_.Format.nSamplesPerSec, paFramesPerBufferUnspecified,
                                        paClipOff | paDitherOff, &PortAudioDevice::callback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            return mapPaError(e);
        }
        hostSlot.present.store(false, std::memory_order_release); // the device works again
        signal();
        return kWaveOk;
    }

    int32_t start() override {
        std::lock_guard lock(paMutex);
        if (!stream_) return kWaveErrInvalidHandle;
        if (Pa_IsStreamActive(stream_) == 1) return kWaveOk;
        return mapPaError(Pa_StartStream(stream_));
    }

    int32_t reset() override {
        std::lock_guard lock(paMutex);
        if (!stream_) return kWaveErrInvalidHandle;
        PaError e = paNoError;
        if (Pa_IsStreamStopped(stream_) == 0) e = Pa_AbortStream(stream_);
        // The callback has returned for good: the device side is ours now.
        returnAll();
        return mapPaError(e);
    }

    int32_t close() override {
        std::lock_guard lock(paMutex);
        if (!stream_) return kWaveErrInvalidHandle;
        if (!queueEmpty()) return kWaveErrStillPlaying;
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        PaError e = Pa_CloseStream(stream_);
        stream_ = nullptr;
        signal();
        return mapPaError(e);
    }

  private:
    static int callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioDevice*>(user);
        // Samples the host API lost before they reached us count like our own drops.
        if (flags & (paInputOverflow | paOutputUnderflow)) self->addXruns(1);
        if (self->dir_ == WaveDirection::Input)
            self->deliverInput(static_cast<const uint8_t*>(input), frames);
        else
            self->fetchOutput(static_cast<uint8_t*>(output), frames);
        return paContinue;
    }

    PaStream* stream_ = nullptr;
};

// The short name front ends show (PortAudio's own names are longer for some host APIs).
std::string hostApiName(PaHostApiIndex index) {
    const PaHostApiInfo* api = Pa_GetHostApiInfo(index);
    if (!api) return "?";
    switch (api->type) {
    case paALSA:
        return "ALSA";
    case paJACK:
        return "JACK";
    case paOSS:
        return "OSS";
    default:
        return api->name ? api->name : "?";
    }
}

using CacheKey = std::tuple<int, int, uint32_t, int>;
std::map<CacheKey, int32_t> formatCache;

} // namespace

void recordHostMessage(const char* text) noexcept {
    if (!text || hostSlot.busy.test_and_set(std::memory_order_acquire)) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    n = std::min(n, sizeof hostSlot.text - 1);
    std::memcpy(hostSlot.text, text, n);
    hostSlot.text[n] = '\0';
    hostSlot.present.store(true, std::memory_order_relaxed);
    hostSlot.busy.clear(std::memory_order_release);
}

std::string lastHostMessage() {
    while (hostSlot.busy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield(); // a writer holds it for one short copy
    std::string text = hostSlot.present.load(std::memory_order_relaxed) ? hostSlot.text : "";
    hostSlot.busy.clear(std::memory_order_release);
    return text;
}

namespace portaudio_backend {

std::vector<RealDeviceInfo> listDevices(WaveDirection dir) {
    std::vector<RealDeviceInfo> out;
    if (!ensurePortAudio()) return out;
    std::lock_guard lock(paMutex);
    int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        int ch = dir == WaveDirection::Input ? info->maxInputChannels : info->maxOutputChannels;
        if (ch >= 2)
            out.push_back({i,
                           info->name ? info->name : "?",
                           {hostApiName(info->hostApi), ch, info->defaultSampleRate}});
    }
    return out;
}

int32_t queryFormat(int paIndex, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format) {
    if (!ensurePortAudio()) return kWaveErrNoDriver;
    CacheKey key{paIndex, static_cast<int>(dir), format.Format.nSamplesPerSec, validBits(format)};
    std::lock_guard lock(paMutex);
    if (auto it = formatCache.find(key); it != formatCache.end()) return it->second;
    PaStreamParameters p = streamParameters(paIndex, dir, format);
    const PaError e = Pa_IsFormatSupported(dir == WaveDirection::Input ? &p : nullptr,
                                           dir == WaveDirection::Output ? &p : nullptr,
                                           format.Format.nSamplesPerSec);
    int32_t r = e == paFormatIsSupported ? kWaveOk : mapPaError(e);
    // A busy device says nothing about the format: only firm answers are kept.
    if (r == kWaveOk || r == kWaveErrBadFormat) formatCache[key] = r;
    return r;
}

int32_t open(int paIndex, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
             CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out) {
    if (!ensurePortAudio()) return kWaveErrNoDriver;
    auto dev = std::make_unique<PortAudioDevice>(dir, format, signal);
    int32_t r = dev->openStream(paIndex);
    if (r == kWaveOk) out = std::move(dev);
    return r;
}

void end() {
    std::lock_guard lock(paMutex);
    paTried = true;
    if (!paReady) return;
    paReady = false;
    Pa_Terminate();
}

} // namespace portaudio_backend

} // namespace tonalyx
