/*
 * Hosts a 3D spectrum view under a time-domain diagram, with a draggable bar between them.
 * View3DWidget draws its T3Ddiagr into an image canvas, blits it, and adds a value cursor moved by
 * clicks and arrow keys. TChild3D creates both diagrams on the first switch3D and lays them out
 * from splitratio. It feeds them through PushDatas or takeHandOver. Its settings, the time
 * diagram's colours and the view's own keys share one ini section, and the time diagram also gets
 * a section with "Z" appended. The view tool is pointed at this window and is shown or hidden with
 * it.
 */
#include "display/view3d/child3d.h"

#include "display/diagram/diagram_widget.h"
#include "display/diagram/qimage_canvas.h"
#include "dsp/fft.h"
#include "measure/analysis_params.h"
#include "platform/ini_store.h"
#include "platform/settings_table.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace tonalyx {

// ---- View3DWidget ----

View3DWidget::View3DWidget(QWidget* parent) : QWidget(parent) {
    // T3Ddiagr takes ownership of the canvas; canvas_ is taken before the move and stays valid
    // while view_ lives.
    auto canvas = std::make_unique<QImageCanvas>(200, 200);
    canvas_ = canvas.get();
    view_ = std::make_unique<T3Ddiagr>(std::move(canvas));
    // The diagram paints into the canvas, and each finished painting schedules a widget repaint
    // that copies the image.
    view_->OnPainted = [this] { update(); };
    // The canvas image covers the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setToolTip(tr("Click: value cursor on the nearest point; arrow keys step it (Left/Right: "
                  "bin, Up/Down: spectrum); Esc removes it"));
}

View3DWidget::~View3DWidget() = default;

QImage View3DWidget::picture() const {
    return canvas_->image();
}

void View3DWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, canvas_->image());
    // New data may have emptied the picked point's spectrum or moved the x range: the cursor
    // is drawn only where a point is.
    if (!cursor_ || cursor_->slice >= view_->Zbands()) return;
    // The readout is taken before drawing so the box can be sized to its widest line.
    const std::vector<std::string> lines = cursorReadout();
    const DiaPoint at = view_->pickPixel(*cursor_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawEllipse(QPointF(at.x, at.y), 5, 5);
    // Four ticks from 6 to 10 pixels off the centre extend the radius-5 circle into a crosshair.
    p.drawLine(QPointF(at.x - 10, at.y), QPointF(at.x - 6, at.y));
    p.drawLine(QPointF(at.x + 6, at.y), QPointF(at.x + 10, at.y));
    p.drawLine(QPointF(at.x, at.y - 10), QPointF(at.x, at.y - 6));
    p.drawLine(QPointF(at.x, at.y + 6), QPointF(at.x, at.y + 10));
    const QFontMetrics fm(font());
    int w = 0;
    for (const std::string& l : lines)
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(l)));
    // Height is one font line per readout line plus 6; for 3 lines at 15 pixels the box is 51
    // high, 8 pixels from the top left.
    const int h = fm.height() * static_cast<int>(lines.size()) + 6;
    const QRect box(8, 8, w + 10, h);
    p.fillRect(box, QColor(255, 255, 230, 220));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(box);
    p.setPen(Qt::black);
    // The first baseline sits 3 pixels below the box top plus the ascent, so the text clears the
    // border.
    int y = box.top() + 3 + fm.ascent();
    for (const std::string& l : lines) {
        p.drawText(box.left() + 5, y, QString::fromStdString(l));
        y += fm.height();
    }
}

// Storing std::nullopt removes the cursor; each change repaints.
void View3DWidget::setValueCursor(std::optional<T3Ddiagr::Pick> p) {
    cursor_ = p;
    update();
}

std::vector<std::string> View3DWidget::cursorReadout() const {
    // Same guard as paintEvent, so the readout is empty whenever no marker is drawn.
    if (!cursor_ || cursor_->slice >= view_->Zbands()) return {};
    return view_->pickReadout(*cursor_);
}

void View3DWidget::keyPressEvent(QKeyEvent* e) {
    // Without a cursor, arrow keys and Escape go on to the base class.
    if (!cursor_) return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Left:
        // Left and Right move the pick one bin along x; Up and Down move it one spectrum in depth.
        return setValueCursor(view_->stepPick(*cursor_, -1, 0));
    case Qt::Key_Right:
        return setValueCursor(view_->stepPick(*cursor_, +1, 0));
    case Qt::Key_Up:
        return setValueCursor(view_->stepPick(*cursor_, 0, +1));
    case Qt::Key_Down:
        return setValueCursor(view_->stepPick(*cursor_, 0, -1));
    case Qt::Key_Escape:
        return setValueCursor(std::nullopt);
    default:
        QWidget::keyPressEvent(e);
    }
}

void View3DWidget::resizeEvent(QResizeEvent*) {
    // Resizing the widget resizes the diagram, which then draws at the new size.
    view_->Resize(width(), height());
}

void View3DWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QPoint at = e->position().toPoint();
        // A click that finds no point leaves the current cursor in place.
        if (const auto pick = view_->pickAt(at.x(), at.y())) {
            setFocus(Qt::MouseFocusReason);
            setValueCursor(pick);
        }
    }
    // Both buttons still reach the diagram's own mouse handling after any pick.
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
        view_->DiaMouseDown(e->button() == Qt::LeftButton);
}

// ---- TChild3D ----

TChild3D::TChild3D(Tview3dset* viewTool, QWidget* parent) : QWidget(parent), viewTool_(viewTool) {
    setWindowTitle("3D");
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    PaSplitter1 = new QWidget(this);
    PaSplitter1->setCursor(Qt::SplitVCursor);
    PaSplitter1->setAutoFillBackground(true);
    // The bar's mouse moves go to eventFilter, which carries out the drag.
    PaSplitter1->installEventFilter(this);
    PaSplitter1->setMouseTracking(false);
    // The time panel is built with the sample rate and FFT length at construction.
    timePanel_ = new TimePanel(this, TimePanel::Menu::View3D, Samplefreq, FFTpoints);
    makeFFTwindow(FFTwin, FFTpoints);
    // Makes this window the view tool's target for viewpoint changes.
    if (viewTool_) viewTool_->target = this;
    resize(640, 600);
    // relayout does nothing until this flag is set.
    created_ = true;
}

// Hides the tool and clears its target only if it still points here, in case another window took
// it over.
TChild3D::~TChild3D() {
    if (viewTool_) {
        viewTool_->hide();
        if (viewTool_->target == this) viewTool_->target = nullptr;
    }
}

TDiagramm* TChild3D::diagrammZ() {
    // Null until the first switch3D creates the time diagram.
    return time_ ? &time_->diagram() : nullptr;
}

// Keeps the bar inside the window: with a window h pixels high, any `a` above h - kSplitterHeight
// becomes that value, and negatives become 0.
int32_t TChild3D::SplitterLimit3D(int32_t a) const {
    const int32_t ch = height();
    if (a + kSplitterHeight > ch) a = ch - kSplitterHeight;
    return std::max(a, 0);
}

void TChild3D::switch3D() {
    // Bar position from the stored ratio; a 600-pixel window at 0.25 puts it at 150.
    const int32_t top = SplitterLimit3D(static_cast<int32_t>(std::lround(height() * splitratio)));
    PaSplitter1->setGeometry(0, top, width(), kSplitterHeight);
    // Only the first call builds the views; later calls retitle the window, reapply the direction
    // and repaint.
    const bool created = view_ == nullptr;
    if (created) {
        view_ = new View3DWidget(this);
        view_->setGeometry(0, top + kSplitterHeight, width(),
                           std::max(height() - top - kSplitterHeight, 1));
        view_->show();
    } else {
        setWindowTitle("3D norm");
    }
    T3Ddiagr& v = view_->view();
    if (created) {
        v.OnRightMouseButClick = [this] { DiagraDlg1Click(); };
        // Applied again now that a view exists, so the x steps follow the stored FFT length.
        setFFTpoints(FFTpoints);
        delete time_;
        time_ = new DiagramWidget(this);
        TDiagramm& z = time_->diagram();
        // The time diagram shows a linear millisecond axis from 0 to 1500 with only curve 0
        // visible; the other groups span -1 to 1.
        z.Finterpol = false;
        z.FsaveOfirst = true;
        z.clearDiaData();
        z.setxSkalalog(false);
        z.setxEinheit("ms");
        z.FxSkalfak = 1;
        z.setEinh("FS", 0);
        z.setX_minX_Max(0, 1500);
        z.setFreq_m(false);
        z.setRangeLines(true);
        for (int32_t k = 1; k < TDiagramm::kCurves; ++k)
            z.setcvis(false, false, k);
        z.setcvis(true, true, 0);
        for (int32_t g = 1; g < TDiagramm::kCurves; ++g) {
            z.SetGroupYmax(g, 1);
            z.SetGroupYmin(g, -1);
            z.aYgroup[g].setEinh("");
        }
        z.setDia2Up(true);
        z.OnRightMouseButClick = [this] { ZdiaColordlg(); };
        // The time diagram fills the area above the bar, at least 1 pixel high.
        time_->setGeometry(0, 0, width(), std::max(top, 1));
        time_->installEventFilter(this);
        time_->show();
        timePanel_->setWidget(time_);
    }
    v.LogoStr = "Tonalyx ";
    // Reapplies the stored direction to the newly made view.
    if (zreverse)
        setreverseDir();
    else
        setNormalDir();
    PaintNew3D();
}

void TChild3D::relayout() {
    if (!created_) return;
    // Each layout pass makes this window the view tool's target again.
    if (viewTool_) viewTool_->target = this;
    const int32_t top = SplitterLimit3D(static_cast<int32_t>(std::lround(height() * splitratio)));
    PaSplitter1->setGeometry(0, top, width(), kSplitterHeight);
    // The ratio is taken back from the clamped position, so a ratio that did not fit is stored as
    // the one that does.
    if (height() > 0) splitratio = static_cast<double>(top) / height();
    if (time_) {
        time_->setGeometry(0, 0, width(), std::max(top, 1));
        time_->update();
    }
    if (view_) {
        view_->setGeometry(0, top + kSplitterHeight, width(),
                           std::max(height() - top - kSplitterHeight, 1));
        view_->update();
    }
}

void TChild3D::resizeEvent(QResizeEvent*) {
    relayout();
}

void TChild3D::PaintNew3D() {
    // Repaints the 3D view and lays out again.
    if (view_) view_->view().PaintNew3D();
    relayout();
}

void TChild3D::paintDia() {
    if (time_) time_->diagram().paintNew(0);
    if (view_) view_->view().PaintNew3D();
}

// One x step per bin up to half the FFT length, at least 1: 1024 points give 512. Without a view
// only FFTpoints is stored and 0 is returned.
int32_t TChild3D::setFFTpoints(int32_t fftp) {
    FFTpoints = fftp;
    if (!view_) return 0;
    view_->view().setxSteps(std::max(fftp / 2, 1));
    return view_->view().xSteps();
}

int32_t TChild3D::getZBands() const {
    return view_ ? view_->view().Zbands() : 0;
}

void TChild3D::Clear3DDia() {
    if (view_) view_->view().ClearDats();
}

// Reverse clears both reverse flags of the view.
void TChild3D::setreverseDir() {
    zreverse = true;
    if (view_) {
        view_->view().Fzttreverse = false;
        view_->view().Fzdiareverse = false;
    }
}

// Normal sets only Fzdiareverse.
void TChild3D::setNormalDir() {
    zreverse = false;
    if (view_) {
        view_->view().Fzttreverse = false;
        view_->view().Fzdiareverse = true;
    }
}

void TChild3D::PushDatas(const Tsamplemem* sd3D, const Tsamplemem* sdZ, double TimeStamp,
                         double fftp, double sfi) {
    if (sd3D && view_ && fftp > 0) {
        T3Ddiagr& v = view_->view();
        // Bins beyond the cube are folded into groups; frequency i is the group's first bin.
        const int32_t bins = std::max(sd3D->samples(), 1);
        // Bins are grouped so they fit the x steps, rounding up: 2048 bins on 512 steps give
        // groups of 4.
        const int32_t group = std::max((bins + v.xSteps() - 1) / v.xSteps(), 1);
        for (int32_t i = 0; i < v.xSteps(); ++i)
            v.setXvals(static_cast<double>(i) * group * sfi / fftp, i);
        v.Set3D_DiadataComplete(*sd3D, TimeStamp);
    }
    if (sdZ && time_ && sdZ->samples() > 0 && sfi > 0) {
        // The x axis is in milliseconds: at sfi 48000, sample 48 is at 1 ms.
        Tsamplemem xt(sdZ->samples());
        double* x = xt.smpoi();
        for (int32_t n = 0; n < xt.samples(); ++n)
            x[n] = n / sfi * 1000;
        time_->diagram().SetdataPointer(sdZ, &xt, 0, true);
    }
}

void TChild3D::takeHandOver(const TGdata& g) {
    // A handover without FFT analysis is ignored.
    if (!g.AnaFFT) return;
    // Only the first spectrum and the first time signal are used; missing ones skip that diagram.
    const Tsamplemem* spectrum = g.asdDia.empty() ? nullptr : g.asdDia[0].get();
    const Tsamplemem* signal = g.asdZz.empty() ? nullptr : g.asdZz[0];
    PushDatas(spectrum, signal, g.timestamp, g.AnaFFT->SamplesFFT, g.sfi);
    paintDia();
}

void TChild3D::FFTLines(double t) {
    timePanel_->fftLines(t);
}

void TChild3D::setAroundIps_ms(double fftbg) {
    timePanel_->setAroundIps_ms(fftbg);
}

void TChild3D::tdomXmin(double xmini) {
    if (time_) time_->diagram().FxScalOffset = xmini;
}

bool TChild3D::TimePointPopup(int32_t x, int32_t y, bool exec) {
    return timePanel_->pointMenu(QPoint(x, y), exec);
}

void TChild3D::popupItem(int32_t item) {
    static constexpr TimePoint kItems[] = {TimePoint::DiagramBegin, TimePoint::DiagramEnd,
                                           TimePoint::AroundIps,    TimePoint::EchoPoint,
                                           TimePoint::FFTbegin,     TimePoint::DiagramYmax,
                                           TimePoint::TriggerLevel, TimePoint::DiagramDefault};
    // Menu items are numbered from 1; item 3, for example, is AroundIps. Numbers outside 1..8 are
    // ignored.
    if (item < 1 || item > 8) return;
    timePanel_->act(kItems[item - 1]);
}

void TChild3D::ZdiaColordlg() {
    // Without a colour callback, a right click on the time diagram does nothing.
    if (time_ && onTimeColours) onTimeColours(time_->diagram());
}

// Copies the view's current values into the dialog. It applies them on OK or Apply and reopens
// after Apply, so a later Cancel keeps what Apply already set.
void TChild3D::DiagraDlg1Click() {
    if (!view_) return;
    T3Ddiagr& v = view_->view();
    TDia3dDlgF dlg(this);
    td& d = dlg.d;
    d.xmin = v.Xmin();
    d.xmax = v.Xmax();
    d.ymin = v.Ymin();
    d.ymax = v.Ymax();
    d.xlog = v.FxLog;
    d.Zbands = v.Zbands();
    d.LF = v.Fflaeche;
    d.BackCol = v.FBackCol;
    d.gridCol = v.FgridCol;
    d.LineCol = v.FLineCol;
    d.FFlaeCol = v.FFlaeCol;
    d.TextCol = v.FTextCol;
    d.DiaBGCol = v.FDiaBGCol;
    d.YmaxAuto = v.FYmaxAuto;
    d.FDfilter = v.FDfilter;
    d.YaxisMode = v.FyaxisMode;
    d.makeOpenGL = makeOpenGL;
    d.OpenGldesi = OpenGldesi;
    d.zreverse = zreverse;
    dlg.applyTarget = this;
    dlg.setlang(TDia3dDlgF::kLangEnglish);
    int r = 0;
    do {
        r = dlg.exec();
        if (r == TDia3dDlgF::kResultOK || r == TDia3dDlgF::kResultApply) setDlgVals(dlg.d);
    } while (r == TDia3dDlgF::kResultApply);
}

// The direction is applied before the view values. switch3D then relayouts, and for an existing
// view it retitles and repaints.
void TChild3D::setDlgVals(const td& d) {
    zreverse = d.zreverse;
    if (zreverse)
        setreverseDir();
    else
        setNormalDir();
    if (view_) {
        T3Ddiagr& v = view_->view();
        v.setXmin(d.xmin);
        v.setXmax(d.xmax);
        v.setYmin(d.ymin);
        v.setYmax(d.ymax);
        v.FxLog = d.xlog;
        // Clamps the fill mode to 0..2, the filter to 0..4 and the y-axis mode to 0..2.
        v.Fflaeche = std::clamp(d.LF, 0, 2);
        v.setZbands(d.Zbands);
        v.FYmaxAuto = d.YmaxAuto;
        v.FDfilter = std::clamp(d.FDfilter, 0, 4);
        v.FBackCol = d.BackCol;
        v.FgridCol = d.gridCol;
        v.FLineCol = d.LineCol;
        v.FFlaeCol = d.FFlaeCol;
        v.FTextCol = d.TextCol;
        v.FDiaBGCol = d.DiaBGCol;
        v.FyaxisMode = std::clamp(d.YaxisMode, 0, 2);
    }
    makeOpenGL = d.makeOpenGL;
    switch3D();
    PaintNew3D();
}

// The current viewpoint goes to the view; the two stored viewpoints are kept in members for the
// tool.
void TChild3D::setDlgValsS(const tds& d) {
    if (view_) {
        T3Ddiagr& v = view_->view();
        v.VIEWPOINT_2D(d.xbe, d.ybe, d.zbe, d.xflu, d.yflu, d.zflu);
    }
    x1flu = d.d1xflu;
    y1flu = d.d1yflu;
    z1flu = d.d1zflu;
    x1bet = d.d1xbe;
    y1bet = d.d1ybe;
    z1bet = d.d1zbe;
    x2flu = d.d2xflu;
    y2flu = d.d2yflu;
    z2flu = d.d2zflu;
    x2bet = d.d2xbe;
    y2bet = d.d2ybe;
    z2bet = d.d2zbe;
    PaintNew3D();
}

// Fills the tool's fields from the view's current viewpoint and the two stored ones; without a
// view the current fields stay as they were.
void TChild3D::fillViewTool(Tview3dset& tool) const {
    tds& d = tool.d;
    if (view_) {
        T3Ddiagr& v = view_->view();
        d.xflu = v.XFLU();
        d.yflu = v.YFLU();
        d.zflu = v.ZFLU();
        d.xbe = v.XBET();
        d.ybe = v.YBET();
        d.zbe = v.ZBET();
    }
    d.d1xflu = x1flu;
    d.d1yflu = y1flu;
    d.d1zflu = z1flu;
    d.d1xbe = x1bet;
    d.d1ybe = y1bet;
    d.d1zbe = z1bet;
    d.d2xflu = x2flu;
    d.d2yflu = y2flu;
    d.d2zflu = z2flu;
    d.d2xbe = x2bet;
    d.d2ybe = y2bet;
    d.d2zbe = z2bet;
}

// The tool is owned by the top-level window once the 3D view exists; before that it is shown
// without an owner.
void TChild3D::showEvent(QShowEvent*) {
    if (!viewTool_) return;
    if (view_) {
        fillViewTool(*viewTool_);
        viewTool_->showit(window());
    } else {
        viewTool_->showit(nullptr);
    }
}

void TChild3D::hideEvent(QHideEvent*) {
    if (viewTool_) viewTool_->hide();
}

bool TChild3D::eventFilter(QObject* o, QEvent* e) {
    // Only a plain left-button drag moves the bar, and only once both diagrams exist. The event is
    // consumed after storing the new ratio.
    if (o == PaSplitter1 && e->type() == QEvent::MouseMove && time_ && view_) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->buttons() == Qt::LeftButton && me->modifiers() == Qt::NoModifier) {
            // The global position is mapped into this window, since the bar itself moves during
            // the drag.
            const int32_t y = mapFromGlobal(me->globalPosition().toPoint()).y();
            const int32_t top = SplitterLimit3D(y);
            if (height() > 0) splitratio = static_cast<double>(top) / height();
            relayout();
            return true;
        }
    }
    // A left press on the time diagram is consumed here, so the diagram's widget never gets it
    // directly.
    if (time_ && o == time_ && e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            // The diagram's own handler sets the cursor values first.
            const QPoint p = me->position().toPoint();
            time_->diagram().DiaMouseDown(DiaMouseButton::Left, p.x(), p.y());
            TimePointPopup(p.x(), p.y());
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

namespace {

using ChildSetting = Setting<TChild3D>;

// Keys read as non-finite numbers are refused.
template <auto Member> constexpr ChildSetting viewReal(std::string_view key, double def) {
    return ChildSetting::of<Member>(key, def).finite();
}

// The view tool's limits: its bars move the reference point by hundredths up to +-5 and the eye
// point by tenths up to +-50; a view beyond them could not be reached or undone there.
constexpr double kMaxReference = 5;
// Eye coordinates beyond +-50 are clamped, like reference coordinates beyond +-5.
constexpr double kMaxEye = 50;

template <auto Member> constexpr ChildSetting referencePoint(std::string_view key, double def) {
    return viewReal<Member>(key, def).range(-kMaxReference, kMaxReference, OutOfRange::Clamp);
}
template <auto Member> constexpr ChildSetting eyePoint(std::string_view key, double def) {
    return viewReal<Member>(key, def).range(-kMaxEye, kMaxEye, OutOfRange::Clamp);
}

// Keys of this window's ini section. FFTpoints outside 128..65536 falls back to 1024, and
// splitratio is clamped to 0..1.
const ChildSetting kChildSettings[] = {
    // The OpenGL view is never made unless it was also wished for.
    ChildSetting::of<&TChild3D::OpenGldesi>("OpenGLdesi", false).readOnly(),
    ChildSetting::with(
        "makeOpenGL", SettingForm::Bool, false,
        [](TChild3D& c, const SettingValue& v) { c.makeOpenGL = v.i != 0 && c.OpenGldesi; },
        [](const TChild3D& c, SettingValue& v) { v.i = c.makeOpenGL; }),
    eyePoint<&TChild3D::x1bet>("x1bet", 5),
    eyePoint<&TChild3D::y1bet>("y1bet", 16),
    eyePoint<&TChild3D::z1bet>("z1bet", 17.1),
    referencePoint<&TChild3D::x1flu>("x1flu", 0.47),
    referencePoint<&TChild3D::y1flu>("y1flu", -0.12),
    referencePoint<&TChild3D::z1flu>("z1flu", 0),
    eyePoint<&TChild3D::x2bet>("x2bet", 4),
    eyePoint<&TChild3D::y2bet>("y2bet", 16),
    eyePoint<&TChild3D::z2bet>("z2bet", 18),
    referencePoint<&TChild3D::x2flu>("x2flu", 0.4),
    referencePoint<&TChild3D::y2flu>("y2flu", 0),
    referencePoint<&TChild3D::z2flu>("z2flu", 0),
    viewReal<&TChild3D::splitratio>("splitratio", 0.25).range(0, 1, OutOfRange::Clamp),
    ChildSetting::of<&TChild3D::FFTpoints>("FFTpoints", 1024)
        .range(128, 65536, OutOfRange::UseDefault),
    ChildSetting::of<&TChild3D::FFTwin>("FFTwin", 0),
    // The window's size is the layout's; it is written for the record.
    ChildSetting::with("width", SettingForm::Integer, 0, nullptr,
                       [](const TChild3D& c, SettingValue& v) { v.i = c.width(); })
        .writtenOnly(),
    ChildSetting::with("height", SettingForm::Integer, 0, nullptr,
                       [](const TChild3D& c, SettingValue& v) { v.i = c.height(); })
        .writtenOnly(),
    viewReal<&TChild3D::tstep>("tStep", 1 / 44.1),
    viewReal<&TChild3D::tfrom>("tFrom", 0),
    ChildSetting::of<&TChild3D::tfromAuto>("tFromAuto", true),
    ChildSetting::of<&TChild3D::zreverse>("zreverse", false),
};

// The time diagram's colours, written beside the window's keys for the record.
using TimeColour = Setting<TDiagramm>;

// These colour keys are only written, never read back here.
const TimeColour kTimeColours[] = {
    TimeColour::of<&TDiagramm::FColDia>("Color_Diagram", 0).writtenOnly(),
    TimeColour::of<&TDiagramm::FColGrid>("Color_Grid", 0).writtenOnly(),
    TimeColour::of<&TDiagramm::FColmargin>("Color_Margin", 0).writtenOnly(),
    TimeColour::with("aline_FColline", SettingForm::Integer, 0, nullptr,
                     [](const TDiagramm& z, SettingValue& v) { v.i = z.getColline(0); })
        .writtenOnly(),
    TimeColour::of<&TDiagramm::FColRangeL>("Color_RangeL", 0).writtenOnly(),
    TimeColour::of<&TDiagramm::FcolExtraL>("Color_ExtraL", 0).writtenOnly(),
};

} // namespace

bool TChild3D::LoadFromIni(const std::filesystem::path& Fname, std::string_view s) {
    auto ini = IniDocument::open(Fname);
    // The window's keys are loaded first, then the view's own keys from the same section if a view
    // exists.
    loadTable(kChildSettings, *ini, s, *this);
    if (view_) view_->view().LoadFromIni(*ini, s);
    // Always reports success.
    return true;
}

bool TChild3D::SavetoIni(const std::filesystem::path& Fname, std::string_view s) {
    auto ini = IniDocument::open(Fname);
    saveTable(kChildSettings, *ini, s, *this);
    if (time_) saveTable(kTimeColours, *ini, s, time_->diagram());
    if (view_) view_->view().SavetoIni(*ini, s);
    // The file is written once with all three tables; the result is that write's outcome.
    return ini->updateFile();
}

void TChild3D::LoadDia(const std::filesystem::path& Fname, std::string_view Topic) {
    // Creates the views first, so the view and time diagram exist when their keys are loaded.
    switch3D();
    LoadFromIni(Fname, Topic);
    if (time_) {
        tdiaset ds;
        ds.xlog = false;
        ds.diaUp = true;
        ds.xmin = 0;
        ds.xmax = 100;
        ds.ymax = 1;
        ds.ymin = -1;
        ds.XEinheit = "ms";
        ds.Einh = "";
        ds.Einhsec = "";
        ds.ymaxsec = 0;
        ds.yminsec = 0;
        ds.splitr = 0;
        TDiagramm& z = time_->diagram();
        // The time diagram reads the section named by the topic with "Z" appended.
        z.LoadfromIni(Fname.string(), std::string(Topic) + "Z", &ds);
        // Loading resets the x unit to that of a frequency diagram; this one shows time.
        z.setxEinheit("ms");
        z.setEinh("FS", 0);
        z.paintNew(0);
    }
}

bool TChild3D::SaveDia(const std::filesystem::path& Fname, std::string_view Topic) {
    const bool ok = SavetoIni(Fname, Topic);
    if (!time_) return ok;
    // The time diagram is saved even when the first save failed; the result is true only if both
    // succeed.
    return time_->diagram().SavetoIni(Fname.string(), std::string(Topic) + "Z") && ok;
}

// ---- View3DSink ----

void TChild3D::loadSettings(const std::filesystem::path& file, std::string_view topic) {
    LoadDia(file, topic);
}

bool TChild3D::saveSettings(const std::filesystem::path& file, std::string_view topic) {
    return SaveDia(file, topic);
}

void TChild3D::setSampling(int32_t samplesFFT, int32_t rate) {
    setFFTpoints(samplesFFT);
    setSF(rate);
}

void TChild3D::prepare() {
    // Prepares an empty view in normal direction, with time stamps not counted after the impulse,
    // before showing the window.
    setStampsAfterImpulse(false);
    setNormalDir();
    Clear3DDia();
    PaintNew3D();
    Clear3DDia();
    show();
}

void TChild3D::setStampsAfterImpulse(bool on) {
    if (view_) view_->view().stampsAfterImpulse = on;
}

void TChild3D::hideView() {
    hide();
}

void TChild3D::setCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

} // namespace tonalyx
