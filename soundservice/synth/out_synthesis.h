// Test-signal synthesis of the output engine, free of any device: the worker thread fills device
// buffers with it, and the command line renders signal files with the very same code, so a file
// holds exactly what the engine would play.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/mls.h"
#include "soundservice/boundary_records.h"
#include "soundservice/synth/pink_filter.h"

namespace tonalyx {

// The host's per-frame output hook (its output filters); it may change both values in place.
using TProcOut = void (*)(double* left, double* right);

// Result code for a one-shot setting the generator cannot play (an MLS order outside 2 .. 16):
// the code of "invalid parameter passed".
inline constexpr int32_t kSynthInvalidParameter = 11;

// Sequence cells: two periods' worth for the highest order, so reading past the sequence finds
// the zero cells.
inline constexpr int32_t kMlsCells = 2 << kMlsMaxOrder;

// Generator settings of a newly created engine.
TrecWaveGO defaultGenerator();

// Device buffer length in bytes for a format and its Latency: one Latency of stereo frames
// in the record's container width, rounded to a multiple of 8. Latency is taken in 1 .. 2000 ms.
int32_t outputBufferBytes(const Twfs& w);
// Buffers the engine uses for a record: 2 or 3.
int32_t outputBufferCount(const Twfs& w);

// Sample containers. Full scale is 1.0; values beyond it saturate, NaN and infinities become 0.
uint8_t toContainer8(double x); // round(127 x) - 128 as an unsigned byte
int16_t toContainer16(double x);
int32_t toContainer32(double x); // 24-bit audio travels in this container
// Writes one stereo frame (left first, little-endian) in the container width; returns the
// bytes written.
int32_t writeFrame(uint8_t* out, uint16_t containerBits, double left, double right);

bool isOneShotKind(int32_t kind);
// Signal samples of one one-shot cycle (from the right channel's kind and settings): Dirac
// OShotsamples, MLS 2^MLSsize - 1 (0 for an order outside 2 .. 16), burst AnzWave periods of
// GenFreqR (0 without a positive frequency); 0 for other kinds.
int64_t oneShotSamples(const TrecWaveGO& s, double rate);

// Formula synthesis (signal kind 12) plugs in here; without one that kind plays silence.
class TformulaSynth {
  public:
    virtual ~TformulaSynth() = default;
    // Prepares the formula for the rate; false leaves the formula unusable (silence).
    virtual bool prepare(const TrecWaf& formula, double rate) = 0;
    // The next value; called once per frame, on the worker thread. Must not throw.
    virtual double next(int32_t frame) = 0;
};

struct TsynthStatus {
    bool cycleEnded = false;      // a one-shot cycle without repetition has finished
    bool formulaPrepared = false; // the formula was prepared again (the host's New flag clears)
    int32_t error = 0;            // a device-style result code to report, 0 = none
};

class ToutSynth {
  public:
    ToutSynth();
    ToutSynth(const ToutSynth&) = delete;
    ToutSynth& operator=(const ToutSynth&) = delete;

    void seed(uint64_t s);
    // One-shot generators start a new cycle at the next sample.
    void init();
    // A start of playback: init(), levels fade in from silence, phases from 0.
    void restart();

    // Fills `frames` stereo frames of one device buffer from the settings `s`, at `rate` in
    // containers of `containerBits`. `hook`, when given, is loaded for every frame.
    TsynthStatus FillSpecBuffer(const TrecWaveGO& s, uint32_t rate, uint16_t containerBits,
                                uint8_t* out, int32_t frames,
                                const std::atomic<TProcOut>* hook = nullptr);

    // Cycle lengths for the current settings (seconds), as the engine publishes them.
    void setBufflength(const TrecWaveGO& s, double rate);

    void setFormulaSynth(TformulaSynth* f) { formula_ = f; }

    // Silent tail and lead-in of one-shot cycles, seconds.
    double vorlaufzeit_sec = 0.05;
    double Nachlaufzeit_sec = 0.05;
    double BufflenTime_sec = 0;     // lead-in + signal + tail
    double BegNachlaufzeit_sec = 0; // signal + tail

    double phiR = 0, phiL = 0;       // phase accumulators, radians
    double OldVolR = 0, OldVolL = 0; // linear levels at the end of the previous buffer
    int64_t SampsOut = 0;            // frames since the start

    // One channel of the one-shot cycle generator. Counts are in samples.
    struct Cycle {
        int64_t pos = 0;     // samples since the cycle started
        int64_t leadIn = 0;  // silent lead-in
        int64_t signal = 0;  // Dirac / MLS / burst
        int64_t length = 0;  // lead-in + signal + tail
        int64_t repLeft = 0; // samples until the next repetition
        int32_t MLSind = 0;  // read position in the sequence
        bool zyk = true;     // a new cycle starts at the next sample
    };
    Cycle cycL, cycR;

    TPinkFilter& pinkFilter() { return pink_; }
    const int8_t* mlsCells() const { return pMLS.get(); }

  private:
    // One sample of the one-shot generator of a channel; returns whether it is in its signal.
    bool DOipsmlsbu(Cycle& c, int32_t kind, const TrecWaveGO& s, double rate, double& phase,
                    double phaseOffset, double& u, TsynthStatus& status);
    void startCycle(Cycle& c, int32_t kind, const TrecWaveGO& s, double rate, double& phase,
                    TsynthStatus& status);
    double uniform();

    std::unique_ptr<int8_t[]> pMLS;
    int32_t mlsOrder_ = 0; // order held in pMLS, 0 = none
    TPinkFilter pink_;
    TformulaSynth* formula_ = nullptr;
    bool formulaValid_ = false;
    int32_t lastModeR_ = -1;
    uint64_t rng_[4] = {};
};

// What the engine plays after a start, without a device: buffer by buffer in the engine's
// buffer length, each buffer synthesised whole (so fades and cycle timing match), in the
// container width of s.wfs. After a one-shot cycle without repetition has ended the engine stops
// at the end of that buffer; from there on the stream is silence. `synth` should be freshly
// restarted and outlive the stream. The settings are copied at construction.
class TrenderStream {
  public:
    TrenderStream(ToutSynth& synth, const TrecWaveGO& s);
    // The next `frames` frames.
    void read(uint8_t* out, int64_t frames);
    // Frames the engine plays before it stops (so far: the frames read, or fewer).
    int64_t playedFrames() const { return stopped_ ? stopAt_ : position_; }
    int32_t frameBytes() const { return frameBytes_; }

  private:
    ToutSynth& synth_;
    std::unique_ptr<TrecWaveGO> s_; // a copy: the stream clears the formula's New flag in it
    int32_t frameBytes_;
    int32_t bufferFrames_;
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t used_; // frames of buffer_ already handed out
    int64_t position_ = 0;
    int64_t stopAt_ = 0;
    bool stopped_ = false;
};

// Renders `frames` frames into `out`; returns the frames the engine plays (frames, or fewer
// when it stops first).
int64_t renderGenerator(ToutSynth& synth, const TrecWaveGO& s, int64_t frames, uint8_t* out);

} // namespace tonalyx
