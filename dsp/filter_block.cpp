/*
 * Keeps the equaliser of one channel: its slots, bypass, delay line and level, polarity and
 * channel-on state, with copying and persistence to INI data. The level, polarity and channel-on
 * setters each call recompute, so ffak_ follows those three fields; copyfrom and loading call it
 * too. newCycle runs the slots and DoDelay the delay line, each one step per call, while the level
 * factor is left to the caller through ffak(). Most settings go through the row table, but the two
 * level rows are read separately after it, in a fixed order.
 */
#include "dsp/filter_block.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tonalyx {

tFilterBlock::tFilterBlock() {
    recompute();
}

tFilterBlock::tFilterBlock(const tFilterBlock& g) {
    copyfrom(g);
}

void tFilterBlock::copyfrom(const tFilterBlock& g) {
    // Returns early on self-assignment so that a block is never copied over itself.
    if (&g == this) return;
    Delay_samps = g.Delay_samps;
    Delaybuffer = g.Delaybuffer;
    delayPos_ = g.delayPos_;
    fcpL = g.fcpL;
    foniL = g.foniL;
    fLevLin = g.fLevLin;
    fLeveldB = g.fLeveldB;
    bypass = g.bypass;
    recompute();
    for (int i = 0; i < kSlots; ++i) {
        // Parameters only: a live block edited through a copy keeps its filter histories.
        aEq[i].CopyFrom(g.aEq[i]);
        // ParamUpdate redesigns the slot from the parameters it has just received.
        aEq[i].ParamUpdate();
    }
}

void tFilterBlock::recompute() {
    // A channel that is off gives 0; otherwise the linear level, negated when polarity is
    // inverted. For example, -6 dB inverted gives about -0.501.
    ffak_ = foniL ? (fcpL ? -fLevLin : fLevLin) : 0.0;
}

void tFilterBlock::setLeveldB(double x) {
    // A refused value leaves level and factor unchanged. For example, x = -6 sets fLevLin =
    // 10^(-0.3), about 0.501.
    if (!std::isfinite(x) || x > 0) return;
    fLeveldB = x;
    fLevLin = std::pow(10.0, x / 20);
    recompute();
}

void tFilterBlock::setCpll(bool inverted) {
    fcpL = inverted;
    recompute();
}

void tFilterBlock::setOniLL(bool on) {
    foniL = on;
    recompute();
}

bool tFilterBlock::anyApplied() const {
    if (bypass) return false;
    return std::any_of(aEq.begin(), aEq.end(), [](const TIIRObj& f) { return f.isActive(); });
}

double tFilterBlock::newCycle(double v) {
    if (bypass) return v;
    return TIIRObj::newCycleActive(aEq, v);
}

double tFilterBlock::DoDelay(double v) {
    // A value out of range (settings file, typed field) is held to the line's length.
    Delay_samps = std::clamp(Delay_samps, 0, kMaxDelay);
    // Writes move backwards through the ring, so the newest sample sits at delayPos_ and the one k
    // steps older sits at (delayPos_ + k) mod 120.
    delayPos_ = delayPos_ == 0 ? kMaxDelay : delayPos_ - 1;
    Delaybuffer[delayPos_] = v;
    // Both are below the line's length, so one wrap replaces the division of a remainder.
    int at = delayPos_ + Delay_samps;
    // For example, position 100 with a delay of 30 gives 130, which wraps to 10.
    if (at > kMaxDelay) at -= kMaxDelay + 1;
    return Delaybuffer[at];
}

void tFilterBlock::clearDelay() {
    Delaybuffer.fill(0);
    delayPos_ = 0;
}

void tFilterBlock::clearFilters() {
    for (auto& f : aEq)
        f.ClearData();
}

bool tFilterBlock::noFilterActive(const tFilterBlock& block) const {
    return !anyApplied() && !block.anyApplied();
}

// The levels are taken together after loading: the factor first, then the level in dB.
struct FilterBlockSettings {
    using Row = Setting<tFilterBlock>;
    // loadTable skips both level rows; LoadfromIniMem reads them itself, after the table.
    static inline const Row levelDb =
        Row::of<&tFilterBlock::fLeveldB>("LeveldB", 0.0).ignoredOnLoad();
    // A level above 0 dB or a broken factor is not taken from a file.
    static inline const Row levelLin = Row::of<&tFilterBlock::fLevLin>("LevLin", 1.0)
                                           .ignoredOnLoad()
                                           .range(0, 1, OutOfRange::UseDefault);
    static inline const Row rows[] = {
        Row::of<&tFilterBlock::bypass>("ByPass", true),
        Row::of<&tFilterBlock::Delay_samps>("delay_samps", 0)
            .range(0, tFilterBlock::kMaxDelay, OutOfRange::Clamp),
        levelDb,
        levelLin,
        Row::of<&tFilterBlock::fcpL>("cpll", false),
        Row::of<&tFilterBlock::foniL>("oniLL", true),
    };
};

void tFilterBlock::SavetoIniMem(IniDocument& ini, std::string_view topic) const {
    saveTable(FilterBlockSettings::rows, ini, topic, *this);
    for (int i = 0; i < kSlots; ++i)
        aEq[i].SaveToIniMem(ini, topic, std::to_string(i));
}

void tFilterBlock::LoadfromIniMem(const IniDocument& ini, std::string_view topic) {
    loadTable(FilterBlockSettings::rows, ini, topic, *this);
    // The factor is read first, and a value outside 0..1 falls back to 1. The dB value is then
    // derived from it, or set to kNoValueDb for a zero factor.
    fLevLin = readSetting(FilterBlockSettings::levelLin, ini, topic).r;
    fLeveldB = fLevLin > 0 ? 20 * std::log10(fLevLin) : kNoValueDb;
    // A dB value that setLeveldB accepts replaces both the factor and the dB value; a refused one
    // keeps the values derived from the factor.
    setLeveldB(readSetting(FilterBlockSettings::levelDb, ini, topic).r);
    // Still needed because fLevLin may have been set directly when setLeveldB refused its value.
    recompute();
    for (int i = 0; i < kSlots; ++i)
        aEq[i].LoadFromIniMem(ini, topic, std::to_string(i));
}

bool tFilterBlock::saveToIni(const std::filesystem::path& file, std::string_view topic) const {
    auto doc = IniDocument::open(file);
    SavetoIniMem(*doc, topic);
    // Reports whether writing the document back to the file succeeded.
    return doc->updateFile();
}

void tFilterBlock::loadFromIni(const std::filesystem::path& file, std::string_view topic) {
    auto doc = IniDocument::open(file);
    LoadfromIniMem(*doc, topic);
}

} // namespace tonalyx
