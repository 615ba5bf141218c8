/*
 * A widget that shows a TDiagramm, which paints into a QImageCanvas the widget copies to the
 * screen in paintEvent. Resizes, mouse events and tooltips are forwarded to the diagram. After
 * each paint the diagram calls back through OnPainted, and the widget then places its spin
 * buttons, remark edit and results panel where the diagram's children() layout says. It then
 * repaints only outside them. Result lines arrive through OnResultLines, and the value cursors A
 * and B are kept here and drawn over the image.
 */
#include "display/diagram/diagram_widget.h"

#include "display/diagram/cursor_readout.h"
#include "display/diagram/qimage_canvas.h"
#include "display/restyle.h"
#include "platform/colour.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Every button other than left and right maps to Other.
DiaMouseButton buttonOf(Qt::MouseButton b) {
    if (b == Qt::LeftButton) return DiaMouseButton::Left;
    if (b == Qt::RightButton) return DiaMouseButton::Right;
    return DiaMouseButton::Other;
}

// The stored colour is resolved from a possible system colour first, then given as a style rule.
QString colourStyle(uint32_t bgr) {
    return QStringLiteral("color: %1;").arg(toQColor(resolveSystemColour(bgr)).name());
}

} // namespace

// Right-to-left puts `up_`, added first, on the right, so the right arrow sits right.
// Top-to-bottom puts it on top. Auto-repeat makes a held button keep emitting clicks.
SpinPair::SpinPair(bool horizontal, QWidget* parent) : QWidget(parent) {
    auto* box =
        new QBoxLayout(horizontal ? QBoxLayout::RightToLeft : QBoxLayout::TopToBottom, this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        box->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { emit clicked(true); });
    connect(down_, &QToolButton::clicked, this, [this] { emit clicked(false); });
}

// `canvas_` keeps a plain pointer to the canvas that `dia_` owns. Mouse tracking lets DiaMouseMove
// see moves with no button down. Each group's spin pairs capture their index `g`. textEdited fires
// only on user edits, so the setText in applyChildren does not feed back into Frem1.
DiagramWidget::DiagramWidget(QWidget* parent) : QWidget(parent) {
    auto canvas = std::make_unique<QImageCanvas>(60, 40);
    canvas_ = canvas.get();
    dia_ = std::make_unique<TDiagramm>(std::move(canvas));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(50, 40);
    for (int32_t g = 0; g < TDiagramm::kCurves; ++g) {
        upper_[g] = new SpinPair(false, this);
        lower_[g] = new SpinPair(false, this);
        connect(upper_[g], &SpinPair::clicked, this,
                [this, g](bool up) { dia_->YmaxSpinClick(g, up); });
        connect(lower_[g], &SpinPair::clicked, this,
                [this, g](bool up) { dia_->YminSpinClick(g, up); });
    }
    xLow_ = new SpinPair(true, this);
    xHigh_ = new SpinPair(true, this);
    connect(xLow_, &SpinPair::clicked, this, [this](bool up) { dia_->ScrollLFClick(up); });
    connect(xHigh_, &SpinPair::clicked, this, [this](bool up) { dia_->ScrollHFClick(up); });
    remark_ = new QLineEdit(this);
    remark_->setFrame(false);
    connect(remark_, &QLineEdit::textEdited, this,
            [this](const QString& t) { dia_->Frem1 = t.toStdString(); });
    results_ = new QWidget(this);
    // The diagram reserves room for the remark from the edit's preferred height.
    dia_->RemarkHeight = remark_->sizeHint().height();
    dia_->OnPainted = [this] {
        applyChildren();
        updateAroundChildren();
    };
    dia_->OnResultLines = [this] { applyResultLines(); };
}

// Both callbacks capture `this`, so they are cleared before `dia_` and the children are destroyed.
DiagramWidget::~DiagramWidget() {
    dia_->OnPainted = nullptr;
    dia_->OnResultLines = nullptr;
}

QImage DiagramWidget::picture() const {
    return canvas_->image();
}

void DiagramWidget::applyChildren() {
    const DiaChildren& ch = dia_->children();
    // A child shown and hidden again within one call still costs Qt its enter/leave bookkeeping:
    // at every frame of a live display that adds up, so each child gets its final state once.
    auto place = [](QWidget* w, const DiaChildPlace& p, bool allowed = true) {
        w->setGeometry(p.rect.Left, p.rect.Top, p.rect.width(), p.rect.height());
        w->setVisible(p.visible && allowed);
        w->setEnabled(p.enabled);
    };
    for (int32_t g = 0; g < TDiagramm::kCurves; ++g) {
        // The upper y spin buttons are hidden whenever FDia2Up is on, whatever the layout says.
        place(upper_[g], ch.upper[g], !dia_->FDia2Up);
        place(lower_[g], ch.lower[g]);
    }
    place(xLow_, ch.xLow);
    place(xHigh_, ch.xHigh);
    xLow_->setToolTip(QString::fromStdString(dia_->xLowHint));
    xHigh_->setToolTip(QString::fromStdString(dia_->xHighHint));
    place(remark_, ch.remark);
    const QString rem = QString::fromStdString(dia_->Frem1);
    // The text is set only when it changed, since setText also moves the edit's cursor to the end.
    if (remark_->text() != rem) remark_->setText(rem);
    const QString margin = toQColor(resolveSystemColour(dia_->FColmargin)).name();
    restyle(remark_, QStringLiteral("background: %1;").arg(margin));
    place(results_, ch.results);
    restyle(results_, QStringLiteral("background: %1;").arg(margin));
}

void DiagramWidget::updateAroundChildren() {
    // The children cover their part of the picture and repaint themselves when they change, so
    // a new picture leaves them out: a live display would otherwise repaint a dozen buttons and
    // edits at every frame. Under them lies the margin; a new size, margin colour or place of a
    // child repaints everything.
    QRegion covered;
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible()) covered += w->geometry();
    const uint32_t margin = dia_->FColmargin;
    if (covered != covered_ || margin != coveredMargin_ || size() != coveredSize_) {
        covered_ = covered;
        coveredMargin_ = margin;
        coveredSize_ = size();
        update();
        return;
    }
    update(QRegion(rect()) - covered);
}

// Label pairs are only ever added. Lines beyond the current list are hidden, not deleted.
void DiagramWidget::applyResultLines() {
    const ResultLines& r = dia_->resultLines();
    while (left_.size() < r.Llist.size()) {
        left_.push_back(new QLabel(results_));
        right_.push_back(new QLabel(results_));
    }
    for (size_t i = 0; i < left_.size(); ++i) {
        const bool has = i < r.Llist.size();
        left_[i]->setVisible(has);
        right_[i]->setVisible(has);
        if (!has) continue;
        // Line i sits at i * Ty. The left text is maxL wide and the right text starts 10 pixels
        // after it.
        const int top = static_cast<int>(i) * r.Ty;
        // The result texts double '&' as captions do; a plain label would show both.
        const auto shown = [](const std::string& t) {
            return QString::fromStdString(t).replace(QStringLiteral("&&"), QStringLiteral("&"));
        };
        left_[i]->setText(shown(r.Llist[i]));
        right_[i]->setText(shown(r.Rlist[i]));
        // A left text containing "left" takes the left colour; all others take the right colour.
        const bool leftColour = r.Llist[i].find("left") != std::string::npos;
        restyle(left_[i], colourStyle(leftColour ? r.LeCol : r.RiCol));
        restyle(right_[i], colourStyle(r.RiCol));
        left_[i]->setGeometry(0, top, r.maxL, r.Ty);
        right_[i]->setGeometry(r.maxL + 10, top, r.MaxR, r.Ty);
    }
}

void DiagramWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // In bands of a few lines, those the update needs: the child widgets make the paint region
    // complex, and Qt hands a tall image drawn through such a clip to its thread pool in pieces,
    // waking its threads at every frame for a plain copy.
    const QImage& image = canvas_->image();
    constexpr int kBand = 16;
    const QRect needed = e->rect();
    // The start is rounded down to a band edge, so a needed top of 37 starts at 32. Bands continue
    // until they pass the needed bottom or the image.
    for (int y = std::max(0, needed.top()) / kBand * kBand;
         y < image.height() && y <= needed.bottom(); y += kBand)
        p.drawImage(QPoint(0, y), image, QRect(0, y, image.width(), kBand));
    // The cursor overlay is drawn after the image so it stays on top.
    if (valueCursor_ && curA_) paintValueCursor(p);
}

// Click focus lets a click give the widget the arrow keys. Turning the cursor off removes both
// positions.
void DiagramWidget::setValueCursorEnabled(bool on) {
    valueCursor_ = on;
    setFocusPolicy(on ? Qt::ClickFocus : Qt::NoFocus);
    if (!on) curA_ = curB_ = std::nullopt;
    update();
}

void DiagramWidget::setCursors(std::optional<double> a, std::optional<double> b) {
    curA_ = a;
    // Cursor B exists only while A does.
    curB_ = a ? b : std::nullopt;
    update();
}

bool DiagramWidget::measuringCursorOn() const {
    return dia_->Fmfreq || dia_->Fmpeg || dia_->Fmflan;
}

void DiagramWidget::stepCursor(int32_t dir, bool second) {
    std::optional<double>& c = second ? curB_ : curA_;
    // A missing cursor starts at A when stepping B, else at the middle of the x range. With a log
    // axis it is the geometric mean: 20..20000 gives sqrt(400000) ≈ 632.5.
    if (!c)
        c = second && curA_
                ? curA_
                : std::optional<double>(dia_->Fxlog ? std::sqrt(dia_->Fxmin * dia_->Fxmax)
                                                    : (dia_->Fxmin + dia_->Fxmax) / 2);
    c = neighbourPointX(*dia_, *c, dir);
    // Stepping B with no A sets A to the same position.
    if (!curA_) curA_ = c;
    update();
}

std::vector<std::string> DiagramWidget::cursorReadout() const {
    if (!curA_) return {};
    return cursorLines(*dia_, *curA_, curB_);
}

void DiagramWidget::paintValueCursor(QPainter& p) const {
    const DiaRect& r = dia_->Diareci;
    auto line = [&](double x, const QColor& colour) {
        const double px = dia_->XtoPix(x);
        // Lines outside the plot's left and right edges are not drawn.
        if (px < r.Left || px > r.Right) return;
        p.setPen(QPen(colour, 1, Qt::DashLine));
        p.drawLine(QPointF(px, r.Top), QPointF(px, r.Bottom));
    };
    line(*curA_, QColor(200, 0, 0));
    if (curB_) line(*curB_, QColor(0, 0, 200));
    const std::vector<std::string> lines = cursorReadout();
    const QFontMetrics fm(font());
    int w = 0;
    for (const std::string& l : lines)
        w = std::max(w, fm.horizontalAdvance(QString::fromStdString(l)));
    // The box fits the widest line plus 10 pixels, and all lines plus 6 pixels of height.
    const int h = fm.height() * static_cast<int>(lines.size()) + 6;
    const QRect box(r.Left + 6, r.Top + 6, w + 10, h);
    p.fillRect(box, QColor(255, 255, 230, 220));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(box);
    p.setPen(Qt::black);
    int y = box.top() + 3 + fm.ascent();
    for (const std::string& l : lines) {
        p.drawText(box.left() + 5, y, QString::fromStdString(l));
        y += fm.height();
    }
}

void DiagramWidget::keyPressEvent(QKeyEvent* e) {
    // Without the value cursor, keys go to the base class unchanged.
    if (!valueCursor_) return QWidget::keyPressEvent(e);
    const bool second = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Left:
        stepCursor(-1, second);
        return;
    case Qt::Key_Right:
        stepCursor(+1, second);
        return;
    case Qt::Key_Escape:
        setCursors(std::nullopt, std::nullopt);
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void DiagramWidget::resizeEvent(QResizeEvent*) {
    dia_->Resize(width(), height());
}

void DiagramWidget::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    // A left click sets a value cursor only inside the plot and while no measuring cursor is on.
    // Shift sets B only when A exists. The press is still passed on to the diagram.
    if (valueCursor_ && e->button() == Qt::LeftButton && !measuringCursorOn() &&
        dia_->PointInDiaReci(at.x(), at.y())) {
        const double x = dia_->PixToX(at.x());
        if (e->modifiers() & Qt::ShiftModifier && curA_)
            curB_ = x;
        else
            curA_ = x;
        setFocus(Qt::MouseFocusReason);
        update();
    }
    dia_->DiaMouseDown(buttonOf(e->button()), at.x(), at.y());
}

void DiagramWidget::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    dia_->DiaMouseMove(at.x(), at.y());
}

void DiagramWidget::mouseReleaseEvent(QMouseEvent* e) {
    dia_->DiaMouseUp(buttonOf(e->button()));
}

bool DiagramWidget::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    // An empty text means no marked point lies at the tooltip position.
    const std::string text = dia_->markTextAt(help->pos().x(), help->pos().y());
    // Away from a marked point the widget's own tip (the cursor's hint) is shown.
    if (text.empty()) return QWidget::event(e);
    QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
    return true;
}

} // namespace tonalyx
