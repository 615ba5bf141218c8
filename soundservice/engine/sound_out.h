// The output engine: plays the generator's test signal on one stereo output device, synthesised
// buffer by buffer by a worker thread while the device plays, or loops a sound file.
//
// Threads: the host calls every member from its interface thread; the worker thread opens the
// device, fills and queues buffers and fires the notifications (run state, error) and the sample
// hook. The host writes the live record TheSound while the worker runs: single fields through
// storeShared(), whole records through SetSound(); the worker takes one snapshot per buffer
// (soundservice/engine/live_record.h). The device's own callback only copies queued buffers.
//
// Time-outs (soundservice/engine/engine_worker.h) stop playback with the result
// kWaveErrOutputStalled. Silence played for want of a buffer is reported once per gap through
// takeUnderrun().
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "soundservice/boundary_records.h"
#include "soundservice/device/wave_device.h"
#include "soundservice/engine/engine_worker.h"
#include "soundservice/engine/live_record.h"
#include "soundservice/synth/formula_synth.h"
#include "soundservice/synth/out_synthesis.h"

typedef struct sf_private_tag SNDFILE;

namespace tonalyx {

class IniDocument;

// Notifications (NotifyProc) come from the worker thread, or from the caller's for sound-file
// start and stop, with the engine as sender.

// doSound results.
inline constexpr int32_t kOutAccepted = 2;
inline constexpr int32_t kOutDeviceError = 18;

// The most-derived engine starts the worker (startWorker()) once it is completely built.
class TsoundBasicOut : private EngineWorkerClient {
  public:
    virtual ~TsoundBasicOut();
    TsoundBasicOut(const TsoundBasicOut&) = delete;
    TsoundBasicOut& operator=(const TsoundBasicOut&) = delete;

    // Restarts the signal generators; called by the worker after the device opened.
    virtual void init() {}
    // Fills one device buffer of `frames` frames; called by the worker with the snapshot of
    // TheSound taken for this buffer. Returns true when playback should end after the buffers
    // in flight.
    virtual bool FillSpecBuffer(const TrecWaveGO& snapshot, uint8_t* data, int32_t frames) {
        (void)snapshot, (void)data, (void)frames;
        return false;
    }

    // Format of the next start (a running device keeps its format until it stops).
    void SetWFS(const Twfs& awfs);
    Twfs getWFS() const;
    int32_t getbits() const;
    // Copies the whole record into TheSound; returns 0.
    int32_t SetSound(const TrecWaveGO& asound);

    // Start (run) or stop the worker. 2 = request accepted, 18 = a device error is pending.
    virtual int32_t doSound(bool run);
    virtual bool getRunning() const;
    // The worker's step (WorkerStep).
    int32_t workerStep() const { return worker_.step(); }
    // Last device result; stays until the next start.
    int32_t getlastError() const { return fMMoerg.load(std::memory_order_acquire); }
    // True once after the device played silence for want of a buffer (a gap in the signal);
    // reading clears it. Kept apart from the device result, so that playback that goes on
    // still reads as running.
    bool takeUnderrun() { return underrunReported_.exchange(false, std::memory_order_acq_rel); }
    // Frames of such silence since the engine was made.
    uint64_t droppedFrames() const { return droppedFrames_.load(std::memory_order_relaxed); }
    void setMMoerg(int32_t m) { fMMoerg.store(m, std::memory_order_release); }
    void setFSOerror(NotifyProc p) { FSOerror.store(p, std::memory_order_release); }

    std::atomic<NotifyProc> FSOrun{nullptr};
    std::atomic<NotifyProc> FSOerror{nullptr};
    std::atomic<void*> notifyContext{nullptr}; // first argument of every notification
    std::atomic<int32_t> fMMoerg{0};

    // The generator settings, shared with the host (see the header comment).
    alignas(8) TrecWaveGO TheSound;

    // Frames the device played since the last open (0 while none is open).
    uint64_t framesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }
    // The frame, counted in synthesised frames since the last start, from which the generator's
    // current frequencies sound (they are taken once per device buffer). A host that steps the
    // frequency reads here where each step began, to find it again in the recording.
    int64_t toneStartFrame() const { return toneStart_.load(std::memory_order_acquire); }

  protected:
    TsoundBasicOut();
    void startWorker() { worker_.start(); }

    // Worker-side hooks of the derived engine.
    // Prepares playback of a start request: the format to open, and the buffer fill mode.
    // Returns a device result code (0 = go ahead).
    virtual int32_t prepareStart(const TrecWaveGO& snapshot, TWAVEFORMATEXTENSIBLE& format) {
        format = snapshot.wfs.Wf;
        return kWaveOk;
    }
    virtual void playbackEnded() {}
    void notify(const std::atomic<NotifyProc>& slot);
    // Ends the worker (it calls the derived engine's overrides): every destructor calls this
    // before its members go.
    void endWorker();
    // Format of the open device (worker only).
    const TWAVEFORMATEXTENSIBLE& openFormat() const { return openFormat_; }

    // A consistent copy of TheSound for this moment (see live_record.h).
    void snapshotNow(TrecWaveGO& out, bool withTexts) const;

    RecordSequence soundSeq_;
    std::mutex CS; // held while the device is opened or closed, and by SetWFS
    EngineWorker worker_{*this};

  private:
    // Worker side.
    WaitState waitState() const override;
    bool openDevice() override;
    bool startDevice() override;
    void runRound() override;
    void releaseDevice() override;
    void announce(WorkerEvent event) override;
    bool refill(WaveHeader& hdr);

    // Worker-only state.
    std::unique_ptr<WaveDevice> hWaveO;
    std::vector<std::vector<uint8_t>> lpOutBuffer;
    std::unique_ptr<WaveHeader[]> WaveHdrOU;
    TWAVEFORMATEXTENSIBLE openFormat_{};
    int32_t buffers_ = 0;
    int32_t frameBytes_ = 0;
    int32_t latencyMs_ = 60;
    uint16_t oind_ = 0;          // next buffer expected back from the device
    bool draining_ = false;      // a one-shot cycle has ended: no more signal
    bool firstReturned_ = false; // a buffer came back since the open
    uint64_t seenXruns_ = 0;
    std::atomic<bool> underrunReported_{false};
    std::atomic<uint64_t> droppedFrames_{0};
    int64_t playOutFrames_ = 0; // silence still to queue after it
    std::unique_ptr<TrecWaveGO> snapshot_;
    std::atomic<uint64_t> framesPlayed_{0};
    int64_t synthFrames_ = 0; // worker only: frames synthesised since the start
    double toneFreqL_ = 0, toneFreqR_ = 0;
    std::atomic<int64_t> toneStart_{0};
};

class TsoundOut final : public TsoundBasicOut {
  public:
    TsoundOut();
    ~TsoundOut() override;

    int32_t doSound(bool run) override;
    bool getRunning() const override;
    // Loops the sound file TheSound.ufname on the selected output device (its own rate, the
    // record's sample width). 2 accepted, 18 refused; stop gives 0. Fires FSOrun here.
    int32_t doSoundFile(bool run);
    // A one-shot kind (Dirac, MLS, burst) without repetition on the right channel.
    bool isOneShot() const;

    // Section "OSound" of the sound library's settings.
    void LoadSFromFile(const IniDocument& ini);
    void SaveSToFile(IniDocument& ini) const;

    // One-shot cycle lengths of the current settings, seconds (also published by doSound).
    void setBufflength();
    double BufflenTime_sec() const { return bufflenTime_.load(); }
    double BegNachlaufzeit_sec() const { return begNachlaufzeit_.load(); }

    // Silent tail and lead-in of one-shot cycles, seconds (applied from the next buffer on).
    std::atomic<double> vorlaufzeit_sec{0.05};
    std::atomic<double> Nachlaufzeit_sec{0.05};

    // The host's per-frame hook (channel 6): runs on the worker thread for every frame.
    std::atomic<TProcOut> cdataOProc{nullptr};

    // Formula synthesis (signal kind 12): the engine's own evaluator unless replaced; null plays
    // silence for that kind.
    void setFormulaSynth(TformulaSynth* f) { formula_.store(f, std::memory_order_release); }

    bool fSoundFileRunning() const { return soundFileRunning_.load(std::memory_order_acquire); }

    // Seeds the noise generator before a start (tests, reproducible renders).
    void seedNoise(uint64_t s) { pendingSeed_.store(s + 1, std::memory_order_release); }

  protected:
    void init() override;
    bool FillSpecBuffer(const TrecWaveGO& snapshot, uint8_t* data, int32_t frames) override;
    int32_t prepareStart(const TrecWaveGO& snapshot, TWAVEFORMATEXTENSIBLE& format) override;
    void playbackEnded() override;

  private:
    void fillFromFile(uint8_t* data, int32_t frames);

    ToutSynth synth_;              // worker only
    TformulaSynthesis ownFormula_; // worker only; the default formula synthesis
    std::atomic<TformulaSynth*> formula_{&ownFormula_};
    std::atomic<double> bufflenTime_{0}, begNachlaufzeit_{0};
    std::atomic<uint64_t> pendingSeed_{0};

    // Sound-file playback: the host opens the file and hands it over under CS.
    struct FileCloser {
        void operator()(SNDFILE* f) const;
    };
    std::unique_ptr<SNDFILE, FileCloser> pendingFile_; // guarded by CS
    std::unique_ptr<SNDFILE, FileCloser> playFile_;    // worker only
    int32_t fileChannels_ = 0, pendingChannels_ = 0;
    int32_t pendingRate_ = 0;
    std::vector<double> fileScratch_;
    std::atomic<bool> soundFileRunning_{false};
    bool fileMode_ = false; // worker only: the open device plays the file
};

} // namespace tonalyx
