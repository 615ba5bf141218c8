/*
 * Measures one recorded channel in three independent passes. The RMS level comes from the sum of
 * squares, and the overload count compares each sample with a 16-bit full scale. The peak
 * frequency comes from a zero-padded radix-2 FFT, and its strongest bin is then refined by
 * evaluating the windowed spectrum directly at any frequency. The helpers in the unnamed namespace
 * serve only that frequency search.
 */
#include "cli/signal_analysis.h"

#include "platform/numbers.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace tonalyx::cli {

namespace {

using cplx = std::complex<double>;

// Iterative radix-2 transform; the size must be a power of two, which peakFrequency ensures by
// padding.
void fftInPlace(std::vector<cplx>& a) {
    const size_t n = a.size();
    // Bit-reversal permutation: j follows i with its bits reversed, and the i < j test swaps each
    // pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / static_cast<double>(len);
        for (size_t i = 0; i < n; i += len) {
            for (size_t k = 0; k < len / 2; ++k) {
                // Twiddles from sin/cos directly: no drift over long transforms.
                const cplx w = std::polar(1.0, ang * static_cast<double>(k));
                const cplx u = a[i + k];
                const cplx v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Periodic form, dividing by n rather than n-1.
double hann(size_t i, size_t n) {
    return 0.5 -
           0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
}

// |sum w[i] x[i] e^{-j 2 pi f i}| at a normalised frequency f (cycles per sample).
double windowedMagnitude(std::span<const double> x, double f) {
    const size_t n = x.size();
    cplx sum = 0;
    // Rotating phasor, renormalised now and then against rounding growth.
    const cplx step = std::polar(1.0, -2.0 * std::numbers::pi * f);
    cplx ph = 1.0;
    for (size_t i = 0; i < n; ++i) {
        sum += hann(i, n) * x[i] * ph;
        ph *= step;
        if ((i & 1023) == 1023) ph /= std::abs(ph);
    }
    return std::abs(sum);
}

} // namespace

double levelDbfs(std::span<const double> x) {
    // Empty input and silence both give kNoValueDb instead of the log of zero.
    if (x.empty()) return kNoValueDb;
    double sum = 0;
    for (double v : x)
        sum += v * v;
    const double rms = std::sqrt(sum / static_cast<double>(x.size()));
    if (rms <= 0) return kNoValueDb;
    // A full-scale sine has an RMS of 1/sqrt(2), so scaling by sqrt(2) makes it read 0 dB.
    return 20.0 * std::log10(rms * std::numbers::sqrt2);
}

double peakFrequency(std::span<const double> x, double rate) {
    const size_t n = x.size();
    if (n < 16 || !(rate > 0)) return 0;
    // Pads to a power of two of at least 2n: 1000 samples give 2048 points, which halves the bin
    // spacing.
    size_t size = 1;
    while (size < 2 * n)
        size <<= 1;
    std::vector<cplx> a(size);
    for (size_t i = 0; i < n; ++i)
        a[i] = hann(i, n) * x[i];
    fftInPlace(a);
    // Bin 0 is skipped, so a DC offset never wins; on equal magnitudes the lower bin stays.
    size_t peak = 1;
    double best = 0;
    for (size_t k = 1; k < size / 2; ++k) {
        const double m = std::norm(a[k]);
        if (m > best) {
            best = m;
            peak = k;
        }
    }
    if (best <= 0) return 0;
    // Golden-section search for the maximum of the windowed spectrum around the peak bin.
    double lo = (static_cast<double>(peak) - 1.0) / static_cast<double>(size);
    double hi = (static_cast<double>(peak) + 1.0) / static_cast<double>(size);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    double fc = windowedMagnitude(x, c), fd = windowedMagnitude(x, d);
    // The bracket spans one bin on either side of the peak, and each step keeps 0.618 of its
    // width. At 48000 Hz and 2048 points it starts near 46.9 Hz wide, and the 1e-6 Hz limit stops
    // it after about 37 steps.
    for (int it = 0; it < 40 && (hi - lo) * rate > 1e-6; ++it) {
        if (fc > fd) {
            hi = d;
            d = c;
            fd = fc;
            c = hi - g * (hi - lo);
            fc = windowedMagnitude(x, c);
        } else {
            lo = c;
            c = d;
            fc = fd;
            d = lo + g * (hi - lo);
            fd = windowedMagnitude(x, d);
        }
    }
    return 0.5 * (lo + hi) * rate;
}

int64_t overloadCount(std::span<const double> x) {
    constexpr double kFullScale = 32767.0 / 32768.0;
    int64_t count = 0;
    for (double v : x)
        count += std::abs(v) >= kFullScale ? 1 : 0;
    return count;
}

} // namespace tonalyx::cli
