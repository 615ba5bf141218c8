/*
 * Describes each field of the generator record (OSOUND) and the input record (ISOUND) as a
 * settings-table row: its key, default, range or adjustment, setter and getter. Loading and saving
 * both records go through these tables. Generator loading works on an aligned copy read word by
 * word from the live record. It applies the table, forces both tone frequencies below the record's
 * output rate, and can pass the formula through the installed check before publishing the copy.
 * Input rows publish each field with storeShared, and rows marked writtenOnly only report format
 * facts when saving.
 */
#include "binding/sound_settings.h"

#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"
#include "dsp/mls.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"
#include "platform/text.h"
#include "soundservice/shared_fields.h"

#include <limits>

namespace tonalyx {

namespace {

constexpr std::string_view kOut = "OSOUND";
constexpr std::string_view kIn = "ISOUND";

// Empty until setFormulaCheck installs a check; LoadSoundSettings tests it before calling it.
FormulaCheck g_formulaCheck;
constexpr double kDefaultGenFreq = 440.0;
// No output rate reaches this; the rate in use bounds the tone further once it is known.
constexpr double kHighestRate = 1e6;

// A tone at or above the output rate plays as an alias of some other frequency.
void keepBelowRate(double& freq, const char* key, uint32_t rate) {
    // A zero rate means the record holds no format yet, so no bound applies. At a rate of 48000
    // Hz, a stored 50000 becomes 440 and the warning quotes the old value.
    if (rate == 0 || freq < rate) return;
    // Formatted before the overwrite so the warning can show the value that came from the file.
    const std::string stored = formatReal("%g", freq);
    freq = kDefaultGenFreq;
    warnSettingReplaced(kOut, key, stored, "440",
                        "at or above the output rate of " + std::to_string(rate) + " Hz");
}

template <size_t N> void setText(char16_t (&buffer)[N], const std::string& utf8) {
    copyToBuffer(buffer, N, utf8ToUtf16(utf8));
}
template <size_t N> std::string getText(const char16_t (&buffer)[N]) {
    return utf16ToUtf8(fromBuffer(buffer, N));
}

using OutSetting = Setting<TrecWaveGO>;
using InSetting = Setting<TrecISample>;

// One instance exists per TrecWaf text member. Text points at that char16_t array, and the row
// converts between its UTF-16 contents and the UTF-8 setting text.
template <auto Text> constexpr OutSetting formulaText(std::string_view key) {
    return OutSetting::with(
        key, SettingForm::String, "",
        [](TrecWaveGO& g, const SettingValue& v) { setText(g.WaF.*Text, v.s); },
        [](const TrecWaveGO& g, SettingValue& v) { v.s = getText(g.WaF.*Text); });
}

const OutSetting kOutSettings[] = {
    // Below the output rate as well, checked once the rate is known.
    OutSetting::of<&TrecWaveGO::GenFreqR>("GenFreqR", kDefaultGenFreq)
        .finite()
        .range(kAboveZero, kHighestRate, OutOfRange::UseDefault),
    OutSetting::of<&TrecWaveGO::GenFreqL>("GenFreqL", kDefaultGenFreq)
        .finite()
        .range(kAboveZero, kHighestRate, OutOfRange::UseDefault),
    OutSetting::of<&TrecWaveGO::voldB_L>("volL", 0.0),
    OutSetting::of<&TrecWaveGO::voldB_R>("volR", 0.0),
    OutSetting::of<&TrecWaveGO::secfreqR>("secfreqR", 60.0),
    OutSetting::of<&TrecWaveGO::secfreqL>("secfreqL", 60.0),
    OutSetting::of<&TrecWaveGO::secvoldB_L>("secvoldB_L", -6.0),
    OutSetting::of<&TrecWaveGO::secvoldB_R>("secvoldB_R", -6.0),
    OutSetting::of<&TrecWaveGO::outdB_L>("outdBL", -1.0),
    OutSetting::of<&TrecWaveGO::outdB_R>("outdBR", -1.0),
    OutSetting::of<&TrecWaveGO::SecPhase>("SecPhase", 0.0),
    // The low byte names the combination; anything beyond the known ones plays as NO.
    OutSetting::of<&TrecWaveGO::dualTfunc>("dualfunc", 0)
        .adjusted([](SettingValue& v, const SettingValue&) {
            // Only the low byte counts: 0x0105 is read as 0x05. That value is kept when it is no
            // greater than RL and is otherwise replaced by NO.
            const int64_t dual = v.i & 0xFF;
            v.i = dual <= RL ? dual : int64_t{NO};
        }),
    OutSetting::of<&TrecWaveGO::phaseL>("phaseL", 0),
    OutSetting::of<&TrecWaveGO::phaseR>("phaseR", 0),
    // The order selects a generator table; one the generator cannot make falls back.
    OutSetting::of<&TrecWaveGO::MLSsize>("MLSsize", 12)
        .range(kMlsMinOrder, kMlsMaxOrder, OutOfRange::UseDefault),
    OutSetting::of<&TrecWaveGO::OShotsamples>("OShotsamples", 1),
    OutSetting::of<&TrecWaveGO::AnzWave>("AnzWave", 10),
    OutSetting::of<&TrecWaveGO::repTime_ms>("repTime", 1000)
        .range(10, std::numeric_limits<double>::infinity(), OutOfRange::UseDefault),
    OutSetting::of<&TrecWaveGO::Conti>("Conti", 0),
    OutSetting::of<&TrecWaveGO::modeL>("ModeL", kSignalSine)
        .range(kSignalSine, kSignalSynthesis, OutOfRange::UseDefault),
    OutSetting::of<&TrecWaveGO::modeR>("ModeR", kSignalSine)
        .range(kSignalSine, kSignalSynthesis, OutOfRange::UseDefault),
    OutSetting::with(
        "ufname", SettingForm::String, "unknown",
        [](TrecWaveGO& g, const SettingValue& v) {
            // Both directions use kFilePathCapacity as the size of ufname, so reading and writing
            // agree on the buffer length.
            copyToBuffer(g.ufname, kFilePathCapacity, v.s);
        },
        [](const TrecWaveGO& g, SettingValue& v) {
            v.s = fromBuffer(g.ufname, kFilePathCapacity);
        }),
    OutSetting::of<&TrecWaveGO::wPlaysnd>("wPlaysnd", false),
    OutSetting::of<&TrecWaveGO::AnaVol>("AnaVol", 100),
    formulaText<&TrecWaf::functionStr>("WAFfuncstr"),
    formulaText<&TrecWaf::VnameStr>("WAFvnamestr"),
    formulaText<&TrecWaf::VvalueStr>("WAFvaluestr"),
    // For information only; never read back.
    OutSetting::with(
        "oSF", SettingForm::Integer, 0, nullptr,
        [](const TrecWaveGO& g, SettingValue& v) { v.i = g.wfs.Wf.Format.nSamplesPerSec; })
        .writtenOnly(),
    OutSetting::with("oDB", SettingForm::Integer, 0, nullptr,
                     [](const TrecWaveGO& g, SettingValue& v) { v.i = bitsOf(g.wfs); })
        .writtenOnly(),
    OutSetting::with("oWDM", SettingForm::Bool, false, nullptr,
                     [](const TrecWaveGO& g, SettingValue& v) { v.i = isExtensible(g.wfs); })
        .writtenOnly(),
};

// The input engine may read the record while it runs: every field is stored with the
// publishing store the library reads against.
const InSetting kInSettings[] = {
    InSetting::with(
        "OneShotTime_samps", SettingForm::Integer, 4410,
        [](TrecISample& i, const SettingValue& v) {
            // The setting arrives as a 64-bit value and is narrowed to the record's 32-bit field
            // before publishing.
            storeShared(i.OneShotTime_Samps, static_cast<int32_t>(v.i));
        },
        [](const TrecISample& i, SettingValue& v) { v.i = i.OneShotTime_Samps; })
        .range(1, std::numeric_limits<double>::infinity(), OutOfRange::UseDefault),
    // 1 continuous, 0 one-shot; any other value would record without ever notifying.
    InSetting::with(
        "Mode", SettingForm::Integer, 1,
        [](TrecISample& i, const SettingValue& v) {
            // The adjustment below has already reduced the value to 0 or 1 by the time it is
            // stored.
            storeShared(i.Mode, static_cast<int32_t>(v.i));
        },
        [](const TrecISample& i, SettingValue& v) { v.i = i.Mode; })
        .adjusted([](SettingValue& v, const SettingValue&) { v.i = v.i == 0 ? 0 : 1; }),
    InSetting::with(
        "mono", SettingForm::Bool, false,
        [](TrecISample& i, const SettingValue& v) { storeShared(i.wfs.mono, v.i != 0); },
        [](const TrecISample& i, SettingValue& v) { v.i = i.wfs.mono; }),
    InSetting::with(
        "iSF", SettingForm::Integer, 0, nullptr,
        [](const TrecISample& i, SettingValue& v) { v.i = i.wfs.Wf.Format.nSamplesPerSec; })
        .writtenOnly(),
    InSetting::with("iDB", SettingForm::Integer, 0, nullptr,
                    [](const TrecISample& i, SettingValue& v) { v.i = bitsOf(i.wfs); })
        .writtenOnly(),
    InSetting::with("iWDM", SettingForm::Bool, false, nullptr,
                    [](const TrecISample& i, SettingValue& v) { v.i = isExtensible(i.wfs); })
        .writtenOnly(),
};

} // namespace

// Replaces any earlier check. An empty FormulaCheck turns checking off, because LoadSoundSettings
// tests the check for emptiness.
void setFormulaCheck(FormulaCheck check) {
    g_formulaCheck = std::move(check);
}

void LoadSoundSettings(IniDocument& ini) {
    // The library hands out its records by address; a null from either call skips that section in
    // the overload below.
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    TrecISample* isa = SDgetSoundInAdr(0);
    LoadSoundSettings(ini, go, isa);
}

void LoadSoundSettings(IniDocument& ini, TrecWaveGO* go, TrecISample* isa) {
    if (go != nullptr) {
        // The output worker may be synthesising from the live record: the settings are built in
        // a copy and stored word by word with the publishing stores the library reads against.
        alignas(8) TrecWaveGO copy;
        // The copy starts as the live record, so fields that no row names keep their current
        // values. It is aligned to 8 bytes for the word-wise transfer.
        loadSharedWords(go, &copy, sizeof copy);
        TrecWaveGO& g = copy;
        loadTable(kOutSettings, ini, kOut, g);
        // Checked after loadTable because the bound is the rate in the loaded record's own format.
        // No row of the table changes that rate, since oSF has no setter.
        keepBelowRate(g.GenFreqR, "GenFreqR", g.wfs.Wf.Format.nSamplesPerSec);
        keepBelowRate(g.GenFreqL, "GenFreqL", g.wfs.Wf.Format.nSamplesPerSec);
        // The formula goes through the check only when the left mode is synthesis and a check is
        // installed.
        if (g.modeL == kSignalSynthesis && g_formulaCheck) {
            TrecWaf checked = g.WaF;
            // The check writes into a separate record, so a failed check leaves the loaded formula
            // texts as they were.
            if (g_formulaCheck(g.WaF, checked)) g.WaF = checked;
        }
        // Every field, changed or not, goes back to the live record in a single pass after all
        // adjustments are made.
        storeSharedWords(go, &copy, sizeof copy);
    }
    // The input record is loaded in place because each of its setters already publishes its own
    // field.
    if (isa != nullptr) loadTable(kInSettings, ini, kIn, *isa);
}

bool SaveSoundSettings(IniDocument& ini) {
    // Both records are written into the in-memory document before the file itself is written.
    SaveSoundSettings(ini, SDgetSoundOutAdr(0), SDgetSoundInAdr(0));
    // Only a failed file write is reported. The message tells the user the program ends, which
    // matches the false the caller acts on.
    if (ini.updateFile()) return true;
    notifier().error("Error writing Ini-File " + ini.path().string() + "\n" + "Abort program");
    return false;
}

void SaveSoundSettings(IniDocument& ini, const TrecWaveGO* go, const TrecISample* isa) {
    // Saving reads the records directly, and each row's getter fills its key, including the
    // writtenOnly format rows.
    if (go != nullptr) saveTable(kOutSettings, ini, kOut, *go);
    if (isa != nullptr) saveTable(kInSettings, ini, kIn, *isa);
}

} // namespace tonalyx
