// The diagram's section of a settings file, and the text export of the shown curves.
#include "display/diagram/diagram.h"

#include "display/curves/octave_smoothing.h"
#include "dsp/disk_io.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonalyx {

// ---- Settings -------------------------------------------------------------------------------

namespace {

// Turns each line break into a blank, so a free-text value written through it stays on one ini
// line. The REM1 and REM2 writers use it.
std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

} // namespace

// The caller's diagram defaults (range, scale, layout) stand in for missing keys.
struct DiagramSettings {
    using Row = Setting<TDiagramm, tdiaset>;
    static constexpr auto kColour = SettingForm::Int64;
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    // Builds a boolean row whose loaded value goes through the diagram's setter `Set`, while
    // saving reads the field `Member` directly. The default is false.
    template <void (TDiagramm::*Set)(bool), bool TDiagramm::*Member>
    static constexpr Row marker(std::string_view key) {
        return Row::with(
            key, SettingForm::Bool, false,
            [](TDiagramm& d, const SettingValue& v) { (d.*Set)(v.i != 0); },
            [](const TDiagramm& d, SettingValue& v) { v.i = d.*Member; });
    }

    // The range and the height are applied together at the end of loading.
    static inline const Row xmax =
        Row::of<&TDiagramm::Fxmax>("xmax", 0.0)
            .ignoredOnLoad()
            .defaultFrom([](const tdiaset& ds, SettingValue& d) { d.r = ds.xmax; });
    // Like xmax, this row is skipped by loadTable. LoadfromIni reads it itself with readSetting,
    // and then a missing key takes the caller's `ds.xmin`.
    static inline const Row xmin =
        Row::of<&TDiagramm::Fxmin>("xmin", 0.0)
            .ignoredOnLoad()
            .defaultFrom([](const tdiaset& ds, SettingValue& d) { d.r = ds.xmin; });
    // The stored height is clamped to 10..20000, so a stored 5 loads as 10. It is read only at the
    // end of LoadfromIni and passed to Resize together with the current width.
    static inline const Row height = Row::of<&TDiagramm::height_>("height", 100)
                                         .ignoredOnLoad()
                                         .range(10, 20000, OutOfRange::Clamp);

    // This one table drives both saveTable and loadTable. LoadfromIni resets the logo, the x scale
    // factor and the x unit right after loadTable, so the stored copies of those only document the
    // file. Colour rows hold integers through kColour.
    static inline const Row rows[] = {
        Row::of<&TDiagramm::FColCur>("COLCUR", 0x000000).as(kColour),
        Row::of<&TDiagramm::FColDia>("COLDIA", 0xFFFFFF).as(kColour),
        Row::of<&TDiagramm::FColGrid>("COLGRID", 0xC0C0C0).as(kColour),
        Row::of<&TDiagramm::FColmargin>("COLMARGIN", 0xC0DCC0).as(kColour),
        Row::of<&TDiagramm::FColtext>("COLTEXT", 0x000000).as(kColour),
        Row::of<&TDiagramm::FCollogo>("COLLOGO", 0x008080).as(kColour),
        Row::of<&TDiagramm::FColRangeL>("COLRANGEL", 0x008000).as(kColour),
        Row::of<&TDiagramm::FcolExtraL>("COLEXTRAL", 0x0000FF).as(kColour),
        Row::with(
            "YaxisMode", SettingForm::Integer, 0,
            [](TDiagramm& d, const SettingValue& v) { d.setYaxisMode(int32_t(v.i)); },
            [](const TDiagramm& d, SettingValue& v) { v.i = d.FYaxisMode; }),
        Row::of<&TDiagramm::FcompPink>("CompPink", false),
        Row::of<&TDiagramm::Fxlog>("XLOG", true)
            .defaultFrom([](const tdiaset& ds, SettingValue& d) { d.i = ds.xlog; }),
        // Also written as "ystepauto" and "sliding" further down, which name the same keys.
        Row::of<&TDiagramm::Fystepauto>("YSTEPAUTO", true),
        Row::of<&TDiagramm::Fsliding>("SLIDING", false),
        // The logo is the program's; the stored one is for the record.
        Row::of<&TDiagramm::Flogo>("LOGOSTR", "Tonalyx ").ignoredOnLoad(),
        Row::of<&TDiagramm::FyDiaSteps>("YDIASTEPS", 5.0)
            .finite()
            .range(std::numeric_limits<double>::denorm_min(), kInf, OutOfRange::UseDefault),
        marker<&TDiagramm::setFreq_m, &TDiagramm::Fmfreq>("Freq_m"),
        marker<&TDiagramm::setLevel_m, &TDiagramm::Fmpeg>("Level_m"),
        marker<&TDiagramm::setFlanke_m, &TDiagramm::Fmflan>("Flanke_m"),
        Row::of<&TDiagramm::FaroundIps>("aroundIps", false),
        Row::of<&TDiagramm::FaroundMin>("aroundMin", 1.0)
            .finite()
            .range(0, kInf, OutOfRange::UseDefault)
            .readOnly(),
        Row::of<&TDiagramm::FaroundMax>("aroundMax", 5.0)
            .finite()
            .range(0, kInf, OutOfRange::UseDefault)
            .readOnly(),
        xmax,
        xmin,
        Row::of<&TDiagramm::bDrawPolyLine>("bDrawPolyLine", true),
        // The scale and the x unit are the measurement's; the stored ones are for the record.
        Row::of<&TDiagramm::FxSkalfak>("xSkalFak", 1.0).writtenOnly(),
        Row::of<&TDiagramm::fySkalFaktor>("ySkalFak", 1.0).writtenOnly(),
        Row::of<&TDiagramm::fySkalOffset>("ySkalOffset", 0.0).writtenOnly(),
        Row::of<&TDiagramm::xEinH>("xEinh", "Hz").writtenOnly(),
        Row::of<&TDiagramm::Fystepauto>("ystepauto", true).writtenOnly(),
        Row::of<&TDiagramm::FDia2Up>("Dia2Up", false)
            .defaultFrom([](const tdiaset& ds, SettingValue& d) { d.i = ds.diaUp; }),
        Row::of<&TDiagramm::FRangeLines>("RangeLines", false),
        Row::of<&TDiagramm::FExtraLine>("ExtraLine", false),
        Row::of<&TDiagramm::Fsliding>("sliding", false).writtenOnly(),
        Row::with(
            "REM1", SettingForm::String, "remark",
            [](TDiagramm& d, const SettingValue& v) { d.Frem1 = v.s; },
            [](const TDiagramm& d, SettingValue& v) { v.s = oneLine(d.Frem1); }),
        // The first result line, for the record; results are measured anew.
        Row::with("REM2", SettingForm::String, "", nullptr,
                  [](const TDiagramm& d, SettingValue& v) { v.s = oneLine(d.Rem3.lines.front()); })
            .writtenWhen([](const TDiagramm& d) { return !d.Rem3.lines.empty(); })
            .writtenOnly(),
        Row::of<&TDiagramm::FPrec>("FPrec", 5).range(0, 30, OutOfRange::Clamp),
        Row::of<&TDiagramm::FDigits>("FDigs", 2).range(0, 15, OutOfRange::Clamp),
        Row::of<&TDiagramm::FTlines>("FTlines", 100).range(3, 4000, OutOfRange::Clamp),
        Row::of<&TDiagramm::OriSizeLines>("OriSizeLines", false),
        height,
    };
};

// The table rows are written first. Then one "DIAAX_g" section is written for every y group, and
// the curves go into "DIACURVE_k". Each name is built by plain concatenation onto `s`, so s = "M1"
// gives "M1DIAAX_0".
void TDiagramm::SavetoIni(IniDocument& ini, std::string_view s) const {
    saveTable(DiagramSettings::rows, ini, s, *this);
    const std::string base(s);
    for (int32_t g = 0; g < kCurves; ++g)
        aYgroup[g].save(ini, base + "DIAAX_" + std::to_string(g));
    // With FsaveOfirst only curve 0 is written; all groups are still written.
    const int32_t curves = FsaveOfirst ? 1 : kCurves;
    for (int32_t k = 0; k < curves; ++k)
        aline[k]->save(ini, base + "DIACURVE_" + std::to_string(k));
}

// The steps run in order. Painting is suppressed while the table, groups and curves load. Values
// that are not taken from the file are then forced. The x range is checked, and it and the height
// are applied only after painting is restored.
void TDiagramm::LoadfromIni(const IniDocument& ini, std::string_view s, const tdiaset* dsIn) {
    tdiaset local; // defaults of a caller that passes none
    const tdiaset& ds = dsIn ? *dsIn : local;
    // The previous state is restored at the end rather than set to true, so a caller that had
    // painting off keeps it off.
    const bool wasPainting = FpaintDia;
    FpaintDia = false; // one paint at the end instead of one per property
    loadTable(DiagramSettings::rows, ini, s, *this, ds);
    Flogo = "Tonalyx ";
    // This depends on Fxlog as just loaded, so it must come after loadTable.
    xminSteps = Fxlog ? 10 : 1;
    xmaxSteps = Fxlog ? 500 : 1;
    FxSkalfak = 1;
    setxEinheit("Hz");
    // The range is read after the table because a missing key falls back to the caller's defaults
    // in `ds`.
    double xmin = readSetting(DiagramSettings::xmin, ini, s, ds).r;
    double xmax = readSetting(DiagramSettings::xmax, ini, s, ds).r;
    // A stored range that cannot be drawn falls back to the caller's defaults.
    if (!drawableRange(xmin, xmax) || (Fxlog && xmin <= 0)) {
        // Only a range actually present in the file is reported. When both keys are missing, the
        // defaults are used silently. Example: XLOG on with xmin=0 stored warns "no drawable
        // logarithmic range" and uses ds.xmin .. ds.xmax.
        if (ini.valueExists(s, "xmin") || ini.valueExists(s, "xmax"))
            warnSettingReplaced(s, "xmin",
                                formatReal("%g", xmin) + " xmax=" + formatReal("%g", xmax),
                                formatReal("%g", ds.xmin) + " .. " + formatReal("%g", ds.xmax),
                                Fxlog ? "no drawable logarithmic range" : "no drawable range");
        xmin = ds.xmin;
        xmax = ds.xmax;
    }
    // Any previous result content is cleared before the new settings arrive.
    setResultContent(nullptr, 0, 0);
    anaResultHei = SpinButHeight;
    const std::string base(s);
    // The same one-or-all count as the saved curves is used for both the groups and the curves
    // here.
    const int32_t count = FsaveOfirst ? 1 : kCurves;
    for (int32_t g = 0; g < count; ++g) {
        aYgroup[g].load(ini, base + "DIAAx_" + std::to_string(g), &ds);
        // Each group gets the diagram-wide FyDiaSteps after its own load, so the group's stored
        // value does not decide this.
        aYgroup[g].setYteil(FyDiaSteps);
    }
    for (int32_t k = 0; k < count; ++k)
        aline[k]->load(ini, base + "DIACURVE_" + std::to_string(k), k, &ds);
    const auto h = static_cast<int32_t>(readSetting(DiagramSettings::height, ini, s, ds).i);
    // Painting is back on for the range and size changes that follow, so they are the calls that
    // can repaint.
    FpaintDia = wasPainting;
    setX_minX_Max(xmin, xmax);
    Resize(width_, h);
}

// Loads from the file named `Fname` and always reports true. Nothing is written back.
bool TDiagramm::LoadfromIni(const std::string& Fname, std::string_view diagpriv,
                            const tdiaset* ds) {
    auto doc = IniDocument::open(Fname);
    LoadfromIni(*doc, diagpriv, ds);
    return true;
}

// Writes into the document and then to disk. It returns false, after telling the user, only when
// the file update fails.
bool TDiagramm::SavetoIni(const std::string& Fname, std::string_view diagpriv) const {
    auto doc = IniDocument::open(Fname);
    SavetoIni(*doc, diagpriv);
    if (doc->updateFile()) return true;
    // The curves and settings stay in memory; the user can save elsewhere.
    notifier().error("Error writing Ini-File " + Fname);
    return false;
}

// ---- Text export ----------------------------------------------------------------------------

std::unique_ptr<Tsamplemem> TDiagramm::displayValues(const Tcurve& c,
                                                     const Tsamplemem& axis) const {
    // Resamples curve `c` onto `axis`, one value per axis point, preset to kNoValueDb. Without a
    // curve x axis, curve data or axis points, every value stays "no value". The smoothed data is
    // used when smoothedValues gives some, else OriY.
    const int32_t n = axis.samples();
    auto out = std::make_unique<Tsamplemem>(n);
    out->fillComplete(kNoValueDb);
    if (!c.xaxis || c.xaxis->samples() == 0 || !c.OriY || n == 0) return out;
    const std::unique_ptr<Tsamplemem> smoothed = smoothedValues(c);
    const Tsamplemem& source = smoothed ? *smoothed : *c.OriY;
    const double xb = c.getxfbeg(), xe = c.getxfend();
    int32_t last = c.points() - 1;
    double von = xb;
    for (int32_t i = 0; i < n; ++i) {
        const double bis = axis.smpoi()[i];
        // Axis points outside the curve's own x span keep "no value" and do not advance `von`. So
        // the first point inside the span sums from the span's start. Example: axis 100, 200, 300
        // and span 150..1000 give sumF(150,200) and sumF(200,300).
        if (bis > xe || bis < xb) continue;
        out->smpoi()[i] = Tcurve::sumF(von, bis, *c.xaxis, source, last);
        von = bis;
    }
    // The diagram's y scale is applied only when it differs from factor 1 and offset 0.
    if (fySkalFaktor != 1 || fySkalOffset != 0) out->calcDats(fySkalFaktor, fySkalOffset);
    // The curve's filter choice maps 1, 2 and 3 to smoothOktFD with 4, 2 and 1. Choice 4 maps to
    // octave13FD on the export axis, and any other value leaves the values as they are.
    switch (c.FDFilter) {
    case 1:
        out->smoothOktFD(4);
        break;
    case 2:
        out->smoothOktFD(2);
        break;
    case 3:
        out->smoothOktFD(1);
        break;
    case 4:
        out->octave13FD(axis);
        break;
    default:
        break;
    }
    return out;
}

// Returns the smallest pXdat x at which any selected valid curve first has a value. It returns
// 10000000 when none has one.
double TDiagramm::FirstDataX() const {
    double r = 10000000;
    for (const auto& c : aline) {
        if (!c->Fsel || !c->ValidData) continue;
        const auto v = displayValues(*c, *pXdat);
        for (int32_t i = 0; i < v->samples(); ++i)
            if (v->smpoi()[i] != kNoValueDb) {
                r = std::min(r, pXdat->smpoi()[i]);
                break;
            }
    }
    return r;
}

// Returns the largest pXdat x at which any selected valid curve last has a value. It returns 0
// when none has one.
double TDiagramm::LastDataX() const {
    double r = 0;
    for (const auto& c : aline) {
        if (!c->Fsel || !c->ValidData) continue;
        const auto v = displayValues(*c, *pXdat);
        for (int32_t i = v->samples() - 1; i >= 0; --i)
            if (v->smpoi()[i] != kNoValueDb) {
                r = std::max(r, pXdat->smpoi()[i]);
                break;
            }
    }
    return r;
}

namespace {

// Value of a curve at x: its own point where it has one, else linear between its neighbours;
// "no value" outside its x range.
double valueAtX(const Tcurve& c, double x) {
    // Only points present in both the x axis and the curve's point count are used. lower_bound
    // needs `xs` ascending. Example: xs 100, 200 with ys 0, 10 and x = 150 give k = 1 and 0 + 50 *
    // 10 / 100 = 5.
    const int32_t n = std::min(c.points(), c.xaxis ? c.xaxis->samples() : 0);
    if (n == 0) return kNoValueDb;
    const double* xs = c.xaxis->smpoi();
    const double* ys = c.OriY->smpoi();
    if (x < xs[0] || x > xs[n - 1]) return kNoValueDb;
    const int32_t k = static_cast<int32_t>(std::lower_bound(xs, xs + n, x) - xs);
    if (k < n && xs[k] == x) return ys[k];
    if (k == 0 || k >= n) return kNoValueDb;
    return ys[k - 1] + (x - xs[k - 1]) * (ys[k] - ys[k - 1]) / (xs[k] - xs[k - 1]);
}

} // namespace

// Builds the data rows in one of three forms. With FDia2Up, rows follow the drawn x points. With
// OriSizeLines, rows follow the first exported curve's own points. Otherwise FTlines rows are
// resampled. Every form keeps only rows within Fxmin..Fxmax, and the columns are the selected
// curves with valid data, in slot order.
std::string TDiagramm::getLastDiagrammText(int32_t) {
    // The member itself is clamped, so later exports and saves see the clamped count (2 becomes
    // 3).
    FTlines = std::clamp(FTlines, 3, 4000);
    // FPrec is the field width and FDigits the decimals, so 5 and 2 give "%5.2f".
    const std::string fmt = "%" + std::to_string(FPrec) + "." + std::to_string(FDigits) + "f";
    const char sep = TextSeparator;
    // A comma between columns cannot also be the decimal point.
    const char dec = (DecimalSeparator == sep && sep == ',') ? '.' : DecimalSeparator;
    auto num = [&](double v) {
        std::string t = formatReal(fmt, v);
        if (dec != '.') std::replace(t.begin(), t.end(), '.', dec);
        return t;
    };
    std::vector<const Tcurve*> cols;
    for (const auto& c : aline)
        if (c->Fsel && c->ValidData) cols.push_back(c.get());

    std::string out;
    auto endRow = [&] { out += "\r\n"; };

    if (FDia2Up) {
        const int32_t n = pXdat->samples();
        for (int32_t i = 0; i < n; ++i) {
            const double x = pXdat->smpoi()[i];
            // The negated test also drops an x that is NaN.
            if (!(x >= Fxmin && x <= Fxmax)) continue;
            out += num(x);
            for (const Tcurve* c : cols) {
                out += sep;
                const Tsamplemem* v = drawnValues(*c);
                // A curve without drawn values, or with fewer of them, writes "no value" in that
                // cell.
                out += num(v && i < v->samples() ? v->smpoi()[i] : kNoValueDb);
            }
            endRow();
        }
        return out;
    }

    if (OriSizeLines) {
        // When no curve is selected, slot 0 supplies the x values and the rows hold x alone.
        const Tcurve* src = cols.empty() ? aline[0].get() : cols.front();
        const int32_t n = std::min(src->points(), src->xaxis ? src->xaxis->samples() : 0);
        for (int32_t i = 0; i < n; ++i) {
            const double x = src->xaxis->smpoi()[i];
            if (!(x >= Fxmin && x <= Fxmax)) continue;
            out += num(x);
            for (const Tcurve* c : cols) {
                out += sep;
                // The source curve writes its own y; the others are interpolated at its x.
                out += num(c == src ? src->OriY->smpoi()[i] : valueAtX(*c, x));
            }
            endRow();
        }
        return out;
    }

    // Ten resampling points per row, as a plot FTlines x 10 pixels wide would show them, with the
    // rows on every tenth point so they span the range evenly from its first to its last value.
    double lo = Fxmin, hi = Fxmax;
    const double first = FirstDataX(), last = LastDataX();
    // The data span is used only when both ends were found. The 10000000 and 0 that FirstDataX and
    // LastDataX return without data fail `last > first`.
    if (last > first && first > 0) {
        lo = first;
        hi = last;
    }
    std::unique_ptr<Tsamplemem> axis;
    // With FTlines = 100 this gives 991 points. The rows sit on indices 0, 10, ..., 990, so the
    // last row is the last point.
    constructXaxis(lo, hi, (FTlines - 1) * 10 + 1, Fxlog, axis);
    std::vector<std::unique_ptr<Tsamplemem>> vals;
    // The y-axis modes shift each group by a reference level of its first drawn curve among
    // slots 0 to 7, as the paint does.
    std::array<double, kCurves> groupOffset{};
    // Offsets exist only outside the normal mode. The group is decided by visibility (Fcvis) and
    // not by the export selection, and the first qualifying slot of a group wins. Example: visible
    // slots 2 and 5 in group 1 take slot 2's level.
    if (FYaxisMode != eYAMnormal) {
        std::array<bool, kCurves> groupSet{};
        for (int32_t k = 0; k < 8; ++k) {
            const Tcurve& c = *aline[k];
            const int32_t g = std::clamp(c.Cygroup, 0, kCurves - 1);
            if (!c.Fcvis || !c.ValidData || groupSet[g]) continue;
            // A bare curve carries the resampled values, so checkYAxis computes the level from
            // what the export shows.
            Tcurve probe(0);
            probe.CpyY = displayValues(c, *axis);
            groupOffset[g] = probe.checkYAxis(FYaxisMode, *axis);
            groupSet[g] = true;
        }
    }
    for (int32_t k = 0; k < kCurves; ++k) {
        const Tcurve& c = *aline[k];
        if (!c.Fsel || !c.ValidData) continue;
        vals.push_back(displayValues(c, *axis));
        const double off = groupOffset[std::clamp(c.Cygroup, 0, kCurves - 1)];
        // Only slots 0 to 7 get the shift, and only with a finite, nonzero offset.
        if (k < 8 && off != 0 && std::isfinite(off)) {
            // Columns without data keep saying so.
            double* v = vals.back()->smpoi();
            for (int32_t i = 0; i < vals.back()->samples(); ++i)
                if (v[i] > kNoValueDb) v[i] -= off;
        }
    }
    // Row d reads index 10 * d, which reaches index (FTlines - 1) * 10, the axis's last point.
    for (int32_t d = 0; d < FTlines; ++d) {
        const int32_t i = 10 * d;
        out += num(axis->smpoi()[i]);
        for (const auto& v : vals) {
            out += sep;
            out += num(v->smpoi()[i]);
        }
        endRow();
    }
    return out;
}

// Builds the header row. The columns are chosen by the same test and slot order as the data rows,
// so each name sits above its column.
std::string TDiagramm::getTextHeader() const {
    const char sep = TextSeparator;
    // A field must not split at any separator, blank or bracket of its own when read back.
    auto field = [&](std::string name, const std::string& unit) {
        // With a blank separator these characters become '_', otherwise a blank. Example: "L;R"
        // under ';' becomes "L R", and under ' ' it becomes "L_R". The unit is not changed.
        for (char& ch : name)
            if (std::string_view(";,\t[]\r\n").find(ch) != std::string_view::npos)
                ch = sep == ' ' ? '_' : ' ';
        if (sep == ' ') std::replace(name.begin(), name.end(), ' ', '_');
        return unit.empty() ? name : name + " [" + unit + "]";
    };
    const std::string xName = xEinH == "Hz"                     ? "Frequency"
                              : (xEinH == "ms" || xEinH == "s") ? "Time"
                                                                : "x";
    std::string out = field(xName, xEinH);
    for (const auto& c : aline) {
        if (!c->Fsel || !c->ValidData) continue;
        std::string unit = c->dataUnit;
        // A curve without its own unit takes its y group's unit. An out-of-range group index is
        // clamped.
        if (unit.empty()) unit = aYgroup[std::clamp(c->Cygroup, 0, kCurves - 1)].fEinh;
        out += sep;
        out += field(c->Name, unit);
    }
    return out;
}

// Writes the header and the data rows through `adio` and returns its error state.
int32_t TDiagramm::saveasText(TDIO& adio) {
    // The header row names the columns, so the file reads back as the curves it came from.
    std::string text = getTextHeader() + "\r\n" + getLastDiagrammText(0);
    if (text.size() >= 2) text.resize(text.size() - 2); // the writer ends the last line
    adio.writeDIO(text);
    return adio.Error;
}

} // namespace tonalyx
