// Twobbeldlg: the settings of a sweep (range, steps, level, timing, reference channel, phase
// range, the asynchronous options, the tracking filter and the series resistor). Works on its own
// copy `wd`; the caller copies it back after OK. Typed fields are read leniently (blanks trimmed,
// "," as decimal point); text that is not a number keeps the value; every value stays within the
// dialog's limits.
#pragma once

#include "measure/loudspeaker/tsp.h"
#include "measure/sweep/sweep_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tonalyx {

class Twobbeldlg : public QDialog {
    Q_OBJECT
  public:
    explicit Twobbeldlg(QWidget* parent = nullptr);

    void setDlgData(const Twobdat& w);
    // 68 German, 69 English.
    void setLang(int la);

    // The arrows of the fields (dir +1 up, -1 down), with the limits of each field.
    void stepFrom(int dir);
    void stepTo(int dir);
    void stepSteps(int dir);
    void stepLevel(int dir);
    void stepSettle(int dir);
    void stepPmin(int dir);
    void stepPmax(int dir);
    // Reads every typed field into wd (a field that is not a number keeps its value).
    void readFields();
    // The dialog defaults.
    void setDefaults();

    // Buttons that open other dialogs. The tracking filter's opens its own editor on wd when
    // onTrackFilter is empty; the FFT button is disabled, with a hint, while onFFT is empty.
    std::function<void()> onTrackFilter;
    std::function<void()> onDistortion;
    std::function<void()> onFFT;

    Twobdat wd;
    // The loudspeaker inputs of the impedance group (a copy; the caller takes it over on OK).
    tTSP tsp;

    QLineEdit* EdFrom = nullptr;
    QLineEdit* EdTo = nullptr;
    QLineEdit* EdSteps = nullptr;
    QLineEdit* EdLevel = nullptr;
    QLineEdit* EdSettle = nullptr;
    QLineEdit* EdPmin = nullptr;
    QLineEdit* EdPmax = nullptr;
    QLineEdit* EdThreshold = nullptr;
    QLineEdit* EdPause = nullptr;
    QLineEdit* EdRs = nullptr;
    QCheckBox* CBZAuto = nullptr;
    QCheckBox* CBZLog = nullptr;
    QLabel* LbFrom = nullptr;
    QLabel* LbTo = nullptr;
    QLabel* LbSteps = nullptr;
    QLabel* LbLevel = nullptr;
    QLabel* LbSettle = nullptr;
    QLabel* LbTotal = nullptr;
    QLabel* LbPhase = nullptr;
    QLabel* LbThreshold = nullptr;
    QLabel* LbPause = nullptr;
    QLabel* LbRs = nullptr;
    QRadioButton* RbLin = nullptr;
    QRadioButton* RbLog = nullptr;
    QGroupBox* RGMessung = nullptr;
    QRadioButton* RbRight = nullptr;
    QRadioButton* RbLeft = nullptr;
    QRadioButton* RbStereo = nullptr;
    QCheckBox* CBPhase = nullptr;
    QCheckBox* CBConti = nullptr;
    QCheckBox* CBSync = nullptr;
    QCheckBox* CBWait1k = nullptr;
    QCheckBox* CBTrack = nullptr;
    QCheckBox* CBNewCurve = nullptr;
    QPushButton* BtTrack = nullptr;
    QPushButton* BtDistortion = nullptr;
    QPushButton* BtFFT = nullptr;
    QPushButton* BtDefault = nullptr;
    QGroupBox* GBImpedance = nullptr;
    QLineEdit* EdDiameter = nullptr;   // mm
    QLineEdit* EdAddedMass = nullptr;  // g
    QLineEdit* EdTestVolume = nullptr; // l
    QRadioButton* RbAddedMass = nullptr;
    QRadioButton* RbTestBox = nullptr;
    QCheckBox* CBGivenRdc = nullptr;
    QLineEdit* EdGivenRdc = nullptr; // ohm

    void accept() override;

  private:
    void showValues();
    void updateEnabling();
    void showEvent(QShowEvent* e) override;
    int lang_ = 69;
};

// Runs the dialog on a copy of `w`; true and `w` replaced after OK.
bool editSweepSettings(Twobdat& w, QWidget* parent = nullptr);

} // namespace tonalyx
