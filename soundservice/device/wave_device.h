// The sound device layer under both engines: a small interface shaped like the classic wave
// service (count and names per direction, format query, open with a completion signal, prepare
// and queue fixed buffers, start, reset, close) with integer result codes.
//
// Backends and device numbering (the same list for every caller in the process):
//  - real devices first: PortAudio devices with at least two channels in that direction, in
//    PortAudio's order; PortAudio is initialised lazily, by the first call that needs the list;
//  - then the virtual bench pairs, named "Virtual Bench 1", "Virtual Bench 2" (same name and
//    index offset in both directions). Without any real device the bench is device 0.
//  - environment TONALYX_AUDIO=bench hides the real devices (PortAudio is then never touched).
// What a bench output plays reaches the input of the same bench through a simulated device
// under test read from the bench INI file at every open (TONALYX_BENCH, else VirtualBench.ini in
// the data folder; see docs/architecture/sound-devices.md).
//
// Usage (one engine thread drives one device; calls on one device never overlap):
//
//     CountingSemaphore signal;                     // owned by the engine, outlives the device
//     std::unique_ptr<WaveDevice> dev;
//     int32_t r = openWaveDevice(WaveDirection::Input, devNum, format, &signal, dev);
//     WaveHeader hdr[2];                            // engine-owned, fixed in memory
//     hdr[i].lpData = buffer; hdr[i].dwBufferLength = bytes;   // whole stereo frames
//     dev->prepareHeader(hdr[i]); dev->addBuffer(hdr[i]);      // for every buffer
//     dev->start();
//     loop: signal.tryAcquireFor(timeout);
//           if (hdr[i].isDone()) { use hdr[i].bytesRecorded(); dev->addBuffer(hdr[i]); }
//     dev->reset(); dev->close();
//
// Signals: `signal` is released once when the device opens, once for every buffer the device
// returns (completed, or handed back by reset) and once when it closes. Buffers come back in the
// order they were queued. The release is lock-free, so the audio callback may do it.
//
// Direction semantics: an input fills queued buffers and returns each when full (bytesRecorded =
// length; reset returns a partly filled buffer with the bytes it holds). An output plays queued
// buffers in order and returns each when played. A device opens stopped; start() runs its clock.
// While running without a queued buffer an input drops what arrives and an output plays silence
// (both counted by xruns()). reset() stops the clock and returns every queued buffer; start()
// may follow again.
//
// The API only grows: later additions are new functions or new virtual members at the end.
#pragma once

#include "soundservice/boundary_records.h"

#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tonalyx {

// Result codes: 0 success, the multimedia codes, and 33 for a buffer still in the queue.
enum WaveResult : int32_t {
    kWaveOk = 0,
    kWaveErrUnspecified = 1,   // "unspecified error"
    kWaveErrBadDeviceId = 2,   // "device ID out of range"
    kWaveErrAllocated = 4,     // "device already allocated"
    kWaveErrInvalidHandle = 5, // "device handle is invalid"
    kWaveErrNoDriver = 6,      // "no device driver present"
    kWaveErrNoMemory = 7,      // "memory allocation error"
    kWaveErrNotSupported = 8,  // "function isn't supported"
    kWaveErrInvalidFlag = 10,  // "invalid flag passed"
    kWaveErrInvalidParam = 11, // "invalid parameter passed"
    kWaveErrHandleBusy = 12,   // "handle in use"
    kWaveErrBadFormat = 32,    // "format isn't supported"
    kWaveErrStillPlaying = 33, // buffer still queued at the device
    // The engines' own codes (the status word carries them like device results).
    kWaveErrInputStalled = 4112,  // "input device stopped delivering data"
    kWaveErrOutputStalled = 4113, // "output device stopped taking data"
    kWaveErrInputDropped = 4114,  // "input samples lost (overrun)"
    kWaveErrOutputDropped = 4115, // "output ran dry (underrun)"
    kWaveErrBenchFile = 4116,     // "virtual bench file unusable"
};

enum class WaveDirection : int32_t { Input = 0, Output = 1 };

// Flags of WaveHeader::dwFlags.
enum WaveHeaderFlag : uint32_t {
    kWhdrDone = 0x01,     // returned by the device
    kWhdrPrepared = 0x02, // prepareHeader succeeded
    kWhdrInQueue = 0x10,  // queued at the device
};

// A fixed buffer owned by the engine. The engine sets lpData, dwBufferLength (whole stereo frames)
// and dwUser before prepareHeader and does not touch the bytes while kWhdrInQueue is set. The
// device publishes the byte count and then kWhdrDone with release order: isDone() true makes
// the data and bytesRecorded() visible to the caller.
struct WaveHeader {
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0; // bytes
    std::atomic<uint32_t> dwBytesRecorded{0};
    uintptr_t dwUser = 0; // free for the engine (the buffer index)
    std::atomic<uint32_t> dwFlags{0};
    uint32_t dwLoops = 1;

    bool isDone() const { return (dwFlags.load(std::memory_order_acquire) & kWhdrDone) != 0; }
    bool isQueued() const { return (dwFlags.load(std::memory_order_acquire) & kWhdrInQueue) != 0; }
    uint32_t bytesRecorded() const { return dwBytesRecorded.load(std::memory_order_acquire); }
};

class WaveDevice {
  public:
    virtual ~WaveDevice() = default; // resets and closes when still open

    virtual WaveDirection direction() const = 0;
    virtual const TWAVEFORMATEXTENSIBLE& format() const = 0;

    // 11 for a null data pointer or a length that is not whole frames; 33 while queued.
    virtual int32_t prepareHeader(WaveHeader& hdr) = 0;
    // 33 while the header is queued (the buffer stays prepared).
    virtual int32_t unprepareHeader(WaveHeader& hdr) = 0;
    // Queues a prepared header: clears kWhdrDone and bytesRecorded, sets kWhdrInQueue.
    // 33 when it is already queued, 11 when not prepared.
    virtual int32_t addBuffer(WaveHeader& hdr) = 0;
    virtual int32_t start() = 0;
    // Stops the clock and returns every queued buffer as done.
    virtual int32_t reset() = 0;
    // 33 while buffers are queued (reset first). After close the device touches no header and
    // no signal again; further calls return 5.
    virtual int32_t close() = 0;

    // Stereo frames moved since open (recorded into buffers, or played from them).
    virtual uint64_t framesProcessed() const = 0;
    // Frames dropped (input) or filled with silence (output) for want of a queued buffer.
    virtual uint64_t xruns() const = 0;
};

// What a front end shows of a listed device besides its name.
struct WaveDeviceInfo {
    std::string hostApi;      // "ALSA", "JACK", "OSS" (PortAudio's host API), "virtual bench"
    int32_t channels = 0;     // most channels in the listed direction
    double defaultRate = 0.0; // the device's own rate in Hz (0: unknown)
};

// Device list (stable for the process once built).
int32_t waveDeviceCount(WaveDirection dir);
// The listed name (UTF-8); empty for a number outside the list.
std::string waveDeviceName(WaveDirection dir, int32_t device);
bool waveDeviceIsBench(WaveDirection dir, int32_t device);
// Host API, channels and rate of a listed device; empty for a number outside the list.
WaveDeviceInfo waveDeviceInfo(WaveDirection dir, int32_t device);

// Closes the sound system's connection for good (the library calls it as it is unloaded, with
// every device closed): a JACK client that simply vanished with the process would be found in
// the middle of a cycle, and the server would report an xrun to every other client. Devices of
// the list fail to open afterwards (6, no driver).
void endWaveDevices();

// Would open() accept this format? 0, 32 (format), 2 (device number), 6 (no driver), ...
// Answers for real devices are cached per device, direction, rate and valid bits (ALSA reports
// an open device as busy). The bench answers from its INI file.
int32_t queryWaveFormat(WaveDirection dir, int32_t device, const TWAVEFORMATEXTENSIBLE& format);

// Opens device `device` stopped; `signal` (may be null) is released as described above. On
// success `out` holds the device; on failure it is empty and the result says why.
int32_t openWaveDevice(WaveDirection dir, int32_t device, const TWAVEFORMATEXTENSIBLE& format,
                       CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out);

// Reads, on the caller's thread, what the next open of this device needs from files (the bench's
// device-under-test settings, cached by the file's identity and modification time), so that the
// open on an engine's worker finds it ready. Problems with the bench file are reported once per
// version of the file through the process notifier. Cheap when nothing changed; a real device
// needs nothing.
void prepareWaveDevice(WaveDirection dir, int32_t device);

// The newest message of the sound system's own diagnostics (PortAudio's failed internal checks,
// ALSA's errors), which would otherwise go to the terminal from any thread, often long after the
// call that caused them (a sound server that died). Empty when there was none since the last
// successful open of a real device. Any thread; never on the audio path.
std::string lastHostMessage();
// Stores `text` as the newest host message; callable from an audio thread: it neither allocates
// nor waits (a message that meets another being stored is dropped).
void recordHostMessage(const char* text) noexcept;

// Folder that holds VirtualBench.ini when TONALYX_BENCH is not set (the sound library passes its
// data folder at start-up; before that the bench is a plain wire unless TONALYX_BENCH is set).
void setBenchDataFolder(const std::filesystem::path& folder);
// The bench file the next open will read (may not exist).
std::filesystem::path benchFilePath();

} // namespace tonalyx
