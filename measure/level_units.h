// The level units: one row per unit, read by every place that names, offers or parses a unit
// (the unit box of the main window, the axis labels, the command line's --unit options).
#pragma once

#include "measure/analysis_params.h"

#include <span>
#include <string_view>

namespace tonalyx {

struct LevelUnitRow {
    edBModi unit;
    const char* name;      // as typed after --unit and printed in JSON ("sone" lower case)
    const char* axisLabel; // the diagram's y axis; sone reads dBSPL there
    // In the main window's unit box; its caption is the name, but for Pa, whose caption the
    // program's text table gives in each language.
    bool inUnitBox;
    bool needsCal; // reads through the input calibration (mV at full scale)
    bool needsMic; // reads through a microphone's sensitivity (mV/Pa)
};

// Every unit in the order of edBModi (dBmode_unknown has no row).
std::span<const LevelUnitRow> levelUnits();
// The row of a unit; null for one without a row.
const LevelUnitRow* levelUnitRow(edBModi unit);
// The row whose name equals `name` in any case; null for none.
const LevelUnitRow* levelUnitByName(std::string_view name);

} // namespace tonalyx
