#include "measure/sweep/sweep_settings.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {
constexpr std::string_view kSection = "WOB";
constexpr std::string_view kTrackSection = "SweepTrackFilter";

double finiteOr(double v, double def) {
    return std::isfinite(v) ? v : def;
}
} // namespace

OwnedFilterBlock::OwnedFilterBlock() : p_(makeTrackFilterBlock()) {}
OwnedFilterBlock::OwnedFilterBlock(const OwnedFilterBlock& o)
    : p_(std::make_unique<tFilterBlock>(*o.p_)) {}
OwnedFilterBlock& OwnedFilterBlock::operator=(const OwnedFilterBlock& o) {
    if (this != &o) p_ = std::make_unique<tFilterBlock>(*o.p_);
    return *this;
}
OwnedFilterBlock::~OwnedFilterBlock() = default;
void OwnedFilterBlock::reset() {
    p_ = makeTrackFilterBlock();
}

void Twobdat::setLoadDefaults() {
    const bool keepAktiv = wobAktiv, keepOpen = open, keepRun = wobbelnAktiv;
    *this = Twobdat{};
    wobAktiv = keepAktiv;
    open = keepOpen;
    wobbelnAktiv = keepRun;
}

void Twobdat::setDialogDefaults() {
    wobSync = true;
    wobphase = false;
    nextCurve = false;
    waitOn1kHz = false;
    wobconti = false;
    pause_s = 0;
    startmess_ms = 100;
    wobSyncSteps = 50;
    totalasyncmess_s = 70.0;
    wobfrom = 20.0;
    wobto = 20000.0;
    pmin = -90.0;
    pmax = 90.0;
    pegdigR = pegdigL = 0.0;
    thresholdLevel_dB = -50.0;
    RefMess = mRefStereo;
    TrackFilter = false;
}

std::unique_ptr<tFilterBlock> makeTrackFilterBlock() {
    auto b = std::make_unique<tFilterBlock>();
    b->aEq[0].SetParam(6, 8, 20.0, 0.0, 2.0, b->aEq[0].Amax(), b->aEq[0].Att(), 0);
    for (size_t i = 1; i < b->aEq.size(); ++i)
        b->aEq[i].setTyp(0);
    return b;
}

void saveWobdat(const Twobdat& w, IniDocument& ini) {
    const auto s = kSection;
    ini.writeReal(s, "FROMR", w.wobfrom);
    ini.writeReal(s, "TOR", w.wobto);
    ini.writeInteger(s, "STEPSR", w.wobAnzSteps);
    ini.writeInteger(s, "SYNCSTEP", w.wobSyncSteps);
    ini.writeReal(s, "PEGDIGL", w.pegdigL);
    ini.writeReal(s, "PEGDIGR", w.pegdigR);
    ini.writeBool(s, "SYNC", w.wobSync);
    ini.writeBool(s, "CONTI", w.wobconti);
    ini.writeBool(s, "METHODE", w.woblin);
    ini.writeBool(s, "PHASE", w.wobphase);
    ini.writeInteger(s, "REFMESS", w.RefMess);
    ini.writeReal(s, "PMIN", w.pmin);
    ini.writeReal(s, "PMAX", w.pmax);
    ini.writeReal(s, "RS", w.Rs);
    ini.writeInteger(s, "mImpModeN", w.mImpMode);
    ini.writeInteger(s, "STARTMESS", w.startmess_ms);
    ini.writeReal(s, "totalasyncmess", w.totalasyncmess_s);
    ini.writeInteger(s, "mSweepMode", w.mSweepMode);
    ini.writeInteger(s, "pause_s", w.pause_s);
    ini.writeBool(s, "nextcurve", w.nextCurve);
    ini.writeBool(s, "waitOn1kHz", w.waitOn1kHz);
    ini.writeReal(s, "thresholdLevel_db", w.thresholdLevel_dB);
    ini.writeBool(s, "wobCC", w.wobCC);
    ini.writeReal(s, "Rshunt", w.Rshunt);
    ini.writeReal(s, "Ushunt_mV", w.Ushunt_mV);
    ini.writeBool(s, "TrackFilter", w.TrackFilter);
    w.TrackFilterBlock->SavetoIniMem(ini, kTrackSection);
}

void loadWobdat(Twobdat& w, const IniDocument& ini) {
    w.setLoadDefaults();
    const auto s = kSection;
    const double from = finiteOr(ini.readReal(s, "FROMR", 20.0), 20.0);
    w.wobfrom = from > 0.1 ? std::min(from, 192000.0) : 20.0;
    const double to = finiteOr(ini.readReal(s, "TOR", 22000.0), 22000.0);
    w.wobto = std::clamp(to == 0.0 ? 20000.0 : to, w.wobfrom, 192000.0);
    const int32_t steps = ini.readInteger(s, "STEPSR", 50);
    w.wobAnzSteps = steps <= 0 ? 50 : std::min(steps, 1000);
    const int32_t sync = ini.readInteger(s, "SYNCSTEP", 50);
    w.wobSyncSteps = sync <= 0 ? 50 : std::clamp(sync, 2, 1000);
    w.pegdigL = std::clamp(finiteOr(ini.readReal(s, "PEGDIGL", 0.0), 0.0), -100.0, 0.0);
    w.pegdigR = std::clamp(finiteOr(ini.readReal(s, "PEGDIGR", 0.0), 0.0), -100.0, 0.0);
    w.wobSync = ini.readBool(s, "SYNC", true);
    w.wobconti = ini.readBool(s, "CONTI", false);
    w.woblin = ini.readBool(s, "METHODE", false);
    w.wobphase = ini.readBool(s, "PHASE", false);
    const int32_t ref = ini.readInteger(s, "REFMESS", mRefStereo);
    w.RefMess = ref >= 0 && ref <= 2 ? static_cast<tmRefMess>(ref) : mRefStereo;
    w.pmin = std::clamp(finiteOr(ini.readReal(s, "PMIN", -90.0), -90.0), -360.0, 360.0);
    w.pmax = std::clamp(finiteOr(ini.readReal(s, "PMAX", 90.0), 90.0), -360.0, 360.0);
    if (!(w.pmin < w.pmax)) {
        w.pmin = -90.0;
        w.pmax = 90.0;
    }
    const double rs = finiteOr(ini.readReal(s, "RS", 8.0), 8.0);
    w.Rs = rs > 0 ? std::min(rs, 1e9) : 8.0;
    w.mImpMode = ini.readInteger(s, "mImpModeN", 0) == 1 ? mImpVar2 : mImpVar1;
    w.startmess_ms = std::clamp(ini.readInteger(s, "STARTMESS", 100), 0, 100000);
    w.totalasyncmess_s =
        std::clamp(finiteOr(ini.readReal(s, "totalasyncmess", 70.0), 70.0), 0.0, 1e6);
    const int32_t mode = ini.readInteger(s, "mSweepMode", kSweepResponse);
    w.mSweepMode = mode == kSweepImpedance || mode == kSweepDistortion || mode == kSweepSpeaker
                       ? mode
                       : kSweepResponse;
    w.pause_s = std::clamp(ini.readInteger(s, "pause_s", 0), 0, 1000);
    w.nextCurve = ini.readBool(s, "nextcurve", false);
    w.waitOn1kHz = ini.readBool(s, "waitOn1kHz", false);
    w.thresholdLevel_dB =
        std::clamp(finiteOr(ini.readReal(s, "thresholdLevel_dB", -50.0), -50.0), -150.0, 20.0);
    w.wobCC = ini.readBool(s, "wobCC", false);
    w.Rshunt = finiteOr(ini.readReal(s, "Rshunt", 0.1), 0.1);
    w.Ushunt_mV = finiteOr(ini.readReal(s, "Ushunt_mV", 10.0), 10.0);
    w.TrackFilter = ini.readBool(s, "TrackFilter", false);
    w.TrackFilterBlock.reset();
    if (ini.sectionExists(kTrackSection)) w.TrackFilterBlock->LoadfromIniMem(ini, kTrackSection);
}

double sweepStepFrequency(const Twobdat& w, int32_t k, int32_t n) {
    if (w.woblin) {
        if (n <= 1) return w.wobfrom;
        return w.wobfrom + (w.wobto - w.wobfrom) / (n - 1) * k;
    }
    if (n - 1 == 0 || w.wobfrom == 0) return 666.0;
    const double f = std::exp(std::log(w.wobfrom) + std::log(w.wobto / w.wobfrom) / (n - 1) * k);
    return static_cast<double>(static_cast<float>(f));
}

StepTimeBounds calcMinMaxTime(int32_t mode, int32_t samplesFFT, double inputRate) {
    const double rate = inputRate > 0 ? inputRate : 48000.0;
    const auto capTime = [&](double a) {
        const double limit = 4.0 * std::trunc(2097152.0 * 1000.0 / rate);
        return static_cast<int32_t>(std::min(a, limit));
    };
    StepTimeBounds b;
    switch (mode) {
    case kSweepImpedance:
    case kSweepSpeaker:
        b = {25, 100, capTime(500)};
        break;
    case kSweepDistortion: {
        const int32_t minimum = static_cast<int32_t>(samplesFFT * 1000.0 / rate) + 20;
        b = {20, minimum, capTime(minimum + 40)};
        break;
    }
    default:
        b = {20, 100, capTime(100000)};
        break;
    }
    return b;
}

int32_t stepTime_ms(const StepTimeBounds& b, double f) {
    double t = f > 0 ? b.AnzWELL * 1000.0 / f : double(b.MAXTIM);
    t = std::nearbyint(std::min(t, 1e9) - 0.5);
    return std::clamp(static_cast<int32_t>(t), b.MINTIM, std::max(b.MINTIM, b.MAXTIM));
}

int32_t stepSamples(double rate, int32_t ms) {
    const double n = std::trunc(rate * ms * 2.0 / 1000.0);
    const auto v = static_cast<int64_t>(std::clamp(n, 0.0, 2e9));
    return static_cast<int32_t>(v - v % 8);
}

ThdStepTiming ermiTHDStartmess(double f, double rate) {
    const int32_t n = f <= 1500 ? 32768 : 4096;
    const double r = rate > 0 ? rate : 48000.0;
    return {n, static_cast<int32_t>(std::nearbyint(n * 1000.0 / r)) + 150};
}

std::complex<double> sineAmplitude(const double* x, int32_t n, double f, double rate,
                                   double* residual) {
    if (n < 4 || !(rate > 0)) return {};
    // Normal equations of x ~ a cos + b sin + c; the phasor runs by rotation, renormalised.
    const double w = 2 * std::numbers::pi * f / rate;
    const std::complex<double> step(std::cos(w), std::sin(w));
    std::complex<double> p(1, 0);
    double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, xc = 0, xs = 0, x1 = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double c = p.real(), s = p.imag(), v = x[i];
        cc += c * c;
        ss += s * s;
        cs += c * s;
        c1 += c;
        s1 += s;
        xc += v * c;
        xs += v * s;
        x1 += v;
        p *= step;
        if ((i & 1023) == 1023) p /= std::abs(p);
    }
    const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, double(n)}};
    const double rhs[3] = {xc, xs, x1};
    auto det3 = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    if (!(std::abs(d) > 0)) return {};
    std::array<double, 3> sol{};
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t[r][c] = c == k ? rhs[r] : m[r][c];
        sol[static_cast<size_t>(k)] = det3(t) / d;
    }
    const std::complex<double> amp(sol[0], -sol[1]);
    if (residual) {
        p = {1, 0};
        double e = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double r = x[i] - (sol[0] * p.real() + sol[1] * p.imag() + sol[2]);
            e += r * r;
            p *= step;
            if ((i & 1023) == 1023) p /= std::abs(p);
        }
        const double a = std::abs(amp);
        *residual = a > 0 ? std::sqrt(e / n) / a : 1e300;
    }
    return amp;
}

double refineToneFrequency(const double* x, int32_t n, double guess, double rate) {
    if (n < 64 || !(guess > 0) || !(rate > 0)) return 0;
    const int32_t half = n / 2;
    double f = guess;
    for (int it = 0; it < 4; ++it) {
        const auto a = sineAmplitude(x, half, f, rate);
        const auto b = sineAmplitude(x + half, half, f, rate);
        if (std::abs(a) == 0 || std::abs(b) == 0) return 0;
        // Each half's phase is taken at its own start: a tone at f advances by f half / rate
        // periods from one start to the other; what remains is the frequency error.
        const double dphi =
            std::arg(b / a * std::polar(1.0, -2 * std::numbers::pi * f * half / rate));
        const double df = dphi * rate / (2 * std::numbers::pi * half);
        f += df;
        if (!(f > 0) || f >= rate / 2) return 0;
        if (std::abs(df) < 1e-9 * f) break;
    }
    return f;
}

} // namespace tonalyx
