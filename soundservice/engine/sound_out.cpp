#include "soundservice/engine/sound_out.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/file_access.h"
#include "platform/text.h"
#include "soundservice/engine/out_settings.h"

namespace tonalyx {

namespace {

// Silence queued after the end of a one-shot cycle before the device is closed: covers the
// output latency of the device (what it holds beyond the buffers it has returned).
constexpr int64_t kPlayOutMs = 500;
constexpr int32_t kMaxFileChannels = 64;
// A sound file is read this many frames at a time, whatever its header claims.
constexpr int32_t kFileChunkFrames = 1024;

// Rates beyond this are no audio format any device offers; they would only size huge buffers.
constexpr uint32_t kMaxRate = 768000;

bool isPlayableFormat(const TWAVEFORMATEXTENSIBLE& f) {
    const uint16_t b = f.Format.wBitsPerSample;
    return f.Format.nChannels == 2 && f.Format.nSamplesPerSec > 0 &&
           f.Format.nSamplesPerSec <= kMaxRate && (b == 8 || b == 16 || b == 32);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Base engine

TsoundBasicOut::TsoundBasicOut() : TheSound(defaultGenerator()), snapshot_(new TrecWaveGO{}) {}

TsoundBasicOut::~TsoundBasicOut() {
    FSOrun.store(nullptr);
    FSOerror.store(nullptr);
    endWorker();
}

void TsoundBasicOut::endWorker() {
    // The thread ends (and releases the device) while the engine it calls is still whole.
    worker_.stop();
}

void TsoundBasicOut::notify(const std::atomic<NotifyProc>& slot) {
    notifyHost(slot, notifyContext, this);
}

void TsoundBasicOut::snapshotNow(TrecWaveGO& out, bool withTexts) const {
    // Waits for a pause of a busy writer (bounded: then the last whole copy is used).
    for (int i = 0; i < 1000; ++i) {
        if (snapshotGenerator(TheSound, out, soundSeq_, withTexts)) return;
        std::this_thread::yield();
    }
    loadSharedWords(&TheSound, &out, withTexts ? kGeneratorFormulaBytes : kGeneratorSettingsBytes);
}

void TsoundBasicOut::SetWFS(const Twfs& awfs) {
    std::lock_guard lock(CS);
    const uint32_t s = soundSeq_.beginWrite();
    storeSharedWords(&TheSound.wfs, &awfs, sizeof(Twfs));
    // The formula is prepared again for the new format.
    storeShared(TheSound.WaF.New, true);
    soundSeq_.endWrite(s);
}

Twfs TsoundBasicOut::getWFS() const {
    Twfs w;
    loadSharedWords(&TheSound.wfs, &w, sizeof(Twfs));
    return w;
}

int32_t TsoundBasicOut::getbits() const {
    return loadShared(TheSound.wfs.Wf.Format.wBitsPerSample);
}

int32_t TsoundBasicOut::SetSound(const TrecWaveGO& asound) {
    publishRecord(TheSound, asound, soundSeq_);
    return 0;
}

int32_t TsoundBasicOut::doSound(bool run) {
    if (run) {
        // The device's bench settings are read here, on the host's thread, not by the worker.
        prepareWaveDevice(WaveDirection::Output, loadShared(TheSound.wfs.dDevNum));
        underrunReported_.store(false, std::memory_order_relaxed);
    }
    fMMoerg.store(0, std::memory_order_release);
    if (run) {
        framesPlayed_.store(0, std::memory_order_relaxed);
        worker_.requestStart();
    } else {
        worker_.requestStop();
    }
    return fMMoerg.load(std::memory_order_acquire) != 0 ? kOutDeviceError : kOutAccepted;
}

bool TsoundBasicOut::getRunning() const {
    const int32_t st = worker_.step();
    return (st == kStepRunning || st == kStepStopRequested) && getlastError() == 0;
}

EngineWorkerClient::WaitState TsoundBasicOut::waitState() const {
    return {hWaveO != nullptr, latencyMs_, firstReturned_};
}

bool TsoundBasicOut::openDevice() {
    // A start while playing begins afresh.
    if (hWaveO) releaseDevice();

    int32_t result;
    {
        std::lock_guard lock(CS);
        // A start needs the current settings.
        snapshotNow(*snapshot_, true);
        TWAVEFORMATEXTENSIBLE format{};
        result = prepareStart(*snapshot_, format);
        if (result == kWaveOk && !isPlayableFormat(format)) result = kWaveErrBadFormat;
        if (result == kWaveOk) {
            Twfs wfs = snapshot_->wfs;
            wfs.Wf = format;
            openFormat_ = format;
            buffers_ = outputBufferCount(wfs);
            latencyMs_ = std::clamp(wfs.Latency, 1, 2000);
            frameBytes_ = 2 * format.Format.wBitsPerSample / 8;
            const int32_t bytes = outputBufferBytes(wfs);
            // Buffers belong to this thread and are only re-sized while no device holds them.
            try {
                lpOutBuffer.resize(static_cast<size_t>(buffers_));
                for (auto& b : lpOutBuffer)
                    b.assign(static_cast<size_t>(bytes), 0);
                WaveHdrOU.reset(new WaveHeader[static_cast<size_t>(buffers_)]);
                for (int32_t i = 0; i < buffers_; ++i) {
                    WaveHdrOU[i].lpData = lpOutBuffer[i].data();
                    WaveHdrOU[i].dwBufferLength = static_cast<uint32_t>(bytes);
                    WaveHdrOU[i].dwUser = static_cast<uintptr_t>(i);
                }
            } catch (const std::bad_alloc&) {
                lpOutBuffer.clear();
                buffers_ = 0;
                result = kWaveErrNoMemory;
            }
            if (result == kWaveOk)
                result = openWaveDevice(WaveDirection::Output, wfs.dDevNum, format,
                                        &worker_.wakeUp(), hWaveO);
        }
    }
    fMMoerg.store(result, std::memory_order_release);
    framesPlayed_.store(0, std::memory_order_relaxed);
    return result == kWaveOk;
}

bool TsoundBasicOut::startDevice() {
    init();
    draining_ = false;
    firstReturned_ = false;
    seenXruns_ = 0;
    oind_ = 0;
    synthFrames_ = 0;
    toneFreqL_ = toneFreqR_ = std::numeric_limits<double>::quiet_NaN();
    toneStart_.store(0, std::memory_order_release);
    int32_t result = kWaveOk;
    for (int32_t i = 0; i < buffers_ && result == kWaveOk; ++i) {
        result = hWaveO->prepareHeader(WaveHdrOU[i]);
        if (result == kWaveOk && !refill(WaveHdrOU[i])) result = fMMoerg.load();
    }
    if (result == kWaveOk) result = hWaveO->start();
    // A device that could not start is released by the stop that follows; the result stays
    // for the host to read.
    if (result != kWaveOk) fMMoerg.store(result, std::memory_order_release);
    return result == kWaveOk;
}

bool TsoundBasicOut::refill(WaveHeader& hdr) {
    const int32_t frames = static_cast<int32_t>(hdr.dwBufferLength) / frameBytes_;
    if (draining_) {
        // After the end of a one-shot cycle: silence, so that the device has played the last
        // signal buffer out of its own queue before it is closed.
        for (int32_t k = 0; k < frames; ++k)
            writeFrame(hdr.lpData + static_cast<size_t>(k) * frameBytes_,
                       openFormat_.Format.wBitsPerSample, 0.0, 0.0);
        playOutFrames_ -= frames;
    } else {
        // Without a consistent copy (a writer that never pauses) the previous buffer's
        // settings are kept.
        snapshotGenerator(TheSound, *snapshot_, soundSeq_, loadShared(TheSound.WaF.New));
        if (!(snapshot_->GenFreqL == toneFreqL_ && snapshot_->GenFreqR == toneFreqR_)) {
            toneFreqL_ = snapshot_->GenFreqL;
            toneFreqR_ = snapshot_->GenFreqR;
            toneStart_.store(synthFrames_, std::memory_order_release);
        }
        synthFrames_ += frames;
        if (FillSpecBuffer(*snapshot_, hdr.lpData, frames)) {
            draining_ = true;
            playOutFrames_ =
                static_cast<int64_t>(openFormat_.Format.nSamplesPerSec) * kPlayOutMs / 1000;
        }
    }
    const int32_t r = hWaveO->addBuffer(hdr);
    if (r != kWaveOk) {
        fMMoerg.store(r, std::memory_order_release);
        return false;
    }
    return true;
}

void TsoundBasicOut::runRound() {
    if (!hWaveO) return;
    framesPlayed_.store(hWaveO->framesProcessed(), std::memory_order_relaxed);
    // Gaps in the signal: silence the device played for want of a queued buffer. Counted from
    // the first buffer back on (a device may ask for more than is queued while it starts) until
    // a one-shot cycle has ended (its play-out may run dry by design).
    const uint64_t x = hWaveO->xruns();
    if (!firstReturned_ || draining_) {
        seenXruns_ = x;
    } else if (x != seenXruns_) {
        droppedFrames_.fetch_add(x - seenXruns_, std::memory_order_relaxed);
        seenXruns_ = x;
        underrunReported_.store(true, std::memory_order_release);
        notify(FSOerror);
    }
    // Buffers come back in the order they were queued; refill every one that is back.
    for (int32_t n = 0; n < buffers_; ++n) {
        WaveHeader& hdr = WaveHdrOU[oind_];
        if (hdr.isQueued() || !hdr.isDone()) break;
        firstReturned_ = true;
        if (!draining_ || playOutFrames_ > 0) {
            if (!refill(hdr)) {
                notify(FSOerror);
                worker_.endRun();
                return;
            }
        }
        oind_ = static_cast<uint16_t>((oind_ + 1) % buffers_);
    }
    if (draining_) {
        // A finished one-shot cycle: stop once every buffer in flight has played.
        for (int32_t i = 0; i < buffers_; ++i)
            if (WaveHdrOU[i].isQueued()) return;
        worker_.endRun();
    }
}

void TsoundBasicOut::releaseDevice() {
    std::lock_guard lock(CS);
    if (hWaveO) {
        framesPlayed_.store(hWaveO->framesProcessed(), std::memory_order_relaxed);
        hWaveO->reset();
        for (int32_t i = 0; i < buffers_; ++i)
            hWaveO->unprepareHeader(WaveHdrOU[i]);
        hWaveO->close();
        hWaveO.reset();
    }
    playbackEnded();
    draining_ = false;
}

void TsoundBasicOut::announce(WorkerEvent event) {
    if (event == WorkerEvent::Stalled)
        fMMoerg.store(kWaveErrOutputStalled, std::memory_order_release);
    notify(FSOerror);
    if (event != WorkerEvent::Stalled) notify(FSOrun);
}

// ---------------------------------------------------------------------------------------------
// Output engine

void TsoundOut::FileCloser::operator()(SNDFILE* f) const {
    if (f) sf_close(f);
}

TsoundOut::TsoundOut() {
    startWorker();
}

TsoundOut::~TsoundOut() {
    FSOrun.store(nullptr);
    FSOerror.store(nullptr);
    // The worker calls this class's overrides: it ends before the members go.
    endWorker();
}

void TsoundOut::init() {
    const uint64_t seed = pendingSeed_.exchange(0, std::memory_order_acq_rel);
    if (seed) synth_.seed(seed - 1);
    synth_.restart();
}

void TsoundOut::setBufflength() {
    TrecWaveGO s{};
    snapshotNow(s, false);
    const double rate = s.wfs.Wf.Format.nSamplesPerSec;
    const double d = rate > 0 ? static_cast<double>(oneShotSamples(s, rate)) / rate : 0.0;
    const double v = vorlaufzeit_sec.load();
    bufflenTime_.store(d + v + Nachlaufzeit_sec.load());
    begNachlaufzeit_.store(d + v);
}

int32_t TsoundOut::doSound(bool run) {
    if (loadShared(TheSound.modeR) == kSignalSoundFile) return doSoundFile(run);
    setBufflength();
    return TsoundBasicOut::doSound(run);
}

bool TsoundOut::getRunning() const {
    if (loadShared(TheSound.modeR) == kSignalSoundFile) return fSoundFileRunning();
    return TsoundBasicOut::getRunning();
}

bool TsoundOut::isOneShot() const {
    return isOneShotKind(loadShared(TheSound.modeR)) && loadShared(TheSound.Conti) <= 0;
}

namespace {

// Opens the named sound file for playing. Only a regular file is opened (a FIFO would block
// the caller, a device would never end), and only a header the device path can play is
// accepted: a hostile rate or channel count would size the buffers. 0 or the result code.
uint32_t openSoundFile(const std::string& path, SF_INFO& info, SNDFILE*& file) {
    file = nullptr;
    if (path.empty()) return kWaveErrInvalidParam;
    FileStatus status;
    std::string message;
    const int fd = openRegularForReading(path, 0, status, message);
    if (fd < 0) return kWaveErrInvalidParam;
    file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) return kWaveErrBadFormat;
    const bool playable = info.frames > 0 && info.channels >= 1 &&
                          info.channels <= kMaxFileChannels && info.samplerate >= 1000 &&
                          static_cast<uint32_t>(info.samplerate) <= kMaxRate;
    if (!playable) {
        sf_close(file);
        file = nullptr;
        return kWaveErrBadFormat;
    }
    return kWaveOk;
}

} // namespace

int32_t TsoundOut::doSoundFile(bool run) {
    soundFileRunning_.store(false, std::memory_order_release);
    fMMoerg.store(0, std::memory_order_release);
    int32_t result = 0;
    if (run) {
        // The host writes the name only while it is not playing; it is read here, on its thread.
        const std::string path(fromBuffer(TheSound.ufname, kFilePathCapacity));
        SF_INFO info{};
        SNDFILE* opened = nullptr;
        const uint32_t refused = openSoundFile(path, info, opened);
        std::unique_ptr<SNDFILE, FileCloser> f(opened);
        if (refused == kWaveOk) {
            {
                std::lock_guard lock(CS);
                pendingFile_ = std::move(f);
                pendingChannels_ = info.channels;
                pendingRate_ = info.samplerate;
            }
            soundFileRunning_.store(true, std::memory_order_release);
            worker_.requestStart();
            result = kOutAccepted;
        } else {
            // The host reads why through the last device result.
            fMMoerg.store(refused, std::memory_order_release);
            result = kOutDeviceError;
        }
    } else {
        worker_.requestStop();
    }
    notify(FSOrun);
    return result;
}

int32_t TsoundOut::prepareStart(const TrecWaveGO& snapshot, TWAVEFORMATEXTENSIBLE& format) {
    // Called under CS.
    playFile_ = std::move(pendingFile_);
    fileMode_ = playFile_ != nullptr;
    format = snapshot.wfs.Wf;
    if (!fileMode_) return kWaveOk;
    // The file plays at its own rate in the record's sample width.
    fileChannels_ = pendingChannels_;
    const bool extensible = format.Format.wFormatTag == kWaveFormatExtensible;
    const uint16_t bits = format.samples >= 8 ? format.samples : format.Format.wBitsPerSample;
    format = makeWaveFormat(static_cast<uint32_t>(pendingRate_), bits, extensible);
    fileScratch_.assign(static_cast<size_t>(kFileChunkFrames) * static_cast<size_t>(fileChannels_),
                        0.0);
    return kWaveOk;
}

void TsoundOut::playbackEnded() {
    if (fileMode_) {
        playFile_.reset();
        fileMode_ = false;
        soundFileRunning_.store(false, std::memory_order_release);
    }
}

void TsoundOut::fillFromFile(uint8_t* data, int32_t frames) {
    const int32_t ch = fileChannels_;
    const uint16_t container = openFormat().Format.wBitsPerSample;
    bool rewound = false;
    int32_t done = 0;
    while (done < frames) {
        const sf_count_t want = std::min(frames - done, kFileChunkFrames);
        const sf_count_t n = sf_readf_double(playFile_.get(), fileScratch_.data(), want);
        if (n <= 0) {
            // End of the file: loop. A file that yields nothing after a rewind ends in silence.
            if (rewound || sf_seek(playFile_.get(), 0, SEEK_SET) < 0) break;
            rewound = true;
            continue;
        }
        rewound = false;
        for (sf_count_t k = 0; k < n; ++k) {
            const double l = fileScratch_[static_cast<size_t>(k * ch)];
            const double r = ch > 1 ? fileScratch_[static_cast<size_t>(k * ch + 1)] : l;
            data += writeFrame(data, container, l, r);
        }
        done += static_cast<int32_t>(n);
    }
    for (; done < frames; ++done)
        data += writeFrame(data, container, 0.0, 0.0);
}

bool TsoundOut::FillSpecBuffer(const TrecWaveGO& snapshot, uint8_t* data, int32_t frames) {
    if (fileMode_) {
        fillFromFile(data, frames);
        return false;
    }
    synth_.vorlaufzeit_sec = vorlaufzeit_sec.load(std::memory_order_relaxed);
    synth_.Nachlaufzeit_sec = Nachlaufzeit_sec.load(std::memory_order_relaxed);
    synth_.setFormulaSynth(formula_.load(std::memory_order_acquire));
    const TWAVEFORMATEXTENSIBLE& f = openFormat();
    const TsynthStatus st = synth_.FillSpecBuffer(
        snapshot, f.Format.nSamplesPerSec, f.Format.wBitsPerSample, data, frames, &cdataOProc);
    if (st.formulaPrepared) storeShared(TheSound.WaF.New, false);
    if (st.error != 0 && getlastError() != st.error) {
        setMMoerg(st.error);
        notify(FSOerror);
    }
    return st.cycleEnded;
}

void TsoundOut::LoadSFromFile(const IniDocument& ini) {
    TrecWaveGO s{};
    snapshotNow(s, true);
    double tail = 0, leadIn = 0;
    readOSound(ini, s, tail, leadIn);
    publishRecord(TheSound, s, soundSeq_);
    vorlaufzeit_sec.store(tail);
    Nachlaufzeit_sec.store(leadIn);
}

void TsoundOut::SaveSToFile(IniDocument& ini) const {
    TrecWaveGO s{};
    snapshotNow(s, true);
    writeOSound(ini, s, vorlaufzeit_sec.load(), Nachlaufzeit_sec.load());
}

} // namespace tonalyx
