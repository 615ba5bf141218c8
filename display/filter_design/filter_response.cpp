/*
 * Computes the curves the diagram draws: a logarithmic frequency grid, then at each point either
 * the product of a chain's applied filters or a single filter's complex response. Each point is
 * stored as frequency, magnitude in dB and phase in degrees.
 */
#include "display/filter_design/filter_response.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace tonalyx {

namespace {

using cplx = std::complex<double>;

cplx responseAt(TIIRObj& f, double hz) {
    const TComplex h = f.Hz_Complex(hz);
    return {h.Re, h.Im};
}

void append(FilterResponse& r, double hz, cplx h) {
    r.freq.push_back(hz);
    const double mag = std::abs(h);
    // Zero magnitude is floored at -192 dB instead of minus infinity.
    r.magDb.push_back(mag > 0 ? 20 * std::log10(mag) : -192.0);
    r.phaseDeg.push_back(std::arg(h) * 180 / std::numbers::pi);
}

} // namespace

std::vector<double> responseFrequencies(double fs, int points, double low) {
    std::vector<double> out;
    // Fewer than 2 points, or a rate not above twice the low end, yields an empty grid.
    if (points < 2 || !(fs > 2 * low)) return out;
    // The grid stops just below Nyquist. For 48000 Hz, low 10 and 3 points it is 10, about 490 and
    // 23976 Hz.
    const double high = 0.4995 * fs;
    const double ratio = std::log(high / low);
    out.reserve(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        out.push_back(low * std::exp(ratio * i / (points - 1)));
    return out;
}

FilterResponse chainResponse(tFilterBlock& chain, const std::vector<double>& freq) {
    FilterResponse r;
    for (double hz : freq) {
        cplx h(1, 0);
        for (int i = 0; i < tFilterBlock::kSlots; ++i)
            if (chain.slotApplied(i)) h *= responseAt(chain.aEq[static_cast<size_t>(i)], hz);
        append(r, hz, h);
    }
    return r;
}

FilterResponse filterResponse(TIIRObj& filter, const std::vector<double>& freq) {
    FilterResponse r;
    for (double hz : freq)
        append(r, hz, filter.Typ() == iirFlat ? cplx(1, 0) : responseAt(filter, hz));
    return r;
}

} // namespace tonalyx
