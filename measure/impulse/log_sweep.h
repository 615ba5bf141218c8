// The exponential sine sweep as an excitation: rendering it, and turning its recording into the
// linear impulse response and those of harmonics 2 .. 5, which a log sweep separates in time
// (harmonic k arrives T ln k / ln(f2 / f1) ahead of the linear response).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tonalyx {

struct LogSweepParams {
    double from = 20;     // Hz
    double to = 20000;    // Hz
    double seconds = 2;   // sweep length without the silence around it
    double level_dB = -6; // peak re full scale
    double fade_ms = 20;  // raised-cosine fade at each end
    int32_t rate = 48000;
};

// The sweep's samples: sin(2 pi f1 L (e^(t / L) - 1)), L = T / ln(f2 / f1), faded at both ends.
std::vector<double> renderLogSweep(const LogSweepParams& p);

// Seconds harmonic k arrives ahead of the linear response.
double harmonicAdvance_s(const LogSweepParams& p, int32_t k);

// The recording divided by the sweep's spectrum (regularised outside the sweep's band), as a
// circular response of a power-of-two length: the linear response begins at `delay` samples,
// harmonic k at delay - advance(k) modulo the length.
struct SweepResponse {
    std::vector<double> h;
    int32_t delay = 0; // index of the linear response's peak
};
std::optional<SweepResponse> deconvolveSweep(const std::vector<double>& recorded,
                                             const std::vector<double>& sweep,
                                             const LogSweepParams& p);

// The same in two steps, for several records of one sweep: the regularised inverse of the
// sweep's spectrum, sized for records of up to `recordLength` samples, then one forward and one
// inverse transform per record.
struct SweepInverse {
    std::vector<double> re, im; // conj(X) / (|X|^2 + eps) per bin
};
std::optional<SweepInverse> sweepInverse(const std::vector<double>& sweep, const LogSweepParams& p,
                                         size_t recordLength);
std::optional<SweepResponse> deconvolveSweep(const std::vector<double>& recorded,
                                             const SweepInverse& inverse);

// Samples [start, start + length) of a circular response (indices taken modulo its size), with a
// half-Hann fade over the last `fade` samples.
std::vector<double> circularSegment(const std::vector<double>& h, int64_t start, int32_t length,
                                    int32_t fade);

// The segment of harmonic k (1: the linear response) out of a deconvolved sweep: from `pre`
// samples ahead of its arrival to short of the next harmonic's (or `linearLength` samples for
// k = 1).
std::vector<double> harmonicSegment(const SweepResponse& r, const LogSweepParams& p, int32_t k,
                                    int32_t pre, int32_t linearLength);

// |H(f)| and arg H(f) of a segment whose first sample lies `pre` samples ahead of time zero, at
// frequencies f (Hz), by a direct transform (no bin rounding).
struct PointResponse {
    double gain = 0;  // |H|
    double phase = 0; // radians, arg H
};
std::vector<PointResponse> responseAt(const std::vector<double>& segment, int32_t pre, double rate,
                                      const std::vector<double>& freqs);

} // namespace tonalyx
