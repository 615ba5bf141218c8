// Measurements of one recorded channel for the loopback command: RMS level, the frequency of
// the strongest component and the count of samples at full scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tonalyx::cli {

// RMS level in dB re the RMS of a full-scale sine (so a full-scale sine reads 0 dBFS);
// -192 for silence.
double levelDbfs(std::span<const double> x);

// Frequency in Hz of the strongest component: the peak of a Hann-windowed spectrum, refined
// by maximising the windowed spectrum's magnitude between the neighbouring bins. 0 for
// fewer than 16 samples or silence.
double peakFrequency(std::span<const double> x, double rate);

// Samples at or beyond the largest positive 16-bit value.
int64_t overloadCount(std::span<const double> x);

} // namespace tonalyx::cli
