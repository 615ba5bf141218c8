// Fractional-octave smoothing of a curve, as room responses are read: each point becomes the
// power average over the band f · 2^(±1/(2N)) around it. The curve keeps its own values; the
// diagram draws and exports the smoothed copy.
#pragma once

#include <cstdint>
#include <memory>

namespace tonalyx {

class Tsamplemem;
class Tcurve;

// The fractions offered (1/N octave); 0 is off.
inline constexpr int32_t kSmoothingFractions[] = {0, 1, 3, 6, 12, 24, 48};

// y smoothed over 1/N octave on the ascending axis x (points at x ≤ 0 are kept as they are).
// levels: y in dB, averaged as 10^(y/10); otherwise linear magnitudes, averaged as y².
// Null for N ≤ 0 or mismatched lengths.
std::unique_ptr<Tsamplemem> smoothFractionalOctave(const Tsamplemem& x, const Tsamplemem& y,
                                                   int32_t N, bool levels);

// The values a diagram draws for the curve: its smoothed copy when it asks for one, else null
// (draw OriY itself).
std::unique_ptr<Tsamplemem> smoothedValues(const Tcurve& c);

} // namespace tonalyx
