/*
 * Shows the scope screen as a widget backed by a QImage. Every state change repaints the whole
 * picture through paintScope and schedules an update, and paintEvent only copies the picture.
 * Traces are borrowed from attachTraces until detachTraces; without them an idle trace set is
 * painted. A left press and drag set the cursors and their read-outs, a right click clears them,
 * and its release opens the colour dialog.
 */
#include "display/modes/scope/scope_window.h"

#include "display/dialogs/diagram_dialogs.h"

#include <QMouseEvent>
#include <QPainter>

namespace tonalyx {

TOszidia::TOszidia(QWidget* parent) : QWidget(parent) {
    setObjectName("Oszidia");
    setToolTip("Show values -> click left and move. Clear values -> click right");
    setMinimumSize(200, 128);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // runDialog can be replaced; by default it runs the dialog modally.
    runDialog = [](QDialog& dlg) { return dlg.exec(); };
}

void TOszidia::attachTraces(ScopeTraces* traces, ScopeRateSwitch rates) {
    traces_ = traces;
    rates_ = std::move(rates);
    status_.clear();
    repaintBitmap();
}

void TOszidia::detachTraces() {
    traces_ = nullptr;
    rates_ = {};
    repaintBitmap();
}

void TOszidia::frameDone(bool) {
    // Toggled each frame, so "trigg" shows on every second frame.
    blink_ = !blink_;
    repaintBitmap();
}

void TOszidia::setColours(const ScopeColours& colours) {
    colours_ = colours;
    repaintBitmap();
}

void TOszidia::showStatus(const std::string& text) {
    status_ = text;
    repaintBitmap();
}

TOsziData TOszidia::oszidata() const {
    return traces_ ? traces_->data() : TOsziData{};
}

void TOszidia::setAllOszidata(const TOsziData& d) {
    if (traces_) {
        traces_->setData(d, rates_);
        if (!traces_->rateStatus().empty()) status_ = traces_->rateStatus();
    }
    // Cursor read-outs taken under the old settings are cleared.
    clearCursors();
}

void TOszidia::armSingleShot() {
    if (traces_) traces_->armSingleShot();
}

void TOszidia::clearCursors() {
    cursors_ = ScopeCursors{};
    repaintBitmap();
}

void TOszidia::repaintBitmap() {
    // The picture is never smaller than 200 by 128, the widget's minimum.
    const QSize s = size().expandedTo(QSize(200, 128));
    if (bitmap_.size() != s) bitmap_ = QImage(s, QImage::Format_RGB32);
    paintScope(bitmap_, traces_ ? *traces_ : idle_, colours_, cursors_, blink_);
    if (!status_.empty()) {
        QPainter p(&bitmap_);
        // The status's first character only picks the colour; the rest is drawn centred at the
        // top.
        p.setPen(status_[0] == 'R' ? QColor(200, 0, 0) : QColor(120, 80, 0));
        p.drawText(QRect(0, 0, bitmap_.width() - 60, 20), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(status_.substr(1)));
    }
    update();
}

void TOszidia::paintEvent(QPaintEvent*) {
    // After a resize the picture is rebuilt at the new size before it is drawn.
    if (bitmap_.size() != size()) repaintBitmap();
    QPainter p(this);
    p.drawImage(0, 0, bitmap_);
}

void TOszidia::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        clearCursors();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    cursors_ = ScopeCursors{};
    cursors_.curposX = e->position().toPoint().x();
    cursors_.curposY = e->position().toPoint().y();
    repaintBitmap();
}

void TOszidia::mouseMoveEvent(QMouseEvent* e) {
    // A drag only counts with the left button held after a press at an x above 0.
    if (!(e->buttons() & Qt::LeftButton) || cursors_.curposX <= 0) return;
    const QPoint at = e->position().toPoint();
    cursors_.curposXn = at.x();
    cursors_.curposYn = at.y();
    cursors_.texts = scopeCursorTexts(at.x() - cursors_.curposX, at.y() - cursors_.curposY, width(),
                                      height(), traces_ ? *traces_ : idle_);
    cursors_.hasTexts = true;
    cursors_.mx = at.x() + 8;
    cursors_.my = at.y();
    repaintBitmap();
}

void TOszidia::mouseReleaseEvent(QMouseEvent* e) {
    // The press already cleared the cursors, so the dialog opens over a clean screen.
    if (e->button() == Qt::RightButton) openColourDialog();
}

void TOszidia::openColourDialog() {
    TdiaCdlg dlg(this);
    dlg.setLang(69);
    dlg.takeFromScope(colours_);
    int r = 0;
    do {
        dlg.setdiadata();
        r = runDialog(dlg);
        // Only OK and Apply take the colours: Apply shows the dialog again, OK ends, and anything
        // else ends without a change.
        if (r != kDlgOK && r != kDlgApply) break;
        ScopeColours c = colours_;
        dlg.applyToScope(c);
        setColours(c);
    } while (r == kDlgApply);
}

void TOszidia::mouseDoubleClickEvent(QMouseEvent*) {
    clearCursors();
}

} // namespace tonalyx
