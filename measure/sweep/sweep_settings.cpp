/*
 * Reads and writes the sweep settings (Twobdat) through a table of INI keys, each with its default
 * and the repair applied to out-of-range values, and keeps the track filter block in its own
 * section. Loading starts from defaults and then enforces the rules between fields, such as the
 * end frequency against the start and pmin below pmax. The remaining functions hold the sweep's
 * arithmetic: the frequency of step k, the time bounds and sample count of a step's recording, the
 * THD FFT length and settling time, and a least-squares sine fit on which a phase-based frequency
 * refinement is built.
 */
#include "measure/sweep/sweep_settings.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tonalyx {

namespace {
constexpr std::string_view kSection = "WOB";
constexpr std::string_view kTrackSection = "SweepTrackFilter";

constexpr auto kClamp = OutOfRange::Clamp;
constexpr auto kDefault = OutOfRange::UseDefault;

using WobSetting = Setting<Twobdat>;

const WobSetting kWobSettings[] = {
    WobSetting::of<&Twobdat::wobfrom>("FROMR", 20.0)
        .finite()
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // Starts at or below 0.1 Hz fall back to the default of 20 Hz, and anything above
            // 192000 Hz is capped there.
            v.r = v.r > 0.1 ? std::min(v.r, 192000.0) : def.r;
        }),
    // The end lies between the start (read before it) and the highest rate.
    WobSetting::with(
        "TOR", SettingForm::Real, 22000.0,
        [](Twobdat& w, const SettingValue& v) {
            // A stored 0 means 20000 Hz. The end is never below the start: with a start of 1000
            // and a stored end of 500, wobto becomes 1000.
            w.wobto = std::clamp(v.r == 0.0 ? 20000.0 : v.r, w.wobfrom, 192000.0);
        },
        [](const Twobdat& w, SettingValue& v) { v.r = w.wobto; })
        .finite(),
    WobSetting::of<&Twobdat::wobAnzSteps>("STEPSR", 50)
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // A count of zero or less falls back to 50, and anything above 1000 is capped.
            v.i = v.i <= 0 ? def.i : std::min<int64_t>(v.i, 1000);
        }),
    WobSetting::of<&Twobdat::wobSyncSteps>("SYNCSTEP", 50)
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // A stored 1 becomes 2, since at least two synchronous steps are kept.
            v.i = v.i <= 0 ? def.i : std::clamp<int64_t>(v.i, 2, 1000);
        }),
    WobSetting::of<&Twobdat::pegdigL>("PEGDIGL", 0.0).finite().range(-100, 0, kClamp),
    WobSetting::of<&Twobdat::pegdigR>("PEGDIGR", 0.0).finite().range(-100, 0, kClamp),
    WobSetting::of<&Twobdat::wobSync>("SYNC", true),
    WobSetting::of<&Twobdat::wobconti>("CONTI", false),
    WobSetting::of<&Twobdat::woblin>("METHODE", false),
    WobSetting::of<&Twobdat::wobphase>("PHASE", false),
    WobSetting::of<&Twobdat::RefMess>("REFMESS", mRefStereo).range(0, 2, kDefault),
    WobSetting::of<&Twobdat::pmin>("PMIN", -180.0).finite().range(-360, 360, kClamp),
    WobSetting::of<&Twobdat::pmax>("PMAX", 180.0).finite().range(-360, 360, kClamp),
    WobSetting::of<&Twobdat::Rs>("RS", 8.0).finite().adjusted(
        [](SettingValue& v, const SettingValue& def) {
            // A resistor of zero or less falls back to 8 Ω, and values above 1e9 are capped.
            v.r = v.r > 0 ? std::min(v.r, 1e9) : def.r;
        }),
    WobSetting::of<&Twobdat::mImpMode>("mImpModeN", mImpVar1)
        .adjusted(
            [](SettingValue& v, const SettingValue&) { v.i = v.i == 1 ? mImpVar2 : mImpVar1; }),
    WobSetting::of<&Twobdat::startmess_ms>("STARTMESS", 100).range(0, 100000, kClamp),
    WobSetting::of<&Twobdat::totalasyncmess_s>("totalasyncmess", 70.0)
        .finite()
        .range(0, 1e6, kClamp),
    WobSetting::of<&Twobdat::mSweepMode>("mSweepMode", kSweepResponse)
        .adjusted([](SettingValue& v, const SettingValue&) {
            // Unknown mode numbers fall back to the response sweep.
            if (v.i != kSweepImpedance && v.i != kSweepDistortion && v.i != kSweepSpeaker)
                v.i = kSweepResponse;
        }),
    WobSetting::of<&Twobdat::pause_s>("pause_s", 0).range(0, 1000, kClamp),
    WobSetting::of<&Twobdat::nextCurve>("nextcurve", false),
    WobSetting::of<&Twobdat::waitOn1kHz>("waitOn1kHz", false),
    WobSetting::of<&Twobdat::thresholdLevel_dB>("thresholdLevel_db", -50.0)
        .finite()
        .range(-150, 20, kClamp),
    WobSetting::of<&Twobdat::wobCC>("wobCC", false),
    WobSetting::of<&Twobdat::Rshunt>("Rshunt", 0.1).finite(),
    WobSetting::of<&Twobdat::Ushunt_mV>("Ushunt_mV", 10.0).finite(),
    WobSetting::of<&Twobdat::TrackFilter>("TrackFilter", false),
    WobSetting::of<&Twobdat::ZAutoRange>("ZAutoRange", true),
    WobSetting::of<&Twobdat::ZLogAxis>("ZLogAxis", false),
};
} // namespace

// The track filter block is owned through a pointer that is never null; copies duplicate the block
// instead of sharing it.
OwnedFilterBlock::OwnedFilterBlock() : p_(makeTrackFilterBlock()) {}
OwnedFilterBlock::OwnedFilterBlock(const OwnedFilterBlock& o)
    : p_(std::make_unique<tFilterBlock>(*o.p_)) {}
OwnedFilterBlock& OwnedFilterBlock::operator=(const OwnedFilterBlock& o) {
    if (this != &o) p_ = std::make_unique<tFilterBlock>(*o.p_);
    return *this;
}
OwnedFilterBlock::~OwnedFilterBlock() = default;
void OwnedFilterBlock::reset() {
    // Resetting installs a fresh default block rather than emptying the pointer, so callers can
    // dereference it right away.
    p_ = makeTrackFilterBlock();
}

void Twobdat::setLoadDefaults() {
    // These three runtime flags survive the reset to the defaults of a fresh Twobdat.
    const bool keepAktiv = wobAktiv, keepOpen = open, keepRun = wobbelnAktiv;
    *this = Twobdat{};
    wobAktiv = keepAktiv;
    open = keepOpen;
    wobbelnAktiv = keepRun;
}

// Only the fields shown here are reset; the step count, sweep mode, Rs, impedance mode and shunt
// values are left as they are.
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
    pmin = -180.0;
    pmax = 180.0;
    pegdigR = pegdigL = 0.0;
    thresholdLevel_dB = -50.0;
    RefMess = mRefStereo;
    TrackFilter = false;
}

std::unique_ptr<tFilterBlock> makeTrackFilterBlock() {
    auto b = std::make_unique<tFilterBlock>();
    // Only the first EQ section is parametrised; every later section is set to type 0.
    b->aEq[0].SetParam(6, 8, 20.0, 0.0, 2.0, b->aEq[0].Amax(), b->aEq[0].Att(), 0);
    for (size_t i = 1; i < b->aEq.size(); ++i)
        b->aEq[i].setTyp(0);
    return b;
}

void saveWobdat(const Twobdat& w, IniDocument& ini) {
    saveTable(kWobSettings, ini, kSection, w);
    w.TrackFilterBlock->SavetoIniMem(ini, kTrackSection);
}

void loadWobdat(Twobdat& w, const IniDocument& ini) {
    // Every field starts from its default before the table is read.
    w.setLoadDefaults();
    loadTable(kWobSettings, ini, kSection, w);
    // Catches an inverted or equal phase range, such as pmin = pmax = 90, and restores ±180°.
    if (!(w.pmin < w.pmax)) {
        w.pmin = -180.0;
        w.pmax = 180.0;
    }
    // Without a track filter section in the document, the default block is kept rather than the
    // one loaded earlier.
    w.TrackFilterBlock.reset();
    if (ini.sectionExists(kTrackSection)) w.TrackFilterBlock->LoadfromIniMem(ini, kTrackSection);
}

double sweepStepFrequency(const Twobdat& w, int32_t k, int32_t n) {
    if (w.woblin) {
        if (n <= 1) return w.wobfrom;
        // Evenly spaced steps: from 20 to 20000 Hz with n = 3, step 1 is 10010 Hz.
        return w.wobfrom + (w.wobto - w.wobfrom) / (n - 1) * k;
    }
    if (n - 1 == 0 || w.wobfrom == 0) return 666.0;
    // Geometric steps: from 20 to 20000 Hz with n = 4, the steps are 20, 200, 2000 and 20000 Hz.
    // The result is rounded to float precision.
    const double f = std::exp(std::log(w.wobfrom) + std::log(w.wobto / w.wobfrom) / (n - 1) * k);
    return static_cast<double>(static_cast<float>(f));
}

StepTimeBounds calcMinMaxTime(int32_t mode, int32_t samplesFFT, double inputRate) {
    const double rate = inputRate > 0 ? inputRate : 48000.0;
    const auto capTime = [&](double a) {
        // The cap in ms grows as the rate falls. At 48000 Hz it is 4·trunc(43690.67) = 174760 ms,
        // so the default of 100000 ms is not capped; at 192000 Hz it is 43688 ms.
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
        // The minimum covers one FFT plus 20 ms: 32768 samples at 48000 Hz give 682 + 20 = 702 ms,
        // and the maximum is then 742 ms.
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
    // A fixed number of periods of f, in ms. A frequency of zero or less takes the maximum.
    double t = f > 0 ? b.AnzWELL * 1000.0 / f : double(b.MAXTIM);
    // Subtracting 0.5 before rounding drops fractions: for 20 periods at 30 Hz, 666.67 ms becomes
    // 666 ms.
    t = std::nearbyint(std::min(t, 1e9) - 0.5);
    // The upper bound is raised to the minimum when it is below it, which keeps std::clamp's order
    // valid. For 20 periods at 1000 Hz, 20 ms is raised to a minimum of 100 ms.
    return std::clamp(static_cast<int32_t>(t), b.MINTIM, std::max(b.MINTIM, b.MAXTIM));
}

int32_t stepSamples(double rate, int32_t ms) {
    // Two samples per frame. The count is clamped to fit int32 and rounded down to a multiple of
    // 8: 44100 Hz and 25 ms give 2205, which becomes 2200.
    const double n = std::trunc(rate * ms * 2.0 / 1000.0);
    const auto v = static_cast<int64_t>(std::clamp(n, 0.0, 2e9));
    return static_cast<int32_t>(v - v % 8);
}

ThdStepTiming ermiTHDStartmess(double f, double rate) {
    const int32_t n = f <= 1500 ? 32768 : 4096;
    const double r = rate > 0 ? rate : 48000.0;
    // The second value is the FFT's duration plus 150 ms: 32768 samples at 48000 Hz give 683 + 150
    // = 833 ms.
    return {n, static_cast<int32_t>(std::nearbyint(n * 1000.0 / r)) + 150};
}

std::complex<double> sineAmplitude(const double* x, int32_t n, double f, double rate,
                                   double* residual) {
    // On this early return, and on a singular system, the residual is not written.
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
        // Renormalising every 1024 samples keeps the rotated phasor's magnitude from drifting over
        // long stretches.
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
    // The system is singular when, for instance, f = 0: the sine column is all zero, so the
    // determinant is 0 and the amplitude comes back as zero.
    if (!(std::abs(d) > 0)) return {};
    std::array<double, 3> sol{};
    for (int k = 0; k < 3; ++k) {
        double t[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t[r][c] = c == k ? rhs[r] : m[r][c];
        // The three unknowns are solved by Cramer's rule, replacing one column at a time with the
        // right-hand side.
        sol[static_cast<size_t>(k)] = det3(t) / d;
    }
    // Since Re((a − jb)(cos + j sin)) = a cos + b sin, the signal is Re(amp·e^{jωi}) + c.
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
    // Returns 0 on any failure: too short, a non-positive guess or rate, a zero fit, or a result
    // outside (0, rate/2).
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
        // Because dphi is wrapped into (−π, π], the guess must lie within rate/(2·half) of the
        // tone, which is ±10 Hz for half = 2400 at 48000 Hz. For a tone at 1001 Hz with a guess of
        // 1000 Hz, dphi is 0.314 rad and df = 1 Hz.
        const double df = dphi * rate / (2 * std::numbers::pi * half);
        f += df;
        if (!(f > 0) || f >= rate / 2) return 0;
        // At most four iterations; the loop stops early once the correction is below a billionth
        // of f.
        if (std::abs(df) < 1e-9 * f) break;
    }
    return f;
}

} // namespace tonalyx
