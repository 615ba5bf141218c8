// Reverberation time from a measured impulse response: octave bands 63 Hz .. 8 kHz, the
// backward-integrated energy decay with the noise floor taken out, and EDT, T20 and T30 from
// straight lines fitted over 0 .. -10, -5 .. -25 and -5 .. -35 dB.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tonalyx {

inline constexpr double kOctaveBands[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};

struct BandDecay {
    double band_hz = 0;
    std::optional<double> edt_s, t20_s, t30_s; // none when the decay does not span the range
    std::vector<double> decay_dB;              // the decay curve, 0 dB at the start
    double noise_dB = 0;                       // noise floor re the start energy
};

// The octave band of `x`.
std::vector<double> octaveBand(const std::vector<double>& x, double centre, double rate);

// The decay curve of one band signal (starting at the impulse) and its reverberation times.
BandDecay decayOf(const std::vector<double>& band, double rate);

// Every octave band below 0.45 of the rate.
std::vector<BandDecay> reverberationTimes(const std::vector<double>& ir, double rate);

} // namespace tonalyx
