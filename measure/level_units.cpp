/*
 * Holds the level units as a compile-time table whose row order is checked against edBModi, and
 * looks a row up by enum value or by name.
 */
#include "measure/level_units.h"

#include "platform/ini_store.h"

#include <array>

namespace tonalyx {

namespace {

constexpr std::array<LevelUnitRow, 9> kLevelUnits{{
    {dBMode_dbFS, "dBFS", "dBFS", true, false, false},
    {dbMode_dBV, "dBV", "dBV", true, true, false},
    {dbMode_dBu, "dBu", "dBu", true, true, false},
    {dbMode_dBm, "dBm", "dBm", true, true, false},
    {dbMode_dBSPL, "dBSPL", "dBSPL", true, true, true},
    {dbMode_Pa, "Pa", "Pa", true, true, true},
    {dbMode_milliVolt, "mV", "mV", true, true, false},
    {dBMode_dB, "dB", "dB", false, true, false},
    {dbMode_Sone, "sone", "dBSPL", false, true, true},
}};

// Each row's unit must equal its index and the count must equal dBmode_unknown, so levelUnitRow
// can index the array with the enum directly; an enum value added without a row fails to compile.
constexpr bool rowsFollowEnum() {
    for (size_t i = 0; i < kLevelUnits.size(); ++i)
        if (kLevelUnits[i].unit != i) return false;
    return kLevelUnits.size() == dBmode_unknown;
}
static_assert(rowsFollowEnum(), "one row per unit, in the order of edBModi");

} // namespace

std::span<const LevelUnitRow> levelUnits() {
    return kLevelUnits;
}

const LevelUnitRow* levelUnitRow(edBModi unit) {
    // dBmode_unknown and any larger value give null.
    return unit < kLevelUnits.size() ? &kLevelUnits[unit] : nullptr;
}

const LevelUnitRow* levelUnitByName(std::string_view name) {
    // Matching ignores case, and the first match in table order is returned.
    for (const LevelUnitRow& row : kLevelUnits)
        if (equalsIgnoreCase(name, row.name)) return &row;
    return nullptr;
}

} // namespace tonalyx
