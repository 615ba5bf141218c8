/*
 * Turns a filter's digital sections into flat coefficient lists for export, either as floats or as
 * signed 32-bit fractions of a norm. It also saves and loads the filter's parameters as keys of
 * one INI section. The export methods read only IIR and FBiquads, so they reflect the last design.
 * IirSettings is the table that saveTable and loadTable walk. After the table, LoadFromIniMem sets
 * type, characteristic and order together and redesigns, so the design sees an order that
 * GetValidOrder allows.
 */
#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <cmath>
#include <cstdint>

namespace tonalyx {

using iir_detail::inRange;

namespace {

int32_t toFraction(double v) {
    const double scaled = v * 2147483648.0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return toInt32(scaled);
}

} // namespace

// Gives five floats per section (b0 b1 b2 a0 a1) for FBiquads sections; the feedback values keep
// the sign with which TDCoeff adds them.
std::vector<float> TIIRObj::GetCoeff_Single() const {
    std::vector<float> out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
            out.push_back(static_cast<float>(v));
    }
    return out;
}

// Divides each section's b1 and b2 by its own b0 and returns all b0 values as one product, so the
// cascade equals the returned scaler times sections with b0 = 1. Clears out first, so repeated
// calls do not append.
double TIIRObj::GetCoeff_4_Single(std::vector<float>& out) const {
    out.clear();
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.a[0], c.a[1], c.b[1] / c.b[0], c.b[2] / c.b[0]})
            out.push_back(static_cast<float>(v));
    }
    return GetCoeff_4_Scaler();
}

// Example: sections with b0 = 0.5 and 0.2 give 0.1; the empty product is 1.
double TIIRObj::GetCoeff_4_Scaler() const {
    double p = 1;
    for (int k = 0; k < FBiquads; ++k)
        p *= IIR[k].b[0];
    return p;
}

// True only when norm is positive and finite and every coefficient magnitude is at most norm, so
// each v/norm lies in [-1, 1]. A NaN coefficient fails the negated comparison. Example: norm 2
// accepts b0 = 1.5 and rejects a0 = -2.1.
bool TIIRObj::TestCoeff_32(double norm) const {
    if (!(norm > 0) || !std::isfinite(norm)) return false;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
            if (!(std::fabs(v) <= norm)) return false;
    }
    return true;
}

std::vector<int32_t> TIIRObj::GetCoeff_32(double norm) const {
    std::vector<int32_t> out;
    // On a failed test the result is an empty vector rather than clamped values. Example: norm 2
    // and b0 = 1.5 give 0.75, which becomes 1610612736; a coefficient equal to norm becomes
    // INT32_MAX.
    if (!TestCoeff_32(norm)) return out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[1], c.b[0], c.b[2], c.a[0], c.a[1]})
            out.push_back(toFraction(v / norm));
    }
    return out;
}

// Same checks and scaling as GetCoeff_32, in the order a0 b0 a1 b1 b2.
std::vector<int32_t> TIIRObj::GetCoeff_32_i(double norm) const {
    std::vector<int32_t> out;
    if (!TestCoeff_32(norm)) return out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.a[0], c.b[0], c.a[1], c.b[1], c.b[2]})
            out.push_back(toFraction(v / norm));
    }
    return out;
}

// A slot's keys in "<section>_<slot>". Reals outside the current limits take their
// replacement values; type, characteristic and order are checked together after loading.
struct IirSettings {
    using Row = Setting<TIIRObj>;

    // Builds a real row whose loader checks the value against the filter's limit set at load time
    // (its own or the module-wide one) and stores *Repl when the value falls outside. The saver
    // writes the field as it is. Example: Freq 250000 under the start-up limits (max 191999) loads
    // as 1000.
    template <double TIIRObj::*M, double IirLimits::*Lo, double IirLimits::*Hi, const double* Repl>
    static constexpr Row limited(std::string_view key, double missing) {
        return Row::with(
            key, SettingForm::Real, missing,
            [](TIIRObj& o, const SettingValue& v) {
                const IirLimits& lim = o.limits();
                o.*M = inRange(v.r, lim.*Lo, lim.*Hi) ? v.r : *Repl;
            },
            [](const TIIRObj& o, SettingValue& v) { v.r = o.*M; });
    }

    // These three rows have only a saver. LoadFromIniMem reads them itself with readSetting, and a
    // value outside the range takes the row default (Flat, order 2, Butterworth).
    static inline const Row typ =
        Row::with("Typ", SettingForm::Integer, 0, nullptr, [](const TIIRObj& o, SettingValue& v) {
            v.i = o.Ftyp;
        }).range(0, kIirTypeCount - 1, OutOfRange::UseDefault);
    static inline const Row grad =
        Row::with("Grad", SettingForm::Integer, 2, nullptr, [](const TIIRObj& o, SettingValue& v) {
            v.i = o.FGrad;
        }).range(1, 2 * kMaxBiquads, OutOfRange::UseDefault);
    static inline const Row chr =
        Row::with("Char", SettingForm::Integer, 0, nullptr, [](const TIIRObj& o, SettingValue& v) {
            v.i = o.FFilterChar;
        }).range(0, kIirCharCount - 1, OutOfRange::UseDefault);

    // Reals are read with "." or "," as decimal separator, whatever wrote them.
    static inline const Row rows[] = {
        Row::of<&TIIRObj::FBypassed>("Bypassed", false),
        typ,
        limited<&TIIRObj::Ffreq, &IirLimits::freqMin, &IirLimits::freqMax, &kIirFreqReplacement>(
            "Freq", 5555),
        limited<&TIIRObj::Fgain, &IirLimits::gainMin, &IirLimits::gainMax, &kIirGainReplacement>(
            "Gain", 0),
        limited<&TIIRObj::FAtt, &IirLimits::attMin, &IirLimits::attMax, &kIirAttReplacement>(
            "Att", kIirAttReplacement),
        limited<&TIIRObj::FRatio, &IirLimits::ratioMin, &IirLimits::ratioMax,
                &kIirRatioReplacement>("Ratio", kIirRatioReplacement),
        limited<&TIIRObj::Famax, &IirLimits::amaxMin, &IirLimits::amaxMax, &kIirAmaxReplacement>(
            "Amax", kIirAmaxReplacement),
        grad,
        limited<&TIIRObj::Fq, &IirLimits::qMin, &IirLimits::qMax, &kIirQReplacement>(
            "Q", kIirQReplacement),
        chr,
    };
};

void TIIRObj::SaveToIniMem(IniDocument& ini, std::string_view section, std::string_view id) const {
    // Keys go to the section "<section>_<id>": "EQ" and "3" give "EQ_3". Only the in-memory
    // document changes.
    const std::string sec = std::string(section) + "_" + std::string(id);
    saveTable(IirSettings::rows, ini, sec, *this);
}

void TIIRObj::LoadFromIniMem(const IniDocument& ini, std::string_view section,
                             std::string_view id) {
    const std::string sec = std::string(section) + "_" + std::string(id);
    loadTable(IirSettings::rows, ini, sec, *this);
    // Type and characteristic are read before the order is fixed because GetValidOrder depends on
    // both, and also on FHWbiquads and maxSWbiquadsVg as they stand. Example: Bandpass, Grad 5,
    // Bessel loads as order 4.
    const auto typ = static_cast<int>(readSetting(IirSettings::typ, ini, sec).i);
    const auto chr = static_cast<int>(readSetting(IirSettings::chr, ini, sec).i);
    const auto grad = static_cast<int>(readSetting(IirSettings::grad, ini, sec).i);
    Ftyp = static_cast<uint8_t>(typ);
    FFilterChar = static_cast<uint8_t>(chr);
    FGrad = static_cast<uint8_t>(GetValidOrder(typ, grad, chr));
    // Redesigns so that IIR matches the loaded parameters; the filter state is kept.
    ParamUpdate();
}

bool TIIRObj::SaveToIni(const std::filesystem::path& file, std::string_view section,
                        std::string_view id) const {
    auto doc = IniDocument::open(file);
    SaveToIniMem(*doc, section, id);
    // The result is that of writing the document back to the file.
    return doc->updateFile();
}

void TIIRObj::LoadFromIni(const std::filesystem::path& file, std::string_view section,
                          std::string_view id) {
    auto doc = IniDocument::open(file);
    LoadFromIniMem(*doc, section, id);
}

} // namespace tonalyx
