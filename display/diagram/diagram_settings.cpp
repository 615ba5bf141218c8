// The diagram's section of a settings file, and the text export of the shown curves.
#include "display/diagram/diagram.h"

#include "dsp/disk_io.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

// ---- Settings -------------------------------------------------------------------------------

void TDiagramm::SavetoIni(IniDocument& ini, std::string_view s) const {
    ini.writeInteger(s, "COLCUR", FColCur);
    ini.writeInteger(s, "COLDIA", FColDia);
    ini.writeInteger(s, "COLGRID", FColGrid);
    ini.writeInteger(s, "COLMARGIN", FColmargin);
    ini.writeInteger(s, "COLTEXT", FColtext);
    ini.writeInteger(s, "COLLOGO", FCollogo);
    ini.writeInteger(s, "COLRANGEL", FColRangeL);
    ini.writeInteger(s, "COLEXTRAL", FcolExtraL);
    ini.writeInteger(s, "YaxisMode", FYaxisMode);
    ini.writeBool(s, "CompPink", FcompPink);
    ini.writeBool(s, "XLOG", Fxlog);
    ini.writeBool(s, "YSTEPAUTO", Fystepauto);
    ini.writeBool(s, "SLIDING", Fsliding);
    ini.writeString(s, "LOGOSTR", Flogo);
    ini.writeReal(s, "YDIASTEPS", FyDiaSteps);
    ini.writeBool(s, "Freq_m", Fmfreq);
    ini.writeBool(s, "Level_m", Fmpeg);
    ini.writeBool(s, "Flanke_m", Fmflan);
    ini.writeBool(s, "aroundIps", FaroundIps);
    ini.writeReal(s, "xmax", Fxmax);
    ini.writeReal(s, "xmin", Fxmin);
    ini.writeBool(s, "bDrawPolyLine", bDrawPolyLine);
    ini.writeReal(s, "xSkalFak", FxSkalfak);
    ini.writeReal(s, "ySkalFak", fySkalFaktor);
    ini.writeReal(s, "ySkalOffset", fySkalOffset);
    ini.writeString(s, "xEinh", xEinH);
    ini.writeBool(s, "ystepauto", Fystepauto);
    ini.writeBool(s, "Dia2Up", FDia2Up);
    ini.writeBool(s, "RangeLines", FRangeLines);
    ini.writeBool(s, "ExtraLine", FExtraLine);
    ini.writeBool(s, "sliding", Fsliding);
    std::string rem = Frem1;
    std::replace(rem.begin(), rem.end(), '\n', ' ');
    std::replace(rem.begin(), rem.end(), '\r', ' ');
    ini.writeString(s, "REM1", rem);
    if (!Rem3.lines.empty()) {
        std::string r2 = Rem3.lines.front();
        std::replace(r2.begin(), r2.end(), '\n', ' ');
        std::replace(r2.begin(), r2.end(), '\r', ' ');
        ini.writeString(s, "REM2", r2);
    }
    ini.writeInteger(s, "FPrec", FPrec);
    ini.writeInteger(s, "FDigs", FDigits);
    ini.writeInteger(s, "FTlines", FTlines);
    ini.writeBool(s, "OriSizeLines", OriSizeLines);
    ini.writeInteger(s, "height", height_);
    const std::string base(s);
    for (int32_t g = 0; g < kCurves; ++g)
        aYgroup[g].save(ini, base + "DIAAX_" + std::to_string(g));
    const int32_t curves = FsaveOfirst ? 1 : kCurves;
    for (int32_t k = 0; k < curves; ++k)
        aline[k]->save(ini, base + "DIACURVE_" + std::to_string(k));
}

void TDiagramm::LoadfromIni(const IniDocument& ini, std::string_view s, const tdiaset* dsIn) {
    tdiaset local; // defaults of a caller that passes none
    const tdiaset& ds = dsIn ? *dsIn : local;
    const bool wasPainting = FpaintDia;
    FpaintDia = false; // one paint at the end instead of one per property
    (void)ini.readString(s, "LOGOSTR", "Tonalyx ");
    Flogo = "Tonalyx ";
    auto colour = [&](const char* key, uint32_t def) {
        return static_cast<uint32_t>(ini.readInt64(s, key, def));
    };
    FColCur = colour("COLCUR", 0x000000);
    FColRangeL = colour("COLRANGEL", 0x008000);
    FcolExtraL = colour("COLEXTRAL", 0x0000FF);
    FColtext = colour("COLTEXT", 0x000000);
    FCollogo = colour("COLLOGO", 0x008080);
    FColDia = colour("COLDIA", 0xFFFFFF);
    FColGrid = colour("COLGRID", 0xC0C0C0);
    FColmargin = colour("COLMARGIN", 0xC0DCC0);
    setYaxisMode(ini.readInteger(s, "YaxisMode", 0));
    bDrawPolyLine = ini.readBool(s, "bDrawPolyLine", true);
    FcompPink = ini.readBool(s, "CompPink", false);
    Fxlog = ini.readBool(s, "XLOG", ds.xlog);
    xminSteps = Fxlog ? 10 : 1;
    xmaxSteps = Fxlog ? 500 : 1;
    Fsliding = ini.readBool(s, "SLIDING", false);
    FyDiaSteps = ini.readReal(s, "YDIASTEPS", 5);
    if (!std::isfinite(FyDiaSteps) || FyDiaSteps <= 0) FyDiaSteps = 5;
    setFreq_m(ini.readBool(s, "Freq_m", false));
    setLevel_m(ini.readBool(s, "Level_m", false));
    setFlanke_m(ini.readBool(s, "Flanke_m", false));
    FaroundIps = ini.readBool(s, "aroundIps", false);
    FaroundMin = ini.readReal(s, "aroundMin", 1);
    FaroundMax = ini.readReal(s, "aroundMax", 5);
    if (!std::isfinite(FaroundMin) || FaroundMin < 0) FaroundMin = 1;
    if (!std::isfinite(FaroundMax) || FaroundMax < 0) FaroundMax = 5;
    FxSkalfak = 1;
    setxEinheit("Hz");
    double xmin = ini.readReal(s, "xmin", ds.xmin);
    double xmax = ini.readReal(s, "xmax", ds.xmax);
    // A stored range that cannot be drawn falls back to the caller's defaults.
    if (!std::isfinite(xmin) || !std::isfinite(xmax) || !(xmin < xmax) || (Fxlog && xmin <= 0)) {
        xmin = ds.xmin;
        xmax = ds.xmax;
    }
    Fystepauto = ini.readBool(s, "ystepauto", true);
    FDia2Up = ini.readBool(s, "Dia2Up", ds.diaUp);
    FRangeLines = ini.readBool(s, "RangeLines", false);
    FExtraLine = ini.readBool(s, "ExtraLine", false);
    Frem1 = ini.readString(s, "REM1", "remark");
    setResultContent(nullptr, 0, 0);
    anaResultHei = SpinButHeight;
    FPrec = std::clamp(ini.readInteger(s, "FPrec", 5), 0, 30);
    FDigits = std::clamp(ini.readInteger(s, "FDigs", 2), 0, 15);
    FTlines = std::clamp(ini.readInteger(s, "FTlines", 100), 3, 4000);
    OriSizeLines = ini.readBool(s, "OriSizeLines", false);
    const std::string base(s);
    const int32_t count = FsaveOfirst ? 1 : kCurves;
    for (int32_t g = 0; g < count; ++g) {
        aYgroup[g].load(ini, base + "DIAAx_" + std::to_string(g), &ds);
        aYgroup[g].setYteil(FyDiaSteps);
    }
    for (int32_t k = 0; k < count; ++k)
        aline[k]->load(ini, base + "DIACURVE_" + std::to_string(k), k, &ds);
    const int32_t h = std::clamp(ini.readInteger(s, "height", 100), 10, 20000);
    FpaintDia = wasPainting;
    setX_minX_Max(xmin, xmax);
    Resize(width_, h);
}

bool TDiagramm::LoadfromIni(const std::string& Fname, std::string_view diagpriv,
                            const tdiaset* ds) {
    auto doc = IniDocument::open(Fname);
    LoadfromIni(*doc, diagpriv, ds);
    return true;
}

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
    const int32_t n = axis.samples();
    auto out = std::make_unique<Tsamplemem>(n);
    out->fillComplete(kNoValueDb);
    if (!c.xaxis || c.xaxis->samples() == 0 || !c.OriY || n == 0) return out;
    const double xb = c.getxfbeg(), xe = c.getxfend();
    int32_t last = c.points() - 1;
    double von = xb;
    for (int32_t i = 0; i < n; ++i) {
        const double bis = axis.smpoi()[i];
        if (bis > xe || bis < xb) continue;
        out->smpoi()[i] = Tcurve::sumF(von, bis, *c.xaxis, *c.OriY, last);
        von = bis;
    }
    if (fySkalFaktor != 1 || fySkalOffset != 0) out->calcDats(fySkalFaktor, fySkalOffset);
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

std::string TDiagramm::getLastDiagrammText(int32_t) {
    FTlines = std::clamp(FTlines, 3, 4000);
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
            if (!(x >= Fxmin && x <= Fxmax)) continue;
            out += num(x);
            for (const Tcurve* c : cols) {
                out += sep;
                out += num(c->CpyY && i < c->CpyY->samples() ? c->CpyY->smpoi()[i] : kNoValueDb);
            }
            endRow();
        }
        return out;
    }

    if (OriSizeLines) {
        const Tcurve* src = cols.empty() ? aline[0].get() : cols.front();
        const int32_t n = std::min(src->points(), src->xaxis ? src->xaxis->samples() : 0);
        for (int32_t i = 0; i < n; ++i) {
            const double x = src->xaxis->smpoi()[i];
            if (!(x >= Fxmin && x <= Fxmax)) continue;
            out += num(x);
            for (const Tcurve* c : cols) {
                out += sep;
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
    if (last > first && first > 0) {
        lo = first;
        hi = last;
    }
    std::unique_ptr<Tsamplemem> axis;
    constructXaxis(lo, hi, (FTlines - 1) * 10 + 1, Fxlog, axis);
    std::vector<std::unique_ptr<Tsamplemem>> vals;
    // The y-axis modes shift each group by a reference level of its first drawn curve among
    // slots 0 to 7, as the paint does.
    std::array<double, kCurves> groupOffset{};
    if (FYaxisMode != eYAMnormal) {
        std::array<bool, kCurves> groupSet{};
        for (int32_t k = 0; k < 8; ++k) {
            const Tcurve& c = *aline[k];
            const int32_t g = std::clamp(c.Cygroup, 0, kCurves - 1);
            if (!c.Fcvis || !c.ValidData || groupSet[g]) continue;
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
        if (k < 8 && off != 0 && std::isfinite(off)) {
            // Columns without data keep saying so.
            double* v = vals.back()->smpoi();
            for (int32_t i = 0; i < vals.back()->samples(); ++i)
                if (v[i] > kNoValueDb) v[i] -= off;
        }
    }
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

int32_t TDiagramm::saveasText(TDIO& adio) {
    std::string text = getLastDiagrammText(0);
    if (text.size() >= 2) text.resize(text.size() - 2); // the writer ends the last line
    adio.writeDIO(text);
    return adio.Error;
}

} // namespace tonalyx
