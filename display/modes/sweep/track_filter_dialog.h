// The sweep's tracking filter: the band-pass that follows the step frequency (its order and Q;
// the frequency is the step's). Works on its own copy of the filter block; the caller takes
// `block` back after OK. A typed Q or order the filter refuses keeps the value it had.
#pragma once

#include "measure/sweep/sweep_settings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace tonalyx {

class TrackFilterDialog : public QDialog {
  public:
    explicit TrackFilterDialog(QWidget* parent = nullptr);
    void setLang(int la);
    void setFilter(const tFilterBlock& b);
    // Reads the fields into `block` (stage 1: order and Q).
    void readFields();

    OwnedFilterBlock block;

    QSpinBox* SpOrder = nullptr;
    QLineEdit* EdQ = nullptr;

  private:
    QLabel* LbOrder_ = nullptr;
    QLabel* LbQ_ = nullptr;
    QLabel* LbNote_ = nullptr;
};

} // namespace tonalyx
