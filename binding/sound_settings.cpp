#include "binding/sound_settings.h"

#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"
#include "dsp/mls.h"
#include "platform/notifier.h"
#include "platform/text.h"
#include "soundservice/shared_fields.h"

namespace tonalyx {

namespace {

constexpr const char* kOut = "OSOUND";
constexpr const char* kIn = "ISOUND";

FormulaCheck g_formulaCheck;

template <size_t N> void setText(char16_t (&buffer)[N], const std::string& utf8) {
    copyToBuffer(buffer, N, utf8ToUtf16(utf8));
}
template <size_t N> std::string getText(const char16_t (&buffer)[N]) {
    return utf16ToUtf8(fromBuffer(buffer, N));
}

} // namespace

void setFormulaCheck(FormulaCheck check) {
    g_formulaCheck = std::move(check);
}

void LoadSoundSettings(IniDocument& ini) {
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    TrecISample* isa = SDgetSoundInAdr(0);
    LoadSoundSettings(ini, go, isa);
}

void LoadSoundSettings(IniDocument& ini, TrecWaveGO* go, TrecISample* isa) {
    if (go != nullptr) {
        // The output worker may be synthesising from the live record: the settings are built in
        // a copy and stored word by word with the publishing stores the library reads against.
        alignas(8) TrecWaveGO copy;
        loadSharedWords(go, &copy, sizeof copy);
        TrecWaveGO& g = copy;
        g.GenFreqR = ini.readReal(kOut, "GenFreqR", 440);
        g.GenFreqL = ini.readReal(kOut, "GenFreqL", 440);
        g.voldB_L = ini.readReal(kOut, "volL", 0);
        g.voldB_R = ini.readReal(kOut, "volR", 0);
        g.secfreqR = ini.readReal(kOut, "secfreqR", 60);
        g.secfreqL = ini.readReal(kOut, "secfreqL", 60);
        g.secvoldB_L = ini.readReal(kOut, "secvoldB_L", -6);
        g.secvoldB_R = ini.readReal(kOut, "secvoldB_R", -6);
        g.outdB_L = ini.readReal(kOut, "outdBL", -1);
        g.outdB_R = ini.readReal(kOut, "outdBR", -1);
        // The low byte names the combination; anything beyond the known ones plays as NO.
        const int32_t dual = ini.readInteger(kOut, "dualfunc", 0) & 0xFF;
        g.dualTfunc = dual <= RL ? static_cast<TdualF>(dual) : NO;
        g.phaseL = ini.readInteger(kOut, "phaseL", 0);
        g.phaseR = ini.readInteger(kOut, "phaseR", 0);
        g.SecPhase = ini.readReal(kOut, "SecPhase", 0);
        // The order selects a generator table; one the generator cannot make falls back.
        g.MLSsize = ini.readInteger(kOut, "MLSsize", 12);
        if (g.MLSsize < kMlsMinOrder || g.MLSsize > kMlsMaxOrder) g.MLSsize = 12;
        g.OShotsamples = ini.readInteger(kOut, "OShotsamples", 1);
        g.AnzWave = ini.readInteger(kOut, "AnzWave", 10);
        g.repTime_ms = ini.readInteger(kOut, "repTime", 1000);
        if (g.repTime_ms < 10) g.repTime_ms = 1000;
        g.Conti = ini.readInteger(kOut, "Conti", 0);
        g.modeL = ini.readInteger(kOut, "ModeL", 0);
        g.modeR = ini.readInteger(kOut, "ModeR", 0);
        if (g.modeL < kSignalSine || g.modeL > kSignalSynthesis) g.modeL = kSignalSine;
        if (g.modeR < kSignalSine || g.modeR > kSignalSynthesis) g.modeR = kSignalSine;
        copyToBuffer(g.ufname, kFilePathCapacity, ini.readString(kOut, "ufname", "unknown"));
        g.wPlaysnd = ini.readBool(kOut, "wPlaysnd", false);
        g.AnaVol = ini.readInteger(kOut, "AnaVol", 100);
        setText(g.WaF.functionStr, ini.readString(kOut, "WAFfuncstr", ""));
        setText(g.WaF.VnameStr, ini.readString(kOut, "WAFvnamestr", ""));
        setText(g.WaF.VvalueStr, ini.readString(kOut, "WAFvaluestr", ""));
        if (g.modeL == kSignalSynthesis && g_formulaCheck) {
            TrecWaf checked = g.WaF;
            if (g_formulaCheck(g.WaF, checked)) g.WaF = checked;
        }
        storeSharedWords(go, &copy, sizeof copy);
    }
    if (isa != nullptr) {
        int32_t oneShot = ini.readInteger(kIn, "OneShotTime_samps", 4410);
        if (oneShot <= 0) oneShot = 4410;
        // 1 continuous, 0 one-shot; any other value would record without ever notifying.
        const int32_t mode = ini.readInteger(kIn, "Mode", 1) == 0 ? 0 : 1;
        storeShared(isa->OneShotTime_Samps, oneShot);
        storeShared(isa->Mode, mode);
        storeShared(isa->wfs.mono, ini.readBool(kIn, "mono", false));
    }
}

bool SaveSoundSettings(IniDocument& ini) {
    SaveSoundSettings(ini, SDgetSoundOutAdr(0), SDgetSoundInAdr(0));
    if (ini.updateFile()) return true;
    notifier().error("Error writing Ini-File " + ini.path().string() + "\n" + "Abort program");
    return false;
}

void SaveSoundSettings(IniDocument& ini, const TrecWaveGO* go, const TrecISample* isa) {
    if (go != nullptr) {
        const TrecWaveGO& g = *go;
        ini.writeReal(kOut, "GenFreqR", g.GenFreqR);
        ini.writeReal(kOut, "GenFreqL", g.GenFreqL);
        ini.writeReal(kOut, "volL", g.voldB_L);
        ini.writeReal(kOut, "volR", g.voldB_R);
        ini.writeReal(kOut, "secfreqR", g.secfreqR);
        ini.writeReal(kOut, "secfreqL", g.secfreqL);
        ini.writeReal(kOut, "secvoldB_L", g.secvoldB_L);
        ini.writeReal(kOut, "secvoldB_R", g.secvoldB_R);
        ini.writeReal(kOut, "outdBL", g.outdB_L);
        ini.writeReal(kOut, "outdBR", g.outdB_R);
        ini.writeReal(kOut, "SecPhase", g.SecPhase);
        ini.writeInteger(kOut, "dualfunc", g.dualTfunc);
        ini.writeInteger(kOut, "phaseL", g.phaseL);
        ini.writeInteger(kOut, "phaseR", g.phaseR);
        ini.writeInteger(kOut, "MLSsize", g.MLSsize);
        ini.writeInteger(kOut, "OShotsamples", g.OShotsamples);
        ini.writeInteger(kOut, "AnzWave", g.AnzWave);
        ini.writeInteger(kOut, "repTime", g.repTime_ms);
        ini.writeInteger(kOut, "Conti", g.Conti);
        ini.writeInteger(kOut, "ModeL", g.modeL);
        ini.writeInteger(kOut, "ModeR", g.modeR);
        ini.writeString(kOut, "ufname", fromBuffer(g.ufname, kFilePathCapacity));
        ini.writeBool(kOut, "wPlaysnd", g.wPlaysnd);
        ini.writeInteger(kOut, "AnaVol", g.AnaVol);
        ini.writeString(kOut, "WAFfuncstr", getText(g.WaF.functionStr));
        ini.writeString(kOut, "WAFvnamestr", getText(g.WaF.VnameStr));
        ini.writeString(kOut, "WAFvaluestr", getText(g.WaF.VvalueStr));
        // For information only; never read back.
        ini.writeInteger(kOut, "oSF", g.wfs.Wf.Format.nSamplesPerSec);
        ini.writeInteger(kOut, "oDB", bitsOf(g.wfs));
        ini.writeBool(kOut, "oWDM", isExtensible(g.wfs));
    }
    if (isa != nullptr) {
        ini.writeInteger(kIn, "OneShotTime_samps", isa->OneShotTime_Samps);
        ini.writeInteger(kIn, "Mode", isa->Mode);
        ini.writeBool(kIn, "mono", isa->wfs.mono);
        ini.writeInteger(kIn, "iSF", isa->wfs.Wf.Format.nSamplesPerSec);
        ini.writeInteger(kIn, "iDB", bitsOf(isa->wfs));
        ini.writeBool(kIn, "iWDM", isExtensible(isa->wfs));
    }
}

} // namespace tonalyx
