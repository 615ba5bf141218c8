/*
 * Holds a TIIRObj's parameters together with the module-wide settings: the sampling rate and which
 * of two limit sets applies, both atomics read without locks. Each writer validates its value
 * against limits() and passes the order through GetValidOrder. GetValidOrder fits the order to the
 * section counts, the type and the Bessel table. Each accepted change then calls ParamUpdate,
 * which redesigns at rate(). GetParameterStr renders the parameters as one line of text.
 */
#include "dsp/iir_filter.h"

#include "dsp/iir_detail.h"
#include "platform/numbers.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tonalyx {

using iir_detail::inRange;

namespace {

// Stores 0 for the start-up set and 1 for the design-window set, with relaxed order; no other data
// is published with it.
std::atomic<int> gLimitSet{0};

// The values follow the IirLimits field order, min then max for freq, gain, q, amax, ratio and
// att. Example: the start-up set allows freq 1..191999 Hz, gain -20..15 dB and att 0.1..1.9.
constexpr IirLimits kStartUpLimits{1, 191999, -20, 15, 0.25, 32, -6, -0.01, 1, 20, 0.1, 1.9};
constexpr IirLimits kDesignWindowLimits{1e-9, 1e12, -40, 40, 0.1, 50, -12, -0.001, 1, 20, 0.1, 1.9};

constexpr std::string_view kShortNames[kIirTypeCount] = {
    "Flat", "SL", "SH", "PK", "TP", "HP", "BP", "BS", "AP", "LDL", "LGL ", "LDH", "LGH", "ATP"};
constexpr std::string_view kCharTexts[kIirCharCount] = {
    "Butterworth, ",       "Bessel, ",
    "Bessel (3dB), ",      "Tschebyscheff, ",
    "crit. attenuation, ", "crit. attenuation (3dB), ",
    "free attenuation, "};

bool isBessel(int chr) {
    return chr == charBessel || chr == charBessel3dB;
}

} // namespace

std::string_view iirTypeShortName(int typ) {
    return typ >= 0 && typ < kIirTypeCount ? kShortNames[typ] : std::string_view("?");
}
std::string_view iirCharText(int chr) {
    return chr >= 0 && chr < kIirCharCount ? kCharTexts[chr] : std::string_view("?");
}

void setIirLimitSet(IirLimitSet set) {
    gLimitSet.store(set == IirLimitSet::DesignWindow ? 1 : 0, std::memory_order_relaxed);
}
IirLimitSet iirLimitSet() {
    return gLimitSet.load(std::memory_order_relaxed) ? IirLimitSet::DesignWindow
                                                     : IirLimitSet::StartUp;
}
const IirLimits& iirLimits() {
    return iirLimits(iirLimitSet());
}
const IirLimits& iirLimits(IirLimitSet set) {
    return set == IirLimitSet::DesignWindow ? kDesignWindowLimits : kStartUpLimits;
}

void setFilterSampleRate(double fs) {
    // NaN, infinities, zero and negatives leave the rate unchanged. Filters that follow the module
    // pick up a new rate in ensureRate by comparing it with FRate.
    if (std::isfinite(fs) && fs > 0) iir_detail::moduleRate.store(fs, std::memory_order_relaxed);
}
double filterSampleRate() {
    return iir_detail::moduleRate.load(std::memory_order_relaxed);
}

TIIRObj::TIIRObj() {
    ParamUpdate();
}

// An invalid rate is replaced by the module rate at construction time, which the filter then keeps
// as its own, so later setFilterSampleRate calls do not affect it. The limit set is stored as its
// non-negative enum value.
TIIRObj::TIIRObj(double rate, IirLimitSet limits)
    : ownRate_(std::isfinite(rate) && rate > 0 ? rate : filterSampleRate()),
      ownLimits_(static_cast<int8_t>(limits)) {
    ParamUpdate();
}

const IirLimits& TIIRObj::limits() const {
    // A negative ownLimits_ reads the module set on every call, so setIirLimitSet changes the
    // ranges that later writers accept.
    return ownLimits_ < 0 ? iirLimits() : iirLimits(static_cast<IirLimitSet>(ownLimits_));
}

int TIIRObj::GetValidOrder(int typ, int grad, int chr) const {
    // Clamps the order to 1..14, then caps its section count (g+1)/2 by maxSWbiquadsVg and
    // FHWbiquads, then applies the per-type rules. Example: grad 9 with FHWbiquads 4 needs 5
    // sections, more than 4, so it becomes 8; a bandpass of grad 7 becomes 6. Lead/lag types
    // always give 1, and flat and peak always give 2.
    int g = std::clamp(grad, 1, 2 * kMaxBiquads);
    if ((g + 1) / 2 > maxSWbiquadsVg) g = 2 * maxSWbiquadsVg;
    if ((g + 1) / 2 > FHWbiquads) g = 2 * FHWbiquads;
    switch (typ) {
    case iirLeadLow:
    case iirLagLow:
    case iirLeadHigh:
    case iirLagHigh:
        return 1;
    case iirFlat:
    case iirPeak:
        return 2;
    case iirShelvingLow:
    case iirShelvingHigh:
    case iirAllpass:
        return std::min(g, 2);
    case iirLowpass:
    case iirHighpass:
    case iirAllpassFromLowpass:
        // The Bessel pole table ends at order 10.
        if (isBessel(chr)) g = std::min(g, kBesselMaxOrder);
        return g;
    case iirBandpass:
    case iirBandstop:
        if (g == 1) g = 2;
        if (g % 2) g -= 1;
        if (isBessel(chr)) g = std::min(g, kBesselMaxOrder);
        return g;
    default:
        return g;
    }
}

bool TIIRObj::SetParam(int typ, int grad, double freq, double gain, double q, double amax,
                       double att, int chr) {
    const IirLimits& lim = limits();
    bool ok = true;
    // Type and characteristic are fixed before the order because GetValidOrder uses them. An
    // out-of-range grad gets the valid order for 2 rather than a clamped value.
    if (typ < 0 || typ >= kIirTypeCount) typ = iirFlat, ok = false;
    if (chr < 0 || chr >= kIirCharCount) chr = charButterworth, ok = false;
    if (grad < 1 || grad > 2 * kMaxBiquads) {
        grad = GetValidOrder(typ, 2, chr);
        ok = false;
    } else {
        const int valid = GetValidOrder(typ, grad, chr);
        if (valid != grad) ok = false;
        grad = valid;
    }
    // NaN fails inRange and so gets the replacement.
    auto take = [&ok](double v, double lo, double hi, double repl) {
        if (inRange(v, lo, hi)) return v;
        ok = false;
        return repl;
    };
    // Every field is written even when ok is false; FRatio and FBypassed stay unchanged.
    Ftyp = static_cast<uint8_t>(typ);
    FGrad = static_cast<uint8_t>(grad);
    FFilterChar = static_cast<uint8_t>(chr);
    Ffreq = take(freq, lim.freqMin, lim.freqMax, kIirFreqReplacement);
    Fgain = take(gain, lim.gainMin, lim.gainMax, kIirGainReplacement);
    Fq = take(q, lim.qMin, lim.qMax, kIirQReplacement);
    Famax = take(amax, lim.amaxMin, lim.amaxMax, kIirAmaxReplacement);
    FAtt = take(att, lim.attMin, lim.attMax, kIirAttReplacement);
    ParamUpdate();
    return ok;
}

bool TIIRObj::setTyp(int typ) {
    if (typ < 0 || typ >= kIirTypeCount) return false;
    Ftyp = static_cast<uint8_t>(typ);
    // Revalidates the order for the new type. Example: switching an order 5 lowpass to Peak sets
    // 2, and switching back keeps 2.
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

bool TIIRObj::setGrad(int grad) {
    if (grad < 1 || grad > 2 * kMaxBiquads) return false;
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, grad, FFilterChar));
    ParamUpdate();
    return true;
}

bool TIIRObj::setFilterChar(int chr) {
    if (chr < 0 || chr >= kIirCharCount) return false;
    FFilterChar = static_cast<uint8_t>(chr);
    // A switch to Bessel must not leave an order beyond the pole table.
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

// Each writer rejects an out-of-range or NaN value without changing the field or redesigning; the
// limits are read at each call.
#define TONALYX_IIR_REAL_WRITER(name, field, lo, hi)                                               \
    bool TIIRObj::name(double v) {                                                                 \
        const IirLimits& lim = limits();                                                           \
        if (!inRange(v, lim.lo, lim.hi)) return false;                                             \
        field = v;                                                                                 \
        ParamUpdate();                                                                             \
        return true;                                                                               \
    }
TONALYX_IIR_REAL_WRITER(setFreq, Ffreq, freqMin, freqMax)
TONALYX_IIR_REAL_WRITER(setGain, Fgain, gainMin, gainMax)
TONALYX_IIR_REAL_WRITER(setQ, Fq, qMin, qMax)
TONALYX_IIR_REAL_WRITER(setRatio, FRatio, ratioMin, ratioMax)
TONALYX_IIR_REAL_WRITER(setAmax, Famax, amaxMin, amaxMax)
TONALYX_IIR_REAL_WRITER(setAtt, FAtt, attMin, attMax)
#undef TONALYX_IIR_REAL_WRITER

void TIIRObj::setBypassed(bool b) {
    FBypassed = b;
    ParamUpdate();
}

bool TIIRObj::setHWBiquads(int n) {
    if (n < 1 || n > kMaxBiquads) return false;
    FHWbiquads = static_cast<uint8_t>(n);
    // Fewer sections can shrink the order. Example: with n = 2 an order 6 lowpass becomes 4.
    FGrad = static_cast<uint8_t>(GetValidOrder(Ftyp, FGrad, FFilterChar));
    ParamUpdate();
    return true;
}

// Copies parameters and section counts only, not IIR, BIQ, FData, FRate, ownRate_ or ownLimits_.
// The target keeps its own rate and limit set, and its sections stay as before until ParamUpdate.
void TIIRObj::CopyFrom(const TIIRObj& s) {
    Ftyp = s.Ftyp;
    Ffreq = s.Ffreq;
    Fgain = s.Fgain;
    Fq = s.Fq;
    FGrad = s.FGrad;
    Famax = s.Famax;
    FAtt = s.FAtt;
    FFilterChar = s.FFilterChar;
    FBiquads = s.FBiquads;
    FHWbiquads = s.FHWbiquads;
    maxSWbiquadsVg = s.maxSWbiquadsVg;
    FBypassed = s.FBypassed;
    FRatio = s.FRatio;
}

void TIIRObj::ParamUpdate() {
    design(rate());
}

void TIIRObj::ParamUpdateAt(double fs) {
    if (!(std::isfinite(fs) && fs > 0)) return;
    // A filter that follows the module designs at fs once. Its next ensureRate sees the module
    // rate differ from FRate and redesigns at the module rate.
    if (ownRate_ > 0) ownRate_ = fs;
    design(fs);
}

std::string TIIRObj::GetParameterStr() const {
    std::string s(iirTypeShortName(Ftyp));
    if (Ftyp != iirFlat) {
        s += ", n=" + std::to_string(FGrad) + ", f=";
        // Whole frequencies print without decimals: 1000 gives " 1000".
        s += formatReal(Ffreq == std::floor(Ffreq) ? "%5.0f" : "%6.3f", Ffreq);
        s += "Hz, ";
        if (Ftyp >= iirShelvingLow && Ftyp <= iirPeak)
            s += "gain=" + formatReal("%6.2f", Fgain) + " dB, ";
        if (Ftyp == iirPeak || Ftyp == iirBandpass || Ftyp == iirBandstop)
            s += "q=" + formatReal("%6.3f", Fq) + ", ";
        const bool hasChar =
            (Ftyp >= iirLowpass && Ftyp <= iirBandstop) || Ftyp == iirAllpassFromLowpass;
        if (hasChar) {
            s += iirCharText(FFilterChar);
            if (FFilterChar == charChebyshev) s += "ripple=" + formatReal("%7.4f", Famax) + " dB, ";
        }
        if (Ftyp >= iirLeadLow && Ftyp <= iirLagHigh) s += "ratio=" + formatReal("%6.3f", FRatio);
        // Damping is shown only with free damping, for lowpass or highpass above order 1 and for
        // bandpass or bandstop above order 3.
        const bool showAtt = FFilterChar == charFreeDamping &&
                             (((Ftyp == iirLowpass || Ftyp == iirHighpass) && FGrad > 1) ||
                              ((Ftyp == iirBandpass || Ftyp == iirBandstop) && FGrad > 3));
        if (showAtt) s += "att.=" + formatReal("%6.3f", FAtt);
    }
    // Each part ends with ", ", and this removes the last comma but keeps the space. Example: a
    // 1000 Hz, 6 dB, q 1 peak gives "PK, n=2, f= 1000Hz, gain=  6.00 dB, q= 1.000 ". Lead/lag
    // texts end with the ratio, so nothing is removed.
    if (s.size() >= 2 && s[s.size() - 2] == ',') s.erase(s.size() - 2, 1);
    return s;
}

} // namespace tonalyx
