// The widgets of the diagram window's own: the legend squares (drag and drop between slots) and
// the bar between the secondary panel and the frequency diagram.
//
// GUI thread only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPoint>

#include <cstdint>

namespace tonalyx {

// The drag type of a legend square: its slot number as decimal text.
inline constexpr const char* kCurveSlotMime = "application/x-tonalyx-curve-slot";

// A legend square: shows a slot's colour and group letter, starts drags and takes drops.
class LegendSquare final : public QLabel {
    Q_OBJECT
  public:
    LegendSquare(int32_t tag, QWidget* parent);
    int32_t tag() const { return tag_; }

  signals:
    // Mouse down; ctrlRight: exactly Ctrl with the right button.
    void pressed(int32_t tag, bool ctrlRight);
    void doubleClicked(int32_t tag);
    // Square `from` was dropped here; add: the left Ctrl key was held.
    void dropped(int32_t from, int32_t to, bool add);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    int32_t tag_;
    QPoint pressAt_;
};

// The bar between the secondary panel and the frequency diagram; dragging it moves it.
class SplitterBar final : public QFrame {
    Q_OBJECT
  public:
    explicit SplitterBar(QWidget* parent);
    bool draggable = true;
  signals:
    // New top wanted, in the parent's coordinates.
    void dragged(int y);

  protected:
    void mouseMoveEvent(QMouseEvent* e) override;
};

} // namespace tonalyx
