// TFoWuFDlg: the setup of the wow-and-flutter analysis - reference carrier, measuring standard,
// result kind and the 4 Hz band-pass. Works on its own copy dAnaWuF; the caller copies it back
// after OK.
#pragma once

#include "measure/analysis_params.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace tonalyx {

class TFoWuFDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TFoWuFDlg(QWidget* parent = nullptr);

    // Loads the copy and the controls; true.
    bool setDlgData(const cAnaPara& ap);
    // 68 German, 69 English.
    void setLang(int la);

    cAnaPara dAnaWuF;

    QGroupBox* RGWuffreq = nullptr;
    QRadioButton* Rb3k = nullptr;
    QRadioButton* Rb315k = nullptr;
    QGroupBox* RGfilter = nullptr;
    QRadioButton* RbNab = nullptr;
    QRadioButton* RbJis = nullptr;
    QRadioButton* RbDin = nullptr;
    QGroupBox* RGwufmode = nullptr;
    QRadioButton* RbWuF = nullptr;
    QRadioButton* RbWow = nullptr;
    QRadioButton* RbFlutter = nullptr;
    QGroupBox* GBbandpass = nullptr;
    QCheckBox* CBbandpass = nullptr;

    // Stores the controls in dAnaWuF and closes with Accepted.
    void accept() override;
};

} // namespace tonalyx
