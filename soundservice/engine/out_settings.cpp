/*
 * Reads and writes the output generator's settings and the impulse silence times in the OSound
 * section of an INI document, each through a table of setting descriptors. Each entry binds a key
 * to a field with a default, and where a range is given, an out-of-range value is replaced by that
 * default. Formula texts are held as UTF-8 in the file and converted to and from the record's
 * UTF-16 buffers.
 */
#include "soundservice/engine/out_settings.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/mls.h"
#include "platform/ini_store.h"
#include "platform/settings_table.h"
#include "platform/text.h"

namespace tonalyx {

namespace {
constexpr std::string_view kSection = "OSound";
constexpr double kDefaultSilence = 0.009;
constexpr double kInf = std::numeric_limits<double>::infinity();

using GenSetting = Setting<TrecWaveGO>;

// Builds a string setting for one text member of WaF, chosen by member pointer. The copy is
// bounded by Capacity, the buffer's size.
template <auto Text, size_t Capacity> constexpr GenSetting formulaText(std::string_view key) {
    return GenSetting::with(
        key, SettingForm::String, "",
        [](TrecWaveGO& g, const SettingValue& v) {
            copyToBuffer(g.WaF.*Text, Capacity, utf8ToUtf16(v.s));
        },
        [](const TrecWaveGO& g, SettingValue& v) {
            v.s = utf16ToUtf8(fromBuffer(g.WaF.*Text, Capacity));
        });
}

// The same table drives both loading and saving, so a key added here is read and written alike.
const GenSetting kGenSettings[] = {
    GenSetting::of<&TrecWaveGO::GenFreqR>("GenFreqR", 440.0)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::GenFreqL>("GenFreqL", 440.0)
        .finite()
        .range(kAboveZero, kInf, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::voldB_L>("volL", 0.0),
    GenSetting::of<&TrecWaveGO::voldB_R>("volR", 0.0),
    GenSetting::of<&TrecWaveGO::secfreqR>("secfreqR", 60.0),
    GenSetting::of<&TrecWaveGO::secfreqL>("secfreqL", 60.0),
    GenSetting::of<&TrecWaveGO::secvoldB_L>("secvoldB_L", -6.0),
    GenSetting::of<&TrecWaveGO::secvoldB_R>("secvoldB_R", -6.0),
    GenSetting::of<&TrecWaveGO::outdB_L>("outdBL", -1.0),
    GenSetting::of<&TrecWaveGO::outdB_R>("outdBR", -1.0),
    // The combination is kept too: a restart must not turn a split or product into a sum.
    GenSetting::of<&TrecWaveGO::dualTfunc>("dualTfunc", NO).range(NO, RL, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::phaseL>("phaseL", 0),
    GenSetting::of<&TrecWaveGO::phaseR>("phaseR", 0),
    GenSetting::of<&TrecWaveGO::MLSsize>("MLSsize", 12)
        .range(kMlsMinOrder, kMlsMaxOrder, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::OShotsamples>("OShotsamples", 1)
        .range(1, kInf, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::AnzWave>("AnzWave", 10).range(1, kInf, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::repTime_ms>("repTime", 1000).range(5, kInf, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::Conti>("Conti", 0),
    GenSetting::of<&TrecWaveGO::modeL>("ModeL", kSignalSine)
        .range(kSignalSine, kSignalSynthesis, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::modeR>("ModeR", kSignalSine)
        .range(kSignalSine, kSignalSynthesis, OutOfRange::UseDefault),
    GenSetting::of<&TrecWaveGO::wfs, &Twfs::oniL>("oniL", true),
    GenSetting::of<&TrecWaveGO::wfs, &Twfs::oniR>("oniR", true),
    formulaText<&TrecWaf::functionStr, kFormulaCapacity>("WAFfuncstr"),
    formulaText<&TrecWaf::VnameStr, kVariableTextCapacity>("WAFvnamestr"),
    formulaText<&TrecWaf::VvalueStr, kVariableTextCapacity>("WAFvaluestr"),
    GenSetting::of<&TrecWaveGO::wPlaysnd>("wPlaysnd", false),
    GenSetting::of<&TrecWaveGO::AnaVol>("AnaVol", 100),
};

// The silence before and after an impulse, in seconds.
struct ImpulseSilence {
    // Both default to 0.009 seconds, which is the same default the table entries give.
    double before = kDefaultSilence;
    double after = kDefaultSilence;
};

using SilenceSetting = Setting<ImpulseSilence>;

// Each time must be finite and within 0 to 1 second, or it takes the default.
const SilenceSetting kSilenceSettings[] = {
    SilenceSetting::of<&ImpulseSilence::before>("ipsVorlaufzeit", kDefaultSilence)
        .finite()
        .range(0, 1, OutOfRange::UseDefault),
    SilenceSetting::of<&ImpulseSilence::after>("ipsnachlaufzeit", kDefaultSilence)
        .finite()
        .range(0, 1, OutOfRange::UseDefault),
};
} // namespace

void readOSound(const IniDocument& ini, TrecWaveGO& s, double& vorlaufzeit_sec,
                double& Nachlaufzeit_sec) {
    loadTable(kGenSettings, ini, kSection, s);
    // The formula is prepared anew; the user sound's name is not kept in this section.
    s.WaF.New = false;
    s.WaF.Valid = false;
    std::memset(s.ufname, 0, sizeof s.ufname);
    // The two times go through the same table loader as the record and are then handed back
    // through the reference parameters.
    ImpulseSilence silence;
    loadTable(kSilenceSettings, ini, kSection, silence);
    vorlaufzeit_sec = silence.before;
    Nachlaufzeit_sec = silence.after;
}

void writeOSound(IniDocument& ini, const TrecWaveGO& s, double vorlaufzeit_sec,
                 double Nachlaufzeit_sec) {
    saveTable(kGenSettings, ini, kSection, s);
    // A temporary record is built from the two parameters so the silence table can save them.
    saveTable(kSilenceSettings, ini, kSection, ImpulseSilence{vorlaufzeit_sec, Nachlaufzeit_sec});
}

} // namespace tonalyx
