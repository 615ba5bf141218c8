#include "app/main_settings.h"

#include "measure/core/registry.h"
#include "platform/ini_store.h"
#include "platform/version.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {
constexpr const char* kMain = "MAIN";
constexpr const char* kEich = "EICH";
constexpr const char* kVolume = "VOLUME";

double finiteOr(double v, double def) {
    return std::isfinite(v) ? v : def;
}
} // namespace

void MainSettings::load(const IniDocument& ini, const std::filesystem::path& dataFolder,
                        const std::string& defaultDll) {
    firstStart = ini.readBool(kMain, "bFirstStart", true);
    std::string sep = ini.readString(kMain, "TEXTSEP", ";");
    textSep = sep == "BLANK" ? " " : sep.empty() ? ";" : sep.substr(0, 1);
    inCorName = ini.readString(kMain, "INCONAME", "");
    outCorName = ini.readString(kMain, "OUTCONAME", "");
    inCorActive = ini.readBool(kMain, "INCOAKT", false);
    outCorActive = ini.readBool(kMain, "OUTCOAKT", false);
    autoNamed = ini.readBool(kMain, "AUTONAMED", false);
    monitor = ini.readInteger(kMain, "MONI", 0);
    left = ini.readInteger(kMain, "LEFT", 200);
    top = ini.readInteger(kMain, "TOP", 200);
    windowState = ini.readInteger(kMain, "WSTATE", 0);
    width = std::clamp(ini.readInteger(kMain, "MDiaInMWwidth", 720), 590, 16384);
    height = std::clamp(ini.readInteger(kMain, "MDiaInMWheight", 564), 360, 16384);
    // 12 is another name of the 2D FFT; 13 and anything unknown start with it as well.
    const int32_t mode = ini.readInteger(kMain, "measuringmode", 1);
    measuringMode = measurementOfMode(mode).restorable ? mode : kStartMode;
    avgType = std::clamp(ini.readInteger("Main", "AvgType", 1), 0, 2);
    nahConti = ini.readBool(kMain, "nahConti", nahConti);
    soundDllName = ini.readString(kMain, "SoundDLLname", defaultDll);
    if (soundDllName.empty()) soundDllName = defaultDll;
    presetPath = ini.readString(kMain, "cfgTXPname", (dataFolder / "*.txp").string());
    asTextFname = ini.readString(kMain, "AsTextFname", (dataFolder / "*.txt").string());
    asDiaFname = ini.readString(kMain, "AsDiaFname", (dataFolder / "*.bmp").string());
    asInCorFname = ini.readString(kMain, "AsInCorFname", (dataFolder / "*.cor").string());
    asOutCorFname = ini.readString(kMain, "AsOutCorFname", (dataFolder / "*.cor").string());
    colForm = static_cast<uint32_t>(ini.readInt64(kMain, "COLFORM", 12639424)) & 0xFFFFFF;
    colSoundOff = static_cast<uint32_t>(ini.readInt64(kMain, "COLSOUNDOFF", 15790320)) & 0xFFFFFF;
    colSoundOn = static_cast<uint32_t>(ini.readInt64(kMain, "COLSOUNDON", 13696912)) & 0xFFFFFF;
    const double frame = ini.readReal(kMain, "FRAMERESOL_ms", 100);
    frameInterval_ms = std::isfinite(frame) && frame > 20 && frame <= 60000 ? frame : 100;
    processPrio = ini.readInteger(kMain, "ProcessPrio", -1);
    ioDlgLink = ini.readInteger(kMain, "IODlgLink", 0) != 0 ? 10 : 0;
}

void MainSettings::loadIndividual(const IniDocument& ini) {
    auto keep = [&](const char* key, double current) {
        const double v = ini.readReal(kEich, key, -1);
        return std::isfinite(v) && v != -1 ? v : current;
    };
    cal.InCalVal_mV = keep("INPUT", cal.InCalVal_mV);
    cal.OutCalVal_mV = keep("OUTPUT", cal.OutCalVal_mV);
    inMixLev4Cal = keep("InMixLev4Cal", inMixLev4Cal);
    cal.MicSens_mVpPaL = finiteOr(ini.readReal(kEich, "MicSens_mVpPaL", 14.0), 14.0);
    cal.MicSens_mVpPaR = finiteOr(ini.readReal(kEich, "MicSens_mVpPaR", 14.0), 14.0);
    cal.PreAmp_dBL = finiteOr(ini.readReal(kEich, "PreAmp_dBL", 0.0), 0.0);
    cal.PreAmp_dBR = finiteOr(ini.readReal(kEich, "PreAmp_dBR", 0.0), 0.0);
    const int32_t channel = ini.readInteger(kVolume, "AUDIOINCHANNEL", 0);
    if (channel > 0) audioInChannel = channel;
    outVolume = std::clamp(ini.readInteger(kVolume, "FGVOLUME", 20), 0, 100);
    inVolume = std::clamp(ini.readInteger(kVolume, "FGINVOLUME", 100), 0, 100);
}

void MainSettings::save(IniDocument& ini, const std::string& productName) const {
    ini.writeString("General", "Productname", productName);
    ini.writeString("General", "Version", TONALYX_VERSION_TEXT);
    ini.writeString("General", "SaveTime",
                    QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
    ini.writeBool(kMain, "bFirstStart", false);
    ini.writeString(kMain, "TEXTSEP", textSep == " " ? "BLANK" : textSep);
    ini.writeString(kMain, "INCONAME", inCorName);
    ini.writeString(kMain, "OUTCONAME", outCorName);
    ini.writeBool(kMain, "INCOAKT", inCorActive);
    ini.writeBool(kMain, "OUTCOAKT", outCorActive);
    ini.writeBool(kMain, "AUTONAMED", autoNamed);
    ini.writeInteger(kMain, "MONI", monitor);
    ini.writeInteger(kMain, "LEFT", left);
    ini.writeInteger(kMain, "TOP", top);
    ini.writeInteger(kMain, "WSTATE", windowState);
    ini.writeInteger(kMain, "MDiaInMWwidth", width);
    ini.writeInteger(kMain, "MDiaInMWheight", height);
    ini.writeInteger(kMain, "measuringmode", measuringMode);
    ini.writeInteger("Main", "AvgType", avgType);
    ini.writeBool(kMain, "nahConti", nahConti);
    ini.writeString(kMain, "SoundDLLname", soundDllName);
    ini.writeString(kMain, "cfgTXPname", presetPath);
    ini.writeString(kMain, "AsTextFname", asTextFname);
    ini.writeString(kMain, "AsDiaFname", asDiaFname);
    ini.writeString(kMain, "AsInCorFname", asInCorFname);
    ini.writeString(kMain, "AsOutCorFname", asOutCorFname);
    ini.writeInteger(kMain, "COLFORM", colForm);
    ini.writeInteger(kMain, "COLSOUNDOFF", colSoundOff);
    ini.writeInteger(kMain, "COLSOUNDON", colSoundOn);
    ini.writeReal(kMain, "FRAMERESOL_ms", frameInterval_ms);
    ini.writeInteger(kMain, "ProcessPrio", processPrio);
    ini.writeInteger(kMain, "IODlgLink", ioDlgLink);
    ini.writeBool(kMain, "bTimeDebug1", timeDebug);
}

void MainSettings::saveIndividual(IniDocument& ini) const {
    ini.writeReal(kEich, "INPUT", cal.InCalVal_mV);
    ini.writeReal(kEich, "OUTPUT", cal.OutCalVal_mV);
    ini.writeReal(kEich, "InMixLev4Cal", inMixLev4Cal);
    ini.writeReal(kEich, "MicSens_mVpPaL", cal.MicSens_mVpPaL);
    ini.writeReal(kEich, "MicSens_mVpPaR", cal.MicSens_mVpPaR);
    ini.writeReal(kEich, "PreAmp_dBL", cal.PreAmp_dBL);
    ini.writeReal(kEich, "PreAmp_dBR", cal.PreAmp_dBR);
    ini.writeInteger(kVolume, "AUDIOINCHANNEL", audioInChannel);
    ini.writeInteger(kVolume, "FGVOLUME", outVolume);
    ini.writeInteger(kVolume, "FGINVOLUME", inVolume);
}

} // namespace tonalyx
