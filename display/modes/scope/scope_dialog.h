// The oscilloscope's settings dialog: every control writes its field of the dialog's copy of
// the record and sends the whole record to the window, queued, so the window works on a copy
// of its own. It stays open while the oscilloscope runs.
#pragma once

#include "measure/scope/scope_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QScrollBar;
class QSlider;

namespace tonalyx {

class TOszidia;

class TOsziDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TOsziDlg(QWidget* parent = nullptr);

    // The window the records go to (null: none); the dialog fills its controls from it.
    void setWindow(TOszidia* window);
    // Fills the controls from `d` without sending.
    void fill(const TOsziData& d);
    const TOsziData& data() const { return data_; }
    // The defaults of the settings, sent.
    void reset();
    // Called with each sent record (the window's update; tests listen here too).
    std::function<void(const TOsziData&)> onSend;

    QScrollBar *SBvdivch1, *SBvdivch2, *SBtimebasediv1, *SBtriggdelay, *SBFocus;
    QSlider *TBposCh1, *TBposCh2, *TBtriggpos, *TBxpos;
    QCheckBox *CBoffCh1, *CBoffCh2, *CBinvCh1, *CBinvCh2, *CBgndCh1, *CBgndCh2, *CBadd12;
    QCheckBox *CBtriggslope, *CBtriggauto, *cbchannel1trigg, *cbchannel2trigg, *CB10x, *CBscrset;
    QCheckBox *CBsingle, *CBautorate;
    QLabel *PaVperDivCh1, *PaVperDivCh2, *PaTimebase, *PaTriggDelay;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void readControls();
    void Senddata();
    void updateLabels();

    TOsziData data_;
    TOszidia* window_ = nullptr;
    bool filling_ = false;
    bool filled_ = false;
};

} // namespace tonalyx
