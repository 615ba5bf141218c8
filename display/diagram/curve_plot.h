// Showing curve files in a diagram without the diagram window: loading "*.cur" files and plain
// x/y text files into curve slots, and fitting the diagram's ranges and units to them. Used by
// `tonalyx plot` and by tests that need a picture of real curves.
#pragma once

#include "display/diagram/diagram.h"

#include <string>

namespace tonalyx {

// Loads a curve file: "*.cur" through the curve reader; any other file as text with one point per
// line ("x y", "x,y", "x;y" or a tab; "," also as decimal point when it is not the separator; a
// single column is taken as y over its line index). Lines starting with "//", "#" or ";" and a
// leading header line are skipped. Returns the number of points (0: nothing loaded, message in
// error).
int32_t loadCurveForPlot(const std::string& path, Tcurve& curve, std::string& error);

// Unit text of a value kind for the y axis.
std::string unitOfValueKind(enumYvalueTyp kind);

// Fits the x range (over every valid visible curve; a log axis starts at the smallest positive x),
// puts curves of a different log/linear kind than curve 0 into group 1, and fits every used
// group's y range to its curves on whole grid steps. Lays the diagram out at its current size
// (set the size first).
void fitDiagramToCurves(TDiagramm& dia, bool logX);

} // namespace tonalyx
