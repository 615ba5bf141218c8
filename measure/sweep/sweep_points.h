// The points of a sweep: the frequency and the two channel values of every step, as the
// synchronous sweep fills them by step index and an external source appends them by detection,
// and the curves the diagram gets from them.
//
// Plain data; owned and used by the sweep engine on its thread.
#pragma once

#include "dsp/samplemem.h"
#include "measure/analysis_params.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tonalyx {

struct Twobdat;

// A measured point as a front end prints it: frequency, the values of channel 0 and 1 (channel 1
// meaningful where the curves carry it), the PointFlag bits.
struct SweepPoint {
    double f = 0;
    std::array<double, 2> v{};
    uint32_t flags = 0;
};

class SweepPointStore {
  public:
    SweepPointStore();

    // n points of frequency 0 (not measured) and values NoValue_dB.
    void clear(int32_t n);
    int32_t size() const { return Wobsdx->samples(); }
    // Step k: its frequency and values. An impedance step at the frequency of the step before
    // leaves its frequency unset, so repeated frequencies make one point of the curve.
    void store(int32_t k, double f, const std::array<double, 2>& values, int32_t mode,
               uint32_t flags = 0);
    // A detection of an external source: one point more.
    void append(double f, const std::array<double, 2>& values, uint32_t flags = 0);
    // Step k was not measured (the sweep ended there).
    void forget(int32_t k);

    const Tsamplemem& x() const { return *Wobsdx; }
    const Tsamplemem& y(int i) const { return *Wobsdata[static_cast<size_t>(i)]; }

    // The curves as the diagram gets them: measured points only (of the first `upto`), by
    // frequency, a frequency measured twice keeping its later value; channel 1 only where it
    // carries something (a second channel, a phase or the loudspeaker mode's phase).
    std::unique_ptr<TGdata> curves(const TGdata& form, const Twobdat& w, int32_t upto,
                                   double inputRate) const;
    // The points of those curves with their flags.
    std::vector<SweepPoint> points(int32_t upto) const;

  private:
    // Wobsdx the frequencies, Wobsdata[i] the values of channel i.
    std::array<std::unique_ptr<Tsamplemem>, 2> Wobsdata;
    std::unique_ptr<Tsamplemem> Wobsdx;
    std::vector<uint32_t> flags_;
};

} // namespace tonalyx
