#include "measure/sweep/sweep_external.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "measure/sweep/sweep_probe.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {
// An external tone must be clean: a block straddling two tones of a sequence is skipped.
constexpr double kAsyncResidual = 0.02;
} // namespace

double referenceWaitFrequency(double f, int32_t state) {
    if (!(f > 0)) return f;
    if (state == 5 && f < 200) return 20.1234;
    return f < 20 ? 20 : f;
}

double ExternalToneDetector::detectOnce(const std::vector<double>& ref, int32_t n, double rate,
                                        const Twobdat& w, double* distortion) const {
    const auto total = static_cast<int32_t>(ref.size());
    if (n > total) n = total;
    const double* x = ref.data() + (total - n);
    SpectrumAverager avg(n, 8);
    avg.add(x, 1);
    Tsamplemem spectra;
    avg.spectrum(dBMode_dbFS, spectra);
    cAnaPara ap;
    ap.fsampFreq = rate;
    ap.lsampFFTPoints = n;
    ap.fFundlow = static_cast<float>(std::pow(10.0, w.thresholdLevel_dB / 20));
    ap.bFundAuto = true;
    ap.bTHDmess = true;
    ap.Hx = 510;
    ap.lfvon = 10;
    ap.lfbis = 96000;
    ap.GTfreq = highDetections_ > 20 && w.waitOn1kHz ? 1000 : 0;
    const double f = findFundamental(spectra, ap, dBMode_dbFS);
    if (distortion && f > 0) *distortion = distortionRatio(spectra, ap, nullptr);
    return f;
}

ExternalTone ExternalToneDetector::detect(const std::array<const double*, 2>& ch, int32_t frames,
                                          double rate, const Twobdat& w, edBModi unit,
                                          const CalibrationValues& cal, const Tcorri& inCor,
                                          bool firstAfterReference) {
    ExternalTone t;
    std::vector<double> ref(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        ref[static_cast<size_t>(i)] = w.RefMess == mRefRight  ? ch[1][i]
                                      : w.RefMess == mRefLeft ? ch[0][i]
                                                              : ch[0][i] + ch[1][i];
    }
    const double first = detectOnce(ref, 1024, rate, w);
    if (!(first > 0)) return t;
    int32_t n = 1024;
    if (first < 200)
        n = 16384;
    else if (first < 600)
        n = 8192;
    else if (first < 4000)
        n = 4096;
    else if (first < 10000)
        n = 2048;
    const bool stereo = w.RefMess == mRefStereo;
    double thd = NoValue_dB;
    const double coarse =
        first < 96000 ? detectOnce(ref, n, rate, w, stereo ? &thd : nullptr) : first;
    if (!(coarse > 0)) return t;
    // The sum of two channels may hold two different tones: a fundamental among strong other
    // lines is no tone of the sweep, unless it lies too high for its harmonics to be seen.
    if (stereo && first < 96000 && !(thd < w.p1_thd) && !(coarse > rate / 4)) return t;
    // The bin frequency is refined to the tone's own frequency over the same stretch, and the
    // stretch must hold that one steady tone (a block across a change of tone is skipped).
    n = std::min(std::max(n, 4096), frames);
    const double* rx = ref.data() + (frames - n);
    double f = refineToneFrequency(rx, n, coarse, rate);
    if (!(f > 0)) return t;
    // Seven significant digits (well within the estimate's accuracy on a steady tone): repeated
    // detections of one tone become one point of the curve.
    const double scale = std::pow(10.0, 6 - std::floor(std::log10(f)));
    f = std::nearbyint(f * scale) / scale;
    double res = 1;
    sineAmplitude(rx, n, f, rate, &res);
    if (!(res < kAsyncResidual)) return t;
    if (f > 3000) ++highDetections_;
    for (size_t c = 0; c < 2; ++c)
        t.level[c] = std::abs(sineAmplitude(ch[c] + (frames - n), n, f, rate));
    if (firstAfterReference) {
        // From the first sample of either channel that reaches half its level.
        int32_t from = frames;
        for (size_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < from; ++i)
                if (std::abs(ch[c][i]) > 0.5 * t.level[c]) {
                    from = i;
                    break;
                }
        if (frames - from >= 4)
            for (size_t c = 0; c < 2; ++c)
                t.level[c] = std::abs(sineAmplitude(ch[c] + from, frames - from, f, rate));
    }
    // The input correction at the tone, on the levels in dB.
    for (size_t c = 0; c < 2; ++c)
        if (t.level[c] > 0)
            t.level[c] = std::pow(10.0, inCor.corri(20 * std::log10(t.level[c]), f, 0) / 20);
    switch (w.RefMess) {
    case mRefRight:
        t.values = {20 * std::log10(t.level[0] / t.level[1]), 0};
        break;
    case mRefLeft:
        t.values = {20 * std::log10(t.level[1] / t.level[0]), 0};
        break;
    default:
        for (int c = 0; c < 2; ++c)
            t.values[static_cast<size_t>(c)] =
                absoluteLevel(t.level[static_cast<size_t>(c)], c, unit, cal);
        break;
    }
    t.f = f;
    return t;
}

} // namespace tonalyx
