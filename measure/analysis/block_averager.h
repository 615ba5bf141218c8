// The spectrum chain of one FFT measurement for a single channel, outside the live
// measurement: window, magnitude spectrum of each whole block, arithmetic mean of the
// magnitudes over the blocks (the displayed spectrum) and beside it the mean of the squared
// magnitudes (what noise results read), and the conversion to the analysis scale of a unit (dB
// of the magnitudes, or the magnitudes themselves in the linear units). The command line
// analyses files with it; the benchmark times it.
//
// Uses the module-wide window table and FFT buffers of dsp/fft.h: one thread at a time.
#pragma once

#include "dsp/samplemem.h"
#include "measure/analysis_params.h"

#include <cstdint>
#include <vector>

namespace tonalyx {

class SpectrumAverager {
  public:
    // n: FFT length (an accepted FFT size), window: kind 0 .. 8.
    SpectrumAverager(int32_t n, int32_t window);

    // Adds one block of n samples read with `stride` from x (stride 2 reads one channel of an
    // interleaved stereo block). The last block is kept as the time signal.
    void add(const double* x, int32_t stride);
    int32_t blocks() const { return blocks_; }

    // The mean spectrum (n/2 bins) in the analysis scale of `unit` (-192 for empty bins in the
    // logarithmic units); empty before the first block.
    void spectrum(edBModi unit, Tsamplemem& out) const;
    // The power average as magnitudes, sqrt(mean |X|^2), in the same scale. The mean of the
    // magnitudes reads noise low (for Gaussian noise by pi/4 of its power, -1.05 dB, in the
    // limit); this one does not. Equal to spectrum() for a single block.
    void powerSpectrum(edBModi unit, Tsamplemem& out) const;
    // The last block added.
    const Tsamplemem& lastBlock() const { return last_; }

  private:
    int32_t n_;
    int32_t window_;
    int32_t blocks_ = 0;
    std::vector<double> work_;
    std::vector<double> sum_;
    std::vector<double> sumSquares_;
    Tsamplemem last_;
};

} // namespace tonalyx
