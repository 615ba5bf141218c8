/*
 * Checks stereo PCM formats, converts single container samples to and from doubles, and implements
 * the lock-free single-producer, single-consumer buffer queue that the device backends share. The
 * engine thread prepares headers and queues them with addBuffer, which advances qTail_. The device
 * side moves data through the head buffer with deliverInput, fetchOutput or fetchQueued, tracking
 * progress in headOffset_, and completeHead advances qHead_, marks the header done and releases
 * the semaphore. frames_ counts frames moved, and the input and output paths count frames that
 * found no buffer as xruns. Once a completion limit is set and reached, every copy path acts as if
 * the queue were empty.
 */
#include "soundservice/device/wave_device_base.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

int32_t checkWaveFormat(const TWAVEFORMATEXTENSIBLE& f) {
    const auto& h = f.Format;
    if (h.wFormatTag != kWaveFormatPcm && h.wFormatTag != kWaveFormatExtensible)
        return kWaveErrBadFormat;
    if (h.nChannels != 2) return kWaveErrBadFormat;
    if (h.wBitsPerSample != 8 && h.wBitsPerSample != 16 && h.wBitsPerSample != 32)
        return kWaveErrBadFormat;
    // Block align must be two channels times the container bytes: 4 for 16-bit, 2 for 8-bit, 8 for
    // 32-bit.
    if (h.nBlockAlign != 2 * h.wBitsPerSample / 8) return kWaveErrBadFormat;
    if (h.nSamplesPerSec < 1000 || h.nSamplesPerSec > 768000) return kWaveErrBadFormat;
    // validBits differs from the container size only for 32-bit containers, so 8 and 16-bit
    // formats always pass this test. A 32-bit container accepts only 24 or 32 valid bits.
    const int bits = validBits(f);
    if (bits > h.wBitsPerSample || (h.wBitsPerSample == 32 && bits != 24 && bits != 32))
        return kWaveErrBadFormat;
    return kWaveOk;
}

// Only a 32-bit container takes its valid bits from `samples`; 8 and 16-bit containers always
// report their container size.
int validBits(const TWAVEFORMATEXTENSIBLE& f) {
    // A plain header may leave `samples` zero: then the container is full.
    if (f.samples == 0 || f.Format.wBitsPerSample != 32) return f.Format.wBitsPerSample;
    return f.samples;
}

// Passes the 32-bit full-scale constant whatever the container width.
double containerToDouble(const uint8_t* p, int bytes) {
    return containerSampleToDouble(p, bytes, kContainerFullScale32);
}

bool doubleToContainer(double v, uint8_t* p, int bytes, int bits) {
    // scale is 2^(bits-1): 32768 for 16 bits and 8388608 for 24, so v = 1.0 gives 32768, which
    // clips to 32767.
    const double scale = std::ldexp(1.0, bits - 1);
    // nearbyint follows the current rounding mode, which is ties to even by default: 2.5 becomes
    // 2.
    double q = std::nearbyint(v * scale);
    bool clipped = false;
    if (!(q >= -scale)) { // NaN lands here too
        q = -scale;
        clipped = true;
    } else if (q > scale - 1.0) {
        q = scale - 1.0;
        clipped = true;
    }
    const int64_t s = static_cast<int64_t>(q);
    switch (bytes) {
    case 1:
        // 8-bit samples are offset binary: -128..127 is written as 0..255, and 0 as 128.
        p[0] = static_cast<uint8_t>(s + 128);
        break;
    case 2: {
        int16_t w = static_cast<int16_t>(s);
        std::memcpy(p, &w, 2);
        break;
    }
    // Four-byte containers: the shift is 8 for 24 valid bits and 0 for 32, so -1 at 24 bits is
    // written as 0xFFFFFF00.
    default: {
        // 24-bit audio is left-justified in its 32-bit container.
        int32_t w = static_cast<int32_t>(static_cast<uint32_t>(s) << (32 - bits));
        std::memcpy(p, &w, 4);
        break;
    }
    }
    return clipped;
}

// frameBytes_ is the block align, so every byte count the queue handles is a whole number of
// frames.
QueuedWaveDevice::QueuedWaveDevice(WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
                                   CountingSemaphore* signal)
    : dir_(dir), format_(format), frameBytes_(format.Format.nBlockAlign), signal_(signal) {}

int32_t QueuedWaveDevice::prepareHeader(WaveHeader& hdr) {
    if (hdr.isQueued()) return kWaveErrStillPlaying;
    // The length must be whole frames. With 4-byte frames, 4098 is rejected, which keeps
    // headOffset_ on frame boundaries and the frame divisions exact.
    if (!hdr.lpData || hdr.dwBufferLength == 0 || hdr.dwBufferLength % frameBytes_ != 0)
        return kWaveErrInvalidParam;
    // fetch_or keeps the other flag bits, such as done, as they are.
    hdr.dwFlags.fetch_or(kWhdrPrepared, std::memory_order_relaxed);
    return kWaveOk;
}

int32_t QueuedWaveDevice::unprepareHeader(WaveHeader& hdr) {
    if (hdr.isQueued()) return kWaveErrStillPlaying;
    hdr.dwFlags.fetch_and(~uint32_t(kWhdrPrepared), std::memory_order_relaxed);
    return kWaveOk;
}

int32_t QueuedWaveDevice::addBuffer(WaveHeader& hdr) {
    const uint32_t flags = hdr.dwFlags.load(std::memory_order_acquire);
    if (flags & kWhdrInQueue) return kWaveErrStillPlaying;
    if (!(flags & kWhdrPrepared)) return kWaveErrInvalidParam;
    const size_t tail = qTail_.load(std::memory_order_relaxed);
    // The indices only grow, and their difference is the number queued. At 64 the queue is full
    // and the call fails without touching the header.
    if (tail - qHead_.load(std::memory_order_acquire) >= kQueueCapacity) return kWaveErrNoMemory;
    hdr.dwBytesRecorded.store(0, std::memory_order_relaxed);
    // The header is set up before the release store of the tail, so the device side sees its
    // fields and slot before it sees the new entry.
    hdr.dwFlags.store((flags & ~uint32_t(kWhdrDone)) | kWhdrInQueue, std::memory_order_relaxed);
    queue_[tail % kQueueCapacity] = &hdr;
    qTail_.store(tail + 1, std::memory_order_release);
    return kWaveOk;
}

bool QueuedWaveDevice::queueEmpty() const {
    return qHead_.load(std::memory_order_acquire) == qTail_.load(std::memory_order_acquire);
}

WaveHeader* QueuedWaveDevice::head() const {
    const size_t h = qHead_.load(std::memory_order_relaxed);
    // Returns null when head and tail are equal, that is, when the queue is empty.
    if (h == qTail_.load(std::memory_order_acquire)) return nullptr;
    return queue_[h % kQueueCapacity];
}

// Requires a non-empty queue: every caller checks head() first.
void QueuedWaveDevice::completeHead(uint32_t bytes) {
    const size_t h = qHead_.load(std::memory_order_relaxed);
    WaveHeader* hdr = queue_[h % kQueueCapacity];
    hdr->dwBytesRecorded.store(bytes, std::memory_order_relaxed);
    // The slot is free before the header reads as done, so an engine that re-queues the
    // header as soon as it sees it done always finds room.
    qHead_.store(h + 1, std::memory_order_release);
    // The release store of the flags makes the recorded byte count and the buffer data visible to
    // a thread that reads done with acquire order.
    uint32_t f = hdr->dwFlags.load(std::memory_order_relaxed);
    hdr->dwFlags.store((f & ~uint32_t(kWhdrInQueue)) | kWhdrDone, std::memory_order_release);
    // The next head buffer starts at its first byte.
    headOffset_ = 0;
    // completed_ is what the completion limit is compared against.
    ++completed_;
    signal();
}

void QueuedWaveDevice::deliverInput(const uint8_t* src, size_t frames) {
    size_t bytes = frames * frameBytes_;
    // Input counts every delivered frame, including the frames that end up as xruns.
    frames_.fetch_add(frames, std::memory_order_relaxed);
    while (bytes > 0) {
        WaveHeader* hdr = head();
        if (!hdr || (completionLimit_ >= 0 && completed_ >= completionLimit_)) {
            // The rest is dropped. Delivering 256 frames with room for 100 counts 156 xruns.
            xruns_.fetch_add(bytes / frameBytes_, std::memory_order_relaxed);
            return;
        }
        size_t n = std::min<size_t>(bytes, hdr->dwBufferLength - headOffset_);
        // A null source writes silence instead: 0x80 for 8-bit offset binary, 0 otherwise.
        if (src)
            std::memcpy(hdr->lpData + headOffset_, src, n);
        else
            std::memset(hdr->lpData + headOffset_, containerBytes(format_) == 1 ? 0x80 : 0, n);
        if (src) src += n;
        headOffset_ += n;
        bytes -= n;
        // A full buffer is returned with its whole length recorded, and the loop continues into
        // the next one.
        if (headOffset_ >= hdr->dwBufferLength) completeHead(hdr->dwBufferLength);
    }
}

// Unlike input, frames_ counts only frames actually taken from buffers.
void QueuedWaveDevice::fetchOutput(uint8_t* dst, size_t frames) {
    size_t bytes = frames * frameBytes_;
    const uint8_t silence = containerBytes(format_) == 1 ? 0x80 : 0;
    while (bytes > 0) {
        WaveHeader* hdr = head();
        if (!hdr || (completionLimit_ >= 0 && completed_ >= completionLimit_)) {
            // The rest of the device buffer is padded with silence and counted as xruns.
            std::memset(dst, silence, bytes);
            xruns_.fetch_add(bytes / frameBytes_, std::memory_order_relaxed);
            return;
        }
        size_t n = std::min<size_t>(bytes, hdr->dwBufferLength - headOffset_);
        std::memcpy(dst, hdr->lpData + headOffset_, n);
        frames_.fetch_add(n / frameBytes_, std::memory_order_relaxed);
        dst += n;
        headOffset_ += n;
        bytes -= n;
        if (headOffset_ >= hdr->dwBufferLength) completeHead(hdr->dwBufferLength);
    }
}

// The caller handles whatever is left when the queue runs dry.
size_t QueuedWaveDevice::fetchQueued(uint8_t* dst, size_t frames) {
    size_t bytes = frames * frameBytes_;
    size_t copied = 0;
    while (bytes > 0) {
        WaveHeader* hdr = head();
        if (!hdr || (completionLimit_ >= 0 && completed_ >= completionLimit_)) break;
        size_t n = std::min<size_t>(bytes, hdr->dwBufferLength - headOffset_);
        std::memcpy(dst, hdr->lpData + headOffset_, n);
        dst += n;
        headOffset_ += n;
        bytes -= n;
        copied += n;
        if (headOffset_ >= hdr->dwBufferLength) completeHead(hdr->dwBufferLength);
    }
    frames_.fetch_add(copied / frameBytes_, std::memory_order_relaxed);
    return copied / frameBytes_;
}

// Adds up the lengths of all queued buffers and subtracts what is already written into the head.
// Two 4096-byte buffers, 1000 bytes into the head, 4-byte frames: (8192 - 1000) / 4 = 1798.
size_t QueuedWaveDevice::queuedFrames() const {
    if (completionLimit_ >= 0 && completed_ >= completionLimit_) return 0;
    const size_t tail = qTail_.load(std::memory_order_acquire);
    size_t bytes = 0;
    for (size_t h = qHead_.load(std::memory_order_relaxed); h != tail; ++h)
        bytes += queue_[h % kQueueCapacity]->dwBufferLength;
    return (bytes - std::min(bytes, headOffset_)) / frameBytes_;
}

// Only the first buffer returned can keep bytes, because completeHead resets headOffset_ to 0 for
// the buffers after it.
void QueuedWaveDevice::returnAll() {
    while (head()) {
        uint32_t kept = dir_ == WaveDirection::Input ? static_cast<uint32_t>(headOffset_) : 0;
        completeHead(kept);
    }
    // Also resets the offset when the queue was already empty.
    headOffset_ = 0;
}

} // namespace tonalyx
