// The diagram on screen: a widget that hosts a TDiagramm painting into a QImage, forwards the
// mouse to its measuring cursor, and owns the child controls the diagram places: two spin buttons
// per y-axis group, the two x spin buttons, the remark edit and the coloured result lines.
#pragma once

#include "display/diagram/diagram.h"

#include <QRegion>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tonalyx {

class QImageCanvas;

// Two arrow buttons side by side (x) or stacked (y); `clicked(up)` with up = the up or right
// arrow.
class SpinPair final : public QWidget {
    Q_OBJECT
  public:
    SpinPair(bool horizontal, QWidget* parent);
  signals:
    void clicked(bool up);

  private:
    QToolButton* up_;
    QToolButton* down_;
};

class DiagramWidget final : public QWidget {
    Q_OBJECT
  public:
    explicit DiagramWidget(QWidget* parent = nullptr);
    ~DiagramWidget() override;

    TDiagramm& diagram() { return *dia_; }
    // The last painted picture (for copying, printing and saving).
    QImage picture() const;
    SpinPair* upperSpin(int32_t g) const { return upper_[g]; }
    SpinPair* lowerSpin(int32_t g) const { return lower_[g]; }
    SpinPair* xLowSpin() const { return xLow_; }
    SpinPair* xHighSpin() const { return xHigh_; }

    // The value cursor: a left click puts cursor A at the clicked x (Shift: cursor B), the arrow
    // keys step it point by point along the first drawn curve (Shift: B), Escape removes both.
    // It reads every drawn curve; with B the differences. Only while the diagram's own measuring
    // cursor (level, frequency, slope) is off.
    void setValueCursorEnabled(bool on);
    bool valueCursorEnabled() const { return valueCursor_; }
    void setCursors(std::optional<double> a, std::optional<double> b);
    std::optional<double> cursorA() const { return curA_; }
    std::optional<double> cursorB() const { return curB_; }
    void stepCursor(int32_t dir, bool second);
    // The lines the read-out shows (empty without cursor A).
    std::vector<std::string> cursorReadout() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // A marked point says why it is marked.
    bool event(QEvent* e) override;

  private:
    bool measuringCursorOn() const;
    void paintValueCursor(QPainter& p) const;
    void applyChildren();
    void applyResultLines();
    void updateAroundChildren();

    std::unique_ptr<TDiagramm> dia_;
    QImageCanvas* canvas_ = nullptr; // owned by dia_
    std::array<SpinPair*, TDiagramm::kCurves> upper_{}, lower_{};
    SpinPair* xLow_ = nullptr;
    SpinPair* xHigh_ = nullptr;
    QLineEdit* remark_ = nullptr;
    QWidget* results_ = nullptr;
    // One pair per result line, made when a longer list first arrives.
    std::vector<QLabel*> left_, right_;
    // What the children covered at the last picture (see updateAroundChildren).
    QRegion covered_;
    uint32_t coveredMargin_ = 0;
    QSize coveredSize_;
    bool valueCursor_ = false;
    std::optional<double> curA_, curB_;
};

} // namespace tonalyx
