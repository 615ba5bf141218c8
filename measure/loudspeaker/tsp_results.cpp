/*
 * Describes each reported parameter as a row of key, label, unit, format and a value function that
 * turns undetermined results into NaN. Grid rows count once the first computation has left a
 * nonzero fs and Qms, and second-curve rows once Vas is nonzero as well. The fit rows follow
 * fit.ok and fit2.ok, and the -1 markers of f1, f2, Mmd and Cms also become NaN.
 */
#include "measure/loudspeaker/tsp_results.h"

#include <cmath>
#include <limits>

namespace tonalyx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool firstDone(const tTSP& t) {
    // Qms is zeroed at the start of each first computation and written only after its checks, so a
    // run that fails before it reads as not done.
    return t.fs != 0 && t.Qms != 0;
}
bool secondDone(const tTSP& t) {
    // A nonzero Vas_dm marks a completed second computation.
    return firstDone(t) && t.Vas_dm != 0;
}
double first(const tTSP& t, double v) {
    return firstDone(t) ? v : kNaN;
}
double found(double f) {
    // -1 is the marker FindResonance sets for a crossing not found.
    return f == -1 ? kNaN : f;
}
double measured(double v) {
    return v == -1 ? kNaN : v;
}
double fitted(const tTSP& t, double v) {
    return t.fit.ok ? v : kNaN;
}

// The order here is the JSON key order; the "qes" key reads the record's Qel.
const TspResultRow kRows[] = {
    {"fs", "fs", "Hz", "%.2f", [](const tTSP& t) { return first(t, t.fs); }},
    {"zmax", "Zmax", "ohm", "%.3f", [](const tTSP& t) { return first(t, t.Zmax); }},
    {"rdc", "Rdc", "ohm", "%.3f", [](const tTSP& t) { return first(t, t.Rdc); }},
    {"qms", "Qms", "", "%.3f", [](const tTSP& t) { return first(t, t.Qms); }},
    {"qes", "Qes", "", "%.3f", [](const tTSP& t) { return first(t, t.Qel); }},
    {"qts", "Qts", "", "%.3f", [](const tTSP& t) { return first(t, t.Qts); }},
    {"f1", "f1", "Hz", "%.2f", [](const tTSP& t) { return first(t, found(t.f1)); }},
    {"f2", "f2", "Hz", "%.2f", [](const tTSP& t) { return first(t, found(t.f2)); }},
    {"mmd_g", "Mmd", "g", "%.2f",
     [](const tTSP& t) { return secondDone(t) ? measured(t.Mmd_g) : kNaN; }},
    {"cms_mm_per_n", "Cms", "mm/N", "%.3f",
     [](const tTSP& t) { return secondDone(t) ? measured(t.Cms_mmN) : kNaN; }},
    {"vas_l", "Vas", "l", "%.2f", [](const tTSP& t) { return secondDone(t) ? t.Vas_dm : kNaN; }},
};

// The fit rows reuse the grid rows' keys inside their own object; Le is given in mH.
const TspResultRow kFitRows[] = {
    {"re", "Re", "ohm", "%.3f", [](const tTSP& t) { return fitted(t, t.fit.re); }},
    {"le_mh", "Le", "mH", "%.3f", [](const tTSP& t) { return fitted(t, t.fit.le * 1e3); }},
    {"fs", "fs", "Hz", "%.2f", [](const tTSP& t) { return fitted(t, t.fit.fs); }},
    {"qms", "Qms", "", "%.3f", [](const tTSP& t) { return fitted(t, t.fit.qms); }},
    {"qes", "Qes", "", "%.3f", [](const tTSP& t) { return fitted(t, t.fit.qes); }},
    {"qts", "Qts", "", "%.3f", [](const tTSP& t) { return fitted(t, t.fit.qts); }},
    {"residual_percent", "residual", "%", "%.3f",
     [](const tTSP& t) { return fitted(t, t.fit.residualPercent); }},
    {"mmd_g", "Mmd", "g", "%.2f",
     [](const tTSP& t) { return t.fit2.ok ? measured(t.fitMmd_g) : kNaN; }},
    {"cms_mm_per_n", "Cms", "mm/N", "%.3f",
     [](const tTSP& t) { return t.fit2.ok ? measured(t.fitCms_mmN) : kNaN; }},
    {"vas_l", "Vas", "l", "%.2f", [](const tTSP& t) { return t.fit2.ok ? t.fitVas_dm : kNaN; }},
};

} // namespace

std::span<const TspResultRow> tspResultRows() {
    return kRows;
}

std::span<const TspResultRow> tspFitRows() {
    return kFitRows;
}

} // namespace tonalyx
