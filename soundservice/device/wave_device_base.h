// Internal to the device layer: the buffer queue and the copy between device frames and queued
// buffers that both backends share, and the sample container conversions.
#pragma once

#include "soundservice/device/wave_device.h"
#include "soundservice/sample_containers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace tonalyx {

// Checks a stereo PCM format the device layer can carry: 8, 16 or 32-bit containers (24-bit
// audio in 32), plain or extensible. 0 or 32.
int32_t checkWaveFormat(const TWAVEFORMATEXTENSIBLE& f);

// Container bytes of one sample (1, 2 or 4) and the valid bits (8, 16, 24 or 32).
inline int containerBytes(const TWAVEFORMATEXTENSIBLE& f) {
    return f.Format.wBitsPerSample / 8;
}
int validBits(const TWAVEFORMATEXTENSIBLE& f);

// Full-scale value of a container sample (8-bit unsigned offset binary; 24-bit left-justified
// in 32): -1.0 .. just below +1.0.
double containerToDouble(const uint8_t* p, int bytes);
// Rounds (ties to even) to the valid bits, clips at full scale, writes the container.
// Returns true when the value was clipped.
bool doubleToContainer(double v, uint8_t* p, int bytes, int bits);

// The queue between the engine's thread (addBuffer) and the device side (callback or bench
// thread): single producer, single consumer, lock-free. The device side may change hands
// (reset() runs on the engine's thread) only while the device side is stopped.
class QueuedWaveDevice : public WaveDevice {
  public:
    QueuedWaveDevice(WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
                     CountingSemaphore* signal);

    WaveDirection direction() const override { return dir_; }
    const TWAVEFORMATEXTENSIBLE& format() const override { return format_; }
    int32_t prepareHeader(WaveHeader& hdr) override;
    int32_t unprepareHeader(WaveHeader& hdr) override;
    int32_t addBuffer(WaveHeader& hdr) override;
    uint64_t framesProcessed() const override { return frames_.load(std::memory_order_relaxed); }
    uint64_t xruns() const override { return xruns_.load(std::memory_order_relaxed); }

  protected:
    // Device side. Input: copies `frames` frames of container data into queued buffers.
    // Output: fills `frames` frames from queued buffers (silence where none is queued).
    void deliverInput(const uint8_t* src, size_t frames);
    void fetchOutput(uint8_t* dst, size_t frames);
    // Output: copies at most `frames` frames from queued buffers, stopping where the queue runs
    // dry; returns the frames copied (no silence, no xrun counted).
    size_t fetchQueued(uint8_t* dst, size_t frames);
    // Input: frames the queued buffers can still take (0 while stalled).
    size_t queuedFrames() const;
    void addXruns(uint64_t frames) { xruns_.fetch_add(frames, std::memory_order_relaxed); }
    // Returns every queued buffer as done (device side stopped). Input keeps the bytes it holds.
    void returnAll();
    bool queueEmpty() const;
    void signal() {
        if (signal_) signal_->release();
    }
    // After this many returned buffers the device stops returning any (fault injection).
    void setCompletionLimit(int64_t limit) { completionLimit_ = limit; }

    const WaveDirection dir_;
    const TWAVEFORMATEXTENSIBLE format_;
    const size_t frameBytes_;

  private:
    WaveHeader* head() const;
    void completeHead(uint32_t bytes);

    static constexpr size_t kQueueCapacity = 64;
    CountingSemaphore* signal_;
    std::array<WaveHeader*, kQueueCapacity> queue_{};
    std::atomic<size_t> qHead_{0}; // next to consume (device side)
    std::atomic<size_t> qTail_{0}; // next free slot (engine side)
    size_t headOffset_ = 0;        // bytes of the head buffer already moved (device side)
    int64_t completionLimit_ = -1;
    int64_t completed_ = 0;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> xruns_{0};
};

} // namespace tonalyx
