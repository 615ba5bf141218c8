/*
 * The diagram itself: layout of margins, y axes and child controls for a size, painting of the
 * background layer, axes, curves, marks, cursor and title, and the per-curve processing between
 * data and pixels. newsize is the hub: it measures the font, sets the margin rectangles, lays out
 * the y axes, derives the pixel scales pixPfreq, logSko and PixYPdat, and then calls PaintBitM.
 * paintNew, refreshX_ and Resize all go through it. Curves are resampled to the pixel x axis
 * pXdat, filtered, shifted and thinned into column runs before drawing; live curves keep their
 * thinned points between paints.
 */
#include "display/diagram/diagram.h"

#include "display/curves/octave_smoothing.h"
#include "display/diagram/column_runs.h"
#include "display/diagram/curve_pixels.h"
#include "display/diagram/layer_recorder.h"
#include "display/diagram/scale_ticks.h"

#include "platform/numbers.h"
#include "platform/vector_state.h"
#include "platform/version.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tonalyx {

namespace {

// Shared by every diagram; each one takes the next number, starting from 1.
std::atomic<int32_t> gDiaCounter{0};

// Four labels per decade, for the grid values 1, 2, 3 and 5.
const char* const kLogLabels[] = {
    "0.00001", "0.00002", "0.00003", "0.00005", "0.0001", "0.0002", "0.0003", "0.0005",
    "0.001",   "0.002",   "0.003",   "0.005",   "0.01",   "0.02",   "0.03",   "0.05",
    "0.1",     "0.2",     "0.3",     "0.5",     "1",      "2",      "3",      "5",
    "10",      "20",      "30",      "50",      "100",    "200",    "300",    "500",
    "1k",      "2k",      "3k",      "5k",      "10k",    "20k",    "30k",    "50k",
    "100k",    "200k",    "300k",    "500k",    "1M",     "2M",     "3M",     "5M"};

std::string logGridLabel(int32_t i) {
    if (i < 0 || i >= TDiagramm::kLogGridCount) return {};
    // The grid index runs nine steps per decade. i = 11 is digit 3 of decade 1, so the label is
    // kLogLabels[6], "0.0003".
    const int digit = i % 9 + 1;
    const int decade = i / 9;
    int slot;
    switch (digit) {
    case 1:
        slot = 0;
        break;
    case 2:
        slot = 1;
        break;
    case 3:
        slot = 2;
        break;
    case 5:
        slot = 3;
        break;
    default:
        // Digits 4 and 6 to 9 have a grid line but no label.
        return {};
    }
    return kLogLabels[decade * 4 + slot];
}

int32_t roundI(double v) {
    return toInt32(v);
}

// Upper bound on ticks and grid lines of one axis, whatever the step says.
constexpr int32_t kMaxTicks = 2000;

} // namespace

TDiagramm::TDiagramm(std::unique_ptr<DiagramCanvas> canvas) : Bitm2(std::move(canvas)) {
    // The first eight slots get distinct colours; the rest are black.
    static const uint32_t colours[kCurves] = {0xFF0000, 0x0000FF, 0x008000, 0xFF00FF,
                                              0x808000, 0x000080, 0x008080, 0x800080,
                                              0x000000, 0x000000, 0x000000, 0x000000};
    for (int32_t k = 0; k < kCurves; ++k) {
        aline[k] = std::make_unique<Tcurve>(k);
        aline[k]->FColLine = colours[k];
        if (k >= 9) aline[k]->Fspez = 1;
        aYgroup[k] = TYAXgroup(k);
    }
    // An x axis of 256 points, used until the first layout with interpolation rebuilds it.
    pXdat = std::make_unique<Tsamplemem>(256);
    DiaNummer = ++gDiaCounter;
    if (Bitm2) {
        width_ = Bitm2->width();
        height_ = Bitm2->height();
    }
}

TDiagramm::~TDiagramm() = default;

// ---- Tables and scales ----------------------------------------------------------------------

double TDiagramm::logGridValue(int32_t i) {
    return tonalyx::logGridValue(i);
}

// When label and unit would read "km" or "Mm", the prefix is written out as zeros: "2k" with unit
// "m" becomes "2000".
std::string TDiagramm::getLogText(int32_t i, std::string_view Einh) {
    std::string label = logGridLabel(i);
    if (label.empty()) return label;
    const std::string both = label + std::string(Einh);
    if (both.find("km") != std::string::npos) {
        label.pop_back();
        label += "000";
    } else if (both.find("Mm") != std::string::npos) {
        label.pop_back();
        label += "000000";
    }
    return label;
}

int32_t TDiagramm::FirstLogIndex() const {
    return logIndexFrom(Fxmin);
}

int32_t TDiagramm::LogIndexBelow(double v) {
    return logIndexBelow(v);
}

double TDiagramm::makSkal(double teili, int32_t& yko) {
    const NiceStep s = niceStep(teili);
    yko = s.decimals;
    return s.value;
}

// 0.005 gets 3 decimals, 0.05 gets 2, 0.5 gets 1, and 2 gets none.
int32_t TDiagramm::getXKommastellen(double x) {
    if (x < 0.01) return 3;
    if (x < 0.1) return 2;
    if (x < 1) return 1;
    return 0;
}

// Rounds y to the nearest multiple of the curve group's step, with halves going to even: step 5
// and y 12.5 give 2.5, then 2, then 10.
double TDiagramm::fit2xteil(double y, int32_t al) const {
    if (al < 0 || al >= kCurves) return y;
    const int32_t g = std::clamp(aline[al]->Cygroup, 0, kCurves - 1);
    const double step = aYgroup[g].Fyteil;
    if (!(step > 0)) return y;
    return roundHalfEven(y / step) * step;
}

void TDiagramm::constructXaxis(double xmin, double xend, int32_t Points, bool log,
                               std::unique_ptr<Tsamplemem>& xd) {
    // A negative count leaves xd unchanged; 0 gives an empty axis.
    if (Points < 0) return;
    auto m = std::make_unique<Tsamplemem>(Points);
    double* x = m->smpoi();
    if (Points == 1) {
        x[0] = xmin;
    } else if (!log) {
        const double d = (xend - xmin) / (Points - 1);
        for (int32_t i = 0; i < Points; ++i)
            x[i] = xmin + i * d;
    } else if (xmin != 0) {
        const double a = std::log(xmin);
        // Geometric spacing: 20 … 20000 with 4 points gives 20, 200, 2000, 20000.
        const double d = std::log(xend / xmin) / (Points - 1);
        for (int32_t i = 0; i < Points; ++i)
            x[i] = std::exp(a + i * d);
        // exp(log(v)) may miss v by an ulp; the ends must be the range itself, or the first and
        // last column fall outside a curve that spans exactly the range.
        x[0] = xmin;
        x[Points - 1] = xend;
    }
    xd = std::move(m);
}

void TDiagramm::makeXaxis(int32_t wi) {
    constructXaxis(Fxmin, Fxmax, wi, Fxlog, pXdat);
    pXdatChanged();
}

// The inverse of the x mapping; a non-finite result falls back to Fxmin.
double TDiagramm::PixToX(double px) const {
    double r;
    if (Fxlog)
        r = Fxmin * std::exp((px - Diareci.Left) / logSko);
    else
        r = (px - Diareci.Left) / pixPfreq + Fxmin;
    return std::isfinite(r) ? r : Fxmin;
}

double TDiagramm::LogYtoPix(double ymax, double ymin, double v) const {
    // A ymin at or below 0 becomes 1e-5 so the log ratio is defined, and values below ymin sit on
    // the bottom edge.
    if (ymin <= 0) ymin = 1e-5;
    if (v < ymin) return Diareci.Bottom;
    const double r = Diareci.Bottom - (Diareci.Bottom - Diareci.Top) * std::log10(v / ymin) /
                                          std::log10(ymax / ymin);
    return std::isfinite(r) ? r : Diareci.Bottom;
}

// Rows grow downward, so larger values give smaller rows.
int32_t TDiagramm::YtoPix(bool log, double pix, double ymax, double ymin, double v) const {
    if (log) return roundI(LogYtoPix(ymax, ymin, v));
    return Diareci.Bottom - roundI((v - ymin) * pix);
}

bool TDiagramm::PointInDiaReci(int32_t x, int32_t y) const {
    return x >= Diareci.Left && x <= Diareci.Right && y >= Diareci.Top && y <= Diareci.Bottom;
}

// ---- Layout ---------------------------------------------------------------------------------

int32_t TDiagramm::LayoutYAxes(int32_t divisions) {
    for (auto& g : aYgroup)
        g.Fyaxisvis = false;
    // Every group used by a curve becomes visible. The loops run downward, so the group takes the
    // colour of its lowest-numbered curve.
    for (int32_t p = kCurves - 1; p >= 0; --p)
        for (int32_t i = kCurves - 1; i >= 0; --i)
            if (aline[i]->Cygroup == p) {
                aYgroup[p].Fyaxisvis = true;
                aYgroup[p].Fcolor = aline[i]->FColLine;
            }
    int32_t x = 0;
    DiagramCanvas& c = *Bitm2;
    int32_t inner = -1;
    // The lowest visible group gets the largest x, so its axis sits on the plot's left edge. Its
    // unit text is shifted by half the first x label so the two don't overlap.
    for (int32_t p = 0; p < kCurves && inner < 0; ++p)
        if (aYgroup[p].Fyaxisvis) inner = p;
    innerUnitShift_ = firstXLabelHalfWidth(c);
    for (int32_t p = kCurves - 1; p >= 0; --p) {
        TYAXgroup& g = aYgroup[p];
        DiaChildPlace& up = children_.upper[p];
        DiaChildPlace& lo = children_.lower[p];
        up.enabled = g.Fyaxisvis && !FDia2Up;
        lo.enabled = g.Fyaxisvis || FDia2Up;
        up.visible = lo.visible = g.Fyaxisvis;
        if (!g.Fyaxisvis) continue;
        const double range = g.Fymax - g.Fymin;
        int32_t d = divisions;
        // A symmetric "FS" range no wider than 2 gets an even number of divisions (at least 2) and
        // an exact step, so 0 falls on a tick: -1 … 1 with 7 divisions gives d = 6 and a step of
        // 1/3.
        if (std::fabs(g.Fymin) == std::fabs(g.Fymax) && range <= 2 && g.fEinh == "FS") {
            d = std::max(2, divisions / 2 * 2);
            if (Fystepauto) g.setYteil(range / d);
        } else if (Fystepauto) {
            int32_t ko = 0;
            g.setYteil(g.fEinh == kDegreeUnit ? angleStep(range / std::max(d, 1)).value
                                              : makSkal(range / std::max(d, 1), ko));
        } else {
            g.setYteil(g.Fyteil);
        }
        // A changed division count carries over to the groups laid out after this one.
        divisions = d;
        int32_t w1, w2;
        if (g.FyScalog) {
            std::string top, bottom = "1234";
            // The widest candidates on a log axis are the top label and the first label at or
            // above ymin; "1234" is measured when there is none.
            for (int32_t i = kLogGridCount - 1; i >= 0; --i)
                if (!(top = logGridLabel(i)).empty()) break;
            for (int32_t i = LogIndexBelow(g.Fymin); i < kLogGridCount; ++i) {
                const std::string l = logGridLabel(i);
                if (!l.empty()) {
                    bottom = l;
                    break;
                }
            }
            w1 = c.textWidth(top);
            w2 = c.textWidth(bottom);
        } else {
            const std::string suffix = g.fEinh == kDegreeUnit ? g.fEinh : std::string();
            w1 = c.textWidth(formatFixed(g.Fymax * g.FyfakStat + g.FyoffStat, g.Fyko) + suffix);
            w2 = c.textWidth(formatFixed(g.Fymin * g.FyfakStat + g.FyoffStat, g.Fyko) + suffix);
        }
        const int32_t unitRoom =
            c.textWidth(g.fEinh) + charwidth + (p == inner ? innerUnitShift_ : 0);
        // Each axis is at least 30 pixels wide plus an 8-pixel gap. The running sum becomes the
        // left margin.
        const int32_t l = std::max({w1, w2, unitRoom, 30});
        x += l + 8;
        g.xpos = x;
        up.rect = DiaRect{x - SpinButWidth, Ldia.Top - SpinButHeight - textHigh / 2 - 1, x,
                          Ldia.Top - textHigh / 2 - 1};
        const int32_t loTop = Ldia.Bottom + (3 * textHigh) / 2;
        lo.rect = DiaRect{x - SpinButWidth, loTop, x, loTop + SpinButHeight};
        // Pixels per y unit; a zero range gives 1 instead of dividing by 0.
        g.GPixYPdat = range != 0 ? (Diareci.Bottom - Diareci.Top) / range : 1;
    }
    return x;
}

bool TDiagramm::newsize(DiagramCanvas& biti, int32_t w, int32_t h, int32_t doBits) {
    biti.setFont(mFont);
    NewSizes = (NewSizes + 1) % 16;
    textHigh = charheight = biti.textHeight("8");
    charwidth = biti.textWidth("8");
    orand = FDia2Up ? textHigh / 2 + 1 : (5 * textHigh) / 2;
    // A long result list takes at most half the height; the panel clips what does not fit, so
    // the plot never vanishes behind it.
    const int32_t resultHei = std::min(anaResultHei, std::max(int32_t(SpinButHeight), h / 2));
    urand = FDia2Up ? (3 * textHigh) / 2 + SpinButHeight : resultHei + (3 * textHigh) / 2;
    // Only positive sizes resize the canvas; a 0 keeps that dimension.
    if (w > 0 || h > 0) biti.setSize(w > 0 ? w : biti.width(), h > 0 ? h : biti.height());
    if (&biti == Bitm2.get()) {
        width_ = w;
        height_ = h;
    }
    rrand = roundI(2.5 * charwidth);
    Odia = DiaRect{0, 0, w, orand};
    Udia = DiaRect{0, h - urand, w, h};
    Rdia = DiaRect{w - rrand, orand, w, h - urand};
    // When the right margin would reach the left one, the layout stops here and keeps the previous
    // plot rectangle; the result is still true.
    if (w - rrand < lrand + 4) return true;
    Diareci.Top = orand;
    Diareci.Bottom = h - urand;
    Diareci.Right = w - rrand;
    XAxYpos = Diareci.Bottom + textHigh / 2;
    // refreshX_ and Resize pass -1, which sets every bit, so the axes and child controls are laid
    // out again.
    if (doBits != 0) {
        Ldia = DiaRect{0, orand, Ldia.Right, h - urand};
        const int32_t rowHeight = std::max((biti.textHeight("8") * 4) / 3, 1);
        // Each y division needs 4/3 of a text height, so a 400-pixel plot with 15-pixel text gets
        // 20 divisions.
        lrand = LayoutYAxes((Diareci.Bottom - Diareci.Top) / rowHeight);
        Ldia.Right = Diareci.Left = lrand;
        CommentLeft = lrand + 10;
        CommentWidth = Diareci.Right - lrand - 10;
        const int32_t remTop = (orand - RemarkHeight) / 2 - 2;
        children_.remark.rect =
            DiaRect{CommentLeft, remTop, CommentLeft + CommentWidth, remTop + RemarkHeight};
        // The remark box shows only when not FDia2Up and twice its height fits.
        children_.remark.visible = children_.remark.enabled = !FDia2Up && 2 * RemarkHeight < h;
        textabst = ((Diareci.Bottom - Diareci.Top) / std::max(textHigh, 1)) / 2;
        const bool xButtons = 2 * SpinButHeight < h && SpinButWidth < w;
        const int32_t btnTop = Ldia.Bottom + (3 * textHigh) / 2;
        children_.xLow = {
            DiaRect{lrand + 1, btnTop, lrand + 1 + SpinButWidth, btnTop + SpinButHeight}, xButtons,
            xButtons};
        const int32_t hfLeft = Diareci.Right - SpinButWidth + 4;
        children_.xHigh = {DiaRect{hfLeft, btnTop, hfLeft + SpinButWidth, btnTop + SpinButHeight},
                           xButtons, xButtons};
        const int32_t resLeft = children_.xLow.rect.Right + 2;
        children_.results = {DiaRect{resLeft, btnTop, hfLeft, btnTop + resultHei}, true, true};
    }

    const int32_t plotW = Diareci.Right - Diareci.Left;
    const int32_t plotH = Diareci.Bottom - Diareci.Top;
    bool ok = true;
    const double ratio = Fxmax / Fxmin;
    // Pixels per natural-log unit of x: 1000 pixels across 20 … 20000 give 1000 / ln 1000 ≈ 144.8.
    logSko = (Fxlog && ratio != 1) ? plotW / std::log(ratio) : 1;
    if (!std::isfinite(logSko)) ok = false;
    // Bits 4 and 8 refresh the per-curve y scales and the pixels per sample of pXdat.
    if ((doBits & 12) && pXdat) {
        for (auto& cu : aline) {
            const TYAXgroup& g = aYgroup[std::clamp(cu->Cygroup, 0, kCurves - 1)];
            const double range = g.Fymax - g.Fymin;
            cu->PixYPdat = range != 0 ? plotH / range : 1;
            if (!std::isfinite(cu->PixYPdat)) ok = false;
        }
        PixXPdat = pXdat->samples() > 0 ? double(plotW) / pXdat->samples() : 1;
    }
    logTextAnf = FirstLogIndex();
    // Bits 1 and 2 refresh the pixels per x unit.
    if (doBits & 3) {
        const double range = Fxmax - Fxmin;
        pixPfreq = range != 0 ? plotW / range : 1;
        if (!std::isfinite(pixPfreq)) ok = false;
    }
    if (FRangeLines) {
        RangeLXPix = roundI(XtoPix(RangeLX));
        RangeRXPix = roundI(XtoPix(RangeRX));
    }
    if (FExtraLine) ExtraLineXPix = roundI(XtoPix(ExtraLineX));
    // The x axis is rebuilt with one value per plot column before painting, so the resampling in
    // Curve2Dia follows the new width.
    if (Finterpol) makeXaxis(plotW);
    // Painting happens only when every scale came out finite.
    if (ok && FpaintDia) {
        PaintBitM(biti, doBits);
        if (&biti == Bitm2.get() && OnPainted) OnPainted();
    }
    return ok;
}

bool TDiagramm::paintNew(int32_t dob) {
    return newsize(*Bitm2, width_, height_, dob);
}

bool TDiagramm::refreshX_() {
    return newsize(*Bitm2, width_, height_, -1);
}

// Width is at least 50.
void TDiagramm::Resize(int32_t w, int32_t h) {
    newsize(*Bitm2, std::max(w, 50), h, -1);
}

// ---- Paint ----------------------------------------------------------------------------------

std::string TDiagramm::withDecimalSeparator(std::string s) const {
    // formatFixed writes '.', which is swapped for the diagram's separator.
    if (DecimalSeparator != '.') std::replace(s.begin(), s.end(), '.', DecimalSeparator);
    return s;
}

void TDiagramm::PaintBitM(DiagramCanvas& c, int32_t) {
    if (Diareci.Bottom < Diareci.Top) return;
    bool plot = true;
    // Only the diagram's own canvas keeps a layer: a picture painted elsewhere must not count as
    // what that canvas holds.
    if (&c == Bitm2.get() && c.keepsLayers()) {
        auto drawn = std::make_unique<LayerRecorder>(c);
        plot = paintLayer(*drawn);
        // A layer identical to the kept one, on a canvas that can restore it, only needs its pen
        // and font state replayed. Otherwise the recording is drawn and becomes the kept layer.
        if (layer_ && layer_->sameAs(*drawn) && c.restoreLayer()) {
            layer_->replayState(c);
        } else {
            drawn->replay(c);
            c.keepLayer();
            layer_ = std::move(drawn);
        }
    } else {
        // Painting the own canvas without layers drops any kept layer, so it never stands for this
        // picture.
        if (&c == Bitm2.get()) layer_.reset();
        plot = paintLayer(c);
    }
    // Wraps at 15 bits.
    paints = (paints + 1) & 0x7FFF;
    // With a plot of one pixel or less in height, no curves, cursor or title are drawn.
    if (!plot) return;
    paintCurves(c);
    paintCursor(c);
    if (!FDia2Up) paintTitle(c);
}

bool TDiagramm::paintLayer(DiagramCanvas& c) {
    c.setFont(mFont);
    c.setFontColour(FColtext);
    c.fillRect(Diareci, FColDia);
    c.fillRect(Odia, FColmargin);
    c.fillRect(Rdia, FColmargin);
    c.fillRect(Ldia, FColmargin);
    c.fillRect(Udia, FColmargin);
    if (Diareci.Bottom - Diareci.Top <= 1) return false;

    const int32_t L = Diareci.Left, T = Diareci.Top, R = Diareci.Right, B = Diareci.Bottom;
    // A bevel two pixels wide: grey and black along the top and left, white and light grey along
    // the bottom and right.
    c.setPen(0x808080, LineStyle::Solid, 1);
    c.line(L - 2, T - 2, R + 2, T - 2);
    c.line(L - 2, T - 2, L - 2, B + 2);
    c.setPen(0x000000, LineStyle::Solid, 1);
    c.line(L - 1, T - 1, R + 1, T - 1);
    c.line(L - 1, T - 1, L - 1, B + 1);
    c.setPen(0xFFFFFF, LineStyle::Solid, 1);
    c.line(L - 2, B + 2, R + 2, B + 2);
    c.line(R + 2, T, R + 2, B + 3);
    c.setPen(0xC0C0C0, LineStyle::Solid, 1);
    c.line(L - 1, B + 1, R + 1, B + 1);
    c.line(R + 1, T, R + 1, B + 1);

    paintYAxes(c);
    paintXAxis(c);
    c.setPen(FColGrid, LineStyle::Solid, 1);
    // The right edge is drawn after the axes, so it lies over their grid lines.
    c.line(R, T, R, B);
    if (FRangeLines) {
        c.setPen(FColRangeL, LineStyle::Solid, 1);
        c.line(RangeLXPix, T, RangeLXPix, B);
        c.line(RangeRXPix, T, RangeRXPix, B);
    }
    if (FExtraLine) {
        c.setPen(FcolExtraL, LineStyle::Solid, 1);
        c.line(ExtraLineXPix, T, ExtraLineXPix, B);
    }
    return true;
}

void TDiagramm::paintYAxes(DiagramCanvas& c) {
    const int32_t L = Diareci.Left, T = Diareci.Top, R = Diareci.Right, B = Diareci.Bottom;
    c.setPen(FColGrid, LineStyle::Solid, 1);
    const bool meter = aLevelMeter && aLevelMeter->wantsScale();
    // Once a group has drawn its horizontal grid, the groups after it draw only ticks and labels.
    bool gridDone = false;
    for (int32_t p = 0; p < kCurves; ++p) {
        TYAXgroup& g = aYgroup[p];
        if (!g.Fyaxisvis || g.Fymax == g.Fymin) continue;
        c.setFontColour(g.Fcolor);
        c.line(g.xpos, T, g.xpos, B);
        // Only the axis on the plot's left edge moves its unit text by the shift reserved in the
        // layout.
        const int32_t unitShift = g.xpos == L ? innerUnitShift_ : 0;
        auto drawLabel = [&](const std::string& label, int32_t y) {
            c.textOut(g.xpos - c.textWidth(label) - charwidth / 2 - 1, y - textHigh / 2, label);
            if (meter) aLevelMeter->drawScaleLabel(label, y);
            // The unit goes under the axis, and it is drawn again at the same place for every
            // label.
            c.textOut(g.xpos - c.textWidth(g.fEinh) - charwidth - unitShift, B + textHigh / 2,
                      g.fEinh);
        };
        if (!g.FyScalog) {
            if (g.Fyteil == 0) continue;
            double step = g.Fyteil;
            const double range = g.Fymax - g.Fymin;
            // A negative count draws no ticks. More than kMaxTicks switches to a coarser step of
            // about a twentieth of the range.
            int32_t n = tickCount(range, step);
            if (n < 0) continue;
            if (n > kMaxTicks) {
                step = niceStep(range / 20).value;
                n = tickCount(range, step);
            }
            if (meter) aLevelMeter->clearScale(FColmargin);
            // An angle is read by its round values: its ticks sit on the multiples of the step
            // (30°, 45°, 90° ...) wherever the axis starts, each label with its degree sign.
            const bool angle = g.fEinh == kDegreeUnit;
            // Tick values are scaled; FyoffStat is taken off only for the label text.
            const double origin = g.Fymin * g.FyfakStat;
            const ScaleTicks ticks = angle
                                         ? alignedTicks(origin, g.Fymax * g.FyfakStat, step, n + 2)
                                         : stepTicks(origin, step, n);
            for (const ScaleTick& t : ticks.ticks) {
                const int32_t i = t.index;
                const double value = t.value - g.FyoffStat;
                // Aligned ticks may start below the axis's lower end; those are skipped.
                if (angle && t.value < origin) continue;
                // Angle ticks sit at their value, other ticks at i steps: step 10, 2 pixels per
                // unit and i = 3 put the tick 60 pixels above B.
                const int32_t y = angle ? B - roundI((t.value - origin) * g.GPixYPdat)
                                        : B - roundI(i * step * g.GPixYPdat);
                // A tick above the plot ends the grid, and it gets no label.
                if (y < T) {
                    gridDone = true;
                    continue;
                }
                std::string label = formatFixed(value, g.Fyko);
                if (label.find_first_not_of("-0.") == std::string::npos && label[0] == '-')
                    label.erase(0, 1); // no "-0.0" for a value that rounds to zero
                if (angle) label += g.fEinh;
                drawLabel(withDecimalSeparator(label), y);
                c.line(g.xpos - 3, y, g.xpos - 2, y);
                if (!gridDone) {
                    c.line(L + 1, y, R, y);
                    // The zero line is doubled.
                    if (value == 0) c.line(L + 1, y + 1, R, y + 1);
                    // Linear ticks finish the grid at the last index n.
                    gridDone = !angle && i == n;
                }
            }
            if (angle) gridDone = true;
            if (meter) aLevelMeter->WriteScale(g.Fymax, g.Fymin);
        } else {
            // A log y axis turns off the y shift mode, so fit2YaxisMode leaves the curves painted
            // after it alone.
            Fmpeg = Fmflan = false;
            FYaxisMode = eYAMnormal;
            if (meter) aLevelMeter->clearScale(FColmargin);
            // Ticks that round to the row of the previous one are not drawn again.
            int32_t prev = -100;
            for (const ScaleTick& t : logTicks(LogIndexBelow(g.Fymin), g.Fymax).ticks) {
                const int32_t y = roundI(LogYtoPix(g.Fymax, g.Fymin, t.value));
                if (y >= T && y != prev) {
                    drawLabel(withDecimalSeparator(getLogText(t.index, xEinH)), y);
                    if (!gridDone) c.line(L, y, R, y);
                }
                prev = y;
            }
            if (meter) aLevelMeter->WriteScale(g.Fymax, g.Fymin);
            gridDone = true;
        }
    }
}

int32_t TDiagramm::firstXLabelHalfWidth(DiagramCanvas& c) const {
    std::string label;
    if (!Fxlog) {
        // The linear axis's widest form of its left end: the label drawn there is never wider.
        label = formatFixed(Fxmin, getXKommastellen(Fxmin));
    } else {
        // The first grid value at or above Fxmin, with a relative slack of 1e-9 so that a value
        // equal to Fxmin up to rounding counts.
        for (int32_t i = std::max(FirstLogIndex(), 0); i < kLogGridCount && label.empty(); ++i)
            if (logGridValue(i) >= Fxmin * (1 - 1e-9)) label = getLogText(i, xEinH);
    }
    return c.textWidth(withDecimalSeparator(label)) / 2;
}

void TDiagramm::paintXAxis(DiagramCanvas& c) {
    const int32_t L = Diareci.Left, T = Diareci.Top, R = Diareci.Right, B = Diareci.Bottom;
    c.setFontColour(FColtext);
    c.setPen(FColGrid, LineStyle::Solid, 1);
    if (!Fxlog) {
        const std::string s1 = formatFixed(Fxmin, getXKommastellen(Fxmin));
        const std::string s2 = formatFixed(Fxmax, getXKommastellen(Fxmax));
        const int32_t wide = std::max(std::max(c.textWidth(s1), c.textWidth(s2)), 1);
        // The number of steps is the plot width over twice the widest end label: 800 pixels and
        // 40-pixel labels give 10.
        const int32_t k = std::max((R - L) / (2 * wide), 1);
        xteil = niceStep((Fxmax - Fxmin) / k).value;
        const int32_t dec = getXKommastellen(xteil);
        std::string label;
        int32_t x = L;
        for (const ScaleTick& t :
             alignedTicks(Fxmin - FxScalOffset, Fxmax - FxScalOffset, xteil, kMaxTicks).ticks) {
            const double J = t.value;
            label = withDecimalSeparator(formatFixed(J, dec));
            // ',' is in the set because the separator has already been swapped in.
            if (label.find_first_not_of("-0.,") == std::string::npos && label[0] == '-')
                label.erase(0, 1);
            const double px = XtoPix(J + FxScalOffset);
            // A non-finite pixel position ends the axis.
            if (!std::isfinite(px)) return;
            x = roundI(px);
            // Only ticks with a full step left before the upper end are labelled.
            if (J + xteil <= Fxmax - FxScalOffset && J >= Fxmin - FxScalOffset)
                c.textOut(x - c.textWidth(label) / 2, B + textHigh / 2, label);
            if (x <= R) {
                c.line(x, T, x, B);
                c.line(x, B + 3, x, B + textHigh / 3);
            }
        }
        // The last tick's label is drawn again with the unit appended.
        const std::string last = label + xEinH;
        c.textOut(x - c.textWidth(last) / 2, B + textHigh / 2, last);
        return;
    }
    for (const ScaleTick& t : logTicks(logTextAnf, Fxmax).ticks) {
        const int32_t i = t.index;
        const double px = XtoPix(t.value);
        if (!std::isfinite(px)) return;
        const int32_t x = roundI(px);
        if (x >= L) {
            std::string label = withDecimalSeparator(getLogText(i, xEinH));
            // The unit follows the last grid value below the axis's upper end.
            if (Fxmax < logGridValue(i + 1)) label += xEinH;
            c.textOut(x - c.textWidth(label) / 2, XAxYpos, label);
            c.line(x, T, x, B);
            // Tick marks only where the grid value has a label.
            if (!getLogText(i, xEinH).empty()) c.line(x, B + 3, x, B + textHigh / 3);
        }
    }
}

void TDiagramm::paintCurves(DiagramCanvas& c) {
    if (!pXdat || pXdat->samples() <= 0) return;
    preparefit2YaxisMode();
    for (int32_t k = 0; k < kCurves; ++k) {
        Tcurve& cu = *aline[k];
        if (!cu.Fcvis || !cu.ValidData || !cu.CpyY || cu.Cygroup < 0 || cu.Cygroup >= kCurves)
            continue;
        // The canvas's fills, text and markers before this may leave the vector registers' upper
        // halves in use, which slows every scalar floating-point instruction of the resampling
        // and mapping below.
        clearUpperVectorState();
        // With fewer than two pixel x values, no further curves are drawn.
        if (pXdat->samples() < 2) break;
        int32_t from = 0, to = pXdat->samples() - 1;
        const bool live = drawnLive(k);
        // Resampling fixes the range of columns holding the curve.
        if (Finterpol) {
            Curve2Dia(cu);
            from = cu.FxIbeg;
            to = cu.FxIend;
        } else if (reworked(k)) {
            // Smoothing and the y-axis shift work in place on the display copy; without
            // resampling it is not rebuilt by the paint, so start from the data each time or every
            // repaint would smooth and shift it again.
            cu.CpyY = copyMem(cu.OriY.get());
        }
        // A live curve drawn from a rebuilt display copy is drawn from that copy until its next
        // block, as a copied curve would be.
        if (!live) live_[k].on = false;
        const TYAXgroup& g = aYgroup[cu.Cygroup];
        penStyle_ = cu.FlineMode;
        penWidth_ = cu.FlineWidth;
        // Live curves are drawn from their raw values, with no display filter or y shift.
        if (live) {
            drawLive(c, k, from, to, g);
        } else {
            DispFilter(cu);
            // The y shift applies only to slots below 8, matching reworked().
            if (k < 8) fit2YaxisMode(cu);
            DrawCurve(c, cu.FColLine, from, to, *cu.CpyY, cu.PixYPdat, g.FyScalog, g.Fymax,
                      g.Fymin);
        }
        penStyle_ = LineStyle::Solid;
        c.setPen(cu.FColLine, LineStyle::Solid, cu.FlineWidth);
        drawMarker(c, cu);
    }
    // Marks come after every curve, so they lie on top.
    drawPointMarks(c);
}

DiaPoint TDiagramm::markPixel(const Tcurve& cu, const CurveMark& m) const {
    const TYAXgroup& g = aYgroup[std::clamp(cu.Cygroup, 0, kCurves - 1)];
    // Kept within Left … Right - 1; the max guards a plot narrower than one pixel.
    const int32_t x =
        std::clamp(roundI(XtoPix(m.x)), Diareci.Left, std::max(Diareci.Left, Diareci.Right - 1));
    // A mark without a finite y sits on the top edge.
    const int32_t y = std::isfinite(m.y)
                          ? std::clamp(YtoPix(g.FyScalog, cu.PixYPdat, g.Fymax, g.Fymin, m.y),
                                       Diareci.Top, Diareci.Bottom)
                          : Diareci.Top;
    return {x, y};
}

void TDiagramm::drawPointMarks(DiagramCanvas& c) {
    // The reasons shown, each once, in the colour of its first mark.
    std::vector<std::pair<std::string, uint32_t>> key;
    for (int32_t k = 0; k < kCurves; ++k) {
        const Tcurve& cu = *aline[k];
        if (!cu.Fcvis || !cu.ValidData || cu.marks.empty()) continue;
        for (const CurveMark& m : cu.marks) {
            // The negated test also drops a mark with a NaN x.
            if (!(m.x >= Fxmin && m.x <= Fxmax)) continue;
            const DiaPoint p = markPixel(cu, m);
            // A 7×7 square in the mark's colour with a black 9×9 frame.
            c.fillRect(DiaRect{p.x - 3, p.y - 3, p.x + 4, p.y + 4}, m.colour);
            c.setPen(0x000000, LineStyle::Solid, 1);
            const DiaPoint frame[] = {{p.x - 4, p.y - 4},
                                      {p.x + 4, p.y - 4},
                                      {p.x + 4, p.y + 4},
                                      {p.x - 4, p.y + 4},
                                      {p.x - 4, p.y - 4}};
            c.polyline(frame, 5);
            if (std::none_of(key.begin(), key.end(),
                             [&](const auto& e) { return e.first == m.text; }))
                key.emplace_back(m.text, m.colour);
        }
    }
    // The key runs down from the plot's top-left corner, one row per reason.
    int32_t y = Diareci.Top + textHigh / 2;
    const int32_t x = Diareci.Left + charwidth;
    for (const auto& [text, colour] : key) {
        c.fillRect(DiaRect{x, y + textHigh / 2 - 3, x + 7, y + textHigh / 2 + 4}, colour);
        c.setFontColour(FColtext);
        c.textOut(x + 11, y, text);
        y += textHigh;
    }
}

std::string TDiagramm::markTextAt(int32_t x, int32_t y) const {
    std::string text;
    // Only marks within 6 pixels count (squared distance up to 36). The nearest wins, and on a tie
    // the first one found is kept.
    int32_t best = 6 * 6 + 1;
    for (int32_t k = 0; k < kCurves; ++k) {
        const Tcurve& cu = *aline[k];
        if (!cu.Fcvis || !cu.ValidData) continue;
        for (const CurveMark& m : cu.marks) {
            const DiaPoint p = markPixel(cu, m);
            const int32_t d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            if (d >= best) continue;
            best = d;
            text = formatGeneral(m.x) + " " + xEinH + ": " + m.text;
        }
    }
    return text;
}

void TDiagramm::paintCursor(DiagramCanvas& c) {
    const int32_t L = Diareci.Left, T = Diareci.Top, R = Diareci.Right, B = Diareci.Bottom;
    c.setPen(FColCur, LineStyle::Solid, 1);
    c.setFontColour(FColCur);
    // 1 draws a vertical cursor, 2 two horizontal lines, 3 a line between two points; other values
    // draw nothing.
    switch (dispVar) {
    case 1:
        c.line(curposXn, T, curposXn, B);
        c.textOut(Cx - c.textWidth(Xtext) - 2, Cy + 1, Xtext);
        break;
    case 2:
        c.line(L, curposY, R, curposY);
        c.line(L, curposYn, R, curposYn);
        c.textOut(Cx - c.textWidth(Ytext) - 2, Cy + 2, Ytext);
        break;
    case 3:
        c.line(curposX, curposY, curposXn, curposYn);
        c.textOut(Cx - c.textWidth(Xtext) - 2, Cy + 1, Xtext);
        break;
    default:
        break;
    }
}

void TDiagramm::paintTitle(DiagramCanvas& c) {
    const int32_t size = mFont.size;
    DiaFont big = mFont;
    big.size = size * 3 / 2;
    big.bold = big.italic = true;
    c.setFont(big);
    c.setFontColour(0xFF00001D);
    const std::string text = Flogo + " V" + TONALYX_VERSION_TEXT;
    const int32_t w = c.textWidth(text);
    // The title is right-aligned to the plot and raised above its top by 10/3 font sizes.
    c.textOut(Diareci.Right - w, Diareci.Top - size * 10 / 3, text);
    LogoLeft = Diareci.Right - w;
    // The remark box is shortened to leave the title 16 pixels, never below zero width.
    children_.remark.rect.Right = CommentLeft + std::max(CommentWidth - w - 16, 0);
    c.setFont(mFont);
}

// ---- Display processing of one curve -----------------------------------------------------

double TDiagramm::sumF(double von, double bis, const Tcurve& tline, int32_t& last) const {
    // Sums over the original values, not the display copy.
    return Tcurve::sumF(von, bis, *tline.xaxis, *tline.OriY, last);
}

void TDiagramm::Curve2Dia(Tcurve& tline) {
    if (!tline.xaxis || tline.xaxis->samples() == 0 || !tline.OriY) return;
    // Without a smoothed result, the original values are resampled.
    const std::unique_ptr<Tsamplemem> smoothed = smoothedValues(tline);
    const Tsamplemem& source = smoothed ? *smoothed : *tline.OriY;
    const double xb = tline.getxfbeg();
    const double xe = tline.getxfend();
    const int32_t n = pXdat->samples();
    // The old display copy is reused as the buffer and filled with the floor, so columns outside
    // the curve's x span hold no value.
    std::unique_ptr<Tsamplemem> cpy = std::move(tline.CpyY);
    assignFilled(cpy, n, kNoValueDb);
    tline.FxIbeg = tline.FxIend = 0;
    // Passed along so each column's search continues where the previous one stopped; this relies
    // on the pixel x values rising.
    int32_t last = tline.points() - 1;
    double von = xb;
    bool first = true;
    const double* px = pXdat->smpoi();
    double* out = cpy->smpoi();
    for (int32_t i = 0; i < n; ++i) {
        // Each column gets the curve over the span from the previous column's x to its own; the
        // first span starts at the curve's first x.
        const double bis = px[i];
        if (bis > xe || bis < xb) continue;
        out[i] = Tcurve::sumF(von, bis, *tline.xaxis, source, last);
        // The first and last columns inside the curve become the drawn range.
        tline.FxIend = i;
        if (first) tline.FxIbeg = i;
        first = false;
        von = bis;
    }
    // The diagram's y scale and offset apply to the resampled copy only.
    if (fySkalFaktor != 1 || fySkalOffset != 0) cpy->calcDats(fySkalFaktor, fySkalOffset);
    tline.CpyY = std::move(cpy);
}

void TDiagramm::DispFilter(Tcurve& a) {
    if (!a.ValidData || !a.CpyY) return;
    // Values 1 to 4 rework the display copy in place; any other value leaves it as it is.
    switch (a.FDFilter) {
    case 1:
        a.CpyY->smoothOktFD(4);
        break;
    case 2:
        a.CpyY->smoothOktFD(2);
        break;
    case 3:
        a.CpyY->smoothOktFD(1);
        break;
    case 4:
        a.CpyY->octave13FD(*pXdat);
        break;
    default:
        break;
    }
}

// Reset at every paint, so each group's shift is computed once per paint.
void TDiagramm::preparefit2YaxisMode() {
    for (auto& g : aYgroup) {
        g.merk = false;
        g.FyOffDyn = 0;
    }
}

void TDiagramm::fit2YaxisMode(Tcurve& tline) {
    if (FYaxisMode == eYAMnormal || !tline.CpyY) return;
    TYAXgroup& g = aYgroup[std::clamp(tline.Cygroup, 0, kCurves - 1)];
    // The group's first shifted curve fixes the offset, and every curve of that group moves by the
    // same amount.
    if (!g.merk) {
        g.FyOffDyn = tline.checkYAxis(FYaxisMode, *pXdat);
        g.merk = true;
    }
    // A non-finite offset leaves the curve unshifted.
    if (std::isfinite(g.FyOffDyn)) tline.CpyY->calcDats(1, -g.FyOffDyn);
}

int32_t TDiagramm::DrawCurve(DiagramCanvas& c, uint32_t colour, int32_t from, int32_t to,
                             const Tsamplemem& data, double pix, bool log, double ymax,
                             double ymin) {
    if (!pXdat || pXdat->samples() == 0 || data.samples() == 0) return 0;
    const int32_t L = Diareci.Left, T = Diareci.Top, R = Diareci.Right, B = Diareci.Bottom;
    // Rows just outside the plot, an eighth of a text height away, passed to the run code as the
    // limits for points beyond T and B.
    const int32_t below = B + textHigh / 8, above = T - textHigh / 8;
    int32_t result = 0;
    // Clamped to both the data and the pixel axis; an empty range draws nothing and returns 0.
    to = std::min({to, data.samples() - 1, pXdat->samples() - 1});
    from = std::max(from, 0);
    if (from > to) return 0;
    const double* px = pXdat->smpoi();
    const double* v = data.smpoi();
    pointBuf_.clear();
    pointBuf_.reserve(static_cast<size_t>(to - from + 1));

    // Many points in one pixel column draw as one vertical run: keep the column's first, lowest,
    // highest (in their order) and last point, which covers the same pixels as all of them.
    RunState runs;
    // addStretches relies on this order of limits; a negative text height breaks it, and points
    // are then added one at a time.
    const bool byStretches = above <= T && T <= B && B <= below;
    // The scale in locals: the loop runs over every point, and stores into the point buffer
    // would otherwise make the compiler load it again and again.
    const bool xlog = Fxlog;
    const double xmin = Fxmin, xmax = Fxmax, xscale = xlog ? logSko : pixPfreq;
    const double left = L, right = R;
    const int32_t lastColumn = std::max(L, R - 1);
    const LinearPixelMap linear{xmin, xmax, xscale, left, right, ymin, pix, L, lastColumn, B};
    // Two passes per chunk: pixels first, without branches where both axes are linear, then the
    // column runs over the integers.
    constexpr int32_t kChunk = 256;
    std::array<int32_t, kChunk> cols, rows;
    std::array<uint8_t, kChunk> keep;
    // Chunks of 256 keep the column, row and keep arrays on the stack.
    for (int32_t base = from; base <= to; base += kChunk) {
        const int32_t m = std::min(kChunk, to - base + 1);
        const double* xs = px + base;
        const double* ys = v + base;
        if (!xlog && !log) {
            // Only the first point of the whole range may sit at x = 0.
            linearPixels(linear, xs, ys, m, base == from, cols.data(), rows.data(), keep.data());
        } else {
            for (int32_t j = 0; j < m; ++j) {
                const double xv = xs[j], yv = ys[j];
                keep[j] = 0;
                if (base + j > from && xv == 0) continue;
                if (!std::isfinite(yv) || !std::isfinite(xv)) continue;
                double xp;
                // On a log axis, an x at or below 0, or a minimum of 0, goes to the left edge.
                if (xlog)
                    xp = xmin != 0 && xv > 0 ? std::log(xv / xmin) * xscale + left : left;
                else
                    xp = xv < xmin ? left : xv > xmax ? right : (xv - xmin) * xscale + left;
                if (!std::isfinite(xp)) continue;
                cols[j] = std::clamp(roundFinite(xp), L, lastColumn);
                if (log) {
                    // LogYtoPix already puts values below ymin on the bottom edge.
                    const double yp = LogYtoPix(ymax, ymin, yv);
                    rows[j] = std::isfinite(yp) ? roundFinite(yp) : B;
                } else {
                    const double d = (yv - ymin) * pix;
                    // +inf goes just above the plot; -inf and NaN go just below it, since d > 0 is
                    // false for both.
                    rows[j] =
                        std::isfinite(d) ? B - roundFinite(d) : (d > 0 ? above - 1 : below + 1);
                }
                keep[j] = 1;
            }
        }
        if (byStretches)
            addStretches(cols.data(), rows.data(), keep.data(), m, T, B, above, below, runs, result,
                         pointBuf_);
        else
            addPoints(cols.data(), rows.data(), keep.data(), m, T, B, above, below, runs, result,
                      pointBuf_);
    }
    // A run may continue across chunk borders, so the last one is finished only after every chunk.
    if (runs.open) emitRun(pointBuf_, runs.run);
    drawPoints(c, colour, pointBuf_);
    return result;
}

bool TDiagramm::reworked(int32_t k) const {
    const Tcurve& cu = *aline[k];
    // True when a display filter or a y shift reworks the display copy in place.
    return (cu.FDFilter >= 1 && cu.FDFilter <= 4) || (k < 8 && FYaxisMode != eYAMnormal);
}

const Tsamplemem* TDiagramm::drawnValues(const Tcurve& c) const {
    // Live curves are drawn from their raw values.
    for (int32_t k = 0; k < kCurves; ++k)
        if (aline[k].get() == &c && drawnLive(k)) return c.OriY.get();
    return c.CpyY.get();
}

void TDiagramm::drawPoints(DiagramCanvas& c, uint32_t colour, const std::vector<DiaPoint>& pts) {
    c.setPen(colour, penStyle_, penWidth_);
    const int32_t n = static_cast<int32_t>(pts.size());
    int32_t start = 0;
    // Consecutive chunks share their joining point, so no segment goes missing between them.
    while (start < n - 1) {
        const int32_t count = std::min(kPolyChunk, n - start);
        if (bDrawPolyLine) {
            c.polyline(&pts[start], count);
            start += count - 1;
        } else {
            const int32_t bez = ((count - 1) / 3) * 3 + 1;
            if (bez >= 4) {
                c.polyBezier(&pts[start], bez);
                start += bez - 1;
            } else {
                c.polyline(&pts[start], count);
                start += count - 1;
            }
        }
    }
}

void TDiagramm::drawLive(DiagramCanvas& c, int32_t k, int32_t from, int32_t to,
                         const TYAXgroup& g) {
    const Tcurve& cu = *aline[k];
    KeptColumns& kept = live_[k].kept;
    // Everything the thinning depends on. The kept points are reused only when every field matches
    // the last drawing.
    const ColumnMapping m{cu.OriY->smpoi(),
                          cu.OriY->samples(),
                          pXdatVersion_,
                          from,
                          to,
                          Diareci,
                          textHigh,
                          Fxlog,
                          g.FyScalog,
                          Fxmin,
                          Fxmax,
                          Fxlog ? logSko : pixPfreq,
                          cu.PixYPdat,
                          g.Fymin,
                          g.Fymax};
    if (kept.valid && kept.mapping == m) {
        drawPoints(c, cu.FColLine, kept.points);
        return;
    }
    DrawCurve(c, cu.FColLine, from, to, *cu.OriY, cu.PixYPdat, g.FyScalog, g.Fymax, g.Fymin);
    // Counts how often a live curve was thinned again.
    ++liveReductions_;
    // The drawn points become the kept ones; the buffer they leave serves the next curve.
    kept.points.swap(pointBuf_);
    kept.mapping = m;
    kept.valid = true;
}

void TDiagramm::drawMarker(DiagramCanvas& c, const Tcurve& alin) {
    // Only marker pattern 1 is drawn, as a small cross of two diagonals.
    if (alin.MarkPat != 1) return;
    if (!std::isfinite(alin.MarkerP.x) || !std::isfinite(alin.MarkerP.y)) return;
    const TYAXgroup& g = aYgroup[std::clamp(alin.Cygroup, 0, kCurves - 1)];
    const int32_t x = std::clamp(roundI(XtoPix(alin.MarkerP.x)), Diareci.Left,
                                 std::max(Diareci.Left, Diareci.Right - 1));
    const int32_t y =
        std::clamp(YtoPix(g.FyScalog, alin.PixYPdat, g.Fymax, g.Fymin, alin.MarkerP.y), Diareci.Top,
                   Diareci.Bottom);
    c.line(x - 2, y - 2, x + 2, y + 3);
    c.line(x - 2, y + 2, x + 2, y - 3);
}

} // namespace tonalyx
