/*
 * Lists every field of the scope's record and colours with its key in the "oszi" section, its
 * default and what to do with out-of-range values. Loading and saving both go through this one
 * table, so a field left out of it is neither read nor written.
 */
#include "measure/scope/scope_settings.h"

#include "platform/settings_table.h"

namespace tonalyx {

namespace {

constexpr std::string_view kSection = "oszi";
using S = Setting<ScopeSettings>;
constexpr auto kClamp = OutOfRange::Clamp;
constexpr auto kDefault = OutOfRange::UseDefault;
using D = ScopeSettings;
using O = TOsziData;
using C = ScopeColours;

// The index ranges 0 to 13 cover the 14 entries of kScopeVoltsPerDiv and kScopeTimeBase.
// Positions, trigger level and trigger delay also pass finite() before being clamped, and colours
// beyond 0xFFFFFF fall back to their default. Some keys differ from their fields (xMag10, SinCr,
// triggdelaySingle, ColInfoText); changing them would stop existing files from loading those
// values.
const S kOsziSettings[] = {
    S::of<&D::data, &O::PegCha1Idx>("PegCha1Idx", 11).range(0, 13, kClamp),
    S::of<&D::data, &O::PegCha2Idx>("PegCha2Idx", 11).range(0, 13, kClamp),
    S::of<&D::data, &O::Cha1On>("Cha1On", true),
    S::of<&D::data, &O::Cha2On>("Cha2On", true),
    S::of<&D::data, &O::Cha1gnd>("Cha1gnd", false),
    S::of<&D::data, &O::Cha2gnd>("Cha2gnd", false),
    S::of<&D::data, &O::Cha1inv>("Cha1inv", false),
    S::of<&D::data, &O::Cha2inv>("Cha2inv", false),
    S::of<&D::data, &O::Cha1pos>("Cha1pos", 0.25).finite().range(0, 1, kClamp),
    S::of<&D::data, &O::Cha2pos>("Cha2pos", 0.75).finite().range(0, 1, kClamp),
    S::of<&D::data, &O::Add12>("Add12", false),
    S::of<&D::data, &O::VperDia>("VperDia", 512).range(2, 1 << 24, kDefault),
    S::of<&D::data, &O::triggAuto>("triggAuto", true),
    S::of<&D::data, &O::triggSlopeP>("triggSlopeP", true),
    S::of<&D::data, &O::triggCha1>("triggCha1", true),
    S::of<&D::data, &O::triggLev>("triggLev", 0.5).finite().range(0, 1, kClamp),
    S::of<&D::data, &O::timeBidx>("timeBidx", 8).range(0, 13, kClamp),
    S::of<&D::data, &O::x10Mag>("xMag10", false),
    S::of<&D::data, &O::XposBegRel>("XposBegRel", 0.5).finite().range(0, 1, kClamp),
    S::of<&D::data, &O::SinScr>("SinCr", true),
    S::of<&D::data, &O::LineWidth>("linewidth", 1).range(1, 20, kClamp),
    S::of<&D::data, &O::Triggdelaytime_s>("triggdelayTime", 0.0).finite().range(0, 10, kClamp),
    S::of<&D::data, &O::TriggDelayStore>("triggdelayStore", false),
    S::of<&D::data, &O::TriggSingle>("triggdelaySingle", false),
    S::of<&D::data, &O::AutoSampleRate>("autoSamplerate", false),
    S::of<&D::colours, &C::ColCur>("ColCur", 0x808080).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColText>("ColText", 0x808080).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColDia>("ColDia", 0xFFFF00).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColLine1>("ColLine1", 0xFF0000).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColLine2>("ColLine2", 0x0000FF).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColGrid>("ColGrid", 0x808080).range(0, 0xFFFFFF, kDefault),
    S::of<&D::colours, &C::ColInfText>("ColInfoText", 0).range(0, 0xFFFFFF, kDefault),
};

} // namespace

void loadOsziSettings(const IniDocument& ini, ScopeSettings& s) {
    loadTable(kOsziSettings, ini, kSection, s);
}

void saveOsziSettings(IniDocument& ini, const ScopeSettings& s) {
    saveTable(kOsziSettings, ini, kSection, s);
}

} // namespace tonalyx
