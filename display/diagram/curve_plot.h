// Showing curve files in a diagram without the diagram window: loading "*.cur" files and plain
// x/y text files into curve slots, and fitting the diagram's ranges and units to them. Used by
// `tonalyx plot` and by tests that need a picture of real curves.
#pragma once

#include "display/diagram/diagram.h"

#include <string>
#include <vector>

namespace tonalyx {

// A text table of curves: the first column is x and every further column one curve (a single
// column is y over its line index). A header row of "Name [unit]" fields, one per column, as the
// diagram's text export writes it, names the curves and their units.
struct TextCurveTable {
    std::string xName, xUnit;
    std::vector<std::string> names, units; // one per curve column ("" where the file says none)
    std::vector<double> x;
    std::vector<std::vector<double>> y; // y[column][row]
};

// Reads a text table (blank, tab, ";" or "," between columns; "," also as decimal point when it
// is not the separator; lines starting with "//", "#" or ";" skipped). False with a message when
// the file cannot be read, holds no numbers, has rows of different widths or too many points.
bool readTextCurves(const std::string& path, TextCurveTable& table, std::string& error);

// Puts column k of a table into a curve (name, unit and value kind from the header).
void assignTextColumn(const TextCurveTable& table, size_t k, Tcurve& curve);

// Value kind of a unit text ("dBV" -> edBV); eLevLin when it names none.
enumYvalueTyp valueKindOfUnit(std::string_view unit);

// Loads a curve file: "*.cur" through the curve reader; any other file as a text table of which
// the first curve column is taken. Returns the number of points (0: nothing loaded, message in
// error).
int32_t loadCurveForPlot(const std::string& path, Tcurve& curve, std::string& error);

// Unit text of a value kind for the y axis.
std::string unitOfValueKind(enumYvalueTyp kind);

// Fits the x range (over every valid visible curve; a log axis starts at the smallest positive x),
// gives every unit of the curves its own y group (the first curve's unit group 0) and fits every
// used group's y range to its curves on whole grid steps. Lays the diagram out at its current
// size (set the size first).
void fitDiagramToCurves(TDiagramm& dia, bool logX);

} // namespace tonalyx
