// The diagram's data entry points, its properties, the measuring cursor, the spin buttons, the
// automatic x ranges and the result lines below the plot.
#include "display/diagram/diagram.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

// ---- Data -----------------------------------------------------------------------------------

int32_t TDiagramm::SetdataPointer(const Tsamplemem* yw, const Tsamplemem* xw, int32_t LineNum,
                                  bool doPaint) {
    // Out-of-range curve numbers are ignored and nothing is painted; the result is 0 either way.
    if (LineNum >= 0 && LineNum < kCurves) {
        Tcurve& c = *aline[LineNum];
        c.SetOriY(yw);
        // Only a new y block ends live drawing; a call with only xw leaves the live state alone
        // and gives the live curve a new x axis.
        if (yw) live_[LineNum].on = false;
        if (xw) {
            assignMem(c.xaxis, xw);
            // Resetting the stamp to 0 makes the next putLiveSignal copy its x again, since no
            // nonzero stamp equals 0.
            live_[LineNum].xStamp = 0;
            // Without interpolation the curve is drawn against pXdat itself, so pXdat takes this
            // axis too; pXdatChanged bumps its version and clears its live stamp.
            if (!Finterpol) {
                assignMem(pXdat, xw);
                pXdatChanged();
            }
        }
        if (doPaint) paintNew(0);
    }
    return 0;
}

void TDiagramm::putLiveSignal(const Tsamplemem& y, const Tsamplemem& x, uint64_t xStamp,
                              int32_t LineNum) {
    if (LineNum < 0 || LineNum >= kCurves) return;
    aline[LineNum]->putSignal(&y);
    liveSignalAxis(x, xStamp, LineNum);
}

void TDiagramm::putLiveSignal(std::unique_ptr<Tsamplemem>& y, const Tsamplemem& x, uint64_t xStamp,
                              int32_t LineNum) {
    // A null block is ignored, so the caller's pointer is left as it was.
    if (LineNum < 0 || LineNum >= kCurves || !y) return;
    aline[LineNum]->takeSignal(y);
    liveSignalAxis(x, xStamp, LineNum);
}

void TDiagramm::liveSignalAxis(const Tsamplemem& x, uint64_t xStamp, int32_t LineNum) {
    Tcurve& c = *aline[LineNum];
    LiveCurve& live = live_[LineNum];
    // Stamp 0 always copies. Otherwise x is copied only when this curve last came with a different
    // stamp, so a stream of blocks on one axis copies it once.
    if (xStamp == 0 || live.xStamp != xStamp) {
        assignMem(c.xaxis, &x);
        live.xStamp = xStamp;
    }
    // pXdat is shared by every curve. Comparing against pXdatStamp_ lets several live curves on
    // the same stamped axis copy it only once between them.
    if (!Finterpol && (xStamp == 0 || pXdatStamp_ != xStamp)) {
        assignMem(pXdat, &x);
        pXdatChanged();
        // Set after pXdatChanged, which zeroes the stamp, so this hand-over's stamp is what stays
        // recorded.
        pXdatStamp_ = xStamp;
    }
    live.on = true;
    // Marking the kept columns invalid makes the next paint reduce this curve again from the new
    // block.
    live.kept.valid = false;
}

void TDiagramm::clearDiaData() {
    pXdat->fillComplete(0);
    pXdatChanged();
    // Only curves 0 to 7 are cleared and taken off live drawing; their data are overwritten in
    // place with kNoValueDb, not released.
    for (int32_t k = 0; k < 8; ++k) {
        Tcurve& c = *aline[k];
        live_[k].on = false;
        c.OriY->fillComplete(kNoValueDb);
        c.CpyY->fillComplete(kNoValueDb);
        c.OriPh->fillComplete(0);
        c.CpyPh->fillComplete(0);
        c.MarkPat = 0;
        c.ValidData = false;
    }
    // FirstD points at the last x sample of the zeroed axis.
    FirstD = pXdat->samples() - 1;
    paintNew(0);
}

void TDiagramm::setcvis(bool c1, bool setit, int32_t ind) {
    if (ind < 0 || ind >= kCurves) return;
    aline[ind]->Fcvis = c1;
    // With setit false the caller can change several curves and refresh once at the end.
    if (setit) refreshX_();
}

void TDiagramm::setCurveName(std::string_view s, int32_t ind) {
    if (ind >= 0 && ind < kCurves) aline[ind]->Name = s;
}

std::string TDiagramm::getCurveName(int32_t ind) const {
    return ind >= 0 && ind < kCurves ? aline[ind]->Name : std::string();
}

int32_t TDiagramm::getGroup(int32_t ind) const {
    return ind >= 0 && ind < kCurves ? aline[ind]->Cygroup : 0;
}

void TDiagramm::setColline(uint32_t ac, int32_t ind) {
    if (ind < 0 || ind >= kCurves) return;
    aline[ind]->FColLine = ac;
    refreshX_();
}

uint32_t TDiagramm::getColline(int32_t ind) const {
    return ind >= 0 && ind < kCurves ? aline[ind]->FColLine : 0;
}

void TDiagramm::setEinh(std::string_view Ein, int32_t ind) {
    if (ind < 0 || ind >= kCurves) return;
    // The unit belongs to the curve's y group, so it changes for every curve in that group; a
    // group number outside 0..11 is clamped first.
    aYgroup[std::clamp(aline[ind]->Cygroup, 0, kCurves - 1)].setEinh(Ein);
}

int32_t TDiagramm::getAnzVisCurv() const {
    int32_t n = 0;
    // Counts only curves 0 to 7.
    for (int32_t k = 0; k < 8; ++k)
        n += aline[k]->Fcvis ? 1 : 0;
    return n;
}

void TDiagramm::makdiaVis(int32_t c) {
    for (int32_t k = 0; k < 8; ++k)
        aline[k]->Fcvis = k < c;
    refreshX_();
}

Tcurve* TDiagramm::getIndCurve(int32_t ind) {
    int32_t n = 0;
    // ind counts only selected curves that hold valid data: ind 0 gives the first such curve, and
    // a negative ind or one past the count gives nullptr.
    for (auto& c : aline)
        if (c->Fsel && c->ValidData && n++ == ind) return c.get();
    return nullptr;
}

void TDiagramm::getfirstsecondColLine(uint32_t& Lcol, uint32_t& Rcol) const {
    // Both colours keep this value when no curve among 0 to 7 is selected; Rcol keeps it when only
    // one is.
    Lcol = Rcol = 123456;
    bool first = true;
    for (int32_t k = 0; k < 8; ++k) {
        if (!aline[k]->Fsel) continue;
        if (first) {
            Lcol = aline[k]->FColLine;
            first = false;
        } else {
            Rcol = aline[k]->FColLine;
            return;
        }
    }
}

double TDiagramm::getXminDat() const {
    return pXdat && pXdat->samples() > 0 ? pXdat->smpoi()[0] : 0;
}

double TDiagramm::getXmaxDat() const {
    // An empty axis, or one whose last value is 0, reports 100 as its end.
    if (!pXdat || pXdat->samples() == 0) return 100;
    const double v = pXdat->smpoi()[pXdat->samples() - 1];
    return v == 0 ? 100 : v;
}

// ---- Properties -------------------------------------------------------------------------------

void TDiagramm::setX_minX_Max(double xmin, double xmax) {
    Fxmin = xmin;
    Fxmax = xmax;
    // Listeners hear the new range before the repaint.
    if (OnXmaxClick) OnXmaxClick(xmax);
    if (OnXminClick) OnXminClick(xmin);
    paintNew(3);
}

void TDiagramm::setX_min(double v) {
    Fxmin = v;
    if (OnXminClick) OnXminClick(v);
    paintNew(3);
}

void TDiagramm::setX_max(double v) {
    Fxmax = v;
    if (OnXmaxClick) OnXmaxClick(v);
    paintNew(3);
}

void TDiagramm::SetGroupYmax(int32_t n, double v) {
    if (n < 0 || n >= kCurves) return;
    aYgroup[n].Fymax = v;
    paintNew(4);
}

void TDiagramm::SetGroupYmin(int32_t n, double v) {
    if (n < 0 || n >= kCurves) return;
    aYgroup[n].Fymin = v;
    paintNew(8);
}

void TDiagramm::setxSkalalog(bool log) {
    Fxlog = log;
    // Stepping starts at 10 and 500 on a log axis and at 1 on a linear one; the scroll buttons
    // then replace these with their own grid steps.
    xminSteps = log ? 10 : 1;
    xmaxSteps = log ? 500 : 1;
    refreshX_();
}

void TDiagramm::setxEinheit(std::string_view unit) {
    xEinH = unit;
    // Any other unit leaves the hints as they were.
    if (unit == "ms") {
        xLowHint = "scroll begin time";
        xHighHint = "scroll end time";
    } else if (unit == "Hz") {
        xLowHint = "scroll low frequency";
        xHighHint = "scroll high frequency";
    } else if (unit == "1/min") {
        xLowHint = "scroll low round per minute";
        xHighHint = "scroll high round per minute";
    }
}

void TDiagramm::setDia2Up(bool v) {
    FDia2Up = v;
    for (int32_t p = 0; p < kCurves; ++p)
        children_.upper[p].enabled = children_.upper[p].visible && !v;
    paintNew(0);
}

void TDiagramm::setYaxisMode(int32_t mode) {
    // A mode outside 0..4 falls back to normal. Normal mode also resets each group's static offset
    // to 0 and factor to 1; nothing is repainted here.
    FYaxisMode = (mode < 0 || mode > 4) ? eYAMnormal : static_cast<enumYaxisMode>(mode);
    if (FYaxisMode == eYAMnormal)
        for (auto& g : aYgroup) {
            g.FyoffStat = 0;
            g.FyfakStat = 1;
        }
}

void TDiagramm::setlogo(std::string_view s) {
    Flogo = s;
    paintNew(0);
}

void TDiagramm::setRangeLines(bool v) {
    FRangeLines = v;
    paintNew(0);
}

void TDiagramm::setExtraLine(bool v) {
    FExtraLine = v;
    paintNew(0);
}

void TDiagramm::setColor_Margin(uint32_t c) {
    FColmargin = c;
    paintNew(0);
}

void TDiagramm::setFreq_m(bool v) {
    Fmfreq = v;
    // The three measuring modes exclude each other; switching one off leaves the others unchanged.
    if (v) Fmpeg = Fmflan = false;
}

void TDiagramm::setLevel_m(bool v) {
    Fmpeg = v;
    if (v) Fmfreq = Fmflan = false;
}

void TDiagramm::setFlanke_m(bool v) {
    Fmflan = v;
    if (v) Fmfreq = Fmpeg = false;
}

void TDiagramm::SetRangeLinesValues_ms(double RLl, double RLr) {
    RangeLX = RLl;
    RangeRX = RLr;
    // The pixel positions use the x mapping in force now, so they need recomputing after the scale
    // changes.
    RangeLXPix = toInt32(XtoPix(RLl));
    RangeRXPix = toInt32(XtoPix(RLr));
    if (FRangeLines) paintNew(0);
}

void TDiagramm::SetExtraLineValue(double el) {
    ExtraLineX = el;
    ExtraLineXPix = toInt32(XtoPix(el));
    if (FExtraLine) paintNew(0);
}

// ---- Measuring cursor -----------------------------------------------------------------------

void TDiagramm::DiaMouseDown(DiaMouseButton Button, int32_t X, int32_t Y) {
    Cx = curposX = X;
    Cy = curposY = Y;
    FcurXval = PixToX(X);
    const Tcurve& c0 = *aline[0];
    const TYAXgroup& g = aYgroup[std::clamp(c0.Cygroup, 0, kCurves - 1)];
    // The y value uses the scale of curve 0's group. For example, with Fymax 0, PixYPdat 2 and a
    // click 40 px below the plot top, the value is 0 − 40/2 = −20. If PixYPdat is 0, Fymax is
    // used.
    curYval = c0.PixYPdat != 0 ? g.Fymax - (Y - Diareci.Top) / c0.PixYPdat : g.Fymax;
    if (Button == DiaMouseButton::Left && OnLeftMouseButClick) OnLeftMouseButClick();
    if (Button == DiaMouseButton::Right && OnRightMouseButClick) OnRightMouseButClick();
    paintNew(0);
}

void TDiagramm::DiaMouseUp(DiaMouseButton Button) {
    if (Button == DiaMouseButton::Left) {
        // The first left release keeps the cursor and sets the toggle. The second release clears
        // the cursor and resets the toggle, so the next press starts a new measurement.
        if (mctoggle) clearMouseCur(false);
        mctoggle = !mctoggle;
    } else if (Button == DiaMouseButton::Right) {
        clearMouseCur(true);
    }
    paintNew(0);
}

void TDiagramm::clearMouseCur(bool c) {
    curposX = curposXn = curposY = curposYn = -1;
    Xtext.clear();
    Ytext.clear();
    CarDiftxt.clear();
    dispVar = 0;
    if (c) mctoggle = false;
}

void TDiagramm::DiaMouseMove(int32_t X, int32_t Y) {
    Cx = X;
    Cy = Y;
    dispVar = 0;
    bool fault = false;
    double c = 1;
    double d = 0;
    // curposX and curposY are -1 until a press, so measuring needs a prior DiaMouseDown inside the
    // window.
    if (curposX > 0 && (Fmfreq || Fmflan)) {
        curposXn = X;
        // This early return and the two below skip the bounds check and the repaint.
        if (PixXPdat == 0) return;
        const double f1 = PixToX(X), f0 = PixToX(curposX);
        c = std::max(f1, f0) / std::min(f1, f0);
        Xtext = formatFixed(f1, xEinH == "Hz" ? 1 : 2) + xEinH;
        if (!std::isfinite(f1)) fault = true;
        if (!Fmflan) dispVar = 1;
    }
    if (curposY > 0 && (Fmpeg || Fmflan)) {
        curposYn = Y;
        const double p = aline[0]->PixYPdat;
        if (p == 0) return;
        // The level difference in y units. For example, pressing at y 200 and moving to y 188 with
        // PixYPdat 2 gives d = 6.
        d = (curposY - Y) / p;
        if (d == 0) return;
        // The level difference is turned into a ratio in decibels: d = 6 gives about 2.0 ("2.0
        // times"), and d = −20 gives 0.1, shown as "10.0%".
        const double ratio = std::pow(10.0, d / 20.0);
        std::string ratioText;
        if (d >= 0) {
            ratioText = formatFixed(ratio, 1) + " times";
        } else {
            const double pc = 100 * ratio;
            ratioText = formatFixed(pc, pc > 1 ? 1 : 5) + "%";
        }
        // Differences below 1 in size get two decimals; larger ones get one.
        const std::string level = formatFixed(d, std::fabs(d) < 1 ? 2 : 1);
        Ytext = yEinH == "dB" ? level + yEinH + " / " + ratioText : level + yEinH;
        if (!std::isfinite(d) || !std::isfinite(ratio)) fault = true;
        if (!Fmflan) dispVar = 2;
    }
    if (curposY > 0 && curposX > 0 && Fmflan) {
        // Slope per octave: the level difference divided by the number of octaves between the two
        // x values. For example, 1000 Hz to 2000 Hz (c = 2, one octave) with d = 6 gives
        // "6.0dB/Okt".
        const double slope = std::fabs(d / (std::log(c) / std::log(2.0)));
        Xtext = formatFixed(slope, 1) + yEinH + "/Okt";
        if (!std::isfinite(slope)) fault = true;
        dispVar = 3;
    }
    // A non-finite result replaces all cursor texts with one error text.
    if (fault) Xtext = Ytext = CarDiftxt = "FP error";
    // Leaving the plot by more than 4 px drops the cursor. That also resets dispVar, so no repaint
    // follows.
    if (X < Diareci.Left - 4 || X > Diareci.Right + 4 || Y < Diareci.Top - 4 ||
        Y > Diareci.Bottom + 4)
        clearMouseCur(true);
    if (dispVar > 0) paintNew(0);
}

// ---- Spin buttons ---------------------------------------------------------------------------

double TDiagramm::doYskalAuto(double yma, double ymi, int32_t incr, double yvar, bool log) const {
    // On a log axis a step moves yvar to the neighbouring grid value in the table, clamped to its
    // 108 entries.
    if (log) return logGridValue(std::clamp(LogIndexBelow(yvar) + incr, 0, kLogGridCount - 1));
    int32_t ko = 0;
    // The grid step for a tenth of the range. For example, ymax 0 and ymin −90 give makSkal(9) =
    // 10, so yvar 0 with incr +1 becomes 10 × (1 + 0) = 10.
    const double s = makSkal(std::fabs(yma - ymi) / 10, ko);
    return s * (incr + roundHalfEven(yvar / s));
}

void TDiagramm::YmaxSpinClick(int32_t group, bool up) {
    if (group < 0 || group >= kCurves) return;
    TYAXgroup& g = aYgroup[group];
    const double step = FyDiaSteps;
    if (up) {
        g.Fymax =
            Fystepauto ? doYskalAuto(g.Fymax, g.Fymin, +1, g.Fymax, g.FyScalog) : g.Fymax + step;
    } else if (Fystepauto) {
        const double v = doYskalAuto(g.Fymax, g.Fymin, -1, g.Fymax, g.FyScalog);
        // Lowering ymax is taken only while it stays above ymin.
        if (v > g.Fymin) g.Fymax = v;
    } else if (g.Fymax > g.Fymin + step) {
        g.Fymax -= step;
    }
    refreshX_();
}

void TDiagramm::YminSpinClick(int32_t group, bool up) {
    if (group < 0 || group >= kCurves) return;
    TYAXgroup& g = aYgroup[group];
    const double step = FyDiaSteps;
    if (!up) {
        g.Fymin =
            Fystepauto ? doYskalAuto(g.Fymax, g.Fymin, -1, g.Fymin, g.FyScalog) : g.Fymin - step;
    } else if (Fystepauto) {
        const double v = doYskalAuto(g.Fymax, g.Fymin, +1, g.Fymin, g.FyScalog);
        if (v < g.Fymax) g.Fymin = v;
    } else if (g.Fymin < g.Fymax - step) {
        g.Fymin += step;
    }
    // In mirrored mode ymax follows ymin: ymin −40 gives ymax 40.
    if (FDia2Up) g.Fymax = -g.Fymin;
    refreshX_();
}

void TDiagramm::ScrollLFClick(bool up) {
    int32_t ko = 0;
    // The step comes from a tenth of the current minimum. For example, Fxmin 33 gives makSkal(3.3)
    // = 5.
    const double s = makSkal(Fxmin / 10, ko);
    XtextMinKomma = ko;
    xminSteps = s;
    double xmin = Fxmin + (up ? s : -s);
    xmin = Fxlog ? std::max(xmin, 1e-6) : std::max(xmin, 0.0);
    // The new value is snapped to a multiple of the step: 33 + 5 = 38 → 7.6 → 8 × 5 = 40. Values
    // at or below 0 (linear) or 1 (log) are not snapped.
    if ((!Fxlog && xmin > 0) || (Fxlog && xmin > 1)) xmin = roundHalfEven(xmin / s) * s;
    // The minimum is kept one step below the maximum.
    if (xmin >= Fxmax) xmin = Fxmax - s;
    setX_min(xmin);
    // In the around mode, raising the minimum shortens the span kept before the centre.
    if (FaroundIps) FaroundMin = std::max(0.0, FaroundMin + (up ? -s : s));
}

void TDiagramm::ScrollHFClick(bool up) {
    int32_t ko = 0;
    const double s = makSkal(Fxmax / 10, ko);
    XtextMaxKomma = ko;
    xmaxSteps = s;
    double xmax = Fxmax + (up ? s : -s);
    if (Fxmin >= xmax) xmax = Fxmin + s;
    // For example, Fxmax 18000 gives a step of makSkal(1800) = 2000, so up goes to 20000. The top
    // is capped at 400000.
    xmax = std::min(xmax, 400000.0);
    setX_max(xmax);
    if (FaroundIps) FaroundMax = std::max(0.0, FaroundMax + (up ? s : -s));
}

// ---- Automatic x ranges ---------------------------------------------------------------------

void TDiagramm::SetaroundSkal_ms(double Around) {
    FxScalOffset = Around;
    // The window spans FaroundMin before and FaroundMax after Around, never starting below 0.
    Fxmin = std::max(0.0, Around - FaroundMin);
    Fxmax = Around + FaroundMax;
    // 99.9999 is not a multiple of 100, so it cannot equal any b in setXmax2_100ms; once the
    // around mode ends, the next call there always sets the range.
    oldXmax = 99.9999;
    if (OnXmaxClick) OnXmaxClick(Fxmax);
    if (OnXminClick) OnXminClick(Fxmin);
    paintNew(3);
}

void TDiagramm::setXmax2_100ms(double time) {
    // The end is rounded to whole hundreds and is at least 100: time 1234 gives 1200, and time 30
    // gives 100.
    const double b = std::max(100.0, 100 * roundHalfEven(time / 100));
    if (FaroundIps || !std::isfinite(b)) return;
    // The range is reset only when the rounded end changes, so repeated calls with similar times
    // cost no repaint.
    if (b != oldXmax) {
        setX_min(0);
        setX_max(b);
        oldXmax = b;
    }
}

// ---- Result lines -----------------------------------------------------------------------------

int32_t TDiagramm::setResultContent(const std::vector<std::string>* List, uint32_t Lcol,
                                    uint32_t Rcol) {
    Rem3.lines.clear();
    if (!List) {
        Rem3.Llist.clear();
        Rem3.Rlist.clear();
        Rem3.width = 10;
        Rem3.height = 0;
        return 0;
    }
    Rem3.lines = *List;
    Rem3.LeCol = Lcol;
    Rem3.RiCol = Rcol;
    DiagramCanvas& c = *Bitm2;
    c.setFont(mFont);
    Rem3.Llist.clear();
    Rem3.Rlist.clear();
    int32_t wl = 0, wr = 0;
    for (const auto& l : Rem3.lines) {
        // For example, "Level L|-3 dB" splits into "Level L" and "-3 dB". A line without a
        // separator gets a single space as its right part.
        const size_t at = l.find(Rem3.sep);
        Rem3.Llist.push_back(at == std::string::npos ? l : l.substr(0, at));
        Rem3.Rlist.push_back(at == std::string::npos ? std::string(" ") : l.substr(at + 1));
        wl = std::max(wl, c.textWidth(Rem3.Llist.back()));
        wr = std::max(wr, c.textWidth(Rem3.Rlist.back()));
    }
    Rem3.maxL = wl + 2;
    Rem3.MaxR = wr + 2;
    // Total width: the widest left text plus 2, the widest right text, and 12 px more.
    Rem3.width = Rem3.maxL + wr + 12;
    Rem3.Ty = c.textHeight("ygH") + 1;
    Rem3.height = static_cast<int32_t>(Rem3.lines.size()) * Rem3.Ty;
    return Rem3.height;
}

void TDiagramm::setRem2(const std::vector<std::string>* s) {
    const size_t before = Rem3.lines.size();
    if (s) {
        uint32_t Lcol = 0, Rcol = 0;
        getfirstsecondColLine(Lcol, Rcol);
        // The result area is never lower than one spin button.
        anaResultHei = std::max(setResultContent(s, Lcol, Rcol), int32_t(SpinButHeight));
        if (OnResultLines) OnResultLines();
        // Only a change in the number of lines changes the layout; the widget is told of new
        // content through OnResultLines in any case.
        if (Rem3.lines.size() != before) refreshX_();
    } else {
        // A live measurement without results clears them at every frame: with none shown the
        // picture stays as it is, and repainting it would draw every curve twice a frame.
        const bool shown = before != 0 || anaResultHei != SpinButHeight;
        setResultContent(nullptr, 0, 0);
        anaResultHei = SpinButHeight;
        if (OnResultLines) OnResultLines();
        if (shown) refreshX_();
    }
}

} // namespace tonalyx
