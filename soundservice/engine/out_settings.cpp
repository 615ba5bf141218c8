#include "soundservice/engine/out_settings.h"

#include <cmath>
#include <cstring>

#include "dsp/mls.h"
#include "platform/ini_store.h"
#include "platform/text.h"

namespace tonalyx {

namespace {
constexpr const char* kSection = "OSound";
constexpr double kDefaultSilence = 0.009;

int32_t kindOrDefault(int32_t k) {
    return k >= kSignalSine && k <= kSignalSynthesis ? k : kSignalSine;
}

double silenceOrDefault(double v) {
    return std::isfinite(v) && v >= 0.0 && v <= 1.0 ? v : kDefaultSilence;
}
} // namespace

void readOSound(const IniDocument& ini, TrecWaveGO& s, double& vorlaufzeit_sec,
                double& Nachlaufzeit_sec) {
    s.GenFreqR = ini.readReal(kSection, "GenFreqR", 440);
    s.GenFreqL = ini.readReal(kSection, "GenFreqL", 440);
    s.voldB_L = ini.readReal(kSection, "volL", 0);
    s.voldB_R = ini.readReal(kSection, "volR", 0);
    s.secfreqR = ini.readReal(kSection, "secfreqR", 60);
    s.secfreqL = ini.readReal(kSection, "secfreqL", 60);
    s.secvoldB_L = ini.readReal(kSection, "secvoldB_L", -6);
    s.secvoldB_R = ini.readReal(kSection, "secvoldB_R", -6);
    s.outdB_L = ini.readReal(kSection, "outdBL", -1);
    s.outdB_R = ini.readReal(kSection, "outdBR", -1);
    const int32_t dual = ini.readInteger(kSection, "dualTfunc", 0);
    s.dualTfunc = dual >= NO && dual <= RL ? static_cast<TdualF>(dual) : NO;
    s.phaseL = ini.readInteger(kSection, "phaseL", 0);
    s.phaseR = ini.readInteger(kSection, "phaseR", 0);
    s.MLSsize = ini.readInteger(kSection, "MLSsize", 12);
    if (s.MLSsize < kMlsMinOrder || s.MLSsize > kMlsMaxOrder) s.MLSsize = 12;
    s.OShotsamples = ini.readInteger(kSection, "OShotsamples", 1);
    if (s.OShotsamples < 1) s.OShotsamples = 1;
    s.AnzWave = ini.readInteger(kSection, "AnzWave", 10);
    if (s.AnzWave < 1) s.AnzWave = 10;
    s.repTime_ms = ini.readInteger(kSection, "repTime", 1000);
    if (s.repTime_ms < 5) s.repTime_ms = 1000;
    s.Conti = ini.readInteger(kSection, "Conti", 0);
    s.modeL = kindOrDefault(ini.readInteger(kSection, "ModeL", 0));
    s.modeR = kindOrDefault(ini.readInteger(kSection, "ModeR", 0));
    s.wfs.oniL = ini.readBool(kSection, "oniL", true);
    s.wfs.oniR = ini.readBool(kSection, "oniR", true);
    copyToBuffer(s.WaF.functionStr, kFormulaCapacity,
                 utf8ToUtf16(ini.readString(kSection, "WAFfuncstr", "")));
    copyToBuffer(s.WaF.VnameStr, kVariableTextCapacity,
                 utf8ToUtf16(ini.readString(kSection, "WAFvnamestr", "")));
    copyToBuffer(s.WaF.VvalueStr, kVariableTextCapacity,
                 utf8ToUtf16(ini.readString(kSection, "WAFvaluestr", "")));
    s.WaF.New = false;
    s.WaF.Valid = false;
    std::memset(s.ufname, 0, sizeof s.ufname);
    s.wPlaysnd = ini.readBool(kSection, "wPlaysnd", false);
    s.AnaVol = ini.readInteger(kSection, "AnaVol", 100);
    vorlaufzeit_sec = silenceOrDefault(ini.readReal(kSection, "ipsVorlaufzeit", kDefaultSilence));
    Nachlaufzeit_sec = silenceOrDefault(ini.readReal(kSection, "ipsnachlaufzeit", kDefaultSilence));
}

void writeOSound(IniDocument& ini, const TrecWaveGO& s, double vorlaufzeit_sec,
                 double Nachlaufzeit_sec) {
    ini.writeReal(kSection, "GenFreqR", s.GenFreqR);
    ini.writeReal(kSection, "GenFreqL", s.GenFreqL);
    ini.writeReal(kSection, "volL", s.voldB_L);
    ini.writeReal(kSection, "volR", s.voldB_R);
    ini.writeReal(kSection, "secfreqR", s.secfreqR);
    ini.writeReal(kSection, "secfreqL", s.secfreqL);
    ini.writeReal(kSection, "secvoldB_L", s.secvoldB_L);
    ini.writeReal(kSection, "secvoldB_R", s.secvoldB_R);
    ini.writeReal(kSection, "outdBL", s.outdB_L);
    ini.writeReal(kSection, "outdBR", s.outdB_R);
    // The combination is kept too: a restart must not turn a split or product into a sum.
    ini.writeInteger(kSection, "dualTfunc", s.dualTfunc);
    ini.writeInteger(kSection, "phaseL", s.phaseL);
    ini.writeInteger(kSection, "phaseR", s.phaseR);
    ini.writeInteger(kSection, "MLSsize", s.MLSsize);
    ini.writeInteger(kSection, "OShotsamples", s.OShotsamples);
    ini.writeInteger(kSection, "AnzWave", s.AnzWave);
    ini.writeInteger(kSection, "repTime", s.repTime_ms);
    ini.writeInteger(kSection, "Conti", s.Conti);
    ini.writeInteger(kSection, "ModeL", s.modeL);
    ini.writeInteger(kSection, "ModeR", s.modeR);
    ini.writeBool(kSection, "oniL", s.wfs.oniL);
    ini.writeBool(kSection, "oniR", s.wfs.oniR);
    ini.writeString(kSection, "WAFfuncstr",
                    utf16ToUtf8(fromBuffer(s.WaF.functionStr, kFormulaCapacity)));
    ini.writeString(kSection, "WAFvnamestr",
                    utf16ToUtf8(fromBuffer(s.WaF.VnameStr, kVariableTextCapacity)));
    ini.writeString(kSection, "WAFvaluestr",
                    utf16ToUtf8(fromBuffer(s.WaF.VvalueStr, kVariableTextCapacity)));
    ini.writeBool(kSection, "wPlaysnd", s.wPlaysnd);
    ini.writeInteger(kSection, "AnaVol", s.AnaVol);
    ini.writeReal(kSection, "ipsVorlaufzeit", vorlaufzeit_sec);
    ini.writeReal(kSection, "ipsnachlaufzeit", Nachlaufzeit_sec);
}

} // namespace tonalyx
