// Level and distortion of a spectrum saved as a curve file, computed with private copies of the
// analysis settings so that nothing of the running configuration changes. No widgets: the curve
// tool shows the lines.
#pragma once

#include <string>
#include <vector>

namespace tonalyx {

class Tcurve;
class cFFTdat;
class cAnaPara;

struct CurveAnalysis {
    bool accepted = false;
    std::string error;              // why the curve was refused
    std::vector<std::string> lines; // "Level:\t…", "Dist.:\t…" or "S/N:\t…"
    double level = 0;
    double distortion = 0;
    double fundamental = 0; // Hz, 0 none
    int32_t rate = 0;       // the sample rate used (stored, or from the bin spacing)
};

inline constexpr const char* kNotFromFftText = "curve is not from a fft measurement!";

// A curve of n points is a spectrum of an FFT of 2n points; its sample rate is the stored one or,
// where that is 0, 2n times the spacing of its x axis.
CurveAnalysis analyseCurve(const Tcurve& curve, const cFFTdat& fft, const cAnaPara& para);

} // namespace tonalyx
