/*
 * Averages windowed FFT magnitude spectra over whole blocks and reports them in the scale of a
 * unit. add() copies one strided block into a work buffer and into last_, transforms it in place,
 * and adds each bin's magnitude to sum_ and its square to sumSquares_. spectrum() divides sum_ by
 * blocks_; powerSpectrum() takes the root of the mean square. Both use the first n/2 bins, and
 * they depend on the window table that add() rebuilds when needed.
 */
#include "measure/analysis/block_averager.h"

#include "dsp/fft.h"
#include "measure/analysis/analysis_functions.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

SpectrumAverager::SpectrumAverager(int32_t n, int32_t window)
    : n_(n), window_(window), work_(static_cast<size_t>(n)), sum_(static_cast<size_t>(n / 2)),
      sumSquares_(static_cast<size_t>(n / 2)), last_(n) {}

void SpectrumAverager::add(const double* x, int32_t stride) {
    // The window table is module-wide: another user may have changed it since the last block.
    const auto table = FFTwindowTable();
    // The window is rebuilt on the first block and whenever the shared table's length differs from
    // n_.
    if (static_cast<int32_t>(table.size()) != n_ || blocks_ == 0) makeFFTwindow(window_, n_);
    double* t = last_.smpoi();
    for (int32_t i = 0; i < n_; ++i)
        work_[static_cast<size_t>(i)] = t[i] = x[static_cast<size_t>(i) * stride];
    // Afterwards the loop reads the first n/2 entries of work_ as bin magnitudes.
    FFTbetrag(work_.data(), nullptr, n_, 0, 0, window_);
    for (int32_t k = 0; k < n_ / 2; ++k) {
        const double m = work_[static_cast<size_t>(k)];
        sum_[static_cast<size_t>(k)] += m;
        sumSquares_[static_cast<size_t>(k)] += m * m;
    }
    ++blocks_;
}

void SpectrumAverager::spectrum(edBModi unit, Tsamplemem& out) const {
    // Before the first block, out is left as it was.
    if (blocks_ == 0) return;
    const int32_t bins = n_ / 2;
    if (out.samples() != bins) out.setSamples(bins);
    double* o = out.smpoi();
    const bool linear = isLinearUnit(unit);
    for (int32_t k = 0; k < bins; ++k) {
        // Magnitudes 1 and 3 over two blocks give 2.
        const double m = sum_[static_cast<size_t>(k)] / blocks_;
        o[k] = linear ? m : calcLevdB(m);
    }
}

void SpectrumAverager::powerSpectrum(edBModi unit, Tsamplemem& out) const {
    if (blocks_ == 0) return;
    const int32_t bins = n_ / 2;
    if (out.samples() != bins) out.setSamples(bins);
    double* o = out.smpoi();
    const bool linear = isLinearUnit(unit);
    for (int32_t k = 0; k < bins; ++k) {
        // One block: the magnitude itself, bit for bit.
        const double m = blocks_ == 1 ? sum_[static_cast<size_t>(k)]
                                      : std::sqrt(sumSquares_[static_cast<size_t>(k)] / blocks_);
        o[k] = linear ? m : calcLevdB(m);
    }
}

} // namespace tonalyx
