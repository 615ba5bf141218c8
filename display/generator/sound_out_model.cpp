/*
 * SoundOutModel keeps a working copy of the generator record (dTheSound) and the rules of the
 * Sound Out dialog. Each edit or step method checks its input and writes the record; most then
 * call changed(), which marks the model and asks its owner for a refresh through postRefresh.
 * refresh() fits the record's fields to the current signal kind and builds a SoundOutView of rows,
 * labels and visibility and enabling flags for the dialog to draw. The level, frequency and
 * third-row step methods patch view_ text directly instead. activate() reads capability bits that
 * decide whether the sound-file and synthesis modes can be chosen.
 */
#include "display/generator/sound_out_model.h"

#include "binding/sound_helpers.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tonalyx {

namespace {

// Indexes kTexts; TxtCount is the number of entries and is checked against the array below.
enum Txt {
    LevelLabel,
    FreqLabel,
    WidthLabel,
    DiracWidth,
    MlsOrder,
    MlsDuration,
    Waves,
    RepeatTime,
    SecondFreq,
    SecondLevel,
    PhaseLabel,
    ActSf,
    SamplesPerWave,
    FloatError,
    LengthWarning,
    RepeatWarning,
    NoSoundFiles,
    NoSynthesis,
    TxtCount
};

struct TextPair {
    const char* english;
    const char* german;
};
// The PhaseLabel entry is a format string that formatReal fills with GradInc.
constexpr TextPair kTexts[] = {
    {"dig. Level (dBFS)", "dig. Pegel (dBFS)"},
    {"Frequency (Hz)", "Frequenz (Hz)"},
    {"width (samples)", "Breite (Abtastwerte)"},
    {"DIRAC width", "DIRAC-Breite"},
    {"MLS order", "MLS-Ordnung"},
    {"MLS duration (ms)", "MLS-Dauer (ms)"},
    {"waves", "Wellen"},
    {"repeat time (ms)", "Wiederholzeit (ms)"},
    {"2nd frequency", "2. Frequenz"},
    {"2nd dig.Level (dbFS)", "2. dig. Pegel (dBFS)"},
    {"Phase       +/-%1.2f\u00b0", "Phase       +/-%1.2f\u00b0"},
    {"act. SF: ", "akt. SF: "},
    {"samples / wave: ", "Abtastwerte / Welle: "},
    {"Floating Point Error", "Gleitkommafehler"},
    {"impulse length greater than rep. time",
     "Impulsl\u00e4nge gr\u00f6\u00dfer als Wiederholzeit"},
    {"repeat time is less than impulse length", "Wiederholzeit ist kleiner als Impulsl\u00e4nge"},
    {"The act. soundDLL doesn't support sound files output",
     "Die aktuelle Sound-DLL unterst\u00fctzt keine Ausgabe von Sounddateien"},
    {"The act. soundDLL doesn't support wave synthesis",
     "Die aktuelle Sound-DLL unterst\u00fctzt keine Wellensynthese"},
};
static_assert(std::size(kTexts) == TxtCount);

// One name per mode item, in item order; kSoundOutItemKind maps each item to its signal kind.
constexpr TextPair kModeTexts[kSoundOutModeItems] = {
    {"sine", "Sinus"},
    {"square", "Rechteck"},
    {"triangle", "Dreieck"},
    {"white noise", "wei\u00dfes Rauschen"},
    {"pink noise", "rosa Rauschen"},
    {"sine burst", "Sinus-Burst"},
    {"dirac", "Dirac"},
    {"MLS", "MLS"},
    {"Dual Sine ", "Doppelsinus "},
    {"Sound File Out", "Sounddatei-Ausgabe"},
    {"Wave Synthesis", "Wellensynthese"},
};

std::string f4(double v) {
    return formatReal("%1.4f", v);
}

// Rejects unparsable text and infinite or NaN values, so input such as "abc" leaves the record
// untouched.
std::optional<double> number(const std::string& text) {
    const auto v = parseReal(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Kinds that have a main frequency; the frequency edit and step do nothing for any other kind.
bool hasMainFrequency(int32_t kind) {
    return kind == kSignalSine || kind == kSignalSquare || kind == kSignalBurst ||
           kind == kSignalTriangle || kind == kSignalDualSine;
}

// One-shot kinds show the repeat-time and continuous rows and can raise the length warning.
bool isOneShot(int32_t kind) {
    return kind == kSignalDirac || kind == kSignalMls || kind == kSignalBurst;
}

// Both channels get the same level, clamped to kNoValueDb .. 0 dB; for example +3 becomes 0.
void setLevel(TrecWaveGO& g, double dB) {
    g.voldB_L = g.voldB_R = std::clamp(dB, kNoValueDb, 0.0);
}

void setFreq(TrecWaveGO& g, double hz) {
    g.GenFreqL = g.GenFreqR = hz;
}

// The MLS orders the generator offers: 12, 14, 15, 16 (13 is left out).
int32_t mlsStep(int32_t order, bool up) {
    if (up) {
        if (order < 12) return 12;
        if (order < 14) return 14;
        return std::min(order + 1, 16);
    }
    if (order > 16) return 16;
    if (order <= 14) return 12;
    return order - 1;
}

} // namespace

// Gives an empty string for an item outside 0 .. kSoundOutModeItems-1.
const char* soundOutModeText(int item, bool german) {
    if (item < 0 || item >= kSoundOutModeItems) return "";
    return german ? kModeTexts[item].german : kModeTexts[item].english;
}

// Returns the first item showing this kind, or -1 when no item does.
int soundOutItemOfKind(int32_t kind) {
    for (int i = 0; i < kSoundOutModeItems; ++i)
        if (kSoundOutItemKind[i] == kind) return i;
    return -1;
}

std::string SoundOutModel::tx(int id) const {
    return german_ ? kTexts[id].german : kTexts[id].english;
}

// Other codes leave the language as it is.
void SoundOutModel::setLang(int code) {
    if (code == 68 || code == 69) german_ = code == 68;
}

// GradInc is reset to 0, which blocks phase edits until phaseInfo computes it again.
void SoundOutModel::activate(uint32_t status) {
    WaFpossible = (status & kStatusFormulaCapable) != 0;
    SFILEpossible = (status & kStatusSoundFileCapable) != 0;
    SFILETDFpossible = (status & kStatusFilterOnSoundFile) != 0;
    GradInc = 0;
    changed();
}

// warnArmed_ lets the next refresh issue the length warning once. Without a postRefresh callback,
// no refresh is asked for.
void SoundOutModel::changed(bool armWarning) {
    warnArmed_ = armWarning;
    doit = true;
    if (postRefresh) postRefresh();
}

// Works on a copy whose sample rate is the output rate, at least 1, so the record's own format
// stays untouched.
double SoundOutModel::oneShot_ms() const {
    TrecWaveGO g = dTheSound;
    g.wfs.Wf.Format.nSamplesPerSec = static_cast<uint32_t>(std::max(outputRate, 1.0));
    return oneShotDuration_ms(g, g.modeR);
}

// c is the second tone's samples per wave and GradInc the phase of one sample. For example, 48000
// Hz / 60 Hz = 800 samples, giving 0.45°. A zero or negative frequency gives a non-finite or
// negative c, so an error line is shown and GradInc is 0. Writes into view_ directly.
void SoundOutModel::phaseInfo() {
    SoundOutView& v = view_;
    v.memo.clear();
    const double c = outputRate / dTheSound.secfreqL;
    if (!std::isfinite(c) || !(c > 0)) {
        v.memo.push_back(tx(FloatError));
        GradInc = 0;
    } else {
        v.memo.push_back(tx(ActSf) + formatReal("%1.0fHz", outputRate));
        v.memo.push_back(tx(SamplesPerWave) + formatReal("%1.1f", c));
        GradInc = 360 / c;
    }
    v.phase.label = formatReal(tx(PhaseLabel), GradInc);
}

// The first switch fits the record to the kind: plain kinds drop the dual combination and phases,
// user wave and raw keep their phases, and sound file and synthesis keep the combination. The
// second switch fills the rows. The view is built locally and stored in view_ at the end.
const SoundOutView& SoundOutModel::refresh() {
    doit = false;
    TrecWaveGO& g = dTheSound;
    SoundOutView v;
    v.level = {true, false, true, tx(LevelLabel), "", SoundOutView::Black};
    v.para2.readOnly = false;
    v.contiChecked = g.Conti > 0;
    v.para3.label = tx(RepeatTime);
    v.para3.text = std::to_string(g.repTime_ms);
    v.outFilterEnabled = true;
    // The one-shot length for the warning below, taken before the switches touch the record.
    const double d = oneShot_ms();
    const int32_t kind = g.modeR;
    switch (kind) {
    case kSignalSine:
    case kSignalSquare:
    case kSignalWhiteNoise:
    case kSignalPinkNoise:
    case kSignalDirac:
    case kSignalMls:
    case kSignalBurst:
    case kSignalTriangle:
        g.dualTfunc = NO;
        g.phaseL = g.phaseR = 0;
        g.SecPhase = 0;
        break;
    case kSignalUserWave:
    case kSignalRaw:
        g.dualTfunc = NO;
        break;
    case kSignalSoundFile:
    case kSignalSynthesis:
        g.phaseL = g.phaseR = 0;
        g.SecPhase = 0;
        break;
    default:
        break;
    }
    auto mainRow = [&] {
        v.para.visible = true;
        v.para.label = tx(FreqLabel);
        v.para.text = f4(g.GenFreqR);
    };
    auto oneShotRows = [&] {
        v.contiVisible = true;
        v.para3.visible = true;
    };
    switch (kind) {
    case kSignalSine:
    case kSignalSquare:
    case kSignalTriangle:
        mainRow();
        break;
    case kSignalDirac: {
        v.para2.visible = true;
        v.para2.label = tx(WidthLabel);
        v.para2.text = std::to_string(g.OShotsamples);
        v.lpara1 = tx(DiracWidth);
        // Width in microseconds: 1 sample at 48000 Hz gives 20.8333 us, and 500000 / 20.8333 gives
        // 24000.0 Hz.
        const double w = g.OShotsamples / outputRate * 1e6;
        v.lpara2 =
            formatReal("%1.4f", w) + "us   fg: " + formatReal("%1.1f", 500000 / w) + "Hz -3dB";
        oneShotRows();
        break;
    }
    case kSignalMls:
        // Order 13 is not offered, so it is shown and kept as 12.
        if (g.MLSsize == 13) g.MLSsize = 12;
        v.para2.visible = true;
        v.para2.readOnly = true;
        v.para2.label = tx(MlsOrder);
        v.para2.text = std::to_string(g.MLSsize);
        v.lpara1 = tx(MlsDuration);
        // An MLS lasts 2^order - 1 samples: order 12 at 48000 Hz gives 4095 * 1000 / 48000 = 85.31
        // ms.
        v.lpara2 = formatReal("%2.2f", (std::ldexp(1.0, g.MLSsize) - 1) * 1000 / outputRate);
        oneShotRows();
        break;
    case kSignalBurst:
        mainRow();
        v.para2.visible = true;
        v.para2.label = tx(Waves);
        v.para2.text = std::to_string(g.AnzWave);
        oneShotRows();
        break;
    case kSignalDualSine:
        mainRow();
        v.level.colour = v.para.colour = SoundOutView::FirstTone;
        v.para2 = {true, false, true, tx(SecondFreq), f4(g.secfreqR), SoundOutView::SecondTone};
        v.para3 = {true, false, true, tx(SecondLevel), f4(g.secvoldB_R), SoundOutView::SecondTone};
        v.combineVisible = true;
        v.phase.visible = true;
        v.phaseLabelVisible = true;
        v.phase.label = formatReal(tx(PhaseLabel), GradInc);
        // Any combination other than MULTI or RL, NO included, is shown as ADD.
        v.combine = g.dualTfunc == MULTI ? MULTI : g.dualTfunc == RL ? RL : ADD;
        if (g.dualTfunc == RL) {
            v.memoVisible = true;
            // phaseInfo writes into view_, so the row state goes there first and its memo and
            // label are copied back.
            view_ = v;
            phaseInfo();
            v.memo = view_.memo;
            v.phase.label = view_.phase.label;
        } else {
            g.SecPhase = 0;
            v.phaseLabelVisible = false;
            v.phase.upDown = false;
            if (g.dualTfunc == ADD || g.dualTfunc == MULTI) v.phase.visible = false;
        }
        v.phase.text = formatReal("%1.1f", g.SecPhase);
        break;
    case kSignalSoundFile:
        v.level.visible = false;
        v.openFileVisible = true;
        v.openFileEnabled = SFILEpossible;
        v.outFilterEnabled = SFILETDFpossible;
        break;
    case kSignalSynthesis:
        v.synthesisVisible = true;
        v.synthesisEnabled = WaFpossible;
        break;
    default:
        break;
    }
    // Warns only when armed, outside an impulse measurement, for one-shot kinds longer than the
    // repeat time; the negated test also fires when d is NaN.
    if (isOneShot(kind) && warnArmed_ && !IpsMess && (!(d <= g.repTime_ms)))
        notifier().warning(tx(LengthWarning));
    // Disarmed so later refreshes do not repeat the warning.
    warnArmed_ = false;
    v.level.text = f4(g.voldB_R);
    v.modeItem = soundOutItemOfKind(kind);
    view_ = v;
    return view_;
}

// A kind the sound library cannot play falls back to sine after an information message; both
// channels take the kind.
void SoundOutModel::chooseMode(int item) {
    if (item < 0 || item >= kSoundOutModeItems) return;
    int32_t kind = kSoundOutItemKind[item];
    if (kind == kSignalSoundFile && !SFILEpossible) {
        notifier().information(tx(NoSoundFiles));
        kind = kSignalSine;
    } else if (kind == kSignalSynthesis && !WaFpossible) {
        notifier().information(tx(NoSynthesis));
        kind = kSignalSine;
    }
    dTheSound.modeR = dTheSound.modeL = kind;
    changed();
}

void SoundOutModel::levelEdited(const std::string& text) {
    const auto v = number(text);
    if (!v) return;
    setLevel(dTheSound, *v);
    changed();
}

// Steps by 0.1 dB within the clamp, without changed(); the dialog redraws from the patched view.
void SoundOutModel::levelStep(bool up) {
    setLevel(dTheSound, dTheSound.voldB_R + (up ? 0.1 : -0.1));
    view_.level.text = f4(dTheSound.voldB_R);
}

// changed() also runs for a value of 0 or below, so the edit is redrawn with the frequency that
// stays.
void SoundOutModel::paraEdited(const std::string& text) {
    const auto v = number(text);
    if (!v || !hasMainFrequency(dTheSound.modeR)) return;
    // A frequency of 0 or below would stop the tone without a word: the previous one stays.
    if (*v > 0) setFreq(dTheSound, *v);
    changed();
}

// Steps by 1 Hz; a step that would reach 0 Hz or below is dropped, so 1 Hz stepped down stays 1
// Hz.
void SoundOutModel::paraStep(bool up) {
    if (!hasMainFrequency(dTheSound.modeR)) return;
    const double f = dTheSound.GenFreqR + (up ? 1 : -1);
    if (f > 0) setFreq(dTheSound, f);
    view_.para.text = f4(dTheSound.GenFreqR);
}

// Each kind reads the value its own way: Dirac width and burst count through toInt32; MLS accepts
// only orders 12, 14, 15 and 16. A new second frequency resets the phase, whose step size depends
// on that frequency.
void SoundOutModel::para2Edited(const std::string& text) {
    const auto v = number(text);
    if (!v) return;
    TrecWaveGO& g = dTheSound;
    switch (g.modeR) {
    case kSignalDirac:
        if (*v > 0) g.OShotsamples = toInt32(*v);
        break;
    case kSignalMls: {
        const int32_t order = toInt32(*v);
        if (order == 12 || order == 14 || order == 15 || order == 16) g.MLSsize = order;
        break;
    }
    case kSignalBurst:
        if (*v > 0) g.AnzWave = toInt32(*v);
        break;
    case kSignalDualSine:
        if (!(*v > 0)) break;
        if (*v != g.secfreqR) g.SecPhase = 0;
        g.secfreqR = g.secfreqL = *v;
        if (g.dualTfunc == RL) phaseInfo();
        break;
    default:
        return;
    }
    changed();
}

// Clamps per kind: Dirac width 1..400 samples, burst 1..100 waves, second frequency at least 1 Hz.
// Other kinds change nothing.
void SoundOutModel::para2Step(bool up) {
    TrecWaveGO& g = dTheSound;
    const int step = up ? 1 : -1;
    switch (g.modeR) {
    case kSignalDirac:
        g.OShotsamples = std::clamp(g.OShotsamples + step, 1, 400);
        break;
    case kSignalMls:
        g.MLSsize = mlsStep(g.MLSsize, up);
        break;
    case kSignalBurst:
        g.AnzWave = std::clamp(g.AnzWave + step, 1, 100);
        break;
    case kSignalDualSine:
        g.secfreqR = std::max(g.secfreqR + step, 1.0);
        g.secfreqL = g.secfreqR;
        break;
    default:
        return;
    }
    changed();
}

// For dual sine the row is the second level, taken unclamped. Otherwise it is the repeat time, at
// least 1 ms, checked right away against the one-shot length.
void SoundOutModel::para3Edited(const std::string& text) {
    const auto v = number(text);
    if (!v) return;
    TrecWaveGO& g = dTheSound;
    if (dualSine()) {
        g.secvoldB_L = g.secvoldB_R = *v;
        changed();
        return;
    }
    g.repTime_ms = std::max(toInt32(*v), 1);
    const bool tooShort = oneShot_ms() > g.repTime_ms;
    if (tooShort) notifier().warning(tx(RepeatWarning));
    // That warning was this change's; the refresh does not repeat it in other words.
    changed(!tooShort);
}

// Steps by 1 dB or 1 ms without changed(); the repeat time stays at least 1 ms.
void SoundOutModel::para3Step(bool up) {
    TrecWaveGO& g = dTheSound;
    if (dualSine()) {
        g.secvoldB_R += up ? 1 : -1;
        g.secvoldB_L = g.secvoldB_R;
        view_.para3.text = f4(g.secvoldB_R);
    } else {
        g.repTime_ms = std::max(g.repTime_ms + (up ? 1 : -1), 1);
        view_.para3.text = std::to_string(g.repTime_ms);
    }
}

// For example, with GradInc 0.45° an entry of 1.0 gives trunc(2.22) = 2 steps, so 0.9°. A GradInc
// of 0 ignores every entry.
void SoundOutModel::phaseEdited(const std::string& text) {
    const auto v = number(text);
    if (!v || !dualSine() || !(GradInc > 0)) return;
    // A whole number of the second tone's sample steps, toward zero.
    dTheSound.SecPhase = std::trunc(*v / GradInc) * GradInc;
    view_.phase.text = formatReal("%1.1f", dTheSound.SecPhase);
    changed();
}

// One click moves the phase by one sample step; phaseInfo then recomputes the step size.
void SoundOutModel::phaseStep(bool up) {
    if (!dualSine()) return;
    dTheSound.SecPhase += up ? GradInc : -GradInc;
    view_.phase.text = formatReal("%1.1f", dTheSound.SecPhase);
    phaseInfo();
    changed();
}

void SoundOutModel::setConti(bool on) {
    dTheSound.Conti = on ? 1 : 0;
    changed();
}

void SoundOutModel::setCombination(TdualF f) {
    dTheSound.dualTfunc = f;
    changed();
}

// Restores each kind's defaults; kinds without defaults return without changed().
void SoundOutModel::reset() {
    TrecWaveGO& g = dTheSound;
    switch (g.modeR) {
    case kSignalSine:
        setFreq(g, 1000);
        setLevel(g, 0);
        break;
    case kSignalSquare:
    case kSignalTriangle:
        setFreq(g, 1000);
        setLevel(g, -3);
        break;
    case kSignalWhiteNoise:
        setLevel(g, -6);
        break;
    case kSignalPinkNoise:
        setLevel(g, 0);
        break;
    case kSignalDirac:
        setLevel(g, -9);
        g.OShotsamples = 1;
        g.repTime_ms = 100;
        g.Conti = 1;
        break;
    case kSignalMls:
        setLevel(g, -9);
        g.MLSsize = 12;
        g.repTime_ms = 1000;
        g.Conti = 1;
        break;
    case kSignalBurst:
        setFreq(g, 1000);
        setLevel(g, -3);
        g.AnzWave = 10;
        g.repTime_ms = 100;
        g.Conti = 1;
        break;
    case kSignalDualSine:
        setFreq(g, 7000);
        setLevel(g, -15);
        g.secfreqR = g.secfreqL = 60;
        g.secvoldB_L = g.secvoldB_R = -3;
        // ADD, which plays the same sum as NO but survives a save as what it is.
        g.dualTfunc = ADD;
        g.SecPhase = 0;
        break;
    default:
        return;
    }
    changed();
}

void SoundOutModel::takeFormula(const TrecWaf& waf) {
    dTheSound.WaF = waf;
    changed();
}

void SoundOutModel::takeSoundFile(const std::string& path) {
    // A cut name would name another file: refuse it whole.
    if (path.size() >= sizeof dTheSound.ufname) {
        notifier().warning(
            (german_ ? "Dateiname zu lang (h\u00f6chstens " : "File name too long (at most ") +
            std::to_string(sizeof dTheSound.ufname - 1) + (german_ ? " Bytes): " : " bytes): ") +
            path);
        return;
    }
    copyToBuffer(dTheSound.ufname, sizeof dTheSound.ufname, path);
    changed();
}

// Reads up to the first NUL, or the whole buffer when it holds none.
std::string SoundOutModel::soundFile() const {
    return std::string(dTheSound.ufname, strnlen(dTheSound.ufname, sizeof dTheSound.ufname));
}

} // namespace tonalyx
