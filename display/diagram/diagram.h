// TDiagramm: the two-dimensional diagram. Up to twelve curves over one x axis (frequency, time,
// speed; linear or logarithmic) against up to twelve y-axis groups, with grid, labels, range and
// marker lines, a measuring cursor and a title.
//
// This class holds the diagram's state, lays it out, paints it onto a DiagramCanvas, and answers
// the mouse and spin-button handlers; it owns no widget. DiagramWidget hosts it on screen and
// places the child controls (spin buttons, remark edit, result lines) where `children()` says;
// the command line and tests drive it directly. Everything runs on the thread that owns it.
//
// Curve data stay in the curves: each paint resamples every drawn curve to one value per pixel
// column (peak-preserving), so drawing costs scale with the plot width, not with the points. A
// live signal (putLiveSignal) is reduced to its columns once per block and mapping: repaints in
// between draw the kept columns.
#pragma once

#include "display/curves/curve.h"
#include "display/diagram/canvas.h"
#include "display/diagram/kept_columns.h"
#include "display/diagram/level_scale.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;
class TDIO;
class LayerRecorder;

enum class DiaMouseButton : uint8_t { Left, Right, Other };

// Where the diagram wants a child control; the widget applies it.
struct DiaChildPlace {
    DiaRect rect;
    bool visible = false;
    bool enabled = false;
};

struct DiaChildren {
    std::array<DiaChildPlace, 12> upper, lower; // the groups' spin buttons (ymax, ymin)
    DiaChildPlace xLow, xHigh;                  // x spin buttons
    DiaChildPlace remark;                       // remark edit
    DiaChildPlace results;                      // result-line list
};

// The result lines below the plot: each line is split at its first '|' into a left and a right
// column; the left text is coloured like the first selected curve when it mentions "left".
struct ResultLines {
    std::vector<std::string> lines, Llist, Rlist;
    uint32_t LeCol = 0, RiCol = 0;
    int32_t maxL = 0, MaxR = 0, Ty = 0, width = 10, height = 0;
    char sep = '|';
};

class TDiagramm {
  public:
    static constexpr int32_t SpinButWidth = 30;
    static constexpr int32_t SpinButHeight = 26;
    static constexpr int32_t kCurves = 12;
    static constexpr int32_t kLogGridCount = 108;
    // Chunk length of the polylines handed to the canvas.
    static constexpr int32_t kPolyChunk = 16368;

    explicit TDiagramm(std::unique_ptr<DiagramCanvas> canvas);
    ~TDiagramm();
    TDiagramm(const TDiagramm&) = delete;
    TDiagramm& operator=(const TDiagramm&) = delete;

    // ---- Layout and paint
    // Relayout into biti at w x h and paint (doBits: 0 paint only; 3 x scale; 12 y scales;
    // -1 everything). False when the scales could not be computed (nothing painted).
    bool newsize(DiagramCanvas& biti, int32_t w, int32_t h, int32_t doBits);
    bool paintNew(int32_t dob);
    bool refreshX_();
    void Resize(int32_t w, int32_t h);
    void PaintBitM(DiagramCanvas& biti, int32_t Paras);
    DiagramCanvas& getBitmap() { return *Bitm2; }
    const DiaChildren& children() const { return children_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // ---- Data
    int32_t SetdataPointer(const Tsamplemem* yw, const Tsamplemem* xw, int32_t LineNum,
                           bool doPaint = true);
    // A live signal as curve LineNum, drawn as SetdataPointer's copies would be but handed over
    // without comparing: y is copied once, x only when xStamp differs from the one it came with
    // last (0: always). The caller gives x a new stamp whenever its values change. The curve is
    // reduced to pixel columns at its next paint and drawn from them until new data or a new
    // mapping; no paint here.
    void putLiveSignal(const Tsamplemem& y, const Tsamplemem& x, uint64_t xStamp, int32_t LineNum);
    // The same taking the block y: the curve's former block goes back in y (the caller owns it
    // now, whatever its length).
    void putLiveSignal(std::unique_ptr<Tsamplemem>& y, const Tsamplemem& x, uint64_t xStamp,
                       int32_t LineNum);
    // How often a live curve was reduced to its columns (once per block and mapping).
    int64_t liveReductions() const { return liveReductions_; }
    void clearDiaData();
    void setcvis(bool c1, bool setit, int32_t ind);
    void setCurveName(std::string_view s, int32_t ind);
    std::string getCurveName(int32_t ind) const;
    int32_t getGroup(int32_t ind) const;
    void setColline(uint32_t ac, int32_t ind);
    uint32_t getColline(int32_t ind) const;
    void setEinh(std::string_view Ein, int32_t ind);
    int32_t getAnzVisCurv() const;
    void makdiaVis(int32_t c);
    Tcurve* getIndCurve(int32_t ind);
    void getfirstsecondColLine(uint32_t& Lcol, uint32_t& Rcol) const;
    double getXminDat() const;
    double getXmaxDat() const;
    const Tsamplemem& Xaxis() const { return *pXdat; }

    // ---- Scales
    void setX_minX_Max(double xmin, double xmax);
    void setX_min(double v);
    void setX_max(double v);
    void setY1_min(double v) { SetGroupYmin(0, v); }
    void setY1_max(double v) { SetGroupYmax(0, v); }
    void SetGroupYmax(int32_t n, double v);
    void SetGroupYmin(int32_t n, double v);
    void setxSkalalog(bool log);
    void setxEinheit(std::string_view unit);
    void setDia2Up(bool v);
    void setYaxisMode(int32_t mode);
    void setlogo(std::string_view s);
    void setRangeLines(bool v);
    void setExtraLine(bool v);
    void setColor_Margin(uint32_t c);
    void setFreq_m(bool v);
    void setLevel_m(bool v);
    void setFlanke_m(bool v);
    void SetRangeLinesValues_ms(double RLl, double RLr);
    void SetExtraLineValue(double el);

    static void constructXaxis(double xmin, double xend, int32_t Points, bool log,
                               std::unique_ptr<Tsamplemem>& xd);
    void makeXaxis(int32_t wi);
    // Grid step: the smallest 1-2-5 value above teili (from 1e-8 on); decimals in yko.
    static double makSkal(double teili, int32_t& yko);
    static int32_t getXKommastellen(double xteil);
    double fit2xteil(double y, int32_t al) const;
    static double logGridValue(int32_t i);
    static std::string getLogText(int32_t i, std::string_view Einh);
    int32_t FirstLogIndex() const;
    static int32_t LogIndexBelow(double v);

    double XtoPix(double x) const;
    double PixToX(double px) const;
    double LogYtoPix(double ymax, double ymin, double v) const;
    int32_t YtoPix(bool log, double pix, double ymax, double ymin, double v) const;
    bool PointInDiaReci(int32_t x, int32_t y) const;

    // ---- Display processing of one curve
    void Curve2Dia(Tcurve& tline);
    double sumF(double von, double bis, const Tcurve& tline, int32_t& last) const;
    void preparefit2YaxisMode();
    void fit2YaxisMode(Tcurve& tline);
    void DispFilter(Tcurve& aline);
    // Draws data[from .. to] against the pixel axis; bit 0 of the result: some point above the
    // plot, bit 1: some point below.
    int32_t DrawCurve(DiagramCanvas& biti, uint32_t colour, int32_t from, int32_t to,
                      const Tsamplemem& data, double pix, bool log, double ymax, double ymin);
    void drawMarker(DiagramCanvas& biti, const Tcurve& alin);
    // The marked points of the visible curves (CurveMark) as small squares in their colour, and
    // a key of their colours and reasons in the plot's top left corner.
    void drawPointMarks(DiagramCanvas& c);
    // The pixel of a mark of `curve` (clamped to the plot; a value that is not finite at its top).
    DiaPoint markPixel(const Tcurve& curve, const CurveMark& m) const;
    // The text of the mark nearest to the pixel (x, y) within a few pixels, with its x value
    // ("1000 Hz: noisy"); empty when none is that close.
    std::string markTextAt(int32_t x, int32_t y) const;

    // ---- Interaction (measuring cursor, spin buttons, automatic ranges, result lines)
    void DiaMouseDown(DiaMouseButton Button, int32_t X, int32_t Y);
    void DiaMouseMove(int32_t X, int32_t Y);
    void DiaMouseUp(DiaMouseButton Button);
    void clearMouseCur(bool c);
    double doYskalAuto(double yma, double ymi, int32_t incr, double yvar, bool log) const;
    // up: the up arrow of the button (x buttons: the right arrow, increase).
    void YmaxSpinClick(int32_t group, bool up);
    void YminSpinClick(int32_t group, bool up);
    void ScrollLFClick(bool up);
    void ScrollHFClick(bool up);
    void SetaroundSkal_ms(double Around);
    void setXmax2_100ms(double time);
    // Null: no result lines.
    void setRem2(const std::vector<std::string>* s);
    const ResultLines& resultLines() const { return Rem3; }

    // ---- Settings. The file forms report a failed write by notice and result; nothing ends.
    void LoadfromIni(const IniDocument& ini, std::string_view diagpriv, const tdiaset* ds);
    void SavetoIni(IniDocument& ini, std::string_view diagpriv) const;
    bool LoadfromIni(const std::string& Fname, std::string_view diagpriv, const tdiaset* ds);
    bool SavetoIni(const std::string& Fname, std::string_view diagpriv) const;

    // ---- Text export: one row per x value, computed from the curves at FTlines rows.
    std::string getLastDiagrammText(int32_t Mode = 0);
    // "Frequency [Hz];Name [unit];..." for the columns getLastDiagrammText writes.
    std::string getTextHeader() const;
    // The header row and the table.
    int32_t saveasText(TDIO& adio);
    double FirstDataX() const;
    double LastDataX() const;

    // ---- State (names as the diagram window and dialogs use them)
    std::array<std::unique_ptr<Tcurve>, kCurves> aline;
    std::array<TYAXgroup, kCurves> aYgroup;
    std::unique_ptr<Tsamplemem> pXdat;
    LevelScaleWriter* aLevelMeter = nullptr; // not owned
    DiaFont mFont;

    int32_t orand = 0, urand = 0, lrand = 0, rrand = 0;
    DiaRect Odia, Udia, Ldia, Rdia, Diareci;
    int32_t textHigh = 13, charheight = 13, charwidth = 6, XAxYpos = 0;
    int32_t CommentLeft = 0, CommentWidth = 0, textabst = 0;
    int32_t anaResultHei = SpinButHeight;
    int32_t LogoLeft = 0;
    int32_t RemarkHeight = 20; // height of the remark edit (the widget sets it)

    double Fxmin = 20, Fxmax = 20000;
    bool Fxlog = true;
    double pixPfreq = 1, logSko = 1, PixXPdat = 1, xteil = 1;
    double FxScalOffset = 0, FxSkalfak = 1;
    std::string xEinH = "Hz";
    int32_t logTextAnf = 0;
    double xminSteps = 1, xmaxSteps = 500;
    int32_t XtextMinKomma = 1, XtextMaxKomma = 1;
    double oldXmax = 99;
    double curXval_ms = 0;
    std::string xLowHint = "scroll low frequency", xHighHint = "scroll high frequency";

    double fySkalFaktor = 1, fySkalOffset = 0;
    enumYaxisMode FYaxisMode = eYAMnormal;
    bool Fystepauto = true;
    double FyDiaSteps = 5;
    std::string yEinH = "dB";

    uint32_t FColCur = 0x000000, FColDia = 0xFFFF00, FColGrid = 0x00FFFF, FColmargin = 0x808080;
    uint32_t FColMeasText = 0x000000, FColtext = 0x000000, FCollogo = 0xFF0000;
    uint32_t FColRangeL = 0x008000, FcolExtraL = 0x0000FF;

    bool FDia2Up = false, Finterpol = true, bDrawPolyLine = true;
    bool FRangeLines = false, FExtraLine = false;
    bool Fmfreq = false, Fmpeg = false, Fmflan = false;
    bool FaroundIps = false;
    double FaroundMin = 0.2, FaroundMax = 5.0;
    bool FsaveOfirst = false, FpaintDia = true, Fsliding = false, FcompPink = false;
    bool OriSizeLines = false;
    int32_t FPrec = 5, FDigits = 2, FTlines = 100;
    char TextSeparator = ';';    // the program-wide text separator
    char DecimalSeparator = '.'; // decimal separator of exported and labelled numbers

    double RangeLX = 0, RangeRX = 0, ExtraLineX = 0;
    int32_t RangeLXPix = 0, RangeRXPix = 0, ExtraLineXPix = 0;

    int32_t curposX = -1, curposY = -1, curposXn = -1, curposYn = -1, Cx = 0, Cy = 0;
    int32_t dispVar = 0;
    std::string Xtext, Ytext, CarDiftxt;
    bool mctoggle = false;
    double FcurXval = 0, curYval = 0;

    std::string Flogo = "Logo";
    std::string Frem1;
    int32_t paints = 0, NewSizes = 0;
    int32_t DiaNummer = 0;
    int32_t FirstD = 0;

    std::function<void()> OnLeftMouseButClick, OnRightMouseButClick;
    std::function<void(double)> OnXminClick, OnXmaxClick;
    // Called after every paint into the diagram's own canvas (the widget schedules an update).
    std::function<void()> OnPainted;
    // Called when the result lines changed (the widget refreshes its labels).
    std::function<void()> OnResultLines;

  private:
    friend struct DiagramSettings;
    int32_t LayoutYAxes(int32_t divisions);
    // Half the width of the x label that may stand at the plot's left edge.
    int32_t firstXLabelHalfWidth(DiagramCanvas& c) const;
    // Background, frame, axes, grid and range lines; false when the plot is too flat for more.
    bool paintLayer(DiagramCanvas& c);
    void paintYAxes(DiagramCanvas& c);
    void paintXAxis(DiagramCanvas& c);
    void paintCurves(DiagramCanvas& c);
    // Smoothing or the y-axis mode rework the display copy of curve k at every paint.
    bool reworked(int32_t k) const;
    // Curve k is a live signal drawn as it is, from its data and kept columns.
    bool drawnLive(int32_t k) const { return !Finterpol && live_[k].on && !reworked(k); }
    // The values the last paint drew of a curve (without resampling: one per pXdat point).
    const Tsamplemem* drawnValues(const Tcurve& c) const;
    // A live curve from its kept columns, reduced again first when its mapping changed.
    void drawLive(DiagramCanvas& c, int32_t k, int32_t from, int32_t to, const TYAXgroup& g);
    // The reduced points of a curve as polylines (or Bézier pieces) in the current pen.
    void drawPoints(DiagramCanvas& c, uint32_t colour, const std::vector<DiaPoint>& points);
    // pXdat was written by anything but a live hand-over of the same axis.
    void pXdatChanged() {
        ++pXdatVersion_;
        pXdatStamp_ = 0;
    }
    void paintCursor(DiagramCanvas& c);
    void paintTitle(DiagramCanvas& c);
    std::string withDecimalSeparator(std::string s) const;
    int32_t setResultContent(const std::vector<std::string>* List, uint32_t Lcol, uint32_t Rcol);
    // Resampled, smoothed and shifted display values of a curve on an axis, without touching the
    // curve (the text export).
    std::unique_ptr<Tsamplemem> displayValues(const Tcurve& c, const Tsamplemem& axis) const;

    std::unique_ptr<DiagramCanvas> Bitm2;
    // How far left of its usual place the unit of the y axis beside the plot is drawn: it shares
    // the row of the x labels and keeps clear of the first one.
    int32_t innerUnitShift_ = 0;
    // What the layer Bitm2 keeps was drawn from.
    std::unique_ptr<LayerRecorder> layer_;
    DiaChildren children_;
    ResultLines Rem3;
    int32_t width_ = 60, height_ = 40;
    std::vector<DiaPoint> pointBuf_;
    // The rest of putLiveSignal once curve LineNum has its block.
    void liveSignalAxis(const Tsamplemem& x, uint64_t xStamp, int32_t LineNum);
    // Curves whose data came by putLiveSignal since the last SetdataPointer, with their kept
    // columns and the stamp of the x axis they were given.
    struct LiveCurve {
        bool on = false;
        uint64_t xStamp = 0;
        KeptColumns kept;
    };
    std::array<LiveCurve, kCurves> live_;
    // pXdat's version (any write) and the live stamp its values came with (0: other).
    uint64_t pXdatVersion_ = 0, pXdatStamp_ = 0;
    int64_t liveReductions_ = 0;
    LineStyle penStyle_ = LineStyle::Solid; // pen of the curve being drawn
    int32_t penWidth_ = 1;
};

// Inline: a curve maps every one of its points.
inline double TDiagramm::XtoPix(double x) const {
    if (Fxlog) {
        if (Fxmin != 0 && x > 0) return std::log(x / Fxmin) * logSko + Diareci.Left;
        return Diareci.Left;
    }
    if (x < Fxmin) return Diareci.Left;
    if (x > Fxmax) return Diareci.Right;
    return (x - Fxmin) * pixPfreq + Diareci.Left;
}

} // namespace tonalyx
