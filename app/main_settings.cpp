/*
 * Loads and saves MainSettings as tables of rows, each tying an INI key and its default to a
 * member, with optional lambdas that adjust a read value before it is stored. loadTable and
 * saveTable walk one table against an IniDocument section. The main table also gets a MainContext,
 * so the file-name and library defaults can depend on the data folder and the library found at run
 * time. The calibration rows are shared with other device sections through loadCalibration and
 * saveCalibration. save writes a program identity section before the main one.
 */
#include "app/main_settings.h"

#include "measure/core/registry.h"
#include "platform/ini_store.h"
#include "platform/settings_table.h"
#include "platform/version.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace tonalyx {

namespace {
constexpr std::string_view kMain = "MAIN";
constexpr std::string_view kEich = "EICH";
constexpr std::string_view kVolume = "VOLUME";
// Open upper bound for the calibration ranges, which have no maximum.
constexpr double kInf = std::numeric_limits<double>::infinity();
// No preamplifier gains more than this: a larger figure is a broken file, not a setting.
constexpr double kMaxPreAmp_dB = 60;

// The file names default to the data folder, the library to the one the program found.
struct MainContext {
    std::filesystem::path dataFolder;
    std::string defaultDll;
};

using MainSetting = Setting<MainSettings, MainContext>;

template <const char* Pattern> void inDataFolder(const MainContext& c, SettingValue& d) {
    d.s = (c.dataFolder / Pattern).string();
}
// Arrays with static storage, as a pointer template argument requires.
constexpr char kTxp[] = "*.txp", kTxt[] = "*.txt", kBmp[] = "*.bmp", kCor[] = "*.cor";

// Keeps the low 24 bits of a stored colour, so 0x1FF0000 loads as 0xFF0000; the second argument is
// unused.
void colour24(SettingValue& v, const SettingValue&) {
    v.i &= 0xFFFFFF;
}

// Rows of section MAIN. Rows built with of() bind a member directly, while rows built with with()
// supply their own reader and writer. IODlgLink loads any nonzero value as 10, so a stored 3
// becomes 10.
const MainSetting kMainSettings[] = {
    // Written as "not the first start" by every save.
    MainSetting::with(
        "bFirstStart", SettingForm::Bool, true,
        [](MainSettings& m, const SettingValue& v) { m.firstStart = v.i != 0; },
        [](const MainSettings&, SettingValue& v) { v.i = 0; }),
    MainSetting::with(
        "TEXTSEP", SettingForm::String, ";",
        [](MainSettings& m, const SettingValue& v) {
            // "\t" stands for a tab, which an INI value cannot hold.
            m.textSep = v.s == "BLANK"             ? " "
                        : v.s.empty()              ? ";"
                        : v.s.rfind("\\t", 0) == 0 ? "\t"
                                                   : v.s.substr(0, 1);
        },
        [](const MainSettings& m, SettingValue& v) {
            // The reader above maps BLANK to a space, an empty value to ";" and anything starting
            // with backslash-t to a tab, and otherwise keeps the first character, so ",;" loads as
            // ",". This writer inverts the space and tab cases so they read back unchanged.
            v.s = m.textSep == " " ? "BLANK" : m.textSep == "\t" ? "\\t" : m.textSep;
        }),
    MainSetting::of<&MainSettings::inCorName>("INCONAME", ""),
    MainSetting::of<&MainSettings::outCorName>("OUTCONAME", ""),
    MainSetting::of<&MainSettings::inCorActive>("INCOAKT", false),
    MainSetting::of<&MainSettings::outCorActive>("OUTCOAKT", false),
    MainSetting::of<&MainSettings::autoNamed>("AUTONAMED", false),
    MainSetting::of<&MainSettings::monitor>("MONI", 0),
    MainSetting::of<&MainSettings::left>("LEFT", 200),
    MainSetting::of<&MainSettings::top>("TOP", 200),
    MainSetting::of<&MainSettings::windowState>("WSTATE", 0),
    // The main window limits the size to its screen as well, and warns once for both.
    MainSetting::of<&MainSettings::width>("MDiaInMWwidth", 720)
        .range(590, 16384, OutOfRange::Clamp)
        .quietly(),
    MainSetting::of<&MainSettings::height>("MDiaInMWheight", 564)
        .range(360, 16384, OutOfRange::Clamp)
        .quietly(),
    // 12 is another name of the 2D FFT; 13 and anything unknown start with it as well.
    // 12 is another name of the 2D FFT; 13 and anything unknown start with it as well.
    MainSetting::of<&MainSettings::measuringMode>("measuringmode", kStartMode)
        .adjusted([](SettingValue& v, const SettingValue&) {
            // A mode whose measurement is not restorable falls back to kStartMode, so a saved mode
            // the program cannot reopen is replaced rather than used.
            if (!measurementOfMode(static_cast<int32_t>(v.i)).restorable) v.i = kStartMode;
        }),
    MainSetting::of<&MainSettings::avgType>("AvgType", 1).range(0, 2, OutOfRange::Clamp),
    MainSetting::of<&MainSettings::nahConti>("nahConti", false).keepsCurrent(),
    MainSetting::of<&MainSettings::soundDllName>("SoundDLLname", "")
        .defaultFrom([](const MainContext& c, SettingValue& d) { d.s = c.defaultDll; })
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // An empty stored name takes the default, which defaultFrom filled from
            // MainContext::defaultDll.
            if (v.s.empty()) v.s = def.s;
        }),
    MainSetting::of<&MainSettings::presetPath>("cfgTXPname", "").defaultFrom(inDataFolder<kTxp>),
    MainSetting::of<&MainSettings::asTextFname>("AsTextFname", "").defaultFrom(inDataFolder<kTxt>),
    MainSetting::of<&MainSettings::asDiaFname>("AsDiaFname", "").defaultFrom(inDataFolder<kBmp>),
    MainSetting::of<&MainSettings::asInCorFname>("AsInCorFname", "")
        .defaultFrom(inDataFolder<kCor>),
    MainSetting::of<&MainSettings::asOutCorFname>("AsOutCorFname", "")
        .defaultFrom(inDataFolder<kCor>),
    MainSetting::of<&MainSettings::colForm>("COLFORM", 12639424)
        .as(SettingForm::Int64)
        .adjusted(colour24),
    MainSetting::of<&MainSettings::colSoundOff>("COLSOUNDOFF", 15790320)
        .as(SettingForm::Int64)
        .adjusted(colour24),
    MainSetting::of<&MainSettings::colSoundOn>("COLSOUNDON", 13696912)
        .as(SettingForm::Int64)
        .adjusted(colour24),
    MainSetting::of<&MainSettings::frameInterval_ms>("FRAMERESOL_ms", 100.0)
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // Only finite intervals above 20 and up to 60000 ms are kept; 20 itself, NaN, 0 or
            // 70000 load as the default, 100.
            if (!(std::isfinite(v.r) && v.r > 20 && v.r <= 60000)) v.r = def.r;
        }),
    MainSetting::of<&MainSettings::processPrio>("ProcessPrio", -1),
    MainSetting::of<&MainSettings::ioDlgLink>("IODlgLink", 0)
        .adjusted([](SettingValue& v, const SettingValue&) { v.i = v.i != 0 ? 10 : 0; }),
    MainSetting::of<&MainSettings::timeDebug>("bTimeDebug1", false).writtenOnly(),
};

// What wrote the file; nothing reads it back, the keys are for a reader of the file.
struct ProgramIdentity {
    // Filled by save from its argument and the version macros; saveTime is the current local time
    // in ISO format.
    std::string productName;
    std::string version;
    int32_t revision = 0;
    int32_t build = 0;
    std::string saveTime;
};
using IdentitySetting = Setting<ProgramIdentity>;
// Used by save only; no load function takes this table.
const IdentitySetting kGeneralSettings[] = {
    IdentitySetting::of<&ProgramIdentity::productName>("Productname", "").writtenOnly(),
    IdentitySetting::of<&ProgramIdentity::version>("Version", "").writtenOnly(),
    IdentitySetting::of<&ProgramIdentity::revision>("Revision", 0).writtenOnly(),
    IdentitySetting::of<&ProgramIdentity::build>("Build", 0).writtenOnly(),
    IdentitySetting::of<&ProgramIdentity::saveTime>("SaveTime", "").writtenOnly(),
};

// A calibration value the file does not hold (or holds as -1) keeps the one in use.
void keepUnlessGiven(SettingValue& v, const SettingValue& current) {
    // A non-finite value or exactly -1 is replaced by the value in use: a stored -1 keeps 0.8,
    // while a stored 0.5 is taken.
    if (!std::isfinite(v.r) || v.r == -1) v.r = current.r;
}

using IndividualSetting = Setting<MainSettings>;

// The calibration of one input device: section "EICH" for the device in use, the stored
// sections of the others (device_calibration.h) the same rows.
const IndividualSetting kCalibrationSettings[] = {
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::InCalVal_mV>("INPUT", -1.0)
        .keepsCurrent()
        .unsetBy(-1)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::OutCalVal_mV>("OUTPUT", -1.0)
        .keepsCurrent()
        .unsetBy(-1)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    IndividualSetting::of<&MainSettings::inMixLev4Cal>("InMixLev4Cal", -1.0)
        .keepsCurrent()
        .adjusted(keepUnlessGiven),
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::MicSens_mVpPaL>("MicSens_mVpPaL",
                                                                                  14.0)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::MicSens_mVpPaR>("MicSens_mVpPaR",
                                                                                  14.0)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::PreAmp_dBL>("PreAmp_dBL", 0.0)
        .finite()
        .range(-kMaxPreAmp_dB, kMaxPreAmp_dB, OutOfRange::Clamp),
    IndividualSetting::of<&MainSettings::cal, &CalibrationValues::PreAmp_dBR>("PreAmp_dBR", 0.0)
        .finite()
        .range(-kMaxPreAmp_dB, kMaxPreAmp_dB, OutOfRange::Clamp),
};
// The rows carry their own section through in(), and the table is loaded and saved with an empty
// section argument.
const IndividualSetting kIndividualSettings[] = {
    // A channel of 0 or below is no choice: the one in use stays.
    IndividualSetting::of<&MainSettings::audioInChannel>("AUDIOINCHANNEL", 0)
        .in(kVolume)
        .keepsCurrent()
        .adjusted([](SettingValue& v, const SettingValue& current) {
            if (v.i <= 0) v.i = current.i;
        }),
    IndividualSetting::of<&MainSettings::outVolume>("FGVOLUME", 20)
        .in(kVolume)
        .range(0, 100, OutOfRange::Clamp),
    IndividualSetting::of<&MainSettings::inVolume>("FGINVOLUME", 100)
        .in(kVolume)
        .range(0, 100, OutOfRange::Clamp),
};
// Loaded and saved apart from the main and individual tables, through loadFilterLinks and
// saveFilterLinks; each row names its own section.
const IndividualSetting kFilterLinkSettings[] = {
    IndividualSetting::of<&MainSettings::linkInFilters>("LinkInFromEQL", true).in("InpFilter"),
    IndividualSetting::of<&MainSettings::linkOutFilters>("LinkOutFromEQL", true).in("OutFilter"),
};
} // namespace

void MainSettings::loadFilterLinks(const IniDocument& ini) {
    loadTable(kFilterLinkSettings, ini, {}, *this);
}

void MainSettings::saveFilterLinks(IniDocument& ini) const {
    saveTable(kFilterLinkSettings, ini, {}, *this);
}

void MainSettings::loadCalibration(const IniDocument& ini, std::string_view section) {
    loadTable(kCalibrationSettings, ini, section, *this);
}

void MainSettings::saveCalibration(IniDocument& ini, std::string_view section) const {
    saveTable(kCalibrationSettings, ini, section, *this);
}

void MainSettings::load(const IniDocument& ini, const std::filesystem::path& dataFolder,
                        const std::string& defaultDll) {
    // The context is built per call, so the file-name and library defaults follow the folder and
    // library given here.
    loadTable(kMainSettings, ini, kMain, *this, MainContext{dataFolder, defaultDll});
}

void MainSettings::loadIndividual(const IniDocument& ini) {
    // Calibration comes from section EICH, and the channel and volumes come from the sections
    // their rows name.
    loadCalibration(ini, kEich);
    loadTable(kIndividualSettings, ini, {}, *this);
}

void MainSettings::save(IniDocument& ini, const std::string& productName) const {
    // The identity is assembled at save time, so SaveTime records this call's moment, and Version,
    // Revision and Build record the running program.
    const ProgramIdentity identity{
        productName, TONALYX_VERSION_TEXT, TONALYX_VERSION_REVISION, TONALYX_VERSION_BUILD,
        QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()};
    // General is written before MAIN, into the document only; nothing here writes the file.
    saveTable(kGeneralSettings, ini, "General", identity);
    saveTable(kMainSettings, ini, kMain, *this);
}

void MainSettings::saveIndividual(IniDocument& ini) const {
    // Same order as loadIndividual: calibration in EICH first, then the VOLUME rows.
    saveCalibration(ini, kEich);
    saveTable(kIndividualSettings, ini, {}, *this);
}

} // namespace tonalyx
