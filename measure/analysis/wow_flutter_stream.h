// Wow and flutter of a live stream of overlapping blocks. The live FFT hands over the newest
// block at every frame; most of it was in the block before. Running the whole chain (band-pass,
// demodulator, low-pass, weighting, mode filter, detector) over every block put each sample
// through it about ten times, so this keeps the state of every stage between frames and runs
// only the samples that are new. The detector keeps its window over the chain's output: the
// part of the newest block after the settling time, as the block analysis reads it.
//
// What differs from the block analysis: the block starts every stage from rest, the stream only
// after a reset, so the block's start transients (dropped with the settling time, their tails
// far below the reading) are not in the stream; and the block takes its mean off the
// demodulated block before the low-pass, which the stream does at the detector as that mean
// times the chain's gain at DC (zero whenever the weighting or the flutter filter is on).
//
// A change of rate, carrier, mode, weighting, standard or block length, a block that does not
// continue the last one (a gap, a restart, an unknown position) or a channel that comes or goes
// starts again from the whole block.
//
// Single-threaded: the thread that runs the analysis owns the object.
#pragma once

#include "dsp/iir_filter.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tonalyx {

class Tsamplemem;
class cAnaPara;

class WowFlutterStream {
  public:
    WowFlutterStream();

    // The detector readings of both channels (as wowFlutterDetectors gives them for the
    // blocks) for the newest blocks, which end at stream position `blockEnd` (frames counted by
    // the sound service, its low 31 bits). 0 or less (unknown) gives the block analysis.
    std::array<double, 2> update(const Tsamplemem* timeL, const Tsamplemem* timeR,
                                 const cAnaPara& ap, int64_t blockEnd);
    // The next update runs its whole blocks.
    void reset() { valid_ = false; }
    // Samples run through the chain since construction (a test's and benchmark's view).
    int64_t samplesRun() const { return samplesRun_; }

  private:
    struct Key {
        double rate = 0, carrier = 0;
        int mode = 0, standard = 0;
        bool bandpass = false;
        int32_t length = 0;
        std::array<bool, 2> present{};
        bool operator==(const Key&) const = default;
    };
    // Statistics of one chunk of the output ring.
    struct Chunk {
        double sumAbs = 0, sumSq = 0, sum = 0, max = 0, min = 0;
    };
    struct Channel {
        std::array<TIIRObj, 4> lp; // the demodulator's low-passes (I and Q of each sample)
        double pending = 0;        // the first sample of a pair whose second has not come
        bool hasPending = false;
        std::vector<double> ring;  // the chain's last outputs
        std::vector<Chunk> chunks; // statistics of the ring's whole chunks
        std::vector<double> means; // per sample, what the demodulator's mean sums (ring)
    };
    static constexpr int32_t kChunk = 1024;

    bool restart(const Key& key, const cAnaPara& ap);
    // Demodulates the n samples at x (pairs, the pending one first); returns the samples
    // written back to x, which the chain after the demodulator takes.
    int32_t demodulate(Channel& ch, double* x, int32_t n);
    // The demodulator over `pairs` pairs at v (stream position pos) with the low-passes lp; what
    // the block's mean sums goes to means, one value per sample.
    void demodulatePairs(std::array<TIIRObj, 4>& lp, int64_t pos, double* v, int32_t pairs,
                         double* means) const;
    // The mean the block analysis takes off the demodulated block whose samples start at block.
    double blockMean(const Channel& ch, const double* block);
    void push(Channel& ch, const double* y, int32_t n, int64_t at);
    double detector(const Channel& ch, double mean) const;

    // Samples after which a block's start from rest no longer shows in its demodulated values.
    static constexpr int32_t kSettle = 4096;

    Key key_;
    bool valid_ = false;
    int64_t end_ = 0;      // stream position of the last block's end
    int64_t total_ = 0;    // samples pushed into the output rings since the restart
    int64_t demodPos_ = 0; // samples demodulated since the restart (the mixer's phase)
    int32_t window_ = 0;
    double dcGain_ = 0;
    double scale_ = 1;
    std::vector<double> cosTab_, sinTab_; // the mixer over one period of the carrier
    // Band-pass stages and the stages after the demodulator; lane 0 left, lane 1 right.
    std::vector<std::array<TIIRObj, 2>> bp_, after_;
    std::array<Channel, 2> ch_;
    std::array<double, 2> last_{0, 0};
    std::array<std::vector<double>, 2> work_;
    std::vector<double> meansWork_, settleWork_, settleMeans_;
    int64_t samplesRun_ = 0;
};

} // namespace tonalyx
