// The oscilloscope window: paints the traces the measurement lends it, blinks "trigg", and
// reads cursors from the mouse. It is the diagram window's secondary panel of the oscilloscope
// mode and the measurement's screen.
#pragma once

#include "display/modes/scope/scope_paint.h"
#include "measure/scope/scope_sink.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QDialog;

namespace tonalyx {

class TOszidia : public QWidget, public ScopeViewSink {
    Q_OBJECT
  public:
    explicit TOszidia(QWidget* parent = nullptr);

    void attachTraces(ScopeTraces* traces, ScopeRateSwitch rates) override;
    void detachTraces() override;
    void frameDone(bool replaced) override;
    void setColours(const ScopeColours& colours) override;
    ScopeColours colours() const override { return colours_; }
    void showStatus(const std::string& text) override;

    // The dialog's record (a copy): applied to the traces; while stopped the stored traces are
    // redrawn. The cursors are cleared.
    void setAllOszidata(const TOsziData& d);
    // The record the dialog starts from (the defaults without a measurement).
    TOsziData oszidata() const;
    bool hasTraces() const { return traces_ != nullptr; }
    uint32_t sampleRate() const { return traces_ ? traces_->sampleRate() : 48000; }
    void armSingleShot();
    // The current picture.
    QImage getFormImage() const { return bitmap_; }
    const ScopeCursors& cursors() const { return cursors_; }
    void clearCursors();
    // The colour dialog: the screen takes the colours on every OK or Apply and opens it again
    // after Apply. The measurement stores them in its settings when it ends.
    void openColourDialog();
    // Runs a dialog and answers its result; tests answer without showing it.
    std::function<int(QDialog& dialog)> runDialog;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    void repaintBitmap();

    ScopeTraces* traces_ = nullptr;
    ScopeRateSwitch rates_;
    ScopeTraces idle_; // what an empty screen shows
    ScopeColours colours_;
    ScopeCursors cursors_;
    bool blink_ = false;
    std::string status_;
    QImage bitmap_;
};

} // namespace tonalyx
