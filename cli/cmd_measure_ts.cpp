// tonalyx measure ts: the loudspeaker's parameters from one or two impedance sweeps (free air,
// then with a mass on the cone or in a closed box), or from curve files measured before.
#include "cli/command_line.h"
#include "cli/impedance_sweep.h"
#include "measure/loudspeaker/tsp.h"
#include "measure/loudspeaker/tsp_results.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef TONALYX_CLI_PLOT
#include "display/curves/curve.h"
#include "display/diagram/curve_plot.h"
#endif

namespace tonalyx::cli {

namespace {

// The numbers stated here must match validate: --steps 10..1000 with a default of 200. The same
// ranges as 'measure sweep' apply otherwise.
constexpr const char* kUsage =
    "usage: tonalyx measure ts [--rs OHM] [--from HZ --to HZ --steps N] [--diameter MM]\n"
    "         [--added-mass G | --box-litre L] [--rdc OHM] [--first FILE] [--second FILE]\n"
    "         [--save-first FILE.cur] [--save-second FILE.cur] [--level DBFS] [--in DEV]\n"
    "         [--out DEV] [--rate HZ] [--json]\n"
    "\n"
    "Measures the driver's impedance (the left input across the driver, the right input across\n"
    "driver and series resistor --rs) and reads fs, Zmax, Rdc, Qms, Qes and Qts from it, beside\n"
    "a least-squares fit of the driver's model (Re, Le, fs, Qms, Qes, Qts, RMS residual).\n"
    "With --added-mass or --box-litre a second sweep follows: the command asks to add the mass\n"
    "or mount the box and waits for Enter; then Mmd, Cms and Vas (box: Vas only).\n"
    "  --rs OHM        series resistor (8); a large one (1000) drives the driver with a nearly\n"
    "                  constant current, as a small-signal measurement wants\n"
    "  --from HZ, --to HZ  sweep range (10, 1000); --steps N  points, 10..1000 (200)\n"
    "  --diameter MM   effective cone diameter (200), for Sd and Vas\n"
    "  --added-mass G  grams added for the second measurement\n"
    "  --box-litre L   closed test box of L litres for the second measurement\n"
    "  --rdc OHM       the voice coil's DC resistance as measured with an ohmmeter (default:\n"
    "                  the curve's minimum)\n"
    "  --first FILE, --second FILE  a curve file (*.cur, or a text file of f |Z| [phase])\n"
    "                  in place of the sweep\n"
    "  --save-first FILE.cur, --save-second FILE.cur  keep a measured curve\n"
    "  --level DBFS, --in DEV, --out DEV, --rate HZ  as for 'tonalyx measure sweep'\n"
    "\n"
    "On the virtual bench the second measurement is AddedMass=G or BoxLitre=L in the bench\n"
    "file's [Impedance] section (examples/bench/loudspeaker.ini); the bench reads it at the\n"
    "next sweep. Exit status 1 when a computation fails (its message on stderr; what was\n"
    "computed is printed).\n";

// The first list holds the options that take a value. The only bare switch is --json.
const CommandDef kCommand{"measure ts",
                          kUsage,
                          {"--rs", "--from", "--to", "--steps", "--diameter", "--added-mass",
                           "--box-litre", "--rdc", "--first", "--second", "--save-first",
                           "--save-second", "--level", "--in", "--out", "--rate"},
                          {"--json"}};

// sweep holds the settings passed to runImpedanceSweep for each measurement. The optionals stay
// empty when their option is absent. addedMass and boxLitre are never both set.
struct TsRequest {
    ImpedanceSweepRequest sweep;
    double diameter = 200;
    std::optional<double> addedMass, boxLitre, rdc;
    std::string first, second, saveFirst, saveSecond;
    bool json = false;
};

// The vectors run in parallel. phaseDeg may be empty, for a file without phase, and the fit then
// uses |Z| alone.
struct Curve {
    std::vector<double> f, ohm, phaseDeg;
};

// steps is set to 200 before the option is read, so an absent --steps keeps 200. command makes
// device notes name 'measure ts'.
bool validate(CommandLine& line, TsRequest& r) {
    ImpedanceSweepRequest& s = r.sweep;
    s.steps = 200;
    s.command = kCommand.name;
    int64_t steps = s.steps, rate = s.rate;
    if (!line.number("--rs", 0.001, 1e6, s.rs) || !line.number("--from", 0.1, 192000, s.from) ||
        !line.number("--to", 0.1, 192000, s.to) || !line.integer("--steps", 10, 1000, steps) ||
        !line.number("--level", -100, 0, s.level) || !line.integer("--rate", 8000, 384000, rate) ||
        !readDeviceOption(line, "--in", s.in) || !readDeviceOption(line, "--out", s.out) ||
        !line.number("--diameter", 1, 5000, r.diameter))
        return false;
    s.steps = static_cast<int32_t>(steps);
    s.rate = static_cast<uint32_t>(rate);
    // An absent option leaves v empty and succeeds. A value that is present but out of range fails
    // the whole validation.
    const auto optional = [&](const char* name, double lo, double hi, std::optional<double>& v) {
        if (!line.get(name)) return true;
        double x = 0;
        if (!line.number(name, lo, hi, x)) return false;
        v = x;
        return true;
    };
    if (!optional("--added-mass", 0.001, 1e5, r.addedMass) ||
        !optional("--box-litre", 0.001, 1e6, r.boxLitre) || !optional("--rdc", 0.001, 1e6, r.rdc))
        return false;
    if (r.addedMass && r.boxLitre)
        return line.reject("--added-mass and --box-litre exclude each other");
    r.first = line.get("--first").value_or("");
    r.second = line.get("--second").value_or("");
    r.saveFirst = line.get("--save-first").value_or("");
    r.saveSecond = line.get("--save-second").value_or("");
    // A second curve, read or saved, belongs to a second measurement, and only --added-mass or
    // --box-litre asks for one.
    if ((!r.second.empty() || !r.saveSecond.empty()) && !r.addedMass && !r.boxLitre)
        return line.reject("a second curve needs --added-mass or --box-litre");
    if (!r.first.empty() && !r.saveFirst.empty())
        return line.reject("--save-first keeps a measured curve, not one read with --first");
    if (!r.second.empty() && !r.saveSecond.empty())
        return line.reject("--save-second keeps a measured curve, not one read with --second");
    // Unlike 'measure sweep', from must lie strictly below to. The limit against half the rate is
    // checked here because runImpedanceSweep does not check it.
    if (s.from >= s.to) return line.reject("--from must lie below --to");
    if (s.to >= s.rate / 2.0)
        return line.reject("--to must stay below half the rate (" + formatGeneral(s.rate / 2.0) +
                           " Hz)");
    r.json = line.has("--json");
    // A quiet sweep prints no step lines on stderr, which keeps --json output to the JSON alone.
    s.quiet = r.json;
    return true;
}

#ifdef TONALYX_CLI_PLOT
// Copies as many points as both the x and y memories hold. For example, 200 x values and 198 y
// values give 198 points. A file with no points, or a missing memory, is an error.
bool loadCurve(const std::string& path, Curve& c, std::string& error) {
    Tcurve curve;
    std::string message;
    const int32_t n = loadCurveForPlot(path, curve, message);
    if (n <= 0 || !curve.OriY || !curve.xaxis) {
        error = message.empty() ? path + ": no points" : message;
        return false;
    }
    const int32_t m = std::min(curve.OriY->samples(), curve.xaxis->samples());
    for (int32_t i = 0; i < m; ++i) {
        c.f.push_back(curve.xaxis->smpoi()[i]);
        c.ohm.push_back(curve.OriY->smpoi()[i]);
    }
    // Curve files keep no phase (the memory reads as zeros): the fit then uses |Z| alone.
    if (curve.OriPh && curve.OriPh->samples() >= m &&
        std::any_of(curve.OriPh->smpoi(), curve.OriPh->smpoi() + m,
                    [](double v) { return v != 0; }))
        c.phaseDeg.assign(curve.OriPh->smpoi(), curve.OriPh->smpoi() + m);
    return true;
}

// setPoint takes |Z| first and then the frequency. The phase goes into both phase memories, and
// only for the indices that have one. savetoFile returning true is treated as failure.
bool saveCurve(const std::string& path, const Curve& c, const std::string& name,
               std::string& error) {
    Tcurve curve;
    const auto n = static_cast<int32_t>(c.f.size());
    curve.setNewPoints(n);
    for (int32_t i = 0; i < n; ++i) {
        curve.setPoint(i, c.ohm[static_cast<size_t>(i)], c.f[static_cast<size_t>(i)]);
        if (static_cast<size_t>(i) < c.phaseDeg.size()) {
            curve.OriPh->setsmAr(i, c.phaseDeg[static_cast<size_t>(i)]);
            curve.CpyPh->setsmAr(i, c.phaseDeg[static_cast<size_t>(i)]);
        }
    }
    curve.Flogx = true;
    curve.FValuelogY = eOhm;
    curve.ValidData = true;
    curve.Name = name;
    if (curve.savetoFile(path)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
#else
// Without the diagram code, every read and write of a curve file fails. act then ends with that
// message.
bool loadCurve(const std::string& path, Curve&, std::string& error) {
    error = "reading curve files needs the diagram code, which this build of tonalyx lacks (" +
            path + ")";
    return false;
}
bool saveCurve(const std::string& path, const Curve&, const std::string&, std::string& error) {
    error = "writing curve files needs the diagram code, which this build of tonalyx lacks (" +
            path + ")";
    return false;
}
#endif

// Devices and points are copied out even when the sweep fails. act returns at once in that case
// and does not use them.
bool measureCurve(const TsRequest& r, Curve& c, ChosenDevices& devices, std::string& error) {
    ImpedanceSweepResult res;
    const bool ok = runImpedanceSweep(r.sweep, res, error);
    devices = res.devices;
    c.f = std::move(res.f);
    c.ohm = std::move(res.ohm);
    c.phaseDeg = std::move(res.phaseDeg);
    return ok;
}

// Waits for the user to change the set-up; false when the input ends first.
bool askForSecond(const TsRequest& r) {
    // act calls this only when addedMass or boxLitre is set, so the dereference below always has a
    // value.
    const std::string what =
        r.addedMass ? "add " + formatGeneral(*r.addedMass) + " g to the cone"
                    : "mount the driver on the closed box of " + formatGeneral(*r.boxLitre) + " l";
    std::fprintf(stderr,
                 "First sweep done. Now %s and press Enter (on the virtual bench: %s=%s in the\n"
                 "[Impedance] section of the bench file).\n",
                 what.c_str(), r.addedMass ? "AddedMass" : "BoxLitre",
                 formatGeneral(r.addedMass ? *r.addedMass : *r.boxLitre).c_str());
    std::string line;
    return static_cast<bool>(std::getline(std::cin, line));
}

// The device members are written only when a sweep ran. Non-finite values become null, and the fit
// rows are nested under "fit". The two end calls close "fit" and then the outer object.
void printJson(const tTSP& t, const ChosenDevices* devices) {
    JsonWriter json;
    json.beginObject();
    if (devices) devices->writeJson(json);
    const auto value = [&](double v) {
        if (std::isfinite(v))
            json.number(v);
        else
            json.null();
    };
    for (const TspResultRow& row : tspResultRows()) {
        json.key(row.jsonKey);
        value(row.value(t));
    }
    json.key("fit").beginObject();
    for (const TspResultRow& row : tspFitRows()) {
        json.key(row.jsonKey);
        value(row.value(t));
    }
    json.end();
    json.end();
    json.print();
}

// Rows with a non-finite value are left out. Fit rows appear only when the fit succeeded.
void printText(const tTSP& t, const ChosenDevices* devices) {
    if (devices) std::printf("%s\n", devices->line().c_str());
    const auto print = [&](const TspResultRow& row) {
        const double v = row.value(t);
        if (!std::isfinite(v)) return;
        std::printf("  %-9s %s %s\n", row.label, formatReal(row.format, v).c_str(), row.unit);
    };
    std::printf("grid reading:\n");
    for (const TspResultRow& row : tspResultRows())
        print(row);
    if (t.fit.ok) {
        std::printf("model fit:\n");
        for (const TspResultRow& row : tspFitRows())
            print(row);
    } else {
        std::printf("model fit: no result (too few points around a resonance)\n");
    }
}

// Copies the options into tTSP and takes the first curve from a file or a sweep. It computes from
// that curve, then does the same with the second curve when one was asked for. The results are
// printed even when a computation failed, and the exit status is 1 in that case.
int act(const TsRequest& r) {
    tTSP t;
    t.durch_mm = r.diameter;
    t.Mms_g = r.addedMass.value_or(0);
    t.Vb_dm = r.boxLitre.value_or(0);
    // A box gives Vas from the ratio to Vb, and added mass stays 0.
    t.VasoverVb = r.boxLitre.has_value();
    t.bVorgabeRdc = r.rdc.has_value();
    t.fVorgabeRdc = r.rdc.value_or(0);
    ChosenDevices devices;
    // The device line is printed only when at least one curve was measured. With both curves read
    // from files there is none.
    bool measured = false;
    std::string error;

    Curve first;
    if (!r.first.empty()) {
        if (!loadCurve(r.first, first, error)) return failure(kCommand, error);
    } else {
        measured = true;
        if (!measureCurve(r, first, devices, error)) return failure(kCommand, error);
        if (!r.saveFirst.empty() && !saveCurve(r.saveFirst, first, "free air", error))
            return failure(kCommand, error);
    }
    std::string problem;
    // A failed computation does not return here. What was computed is still printed before failure
    // is returned below.
    int32_t code = calcFirstWithFit(first.ohm, first.phaseDeg, first.f, t);
    if (code != kTspOK) problem = "first curve: " + tspErrorText(code, t);

    // The second measurement is skipped when the first computation failed.
    if (problem.empty() && (r.addedMass || r.boxLitre)) {
        Curve second;
        if (!r.second.empty()) {
            if (!loadCurve(r.second, second, error)) return failure(kCommand, error);
        } else {
            // The second sweep waits for Enter. End of input stops the command before anything is
            // printed.
            if (!askForSecond(r))
                return failure(kCommand, "no second measurement: the input ended before Enter");
            measured = true;
            if (!measureCurve(r, second, devices, error)) return failure(kCommand, error);
            if (!r.saveSecond.empty() &&
                !saveCurve(r.saveSecond, second, r.addedMass ? "added mass" : "closed box", error))
                return failure(kCommand, error);
        }
        code = calcSecondWithFit(second.ohm, second.phaseDeg, second.f, t);
        if (code != kTspOK) problem = "second curve: " + tspErrorText(code, t);
    }
    // Printing comes before the failure return, so partial results appear with the error on
    // stderr.
    if (r.json)
        printJson(t, measured ? &devices : nullptr);
    else
        printText(t, measured ? &devices : nullptr);
    if (!problem.empty()) return failure(kCommand, problem);
    return 0;
}

} // namespace

// validate fills TsRequest, then act runs the measurement and prints the results.
int runMeasureTs(const Args& args) {
    return runCommand<TsRequest>(kCommand, args, validate, act);
}

} // namespace tonalyx::cli
