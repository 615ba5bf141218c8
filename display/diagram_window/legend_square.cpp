/*
 * Legend squares report presses, double clicks and drops as signals carrying their slot tag, and
 * the splitter bar reports where it is dragged; neither acts on these itself. A drag carries the
 * source square's tag as decimal text under kSlotMime, and dropEvent parses it back into the
 * `from` of dropped().
 */
#include "display/diagram_window/legend_square.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

namespace tonalyx {

namespace {

constexpr const char* kSlotMime = kCurveSlotMime;
constexpr int32_t kSquare = 17;
constexpr int32_t kSplitterHeight = 4;

} // namespace

LegendSquare::LegendSquare(int32_t tag, QWidget* parent) : QLabel(parent), tag_(tag) {
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setFixedSize(kSquare, kSquare);
}

void LegendSquare::mousePressEvent(QMouseEvent* e) {
    // Kept for mouseMoveEvent, which starts a drag only once the pointer has moved the platform's
    // drag distance away from this point.
    pressAt_ = e->position().toPoint();
    const bool ctrlRight = e->button() == Qt::RightButton && e->modifiers() == Qt::ControlModifier;
    emit pressed(tag_, ctrlRight);
}

void LegendSquare::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* mime = new QMimeData;
    mime->setData(kSlotMime, QByteArray::number(tag_));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

void LegendSquare::mouseDoubleClickEvent(QMouseEvent*) {
    emit doubleClicked(tag_);
}

void LegendSquare::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(kSlotMime)) e->acceptProposedAction();
}

void LegendSquare::dropEvent(QDropEvent* e) {
    bool ok = false;
    // Text that is not a decimal number leaves the drop unaccepted and emits nothing.
    const int32_t from = e->mimeData()->data(kSlotMime).toInt(&ok);
    if (!ok) return;
    e->acceptProposedAction();
    emit dropped(from, tag_, e->modifiers().testFlag(Qt::ControlModifier));
}

SplitterBar::SplitterBar(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::SizeVerCursor);
    setAutoFillBackground(true);
    setFixedHeight(kSplitterHeight);
}

void SplitterBar::mouseMoveEvent(QMouseEvent* e) {
    if (!draggable || !(e->buttons() & Qt::LeftButton)) return;
    // Only emitted here; moving the bar is left to whoever handles dragged().
    emit dragged(mapToParent(e->position().toPoint()).y());
}

} // namespace tonalyx
