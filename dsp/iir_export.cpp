#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"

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

std::vector<float> TIIRObj::GetCoeff_Single() const {
    std::vector<float> out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
            out.push_back(static_cast<float>(v));
    }
    return out;
}

double TIIRObj::GetCoeff_4_Single(std::vector<float>& out) const {
    out.clear();
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.a[0], c.a[1], c.b[1] / c.b[0], c.b[2] / c.b[0]})
            out.push_back(static_cast<float>(v));
    }
    return GetCoeff_4_Scaler();
}

double TIIRObj::GetCoeff_4_Scaler() const {
    double p = 1;
    for (int k = 0; k < FBiquads; ++k)
        p *= IIR[k].b[0];
    return p;
}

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
    if (!TestCoeff_32(norm)) return out;
    for (int k = 0; k < FBiquads; ++k) {
        const TDCoeff& c = IIR[k];
        for (double v : {c.b[1], c.b[0], c.b[2], c.a[0], c.a[1]})
            out.push_back(toFraction(v / norm));
    }
    return out;
}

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

void TIIRObj::SaveToIniMem(IniDocument& ini, std::string_view section, std::string_view id) const {
    const std::string sec = std::string(section) + "_" + std::string(id);
    ini.writeBool(sec, "Bypassed", FBypassed);
    ini.writeInteger(sec, "Typ", Ftyp);
    ini.writeReal(sec, "Freq", Ffreq);
    ini.writeReal(sec, "Gain", Fgain);
    ini.writeReal(sec, "Att", FAtt);
    ini.writeReal(sec, "Ratio", FRatio);
    ini.writeReal(sec, "Amax", Famax);
    ini.writeInteger(sec, "Grad", FGrad);
    ini.writeReal(sec, "Q", Fq);
    ini.writeInteger(sec, "Char", FFilterChar);
}

void TIIRObj::LoadFromIniMem(const IniDocument& ini, std::string_view section,
                             std::string_view id) {
    const std::string sec = std::string(section) + "_" + std::string(id);
    const IirLimits& lim = limits();
    // Reals are read with "." or "," as decimal separator, whatever wrote them.
    auto real = [&](std::string_view key, double missing, double lo, double hi, double repl) {
        const double v = ini.readReal(sec, key, missing);
        return inRange(v, lo, hi) ? v : repl;
    };
    Fgain = real("Gain", 0, lim.gainMin, lim.gainMax, kIirGainReplacement);
    Fq = real("Q", kIirQReplacement, lim.qMin, lim.qMax, kIirQReplacement);
    FRatio = real("Ratio", kIirRatioReplacement, lim.ratioMin, lim.ratioMax, kIirRatioReplacement);
    Famax = real("Amax", kIirAmaxReplacement, lim.amaxMin, lim.amaxMax, kIirAmaxReplacement);
    FAtt = real("Att", kIirAttReplacement, lim.attMin, lim.attMax, kIirAttReplacement);
    int grad = ini.readInteger(sec, "Grad", 2);
    if (grad < 1 || grad > 2 * kMaxBiquads) grad = 2;
    Ffreq = real("Freq", 5555, lim.freqMin, lim.freqMax, kIirFreqReplacement);
    int typ = ini.readInteger(sec, "Typ", 0);
    if (typ < 0 || typ >= kIirTypeCount) typ = 0;
    int chr = ini.readInteger(sec, "Char", 0);
    if (chr < 0 || chr >= kIirCharCount) chr = 0;
    FBypassed = ini.readBool(sec, "ByPassed", false);
    Ftyp = static_cast<uint8_t>(typ);
    FFilterChar = static_cast<uint8_t>(chr);
    FGrad = static_cast<uint8_t>(GetValidOrder(typ, grad, chr));
    ParamUpdate();
}

bool TIIRObj::SaveToIni(const std::filesystem::path& file, std::string_view section,
                        std::string_view id) const {
    auto doc = IniDocument::open(file);
    SaveToIniMem(*doc, section, id);
    return doc->updateFile();
}

void TIIRObj::LoadFromIni(const std::filesystem::path& file, std::string_view section,
                          std::string_view id) {
    auto doc = IniDocument::open(file);
    LoadFromIniMem(*doc, section, id);
}

} // namespace tonalyx
