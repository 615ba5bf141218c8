/*
 * Turns the fitted sines of a step's stretch into the point's two values. There is one probe class
 * per kind of sweep, and makeSweepProbe picks it from the sweep mode. The level/phase probe either
 * divides one channel's complex amplitude by the other's or converts each amplitude to an absolute
 * level through chLevelOffset and the input correction. The impedance probe first classifies the
 * point with flags and computes Rs·V_Z/(V−V_Z) only when no flag is set. The distortion probe runs
 * a new FFT over the stretch's tail with a private copy of the analysis settings, and
 * impedanceAxis picks a round-valued plot range for the resulting |Z| values.
 */
#include "measure/sweep/sweep_probe.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"
#include "measure/sweep/step_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tonalyx {

namespace {
double deg(double rad) {
    return rad * 180.0 / std::numbers::pi;
}
} // namespace

// The FFT length and f are ignored, and the step's recording time alone sets the length.
// stepSamples counts two samples per frame, so halving gives frames: 48000 Hz and 100 ms give 9600
// samples, which is 4800 frames.
int32_t SweepProbe::stepFrames(double, int32_t rec_ms, double rate) const {
    return stepSamples(rate, rec_ms) / 2;
}

// Channel 1 takes the right preamp and microphone values, and any other channel takes the left.
// For dBV with P = 0 and In = 1000 mV the offset is 0 dB; for dBu, In = 775 mV gives 0 dB. The Pa
// and mV cases return a linear factor, not a dB offset.
double chLevelOffset(int ch, edBModi fdbMode, const CalibrationValues& c) {
    const double P = ch == 1 ? c.PreAmp_dBR : c.PreAmp_dBL;
    const double In = c.InCalVal_mV;
    // Each channel has its own microphone.
    const double mic = ch == 1 ? c.MicSens_mVpPaR : c.MicSens_mVpPaL;
    switch (fdbMode) {
    case dbMode_dBV:
        return P + 20 * std::log10(In / 1000);
    case dbMode_dBu:
    case dbMode_dBm:
        return P + 20 * std::log10(In / 775);
    case dbMode_dBSPL:
    case dbMode_Sone:
        return P + 20 * std::log10(In / mic / 0.00002);
    case dBMode_dB:
        return P + 20 * std::log10(In / 1000) - 3;
    case dbMode_Pa:
        return std::pow(10.0, P / 20) * In / mic;
    case dbMode_milliVolt:
        return std::pow(10.0, P / 20) * In;
    default:
        return P;
    }
}

double absoluteLevel(double amp, int ch, edBModi fdbMode, const CalibrationValues& cal) {
    const double off = chLevelOffset(ch, fdbMode, cal);
    // Linear units scale the amplitude by the factor; dB units add the offset to calcLevdB of the
    // amplitude.
    return isLinearUnit(fdbMode) ? off * amp : calcLevdB(amp) + off;
}

std::array<double, 2> LevelPhaseProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const auto& a = r.amp;
    switch (ctx.w->RefMess) {
    // H = left/right, so a left amplitude of 2 against a right of 1 at equal phase gives 6.02 dB
    // and 0°.
    case mRefRight: {
        const std::complex<double> h = a[0] / a[1];
        return {20 * std::log10(std::abs(h)), deg(std::arg(h))};
    }
    case mRefLeft: {
        const std::complex<double> h = a[1] / a[0];
        return {20 * std::log10(std::abs(h)), deg(std::arg(h))};
    }
    default: {
        std::array<double, 2> values{};
        // Without calibration values a default-constructed set is used, so absolute levels still
        // come out.
        const CalibrationValues cal = ctx.cal ? *ctx.cal : CalibrationValues{};
        for (int c = 0; c < 2; ++c) {
            const double v =
                absoluteLevel(std::abs(a[static_cast<size_t>(c)]), c, ctx.fft->fdbMode, cal);
            // Each absolute level then passes through the input correction at the step frequency.
            values[static_cast<size_t>(c)] = ctx.inCor->corri(v, r.f, 0);
        }
        return values;
    }
    }
}

uint32_t ImpedanceProbe::flags(const StepRecording& r, const ProbeContext& ctx) const {
    // V_Z is the voltage across the device, V the one across device and series resistor.
    const size_t iz = ctx.w->mImpMode == mImpVar1 ? 0 : 1, iv = 1 - iz;
    const std::complex<double> vz = r.amp[iz], v = r.amp[iv];
    // A voltage is zero when it stays within its error of zero; a floor relative to the drive
    // covers a recording without any noise (the fit's error then vanishes).
    const double floor = 1e-7 * std::max(std::abs(v), std::abs(vz));
    const auto zero = [&](std::complex<double> x, double err) {
        // Written as a negated comparison so that a NaN magnitude also counts as zero.
        return !(std::abs(x) > std::max(kImpedanceSigmas * err, floor));
    };
    // The order matters: a V of zero is reported as undefined even when V_Z is zero too.
    if (zero(v, r.ampError[iv])) return kPointUndefined;
    if (zero(vz, r.ampError[iz])) return kPointShort;
    if (zero(v - vz, std::hypot(r.ampError[iv], r.ampError[iz]))) return kPointOpen;
    return 0;
}

std::array<double, 2> ImpedanceProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const Twobdat& w = *ctx.w;
    const std::complex<double> vz = w.mImpMode == mImpVar1 ? r.amp[0] : r.amp[1];
    const std::complex<double> v = w.mImpMode == mImpVar1 ? r.amp[1] : r.amp[0];
    const double none = std::numeric_limits<double>::quiet_NaN();
    switch (flags(r, ctx)) {
    case kPointShort:
        return {0.0, none};
    case kPointOpen:
    case kPointUndefined:
        return {none, none};
    default:
        break;
    }
    // With Rs = 8, V = 1 and V_Z = 0.5 this gives 8·0.5/0.5 = 8 Ω at 0°.
    const std::complex<double> z = w.Rs * vz / (v - vz);
    return {std::abs(z), deg(std::arg(z))};
}

namespace {

// The round values of each decade (1, 1.2, 1.5, 2, 2.5, 3 ... 9): the smallest at or above v, the
// largest at or below it.
constexpr double kRoundMantissas[] = {1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 7, 8, 9, 10};
double roundUp(double v) {
    const double d = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : kRoundMantissas)
        if (m * d >= v * (1 - 1e-12)) return m * d;
    return 10 * d;
}
double roundDown(double v) {
    const double d = std::pow(10.0, std::floor(std::log10(v)));
    double r = d;
    for (const double m : kRoundMantissas)
        if (m * d <= v * (1 + 1e-12)) r = m * d;
    return r;
}

} // namespace

AxisRange impedanceAxis(const std::vector<double>& z, bool log) {
    double lo = HUGE_VAL, hi = 0;
    for (const double v : z)
        if (std::isfinite(v) && v > 0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Also reached when z is empty or holds no finite positive value, since hi then stays 0.
    if (!(hi > 0)) return {nan, nan};
    // A tenth above the largest value keeps a peak off the frame.
    AxisRange r{0, roundUp(hi * 1.1)};
    if (log) {
        r.lo = roundDown(lo / 1.1);
        // This forces at least a decade. For z = {4, 30}, hi becomes roundUp(33) = 40 and lo
        // becomes min(roundDown(3.64) = 3, roundDown(4) = 4) = 3. For z = {8, 9}, hi is 10 and lo
        // drops to 1.
        r.lo = std::min(r.lo, roundDown(r.hi / 10));
    }
    return r;
}

int32_t ThdProbe::stepFrames(double f, int32_t, double rate) const {
    // rec_ms is ignored: the recording is one FFT length, 32768 frames up to 1500 Hz and 4096
    // above.
    return ermiTHDStartmess(f, rate).fftLength;
}

std::array<double, 2> ThdProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const int32_t n = ermiTHDStartmess(r.f, r.rate).fftLength;
    // This writes the step's FFT length into the shared FFT settings the context points to.
    ctx.fft->SamplesFFT = n;
    // A copy: a sweep never changes (or saves) the program's analysis settings.
    cAnaPara ap;
    ap.copyfrom(*ctx.ana);
    ap.GTfreq = 0;
    ap.bFundAuto = true;
    ap.bTHDmess = true;
    ap.fresultFundamental = static_cast<float>(r.f);
    ap.lsampFFTPoints = n;
    ap.fsampFreq = r.rate;
    // The step's fundamental always lies in the analysed band, wherever the sweep goes.
    ap.lfvon = std::min(ap.lfvon, static_cast<int32_t>(r.f * 0.9));
    ap.lfbis = std::max(ap.lfbis, static_cast<int32_t>(std::ceil(r.f * 1.1)));
    std::array<double, 2> values{NoValue_dB, NoValue_dB};
    for (int c = 0; c < 2; ++c) {
        SpectrumAverager avg(n, ctx.fft->FFTwin);
        // The spectrum is taken over the last n frames of the stretch, or over the whole stretch
        // from its start when it is shorter than n.
        avg.add(r.ch[static_cast<size_t>(c)] + (r.frames - std::min(n, r.frames)), 1);
        Tsamplemem spectra;
        // THD is a ratio: the spectrum's unit scale does not enter it.
        avg.spectrum(dBMode_dbFS, spectra);
        const double thd = distortionRatio(spectra, ap, nullptr);
        values[static_cast<size_t>(c)] =
            ap.DistortionUnitInPercent && thd > NoValue_dB ? std::pow(10.0, thd / 20) * 100 : thd;
    }
    return values;
}

std::unique_ptr<SweepProbe> makeSweepProbe(int32_t mode) {
    switch (mode) {
    // The impedance and speaker modes share one probe; any mode not listed, the response sweep
    // included, gets level/phase.
    case kSweepImpedance:
    case kSweepSpeaker:
        return std::make_unique<ImpedanceProbe>();
    case kSweepDistortion:
        return std::make_unique<ThdProbe>();
    default:
        return std::make_unique<LevelPhaseProbe>();
    }
}

} // namespace tonalyx
