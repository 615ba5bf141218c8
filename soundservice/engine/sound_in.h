// The audio input engine: records the stereo input of one device without pause into a capture
// ring and hands the newest stretch of it, as doubles in -1..+1, to whoever asks.
//
// Threads: the host's thread calls every public operation; the worker thread (EngineWorker)
// recycles device buffers, appends them to the ring and raises the notifications; the device
// only releases the worker's semaphore. The engine lock CS guards the device buffers, the ring
// and the device handle; the append into the ring and the copy out of it never overlap.
//
// The request record Isa belongs to the host: it writes it directly (through the library's
// address call) while the engine may be running. The worker never reads it concurrently: a
// start request (getSound(true)) takes a snapshot of Isa in the host's thread, and the worker
// records with that snapshot until the next start. Format and mode changes therefore take
// effect at the next start. The one field the worker writes is Isa.Mode (back to 1 when a
// recording ends), through std::atomic_ref, and always before the run bit clears: once the host
// sees the engine stopped, Mode is the host's alone. getdata (host thread) writes the estimated
// offsets into Isa.wfs.DCoffset when DCoffsetAuto is set.
//
// Time-outs (soundservice/engine/engine_worker.h) stop the recording with the input result
// kWaveErrInputStalled. Samples the device drops for want of a queued buffer give
// kWaveErrInputDropped; recording goes on.
#pragma once

#include "soundservice/boundary_records.h"
#include "soundservice/device/wave_device.h"
#include "soundservice/engine/engine_worker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tonalyx {

class IniDocument;
class Tsamplemem;
class TsoundIn;

// Notifications (NotifyProc) come from the worker thread; the sender is the engine, or the
// worker (EngineWorker) for a one-shot completion.

inline constexpr int kMaxInputBuffers = 4;

class TsoundBasicIn {
  public:
    TsoundBasicIn();
    virtual ~TsoundBasicIn();
    TsoundBasicIn(const TsoundBasicIn&) = delete;
    TsoundBasicIn& operator=(const TsoundBasicIn&) = delete;

    virtual void SetWFS(const Twfs& awfs) = 0;

    TrecISample Isa{};                         // the host's request record
    uint32_t OpenStat = 0;                     // not used
    std::atomic<NotifyProc> closing{nullptr};  // not used
    std::atomic<NotifyProc> FSIrun{nullptr};   // run state changed
    std::atomic<NotifyProc> FSIerror{nullptr}; // read the device result
    std::atomic<NotifyProc> FSIdata{nullptr};  // new data
    std::atomic<void*> notifyContext{nullptr}; // first argument of every notification
    std::atomic<int64_t> Zeitstempel{0};       // ms clock when the last buffer was stored
    int64_t SampleTilTime_ms = 0;              // not used
    std::atomic<int32_t> Fover[2] = {0, 0};    // overload counts of the last delivered block

  protected:
    void fire(const std::atomic<NotifyProc>& slot, void* sender) const {
        notifyHost(slot, notifyContext, sender);
    }
};

class TsoundIn : public TsoundBasicIn, private EngineWorkerClient {
  public:
    // ringBytes: size of the capture ring (the library passes waveRamSamples * 8).
    explicit TsoundIn(int64_t ringBytes = int64_t(0x400000) * 8);
    ~TsoundIn() override;

    void SetWFS(const Twfs& awfs) override;
    void setMode(int32_t aMode);
    // Ring size in bytes (below 4096 -> 32768; rounded down to whole 32-bit stereo frames).
    // While recording the new size takes effect at the next start.
    void setWaveram_by(int64_t bytes);
    void setOneShotTime_Samps(int32_t samples);

    int32_t getSound(bool run);
    bool getRunning() const { return worker_.step() == kStepRunning; }
    // The worker's step (WorkerStep).
    int32_t workerStep() const { return worker_.step(); }
    int32_t getOver() const;
    void setOver(int32_t o);
    int32_t getlastError() { return static_cast<int32_t>(fMMierg.exchange(0)); }
    int32_t getBits() const { return Isa.wfs.Wf.Format.wBitsPerSample; }
    int32_t getStereosamples() const;
    double getTotalSampleTime_ms() const;
    void Lock() { CS.lock(); }
    void Unlock() { CS.unlock(); }

    void LoadSFromFile(const IniDocument& ini);
    void SaveSToFile(IniDocument& ini) const;

    // Fills smem with its own number of newest samples (interleaved left, right). Result: the
    // time stamp (> 0) when delivered; 0 when fewer samples were recorded since the start;
    // negative (the missing bytes) when the ring is smaller than the request.
    double getdata(Tsamplemem* smem);
    double getdataFast(Tsamplemem* smem);
    // The newest left.samples() frames split by channel, with the result of getdata for a
    // block of twice that length: what getdata delivers, split. Where the channel settings
    // leave the samples as recorded (the usual case) the ring is converted straight into the
    // two blocks; a live measurement fetches a whole block at every frame. right takes the
    // length of left when delivered; nothing is written otherwise.
    double getdataSplit(Tsamplemem& left, Tsamplemem& right);
    // What getdata answers for a block of n samples it cannot deliver (0: not recorded yet,
    // negative: longer than the ring); none when the block can be read.
    std::optional<double> refusal(int64_t n);

    // Diagnostics for tests and the library.
    int64_t totalBytesRecorded() const { return totalBytes.load(); }
    // Where the block getdata delivered last ends, in frames stored since the start (0 before
    // the first); with toneStartFrame of the output a host finds a played stretch again.
    int64_t lastBlockEndFrame() const { return lastBlockEnd_.load(); }
    // Frames the device had to drop since the engine was made (each drop is also reported as
    // input result kWaveErrInputDropped).
    uint64_t droppedFrames() const { return droppedFrames_.load(); }
    int64_t ringBytes() const;
    bool Fdebug = false; // from the settings file; has no effect

    // Device buffer size in bytes for a format and latency (0 when they give no usable size).
    static int64_t deviceBufferBytes(const Twfs& w);
    // Container bytes per sample of a format: 1, 2 or 4.
    static int containerBytesOf(const Twfs& w);
    // One raw sample of d container bytes as a double, on the engines' full scale
    // (soundservice/sample_containers.h: 0x7FFFFF00 in a 32-bit container reads 1.0).
    static double sampleToDouble(const uint8_t* p, int d);

  private:
    // Worker side.
    WaitState waitState() const override;
    bool openDevice() override;
    bool startDevice() override;
    void runRound() override;
    void releaseDevice() override;
    void announce(WorkerEvent event) override;
    void runEnding() override;
    void prepareBuffer(int i);
    void unprepareBuffer(int i);
    void storeBuffer(int i);
    void recycleBuffer(int i);
    void record(int32_t result); // keeps a non-zero device result

    // Under CS.
    void allocateBuffersLocked(const Twfs& w);
    void releaseBuffersLocked();
    bool allocateRingLocked(int64_t bytes);

    EngineWorker worker_{*this};
    mutable std::mutex CS;

    // Device buffers (under CS; the worker uses them while the device is open).
    WaveHeader WaveHdrIU[kMaxInputBuffers];
    uint8_t* lpInBuffer[kMaxInputBuffers] = {};
    int bufferCount_ = 0;
    int64_t bufferBytes_ = 0;
    int bufferSampleBytes_ = 2;
    std::unique_ptr<WaveDevice> hWaveI;
    // The interleaved block of getdataSplit where the channel settings change the samples.
    std::unique_ptr<Tsamplemem> splitScratch_;

    // Capture ring (under CS).
    uint8_t* lpInBufGes = nullptr;
    int64_t Fwaveram_by = 0;
    int64_t requestedRingBytes_ = 0;
    int64_t aktBufGesIdx = 0;
    int ringSampleBytes_ = 2; // container bytes of the data in the ring

    std::atomic<uint32_t> fMMierg{0};
    std::atomic<int64_t> totalBytes{0};   // bytes recorded since the last start
    std::atomic<int64_t> storedBytes_{0}; // of which appended to the ring
    std::atomic<int64_t> lastBlockEnd_{0};

    // The snapshot a start request hands to the worker (under CS), and the worker's copy.
    TrecISample pending_{};
    TrecISample run_{};
    std::atomic<int32_t> runLatencyMs_{60};
    uint16_t oind_ = 0;           // worker only: next device buffer to visit
    bool oneShotDone_ = false;    // worker only
    bool firstBlockSeen_ = false; // worker only: a buffer came back since the start
    uint64_t seenXruns_ = 0;      // worker only
    std::atomic<uint64_t> droppedFrames_{0};
};

} // namespace tonalyx
