#include "measure/sweep/sweep_probe.h"

#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/block_averager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {
double deg(double rad) {
    return rad * 180.0 / std::numbers::pi;
}
} // namespace

int32_t SweepProbe::stepFrames(double, int32_t rec_ms, double rate) const {
    return stepSamples(rate, rec_ms) / 2;
}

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
    return isLinearUnit(fdbMode) ? off * amp : calcLevdB(amp) + off;
}

std::array<double, 2> LevelPhaseProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const auto& a = r.amp;
    switch (ctx.w->RefMess) {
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
        const CalibrationValues cal = ctx.cal ? *ctx.cal : CalibrationValues{};
        for (int c = 0; c < 2; ++c) {
            const double v =
                absoluteLevel(std::abs(a[static_cast<size_t>(c)]), c, ctx.fft->fdbMode, cal);
            values[static_cast<size_t>(c)] = ctx.inCor->corri(v, r.f, 0);
        }
        return values;
    }
    }
}

std::array<double, 2> ImpedanceProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const Twobdat& w = *ctx.w;
    // V_Z is the voltage across the device, V the one across device and series resistor.
    const std::complex<double> vz = w.mImpMode == mImpVar1 ? r.amp[0] : r.amp[1];
    const std::complex<double> v = w.mImpMode == mImpVar1 ? r.amp[1] : r.amp[0];
    const std::complex<double> z = w.Rs * vz / (v - vz);
    return {std::abs(z), deg(std::arg(z))};
}

int32_t ThdProbe::stepFrames(double f, int32_t, double rate) const {
    return ermiTHDStartmess(f, rate).fftLength;
}

std::array<double, 2> ThdProbe::measure(const StepRecording& r, const ProbeContext& ctx) {
    const int32_t n = ermiTHDStartmess(r.f, r.rate).fftLength;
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
