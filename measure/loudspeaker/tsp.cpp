/*
 * Reads a driver's small-signal parameters from impedance curves on the frequency grid and keeps
 * them in one record shared by the whole program. FindResonance takes the largest valid point as
 * the resonance and the smallest as Rdc. FindBandwidth adds the two crossings of R1. The first
 * computation turns these into the three Q's, and the second compares a loaded curve's resonance
 * with the stored fs to get Mmd, Cms and Vas. CalcTSP runs the two in that order, and the WithFit
 * variants store the least-squares model fit beside the grid results; the settings table persists
 * the inputs in the "TSP" section.
 */
#include "measure/loudspeaker/tsp.h"

#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

constexpr std::string_view kSection = "TSP";

// Bounds the points the searches count; NaN fails both comparisons, so it is skipped as well.
bool validImpedance(double z) {
    return z >= 0 && z <= 1e10;
}

using TspSetting = Setting<tTSP>;
constexpr auto kClamp = OutOfRange::Clamp;

// Each row binds one tTSP member to its key and default; only the numeric members carry finite()
// and a clamped range, the booleans a default alone.
const TspSetting kTspSettings[] = {
    TspSetting::of<&tTSP::Sd_cm>("Sdcm", 30.0).finite().range(0, 1e7, kClamp),
    TspSetting::of<&tTSP::durch_mm>("durchmm", 300.0).finite().range(0, 1e5, kClamp),
    TspSetting::of<&tTSP::Vb_dm>("Vbdm", 60.0).finite().range(0, 1e6, kClamp),
    TspSetting::of<&tTSP::Mms_g>("Mms", 20.0).finite().range(0, 1e6, kClamp),
    TspSetting::of<&tTSP::VasoverVb>("VasoverVb", false),
    TspSetting::of<&tTSP::bVorgabeRdc>("bVorgabeRdc", false),
    TspSetting::of<&tTSP::fVorgabeRdc>("fVorgabeRdc", 4.0).finite().range(0, 1e6, kClamp),
    TspSetting::of<&tTSP::bAltUnits>("bAltUnits", false),
};

// Which of the results a failed step leaves unchanged is part of the contract; a result that is
// not a number is never shown as one.
bool allFinite(std::initializer_list<double> v) {
    // True for an empty list; one NaN or infinity fails the step before any member is written.
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

} // namespace

// Built on the first call; Sd_cm then follows the struct's default diameter, 200 mm giving about
// 314.15 cm^2.
tTSP& TSPdata() {
    static tTSP data = [] {
        tTSP t;
        SdFromDiameter(t);
        return t;
    }();
    return data;
}

void SdFromDiameter(tTSP& tsp) {
    // Circle area d^2 pi / 4 in mm^2, divided by 100 for cm^2: 300 mm gives 706.8 cm^2.
    if (tsp.durch_mm != 0) tsp.Sd_cm = tsp.durch_mm * tsp.durch_mm * 3.1415 / 4 / 100;
}

int32_t FindResonance(std::span<const double> z, std::span<const double> freq, tTSP& r) {
    // Sentinels: Rdc starts high so min() lowers it, f1 and f2 start at -1 for not found; an early
    // return leaves these, and tspErrorText prints them.
    r.Zmax = 0;
    r.Rdc = 99999;
    r.fs = 0;
    r.f1 = -1;
    r.f2 = -1;
    const size_t n = std::min(z.size(), freq.size());
    size_t imax = 0;
    bool any = false;
    // One pass: the first valid point seeds Zmax, and a later equal value does not move imax, so a
    // tie keeps the lowest frequency.
    for (size_t i = 0; i < n; ++i) {
        if (!validImpedance(z[i])) continue;
        if (!any || z[i] > r.Zmax) {
            r.Zmax = z[i];
            imax = i;
        }
        r.Rdc = std::min(r.Rdc, z[i]);
        any = true;
    }
    // No point inside 0 .. 1e10 ohm: Zmax 0, Rdc 99999 and fs 0 are left as they were reset.
    if (!any) return kTspNoResonance;
    // A maximum on the last point is the edge of the sweep, not a resonance.
    if (n == imax + 1) return kTspMaxAtEnd;
    // fs is the grid frequency of the maximum itself; a given Rdc replaces the curve minimum only
    // after the search, so Zmax still comes from the curve.
    r.fs = freq[imax];
    if (r.bVorgabeRdc) r.Rdc = r.fVorgabeRdc;
    return kTspOK;
}

int32_t FindBandwidth(std::span<const double> z, std::span<const double> freq, tTSP& r) {
    const int32_t res = FindResonance(z, freq, r);
    if (res != kTspOK) return res;
    // Checked before K and R1 are written, so on this return they keep their earlier values.
    if (r.Rdc == 0) return kTspRdcZero;
    r.K = r.Zmax / r.Rdc;
    // R1 is the geometric mean of Rdc and Zmax: Rdc 6 and Zmax 54 give K 9 and R1 18.
    r.R1 = std::sqrt(r.Rdc * r.Zmax);
    const size_t n = std::min(z.size(), freq.size());
    // f1 is the first valid point above R1, f2 the first later point past fs that drops below R1;
    // a curve that never falls back under R1 leaves f2 at -1, and fs > -1 then reports the result
    // as not plausible.
    for (size_t i = 0; i < n; ++i) {
        if (!validImpedance(z[i])) continue;
        if (r.f1 == -1) {
            if (z[i] > r.R1) r.f1 = freq[i];
        } else if (freq[i] > r.fs && z[i] < r.R1) {
            r.f2 = freq[i];
            break;
        }
    }
    if (r.f1 > r.fs || r.fs > r.f2) return kTspNotPlausible;
    return kTspOK;
}

namespace {

int32_t firstComputation(std::span<const double> z, std::span<const double> freq, tTSP& t) {
    // A failed first curve must not leave the previous curve's Q's beside its own fs.
    t.Qms = t.Qel = t.Qts = 0;
    int32_t ok = FindBandwidth(z, freq, t);
    if (ok != kTspOK) return ok;
    if (t.f2 - t.f1 == 0) return kTspBandwidthZero;
    // Qms = sqrt(K) fs / (f2 - f1): K 9, fs 50, f1 40, f2 62.5 give 3 * 50 / 22.5 = 6.67, then Qel
    // = 6.67 / 8 = 0.83 and Qts = 0.74. Each Q is stored only after its own checks, so a failing
    // step keeps the Q's already written and zeros for the rest.
    const double qms = std::sqrt(t.K) * t.fs / (t.f2 - t.f1);
    if (!std::isfinite(qms)) return kTspNotFinite;
    t.Qms = qms;
    if (t.K - 1 == 0) return kTspKIsOne;
    const double qel = t.Qms / (t.K - 1);
    if (!std::isfinite(qel)) return kTspNotFinite;
    t.Qel = qel;
    if (t.Qms + t.Qel == 0) return kTspQSumZero;
    const double qts = t.Qms * t.Qel / (t.Qms + t.Qel);
    if (!std::isfinite(qts)) return kTspNotFinite;
    t.Qts = qts;
    return kTspOK;
}

int32_t secondComputation(std::span<const double> z, std::span<const double> freq, tTSP& t) {
    // fs, f1, f2 and all three Q's must hold results of a first computation; the zeros a failing
    // first run writes make this test fail.
    if (t.fs == 0 || t.f1 == -1 || t.f2 == -1 || t.Qms == 0 || t.Qel == 0 || t.Qts == 0)
        return kTspNoFirst;
    // The second curve is searched on a copy, so the first curve's fs, Zmax, Rdc, f1 and f2 stay
    // in t and only fs2 is taken over.
    tTSP second = t;
    const int32_t res = FindResonance(z, freq, second);
    if (res != kTspOK) return res;
    const double fs2 = second.fs;
    // With equal resonances the mass method would divide by zero and the box method would give Vas
    // 0.
    if (fs2 == t.fs) return t.VasoverVb ? kTspSameWithBox : kTspSameWithMass;
    const double ratio = t.fs / fs2;
    // Added mass lowers the resonance: Mmd = Mms / ((fs/fs2)^2 - 1). With fs 50, fs2 40 and 20 g
    // this is 20 / 0.5625 = 35.6 g, then Cms = 1e6 / (314.15^2 * 35.6) = 0.285 mm/N, and with Sd
    // 314 cm^2 Vas is about 39.9 l.
    const double mmd = t.Mms_g / (ratio * ratio - 1);
    const double cms = 1e6 / ((6.283 * t.fs) * (6.283 * t.fs) * mmd);
    if (t.VasoverVb) {
        // The box stiffens the suspension and raises the resonance: fs 50, fs2 60 and Vb 60 l give
        // (1.44 - 1) * 60 = 26.4 l. Mmd and Cms are marked -1 as not determined.
        const double vas = ((fs2 / t.fs) * (fs2 / t.fs) - 1) * t.Vb_dm;
        if (!allFinite({vas})) return kTspNotFinite;
        t.Mmd_g = -1;
        t.Cms_mmN = -1;
        t.Vas_dm = vas;
    } else {
        const double vas = cms * 0.00142 * t.Sd_cm * t.Sd_cm;
        if (!allFinite({mmd, cms, vas})) return kTspNotFinite;
        t.Mmd_g = mmd;
        t.Cms_mmN = cms;
        t.Vas_dm = vas;
    }
    return kTspOK;
}

} // namespace

int32_t CalcTSP(std::span<const double> z1, std::span<const double> z2,
                std::span<const double> freq, tTSP& tsp) {
    // OK is reset first, so a call with both spans empty returns kTspOK and changes no result. An
    // empty z1 lets the second computation run on the stored first results.
    tsp.OK = kTspOK;
    SdFromDiameter(tsp);
    if (!z1.empty()) tsp.OK = firstComputation(z1, freq, tsp);
    if (!z2.empty() && tsp.OK == kTspOK) tsp.OK = secondComputation(z2, freq, tsp);
    return tsp.OK;
}

int32_t calcFirstWithFit(std::span<const double> z, std::span<const double> phaseDeg,
                         std::span<const double> freq, tTSP& tsp) {
    // The fit runs whatever the grid code, so fit.ok does not depend on the returned code.
    const int32_t code = CalcTSP(z, {}, freq, tsp);
    tsp.fit = fitSpeakerModel(freq, z, phaseDeg);
    return code;
}

int32_t calcSecondWithFit(std::span<const double> z, std::span<const double> phaseDeg,
                          std::span<const double> freq, tTSP& tsp) {
    const int32_t code = CalcTSP({}, z, freq, tsp);
    tsp.fit2 = fitSpeakerModel(freq, z, phaseDeg);
    // Zeroed before any early return, so a failed second fit leaves no values from an earlier pair
    // of curves.
    tsp.fitMmd_g = tsp.fitCms_mmN = tsp.fitVas_dm = 0;
    if (!tsp.fit.ok || !tsp.fit2.ok) {
        tsp.fit2.ok = false;
        return code;
    }
    // Equal fitted resonances are rejected below in both methods: the box method would give Vas 0
    // and the mass method an infinite Mmd.
    const double fs = tsp.fit.fs, fs2 = tsp.fit2.fs;
    if (tsp.VasoverVb) {
        const double vas = ((fs2 / fs) * (fs2 / fs) - 1) * tsp.Vb_dm;
        tsp.fit2.ok = std::isfinite(vas) && fs2 != fs;
        // The box method leaves Mmd and Cms at -1, which the result rows turn into NaN.
        tsp.fitMmd_g = tsp.fitCms_mmN = -1;
        tsp.fitVas_dm = tsp.fit2.ok ? vas : 0;
        return code;
    }
    const double mmd = tsp.Mms_g / ((fs / fs2) * (fs / fs2) - 1);
    const double w = 2 * std::numbers::pi * fs;
    const double cms = 1e6 / (w * w * mmd);
    const double vas = cms * 0.00142 * tsp.Sd_cm * tsp.Sd_cm;
    if (!allFinite({mmd, cms, vas}) || fs2 == fs) {
        tsp.fit2.ok = false;
        return code;
    }
    tsp.fitMmd_g = mmd;
    tsp.fitCms_mmN = cms;
    tsp.fitVas_dm = vas;
    return code;
}

std::string tspErrorText(int32_t code, const tTSP& t) {
    // Built only for the codes that print the frequencies; after kTspNoResonance they show the
    // reset values fs 0, f1 -1 and f2 -1.
    const auto freqs = [&] {
        return "(f1=" + formatReal("%4.1f", t.f1) + "Hz,fs=" + formatReal("%4.1f", t.fs) +
               "Hz,f2=" + formatReal("%4.1f", t.f2) + "Hz)!";
    };
    switch (code) {
    case kTspOK:
        return {};
    case kTspBandwidthZero:
        return "Error: f2-f1 = 0 !";
    case kTspKIsOne:
    case kTspQSumZero:
        return "Error: division by zero !";
    case kTspSameWithMass:
        return "Error: curves with and without mass are identical !";
    case kTspNotFinite:
        return "Error:floating point error !";
    case kTspNoFirst:
        return "Error:please make first measurement !";
    case kTspSameWithBox:
        return "Error: curves with and without extra cabinet are identical !";
    case kTspNoResonance:
        return "Error: fs not found " + freqs();
    case kTspRdcZero:
        return "Error: Rdc = 0 " + freqs();
    case kTspMaxAtEnd:
    case kTspNotPlausible:
        return "Error: fs not plausible " + freqs();
    // A code outside the enum prints as its number.
    default:
        return "Error: " + std::to_string(code);
    }
}

void LoadTSPsettings(const IniDocument& ini, tTSP& tsp) {
    // Loading and saving share kTspSettings, so keys, defaults and ranges are the same in both
    // directions.
    loadTable(kTspSettings, ini, kSection, tsp);
}

void SaveTSPsettings(IniDocument& ini, const tTSP& tsp) {
    saveTable(kTspSettings, ini, kSection, tsp);
}

} // namespace tonalyx
