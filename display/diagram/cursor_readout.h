// The value cursor of a diagram: what every drawn curve reads at an x, the neighbouring point of
// a curve for stepping the cursor bin by bin, and the lines the read-out shows (each curve's value
// and phase, and with a second cursor the differences). No widgets: the diagram widget draws the
// lines and moves the cursors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

class TDiagramm;
class Tcurve;

struct CursorValue {
    int32_t slot = 0;
    std::string name;
    std::string unit;
    double y = 0;
    std::optional<double> phase; // degrees, where the curve has a phase
};

// The curve's value at x, linear between its two neighbouring points; nothing outside its points
// or where the curve holds no value there. The phase as well when the curve has one.
std::optional<double> curveValueAt(const Tcurve& c, double x,
                                   std::optional<double>* phase = nullptr);
// Every drawn curve (visible, with data) of the diagram at x, in slot order.
std::vector<CursorValue> readCurvesAt(const TDiagramm& d, double x);
// The x of the point next to x (dir > 0: the first above, dir < 0: the last below) on the first
// drawn curve; x itself when there is none.
double neighbourPointX(const TDiagramm& d, double x, int32_t dir);
// The read-out: the cursor's x, then one line per curve; with a second cursor the x difference
// and, per curve read at both, the value difference (B − A).
std::vector<std::string> cursorLines(const TDiagramm& d, double a, std::optional<double> b);

} // namespace tonalyx
