/*
 * Checks that a curve can be a spectrum from an FFT, works out its sample rate, and computes its
 * level and distortion with private copies of the FFT and analysis settings. Each measure that the
 * settings switch on adds a text line to the result.
 */
#include "display/curves/curve_analysis.h"

#include "display/curves/curve.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/result_texts.h"
#include "measure/analysis/weighting.h"
#include "measure/analysis_params.h"
#include "platform/numbers.h"

#include <cmath>

namespace tonalyx {

CurveAnalysis analyseCurve(const Tcurve& curve, const cFFTdat& fft, const cAnaPara& para) {
    CurveAnalysis r;
    const int32_t n = curve.xaxis ? curve.xaxis->samples() : 0;
    // A curve of n points stands for an FFT of 2n points, so 2n must be a valid FFT size and OriY
    // must be at least as long as the x axis.
    if (n < 2 || !curve.OriY || curve.OriY->samples() < n || !isFFTSize(2 * int64_t(n))) {
        r.error = kNotFromFftText;
        return r;
    }
    double rate = curve.Sfreq;
    if (!(rate > 0)) {
        // Bin k lies at k · rate / 2n.
        const double dx = (curve.xaxis->getsmAr(n - 1) - curve.xaxis->getsmAr(0)) / (n - 1);
        // Example: 1024 points from 0 to 23976.5625 Hz give a spacing of 23.4375, and 23.4375 ·
        // 2048 = 48000.
        rate = std::isfinite(dx) && dx > 0 ? std::round(dx * 2 * n) : 0;
    }
    if (!(rate > 0) || rate > 10'000'000) {
        r.error = "The curve holds no sample rate, and its x axis gives none.";
        return r;
    }
    r.accepted = true;
    r.rate = static_cast<int32_t>(rate);
    // Copies of the settings are changed, so the caller's settings stay as they were; the FFT size
    // and rate are set to fit the curve.
    cFFTdat fd(fft);
    cAnaPara ap;
    ap.copyfrom(para);
    fd.SamplesFFT = 2 * n;
    ap.fsampFreq = rate;
    ap.lsampFFTPoints = 2 * n;
    const std::unique_ptr<Tcorri> weighting = analysisFilterTable(ap);
    // A curve with an unknown dB mode is read in the unit of the FFT settings.
    const edBModi unit = curve.FdbMode == dBmode_unknown ? fd.fdbMode : curve.FdbMode;
    fd.fdbMode = unit;
    const Tsamplemem& spectrum = *curve.OriY;
    if (ap.bLevelmess) {
        r.level = bandLevel(spectrum, ap, fd, nullptr, 0, weighting.get(), unit);
        r.lines.push_back("Level:\t" + formatReal("%6.2f", r.level) + getUnitStr(fd) + " ");
    }
    if (ap.bTHDmess) {
        const DistortionSums sums = distortionSums(spectrum, ap, nullptr, unit);
        r.fundamental = sums.f0;
        const bool noFund = sums.f0 == 0;
        std::string detail = harmonicsText(ap, noFund);
        // With no fundamental found, only the harmonics text is returned, and distortion stays 0.
        if (noFund) {
            r.lines.push_back(detail);
            return r;
        }
        r.distortion = distortionRatio(sums, ap);
        if (ap.bResultTextDetails) detail += " @ " + formatGeneral(std::round(sums.f0)) + "Hz ";
        const bool onlyNoise = (ap.Hx & 0x1FF) == 1;
        const std::string dB = formatReal("%1.1f", r.distortion);
        // When the low nine bits of Hx are exactly 1, the line is labelled S/N instead of Dist.
        if (onlyNoise)
            r.lines.push_back("S/N:\t" + dB + " dB " + detail);
        else
            r.lines.push_back("Dist.:\t" + dB + "/" + formatReal("%1.4f", percentOf(r.distortion)) +
                              " [dB/%] " + detail);
    }
    return r;
}

} // namespace tonalyx
