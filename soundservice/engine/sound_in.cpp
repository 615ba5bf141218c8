/*
 * Implements the input engine around one lock, CS. The host configures Isa, and getSound(true)
 * snapshots it into pending_. The worker then opens the device in openDevice, which copies
 * pending_ to run_ and allocates the ring and device buffers. startDevice queues every buffer.
 * runRound hands each finished buffer back in queue order through recycleBuffer, which appends its
 * bytes to the ring. On the host's thread, getdata, getdataFast and getdataSplit copy the newest
 * stretch out of the same ring under CS. They convert it to doubles, apply the channel settings
 * and set the overload counts.
 */
#include "soundservice/engine/sound_in.h"

#include "dsp/samplemem.h"
#include "platform/ini_store.h"
#include "platform/settings_table.h"
#include "soundservice/engine/sample_runs.h"
#include "soundservice/sample_containers.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tonalyx {

namespace {

// A requested ring below this size is replaced by kSmallRingBytes, not raised to it.
constexpr int64_t kMinRingBytes = 4096;
constexpr int64_t kSmallRingBytes = 32768;
// The copy out of the ring is addressed with 32-bit sample counts.
constexpr int64_t kMaxRingBytes = int64_t(0x7FFFF000);
// Longest device buffer: 16 MiB (about 10 s of 32-bit audio at 192 kHz).
constexpr int64_t kMaxDeviceBufferBytes = int64_t(1) << 24;

// The millisecond clock of the time stamps: 32 bits wide like the classic tick count, never 0
// (0 means "no data" to the host).
int64_t millisecondClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds since an arbitrary monotonic origin; masking to 32 bits makes the value wrap
    // every 2^32 ms, about 49.7 days.
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    int64_t v = static_cast<int64_t>(ms & 0xFFFFFFFFu);
    return v == 0 ? 1 : v;
}

} // namespace

// ---------------------------------------------------------------- engine

TsoundBasicIn::TsoundBasicIn() {
    // Mode 1 records continuously; Mode 0 is the one-shot mode that storeBuffer ends after
    // OneShotTime_Samps.
    Isa.Mode = 1;
    Isa.wfs = defaultTwfs();
}

TsoundBasicIn::~TsoundBasicIn() = default;

TsoundIn::TsoundIn(int64_t ringBytes) {
    std::lock_guard lock(CS);
    // Buffers come first, while hWaveI is still empty, because allocateBuffersLocked refuses to
    // run under an open device.
    allocateBuffersLocked(Isa.wfs);
    allocateRingLocked(ringBytes);
    // Both snapshots start equal to Isa, so the worker has a valid record before any start
    // request.
    pending_ = Isa;
    run_ = Isa;
    worker_.start();
}

TsoundIn::~TsoundIn() {
    // The notification slots are cleared first, so no callback reaches the host while the engine
    // is torn down.
    FSIrun.store(nullptr);
    FSIerror.store(nullptr);
    FSIdata.store(nullptr);
    getSound(false);
    // The worker releases the device when it ends before it processed the stop.
    worker_.stop();
    std::lock_guard lock(CS);
    releaseBuffersLocked();
    std::free(lpInBufGes);
    lpInBufGes = nullptr;
}

int TsoundIn::containerBytesOf(const Twfs& w) {
    const int bits = w.Wf.Format.wBitsPerSample;
    // Example: 8 bits gives 1, 16 gives 2, 24 or 32 give 4, and a width under 8 still gives 1.
    return bits <= 16 ? std::max(1, bits / 8) : 4;
}

double TsoundIn::sampleToDouble(const uint8_t* p, int d) {
    return containerSampleToDouble(p, d, kEngineFullScale32);
}

int64_t TsoundIn::deviceBufferBytes(const Twfs& w) {
    const int bits = w.Wf.Format.wBitsPerSample;
    const int containerBits = bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
    // Example: 16 bits, 60 ms, 48000 Hz gives 4 * 0.06 * 48000 + 8 = 11528 bytes, already a
    // multiple of 8.
    const double n = std::nearbyint(
        containerBits * 2.0 / 8.0 * w.Latency / 1000.0 * w.Wf.Format.nSamplesPerSec + 8.0);
    // The result is 0 for a latency under 1 ms, a NaN or too small a size, or one beyond 16 MiB
    // plus 8.
    if (w.Latency < 1 || !(n >= 8.0) || n > double(kMaxDeviceBufferBytes) + 8.0) return 0;
    return static_cast<int64_t>(n) / 8 * 8;
}

void TsoundIn::releaseBuffersLocked() {
    for (int i = 0; i < kMaxInputBuffers; ++i) {
        std::free(lpInBuffer[i]);
        lpInBuffer[i] = nullptr;
        // Headers are cleared with the memory, so none points at a freed buffer.
        WaveHdrIU[i].lpData = nullptr;
        WaveHdrIU[i].dwBufferLength = 0;
        WaveHdrIU[i].dwBytesRecorded.store(0);
        WaveHdrIU[i].dwFlags.store(0);
    }
    bufferCount_ = 0;
    bufferBytes_ = 0;
}

void TsoundIn::allocateBuffersLocked(const Twfs& w) {
    // Never under an open device: it may be writing into them.
    if (hWaveI) return;
    releaseBuffersLocked();
    const int64_t bytes = deviceBufferBytes(w);
    // With no usable size, bufferCount_ stays 0, and openDevice reports that as an error.
    if (bytes <= 0) return;
    const int count = std::clamp(w.buffers, 1, kMaxInputBuffers);
    for (int i = 0; i < count; ++i) {
        lpInBuffer[i] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        if (!lpInBuffer[i]) {
            // A failed allocation frees every buffer made so far, leaving a count of 0.
            releaseBuffersLocked();
            return;
        }
        WaveHdrIU[i].lpData = lpInBuffer[i];
        WaveHdrIU[i].dwBufferLength = static_cast<uint32_t>(bytes);
        WaveHdrIU[i].dwUser = static_cast<uintptr_t>(i);
        WaveHdrIU[i].dwLoops = 1;
    }
    bufferCount_ = count;
    bufferBytes_ = bytes;
    // The container size is only updated on success; it is what getStereosamples divides by.
    bufferSampleBytes_ = containerBytesOf(w);
}

bool TsoundIn::allocateRingLocked(int64_t bytes) {
    if (bytes < kMinRingBytes) bytes = kSmallRingBytes;
    // Example: 1000 becomes 32768, and 100003 becomes 100000; the cap keeps sample counts within
    // 32 bits.
    bytes = std::min(bytes, kMaxRingBytes) / 8 * 8;
    requestedRingBytes_ = bytes;
    // A ring of the same size is kept and zeroed rather than reallocated. After a failed calloc
    // the ring is null with size 0.
    if (lpInBufGes && Fwaveram_by == bytes) {
        std::memset(lpInBufGes, 0, static_cast<size_t>(bytes));
    } else {
        std::free(lpInBufGes);
        lpInBufGes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
        Fwaveram_by = lpInBufGes ? bytes : 0;
    }
    // Resetting the write position and counters makes getdata refuse until new data is stored.
    aktBufGesIdx = 0;
    storedBytes_.store(0);
    lastBlockEnd_.store(0);
    return lpInBufGes != nullptr;
}

void TsoundIn::SetWFS(const Twfs& awfs) {
    std::lock_guard lock(CS);
    Isa.wfs = awfs;
    // Only a changed buffer count reallocates here. A changed rate or latency alone waits for
    // openDevice, which allocates for the run's snapshot at each start.
    if (!hWaveI && std::clamp(awfs.buffers, 1, kMaxInputBuffers) != bufferCount_)
        allocateBuffersLocked(awfs);
}

void TsoundIn::setMode(int32_t aMode) {
    // Mode is written atomically before the lock is taken, because the worker's runEnding writes
    // it too.
    std::atomic_ref<int32_t>(Isa.Mode).store(aMode);
    std::lock_guard lock(CS);
    allocateBuffersLocked(Isa.wfs);
}

void TsoundIn::setWaveram_by(int64_t bytes) {
    std::lock_guard lock(CS);
    if (hWaveI) {
        // The worker appends into the ring while the device runs: resize at the next start.
        requestedRingBytes_ =
            bytes < kMinRingBytes ? kSmallRingBytes : std::min(bytes, kMaxRingBytes) / 8 * 8;
        return;
    }
    allocateRingLocked(bytes);
}

void TsoundIn::setOneShotTime_Samps(int32_t samples) {
    // A plain write; it reaches the worker only through the snapshot at the next getSound(true).
    Isa.OneShotTime_Samps = samples;
}

int64_t TsoundIn::ringBytes() const {
    std::lock_guard lock(CS);
    return Fwaveram_by;
}

int32_t TsoundIn::getSound(bool run) {
    if (run) {
        {
            std::lock_guard lock(CS);
            pending_.OneShotTime_Samps = Isa.OneShotTime_Samps;
            // Anything but one-shot records continuously: another value would record forever
            // without a data notification.
            pending_.Mode = std::atomic_ref<int32_t>(Isa.Mode).load() == 0 ? 0 : 1;
            pending_.wfs = Isa.wfs;
        }
        // The device's bench settings are read here, on the host's thread, not by the worker.
        prepareWaveDevice(WaveDirection::Input, pending_.wfs.dDevNum);
        worker_.requestStart();
    } else {
        // Stopping an engine that is not already stopped puts Mode back to 1, so an interrupted
        // one-shot does not stay armed.
        if (worker_.step() != kStepStopped) std::atomic_ref<int32_t>(Isa.Mode).store(1);
        worker_.requestStop();
    }
    // Always 0; device results come through getlastError.
    return 0;
}

int32_t TsoundIn::getOver() const {
    // Left count in the low byte, right in the next; example: 3 and 300 give 3 + 256 * 255 =
    // 65283.
    return std::min(Fover[0].load(), 255) + 256 * std::min(Fover[1].load(), 255);
}

void TsoundIn::setOver(int32_t o) {
    Fover[0].store(o);
    Fover[1].store(o);
}

int32_t TsoundIn::getStereosamples() const {
    std::lock_guard lock(CS);
    // Example: buffers of 11528 bytes with 2-byte samples give 11528 / 2 / 2 = 2882 frames. Before
    // any allocation the count comes from the current format, or is 0.
    if (bufferBytes_ > 0) return static_cast<int32_t>(bufferBytes_ / bufferSampleBytes_ / 2);
    return static_cast<int32_t>(deviceBufferBytes(Isa.wfs) / containerBytesOf(Isa.wfs) / 2);
}

double TsoundIn::getTotalSampleTime_ms() const {
    const int d = containerBytesOf(Isa.wfs);
    const double rate = Isa.wfs.Wf.Format.nSamplesPerSec;
    if (rate <= 0) return 0.0;
    // Example: a ring of 33554432 bytes at 16 bits and 48000 Hz holds 33554432 * 1000 / 192000,
    // about 174763 ms.
    return double(ringBytes()) * 1000.0 / (d * 2.0 * rate);
}

namespace {

constexpr std::string_view kSoundInSection = "SoundIn";

using SoundInSetting = Setting<TsoundIn>;

// debug is read and written; waveram_by is written only, with the current ring size.
const SoundInSetting kSoundInSettings[] = {
    SoundInSetting::of<&TsoundIn::Fdebug>("debug", true),
    // The ring's size is the host's; the stored one is for the record.
    SoundInSetting::with("waveram_by", SettingForm::Int64, 0, nullptr,
                         [](const TsoundIn& s, SettingValue& v) { v.i = s.ringBytes(); })
        .writtenOnly(),
};

} // namespace

void TsoundIn::LoadSFromFile(const IniDocument& ini) {
    loadTable(kSoundInSettings, ini, kSoundInSection, *this);
    std::lock_guard lock(CS);
    // The ring takes the last requested size; under an open device it waits for the next start.
    if (!hWaveI) allocateRingLocked(requestedRingBytes_);
}

void TsoundIn::SaveSToFile(IniDocument& ini) const {
    saveTable(kSoundInSettings, ini, kSoundInSection, *this);
}

// ---------------------------------------------------------------- worker side

EngineWorkerClient::WaitState TsoundIn::waitState() const {
    // The worker's wait gets whether a device is open, the run's latency, and whether a buffer
    // came back yet.
    return {hWaveI != nullptr, runLatencyMs_.load(), firstBlockSeen_};
}

void TsoundIn::runEnding() {
    // Mode is back to 1 before the run bit clears: a host that sees the recording end and arms
    // the next one-shot is never overwritten.
    std::atomic_ref<int32_t>(Isa.Mode).store(1);
}

void TsoundIn::record(int32_t result) {
    // A zero result never clears an earlier error; only getlastError's exchange does.
    if (result != 0) fMMierg.store(static_cast<uint32_t>(result));
}

void TsoundIn::prepareBuffer(int i) {
    record(hWaveI ? hWaveI->prepareHeader(WaveHdrIU[i]) : kWaveErrInvalidHandle);
    // FSIerror fires while any unread result is kept, not only one from this call.
    if (fMMierg.load() != 0) fire(FSIerror, this);
}

void TsoundIn::unprepareBuffer(int i) {
    record(hWaveI ? hWaveI->unprepareHeader(WaveHdrIU[i]) : kWaveErrInvalidHandle);
    if (fMMierg.load() != 0) fire(FSIerror, this);
}

void TsoundIn::storeBuffer(int i) {
    // The stamp is taken before the copy, so getdata returns the time of the last stored buffer.
    Zeitstempel.store(millisecondClock());
    const int64_t b = WaveHdrIU[i].bytesRecorded();
    totalBytes.fetch_add(b);
    // After a stop request, buffers are still counted in totalBytes but no longer appended.
    if (b > 0 && worker_.step() != kStepStopRequested) {
        std::lock_guard lock(CS);
        if (lpInBufGes && Fwaveram_by > 0) {
            const uint8_t* src = WaveHdrIU[i].lpData;
            int64_t left = b;
            while (left > 0) {
                // Example: ring 32768, position 32000, 2000 bytes: 768 bytes go to the end, the
                // position wraps, and 1232 go to the start.
                const int64_t n = std::min(left, Fwaveram_by - aktBufGesIdx);
                std::memcpy(lpInBufGes + aktBufGesIdx, src, static_cast<size_t>(n));
                src += n;
                left -= n;
                aktBufGesIdx += n;
                if (aktBufGesIdx >= Fwaveram_by) aktBufGesIdx = 0;
            }
            // storedBytes_ is never capped at the ring size, so it tells how many samples exist
            // since the start.
            storedBytes_.fetch_add(b);
        }
    }
    if (run_.Mode == 0 && b > 0) {
        const int d = containerBytesOf(run_.wfs);
        // The count is in single samples of both channels, not frames. Example: 16 bits and 96000
        // samples end after 192000 bytes.
        if (totalBytes.load() / d >= run_.OneShotTime_Samps) {
            oneShotDone_ = true;
            worker_.endRun();
        }
    }
}

void TsoundIn::recycleBuffer(int i) {
    // Order: release the header, copy its data, prepare it again and queue it back to the device.
    unprepareBuffer(i);
    storeBuffer(i);
    prepareBuffer(i);
    record(hWaveI ? hWaveI->addBuffer(WaveHdrIU[i]) : kWaveErrInvalidHandle);
    if (fMMierg.load() != 0) fire(FSIerror, this);
}

bool TsoundIn::openDevice() {
    int32_t result;
    {
        std::lock_guard lock(CS);
        // The run's record is fixed here, under CS, for the whole run.
        run_ = pending_;
        runLatencyMs_.store(std::max(1, run_.wfs.Latency));
        // A device left over from an earlier run is closed first, because buffers cannot be
        // reallocated under it.
        if (hWaveI) {
            hWaveI->reset();
            hWaveI->close();
            hWaveI.reset();
        }
        // The ring is zeroed at each start, so no data from an earlier run is delivered.
        allocateRingLocked(requestedRingBytes_);
        // Delivery reads with this size, not with Isa, since the ring holds the run's format.
        ringSampleBytes_ = containerBytesOf(run_.wfs);
        allocateBuffersLocked(run_.wfs);
        if (!lpInBufGes) {
            result = kWaveErrNoMemory;
        } else if (bufferCount_ == 0) {
            // No usable buffer size for this rate and latency (or no memory for it).
            result = deviceBufferBytes(run_.wfs) > 0 ? kWaveErrNoMemory : kWaveErrInvalidParam;
        } else {
            // The device releases the worker's wake-up when it signals.
            result = openWaveDevice(WaveDirection::Input, run_.wfs.dDevNum, run_.wfs.Wf,
                                    &worker_.wakeUp(), hWaveI);
        }
        record(result);
    }
    // Both notifications fire whatever the result.
    fire(FSIerror, this);
    fire(FSIrun, this);
    return result == kWaveOk;
}

bool TsoundIn::startDevice() {
    totalBytes.store(0);
    oneShotDone_ = false;
    firstBlockSeen_ = false;
    // The baseline makes runRound report only drops from this run on.
    seenXruns_ = hWaveI->xruns();
    for (int i = 0; i < bufferCount_; ++i) {
        prepareBuffer(i);
        // The previous run's byte count is cleared before the buffer is queued again.
        WaveHdrIU[i].dwBytesRecorded.store(0);
        record(hWaveI->addBuffer(WaveHdrIU[i]));
    }
    record(hWaveI->start());
    oind_ = 0;
    fire(FSIerror, this);
    fire(FSIrun, this);
    // Always true; failures are kept by record and reported through FSIerror.
    return true;
}

void TsoundIn::runRound() {
    // Buffers come back in queue order; visit every one that is done (a wake-up may stand for
    // an open or close signal, or for several buffers when the worker was late).
    while (bufferCount_ > 0 && worker_.step() == kStepRunning) {
        uint16_t i = oind_;
        // Guards against an index left over from a larger buffer count.
        if (i >= bufferCount_) i = 0;
        // Stopping at the first buffer that is not done keeps queue order.
        if (!WaveHdrIU[i].isDone()) break;
        firstBlockSeen_ = true;
        recycleBuffer(i);
        // Continuous mode notifies for each buffer; a one-shot notifies once, in announce.
        if (run_.Mode == 1) fire(FSIdata, this);
        // Example: with 4 buffers, index 3 goes back to 0.
        oind_ = static_cast<uint16_t>((i + 1) % bufferCount_);
    }
    // Samples the device had no buffer for are gone from the recording: say so.
    if (hWaveI) {
        const uint64_t x = hWaveI->xruns();
        if (x != seenXruns_) {
            // The device's drop counter only grows, so the difference is what was dropped since
            // the last round.
            droppedFrames_.fetch_add(x - seenXruns_);
            seenXruns_ = x;
            record(kWaveErrInputDropped);
            fire(FSIerror, this);
        }
    }
}

void TsoundIn::releaseDevice() {
    std::lock_guard lock(CS);
    if (!hWaveI) return;
    record(hWaveI->reset());
    record(hWaveI->close());
    hWaveI.reset();
}

void TsoundIn::announce(WorkerEvent event) {
    switch (event) {
    case WorkerEvent::Started:
        break; // said while starting: the open and the start each report their result
    case WorkerEvent::Stalled:
        record(kWaveErrInputStalled);
        fire(FSIerror, this);
        break;
    case WorkerEvent::Stopped:
        fire(FSIrun, this);
        // Only a one-shot that reached its length notifies data; an earlier stop does not.
        if (run_.Mode == 0 && oneShotDone_) fire(FSIdata, &worker_);
        oneShotDone_ = false;
        break;
    }
}

// ---------------------------------------------------------------- delivery

double TsoundIn::getdata(Tsamplemem* smem) {
    if (!smem) return 0;
    const int64_t n = smem->samples();
    if (n <= 0 || !smem->smpoi()) return 0;
    // refusal decides; only a readable block reaches the copy.
    if (const auto refused = refusal(n)) return *refused;
    return getdataFast(smem);
}

std::optional<double> TsoundIn::refusal(int64_t n) {
    int d;
    int64_t ring;
    {
        std::lock_guard lock(CS);
        // The ring fields are read under CS; storedBytes_ is atomic and read after.
        d = ringSampleBytes_;
        ring = Fwaveram_by;
    }
    // Example: 1000 bytes stored at 2 bytes per sample give 500 samples; a request for 1024 gives
    // 0.
    if (storedBytes_.load() / d < n) return 0.0;
    const int64_t r = ring / d;
    // Example: ring 32768 bytes at d 2 holds 16384 samples; a request for 20000 gives 2 * (16384 -
    // 20000) = -7232.
    if (r < n) return double(d) * double(r - n);
    return std::nullopt;
}

double TsoundIn::getdataSplit(Tsamplemem& left, Tsamplemem& right) {
    const int64_t frames = left.samples();
    // The frame count is capped so that twice it still fits the 32-bit size of a Tsamplemem.
    if (frames <= 0 || frames > INT32_MAX / 2 || !left.smpoi()) return 0;
    const Twfs& w = Isa.wfs;
    const bool asRecorded = !w.DCoffsetAuto && w.DCoffset[0] == 0 && w.DCoffset[1] == 0 && w.oniL &&
                            w.oniR && !w.cpL && !w.cpR && !w.chch && !w.mono;
    // Any offset, switched-off channel, polarity flip, swap or mono goes through getdata, then
    // splits the interleaved result.
    if (!asRecorded) {
        // The scratch block is kept between calls and replaced only when the length changes.
        if (!splitScratch_ || splitScratch_->samples() != 2 * frames)
            splitScratch_ = std::make_unique<Tsamplemem>(static_cast<int32_t>(2 * frames));
        const double result = getdata(splitScratch_.get());
        // A refusal is passed through, and right is left untouched.
        if (result <= 0) return result;
        if (right.samples() != frames) right.setSamples(static_cast<int32_t>(frames));
        const double* lr = splitScratch_->smpoi();
        double* l = left.smpoi();
        double* r = right.smpoi();
        for (int64_t k = 0; k < frames; ++k) {
            l[k] = lr[2 * k];
            r[k] = lr[2 * k + 1];
        }
        return result;
    }
    const int64_t n = 2 * frames;
    if (const auto refused = refusal(n)) return *refused;
    {
        std::lock_guard lock(CS);
        const int d = ringSampleBytes_;
        // Checked again under CS, since the ring may have changed after refusal read it.
        if (!lpInBufGes || Fwaveram_by / d < n || storedBytes_.load() / d < n) return 0;
        if (right.samples() != frames) right.setSamples(static_cast<int32_t>(frames));
        double* l = left.smpoi();
        double* r = right.smpoi();
        const int64_t frameBytes = 2 * d;
        // Example: ring 32768, position 1000, 1000 frames of 2-byte samples: 1000 - 4000 = -3000,
        // wrapped to 29768.
        int64_t pos = aktBufGesIdx - frames * frameBytes;
        while (pos < 0)
            pos += Fwaveram_by;
        lastBlockEnd_.store(storedBytes_.load() / frameBytes);
        for (int64_t k = 0; k < frames;) {
            // The run counts whole frames before the ring's end; it is 0 when less than one frame
            // remains.
            const int64_t run = std::min(frames - k, (Fwaveram_by - pos) / frameBytes);
            if (run <= 0) {
                // A frame the ring's end splits (a ring of no whole number of frames).
                for (double* to : {l + k, r + k}) {
                    *to = sampleToDouble(lpInBufGes + pos, d);
                    pos += d;
                    if (pos >= Fwaveram_by) pos = 0;
                }
                ++k;
                continue;
            }
            containerFramesToDoubles(lpInBufGes + pos, d, kEngineFullScale32, l + k, r + k, run);
            k += run;
            pos += run * frameBytes;
            if (pos >= Fwaveram_by) pos = 0;
        }
    }
    // Each channel's overload count is set from its own converted block.
    Fover[0].store(overloadCount(left.smpoi(), frames, 0.992));
    Fover[1].store(overloadCount(right.smpoi(), frames, 0.992));
    return double(Zeitstempel.load());
}

double TsoundIn::getdataFast(Tsamplemem* smem) {
    // A copy, so a host write to Isa during the call cannot mix two settings.
    const Twfs w = Isa.wfs;
    const int64_t n = smem->samples();
    double* out = smem->smpoi();
    {
        std::lock_guard lock(CS);
        const int d = ringSampleBytes_;
        if (!lpInBufGes || Fwaveram_by / d < n || storedBytes_.load() / d < n) return 0;
        // Start on a whole frame so that even indices stay left samples.
        const int64_t frameBytes = 2 * d;
        // Odd counts round up to whole frames. Example: n 5 at d 2 starts 3 frames, 12 bytes,
        // back, and the block ends one sample short of the newest.
        int64_t pos = aktBufGesIdx - (n + 1) / 2 * frameBytes;
        while (pos < 0)
            pos += Fwaveram_by;
        lastBlockEnd_.store(storedBytes_.load() / frameBytes);
        // In runs up to the ring's end; a sample the end would split (a ring that is no whole
        // number of samples) is read alone, wrapping as before.
        for (int64_t k = 0; k < n;) {
            // Here the run counts whole samples rather than frames.
            const int64_t run = std::min(n - k, (Fwaveram_by - pos) / d);
            if (run <= 0) {
                out[k++] = sampleToDouble(lpInBufGes + pos, d);
                pos += d;
                if (pos >= Fwaveram_by) pos = 0;
                continue;
            }
            containersToDoubles(lpInBufGes + pos, d, kEngineFullScale32, out + k, run);
            k += run;
            pos += run * d;
            if (pos >= Fwaveram_by) pos = 0;
        }
    }
    double dcL = w.DCoffset[0], dcR = w.DCoffset[1];
    // A switched-off channel gets gain 0, a polarity flip -1, and otherwise 1.
    const double gainL = !w.oniL ? 0.0 : w.cpL ? -1.0 : 1.0;
    const double gainR = !w.oniR ? 0.0 : w.cpR ? -1.0 : 1.0;
    smem->doAllesLRLR(w.DCoffsetAuto, dcL, dcR, gainL, gainR, w.chch);
    if (w.DCoffsetAuto) {
        // The estimates belong to the input record, where the offset dialog and the settings
        // file find them (this runs on the host's thread, which owns the record).
        Isa.wfs.DCoffset[0] = dcL;
        Isa.wfs.DCoffset[1] = dcR;
    }
    int32_t overL = 0, overR = 0;
    // Overloads are counted after the channel settings and before any mono conversion.
    smem->checkOverLRLR(0.992, overL, overR);
    if (w.mono) {
        const int32_t monoOver = smem->conv2mono();
        // With monoOver, both channels report the count from the mono conversion; otherwise they
        // keep the stereo counts.
        if (w.monoOver) overL = overR = monoOver;
    }
    Fover[0].store(overL);
    Fover[1].store(overR);
    // Positive: data was stored, so the stamp was set, and the clock never returns 0.
    return double(Zeitstempel.load());
}

} // namespace tonalyx
