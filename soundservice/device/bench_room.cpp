// The room of the bench: its impulse response (direct sound, reflections, a diffuse tail decaying
// per octave band) and the convolution that plays it in the bench's audio path.
#include "soundservice/device/bench_dut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

using cplx = std::complex<double>;

// Tables of an n-point radix-2 transform: the twiddles e^(-2 pi i k / n), k < n / 2, and the
// bit-reversed order.
void fftTables(size_t n, std::vector<cplx>& twiddle, std::vector<uint32_t>& bitrev) {
    twiddle.resize(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) /
                                         static_cast<double>(n));
    bitrev.assign(n, 0);
    size_t bits = 0;
    while ((size_t{1} << bits) < n)
        ++bits;
    for (size_t i = 0; i < n; ++i) {
        size_t r = 0;
        for (size_t b = 0; b < bits; ++b)
            if (i & (size_t{1} << b)) r |= size_t{1} << (bits - 1 - b);
        bitrev[i] = static_cast<uint32_t>(r);
    }
}

// In place, unscaled; the inverse uses the conjugate twiddles.
void fft(cplx* a, size_t n, const std::vector<cplx>& twiddle, const std::vector<uint32_t>& bitrev,
         bool inverse) {
    for (size_t i = 0; i < n; ++i)
        if (bitrev[i] > i) std::swap(a[i], a[bitrev[i]]);
    for (size_t len = 2; len <= n; len <<= 1) {
        const size_t half = len / 2, step = n / len;
        for (size_t s = 0; s < n; s += len)
            for (size_t k = 0; k < half; ++k) {
                // Written out: std::complex's product checks for infinities on every call.
                const double wr = twiddle[k * step].real();
                const double wi = inverse ? -twiddle[k * step].imag() : twiddle[k * step].imag();
                const cplx b = a[s + k + half];
                const cplx v(b.real() * wr - b.imag() * wi, b.real() * wi + b.imag() * wr);
                const cplx u = a[s + k];
                a[s + k] = u + v;
                a[s + k + half] = u - v;
            }
    }
}

// Decay time of an octave band centred on `f`: interpolated over log frequency between the given
// bands, the nearest given one's outside them.
double decayAt(const std::vector<std::array<double, 2>>& decay, double f) {
    if (f <= decay.front()[0]) return decay.front()[1];
    if (f >= decay.back()[0]) return decay.back()[1];
    for (size_t i = 1; i < decay.size(); ++i)
        if (f <= decay[i][0]) {
            const double t =
                std::log(f / decay[i - 1][0]) / std::log(decay[i][0] / decay[i - 1][0]);
            return decay[i - 1][1] + t * (decay[i][1] - decay[i - 1][1]);
        }
    return decay.back()[1];
}

// Share of octave band `k` (centred on 1000 2^k Hz) at `u` = log2(f / 1000): 1 inside, falling
// over 1/12 octave either side of each edge, so neighbouring shares add up to 1.
double bandShare(int k, double u, int lowest, int highest) {
    constexpr double kHalf = 1.0 / 12;
    const auto rising = [&](double edge) {
        const double d = u - edge;
        return d <= -kHalf  ? 0.0
               : d >= kHalf ? 1.0
                            : 0.5 + 0.5 * std::sin(std::numbers::pi / 2 * d / kHalf);
    };
    const double below = k == lowest ? 1.0 : rising(k - 0.5);
    const double above = k == highest ? 0.0 : rising(k + 0.5);
    return below * (1.0 - above);
}

} // namespace

std::vector<double> roomImpulseResponse(const BenchRoomConfig& room, double rate, uint64_t seed) {
    const double direct = std::pow(10.0, room.directDb / 20.0);
    size_t length = 1;
    for (const auto& r : room.reflections)
        length = std::max(length, static_cast<size_t>(std::llround(r[0] * rate / 1000)) + 1);
    const auto tailStart = static_cast<size_t>(std::llround(room.tailStartMs * rate / 1000));
    // Where the slowest band has decayed by 80 dB: below what a 16-bit input resolves.
    double longest = 0;
    for (const auto& d : room.decay)
        longest = std::max(longest, d[1]);
    const auto tailLength = static_cast<size_t>(std::min(longest * 80 / 60, 10.0) * rate);
    if (tailLength > 0) length = std::max(length, tailStart + tailLength);
    std::vector<double> h(length, 0.0);
    h[0] = direct;
    for (const auto& r : room.reflections)
        h[static_cast<size_t>(std::llround(r[0] * rate / 1000))] +=
            direct * std::pow(10.0, r[1] / 20.0);
    if (tailLength == 0) return h;

    size_t n = 2;
    while (n < tailLength)
        n <<= 1;
    std::vector<cplx> twiddle;
    std::vector<uint32_t> bitrev;
    fftTables(n, twiddle, bitrev);
    std::mt19937_64 rng(seed * 0x94D049BB133111EBull + 11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<cplx> noise(n);
    for (auto& v : noise)
        v = gauss(rng);
    fft(noise.data(), n, twiddle, bitrev, false);
    // Octave bands 31.25 Hz (k = -5) up to the last one below half the rate.
    const int lowest = -5;
    int highest = lowest;
    while (1000 * std::pow(2.0, highest + 1) * std::numbers::sqrt2 < rate / 2)
        ++highest;
    std::vector<double> tail(tailLength, 0.0);
    std::vector<cplx> band(n);
    for (int k = lowest; k <= highest; ++k) {
        for (size_t j = 0; j < n; ++j) {
            const size_t jj = j <= n / 2 ? j : n - j;
            const double f = static_cast<double>(jj) * rate / static_cast<double>(n);
            const double w =
                f > 0 ? bandShare(k, std::log2(f / 1000), lowest, highest) : (k == lowest ? 1 : 0);
            band[j] = noise[j] * w;
        }
        fft(band.data(), n, twiddle, bitrev, true);
        // Amplitude falls by 60 dB in T: e^(-ln(1000) t / T).
        const double rateOfDecay =
            std::log(1000.0) / (decayAt(room.decay, 1000 * std::pow(2.0, k)) * rate);
        for (size_t i = 0; i < tailLength; ++i)
            tail[i] += band[i].real() * std::exp(-rateOfDecay * static_cast<double>(i));
    }
    double energy = 0;
    for (double v : tail)
        energy += v * v;
    const double gain =
        energy > 0 ? direct * std::pow(10.0, room.tailDb / 20.0) / std::sqrt(energy) : 0.0;
    for (size_t i = 0; i < tailLength; ++i)
        h[tailStart + i] += gain * tail[i];
    return h;
}

ConvolutionStage::ConvolutionStage(const std::vector<double>& h)
    : head_(kBlock, 0.0), history_(2 * kBlock, 0.0), block_(kBlock, 0.0), previous_(kBlock, 0.0),
      tail_(kBlock, 0.0), work_(2 * kBlock) {
    std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), kBlock)),
              head_.begin());
    if (h.size() <= kBlock) return;
    partitions_ = (h.size() - kBlock + kBlock - 1) / kBlock;
    const size_t m = 2 * kBlock;
    fftTables(m, twiddle_, bitrev_);
    spectra_.assign(partitions_ * m, cplx{});
    inputs_.assign(partitions_ * m, cplx{});
    for (size_t p = 0; p < partitions_; ++p) {
        cplx* s = spectra_.data() + p * m;
        const size_t from = (p + 1) * kBlock;
        for (size_t i = 0; i < kBlock && from + i < h.size(); ++i)
            s[i] = h[from + i];
        fft(s, m, twiddle_, bitrev_, false);
    }
}

void ConvolutionStage::process(double* x, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const double in = x[i];
        history_[hpos_] = in;
        history_[hpos_ + kBlock] = in;
        // history_[hpos_ + kBlock - t] is the input t samples ago.
        const double* newest = history_.data() + hpos_ + kBlock;
        double y = tail_[fill_];
        for (size_t t = 0; t < kBlock; ++t)
            y += head_[t] * newest[-static_cast<std::ptrdiff_t>(t)];
        hpos_ = (hpos_ + 1) % kBlock;
        block_[fill_] = in;
        x[i] = y;
        if (++fill_ == kBlock) {
            fill_ = 0;
            blockDone();
        }
    }
}

void ConvolutionStage::blockDone() {
    if (partitions_ == 0) return;
    const size_t m = 2 * kBlock;
    // Overlap-save: the spectrum of the last two blocks ...
    for (size_t i = 0; i < kBlock; ++i) {
        work_[i] = previous_[i];
        work_[kBlock + i] = block_[i];
    }
    fft(work_.data(), m, twiddle_, bitrev_, false);
    newest_ = (newest_ + 1) % partitions_;
    std::copy(work_.begin(), work_.end(),
              inputs_.begin() + static_cast<std::ptrdiff_t>(newest_ * m));
    std::swap(previous_, block_);
    // ... and partition k (its taps from k kBlock on) met with the input of k - 1 blocks ago
    // gives the next block's share of every partition.
    std::fill(work_.begin(), work_.end(), cplx{});
    for (size_t k = 0; k < partitions_; ++k) {
        const cplx* xk = inputs_.data() + ((newest_ + partitions_ - k) % partitions_) * m;
        const cplx* hk = spectra_.data() + k * m;
        for (size_t j = 0; j < m; ++j) {
            const double xr = xk[j].real(), xi = xk[j].imag();
            const double hr = hk[j].real(), hi = hk[j].imag();
            work_[j] += cplx(xr * hr - xi * hi, xr * hi + xi * hr);
        }
    }
    fft(work_.data(), m, twiddle_, bitrev_, true);
    for (size_t i = 0; i < kBlock; ++i)
        tail_[i] = work_[kBlock + i].real() / static_cast<double>(m);
}

} // namespace tonalyx
