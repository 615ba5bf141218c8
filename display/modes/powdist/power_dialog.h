// TdlgPowThd: the settings of the power and distortion series (steps, test frequency, power or
// voltage range, load, bridged amplifier, gain check and its test level, up/down, channels, the
// debug window). Works on working copies; the caller takes them over after OK. Every change
// refreshes the derived panels: the voltage range the range gives at the amplifier output and
// the level range it gives at the sound card input (red when it lies above 0 dBFS). A typed
// value outside its limits is refused with a box that names the limits; text that is not a
// number leaves the value as it was.
#pragma once

#include "measure/analysis_params.h"
#include "measure/power/power_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tonalyx {

class TdlgPowThd : public QDialog {
    Q_OBJECT
  public:
    explicit TdlgPowThd(QWidget* parent = nullptr);

    // Loads the working copies and refreshes.
    void setDlgData(const PowThdSettings& s, const cAnaPara& ana, const CalibrationValues& cal);
    PowThdSettings settings() const;
    // 68 German, 69 English.
    void setLang(int code);
    // Refreshes every control from the working copies (WMupdate).
    void WMupdate();

    // The typed fields, as their handlers take them (on exit or selection). False when the
    // value was refused (a box said why) or was no number.
    bool takeFreq(const QString& text);
    bool takeTestLevel(const QString& text);
    bool takeBegin(const QString& text);
    bool takeEnd(const QString& text);
    bool takeLoad(const QString& text);

    // Opens the analysis settings ("Distortion Parameters"); empty: the button is disabled.
    std::function<void()> onDistortion;

    // Working copies.
    bool dBridgedAmp = false, dPowerMeas = true, dDebugWindow = false;
    cAnaPara dAnaDat;
    int32_t dSteps = 50;
    double dFreq_Hz = 1000, dtestOutLevel_dBFS = -30;
    double dPowBeg_W = 0.01, dPowEnd_W = 100, dVoltBeg_mV = 1, dVoltEnd_mV = 1000;
    double dLoad_Ohm = 8;
    bool dPoDupdown = false, dPoDsepHarmC = false, dPoDleftCH = true, dPoDrightCH = true;
    bool dGainCheck = true;
    CalibrationValues cal;

    QSpinBox* SpEsteps = nullptr;
    QLineEdit* EdFreq = nullptr;
    QLabel* LaSteps = nullptr;
    QLabel* LaFreq = nullptr;
    QLabel* LaPowerRange = nullptr;
    QLabel* LaTo = nullptr;
    QComboBox* CBpowBeg = nullptr;
    QComboBox* CBpowEnd = nullptr;
    QLabel* LaUnit1 = nullptr;
    QLabel* LaUnit2 = nullptr;
    QLabel* LaLoad = nullptr;
    QLabel* LaLoadUnit = nullptr;
    QComboBox* CBload = nullptr;
    QCheckBox* CBbridgedAmp = nullptr;
    QCheckBox* CBpowerMeas = nullptr;
    QLabel* LaVolRange = nullptr;
    QLabel* PaVolRange = nullptr;
    QCheckBox* CBgainCheck = nullptr;
    QLabel* LaTestLevel = nullptr;
    QLineEdit* EdTestLevel = nullptr;
    QLabel* LaInRange = nullptr;
    QLabel* PaOutFrom = nullptr;
    QLabel* PaOutTo = nullptr;
    QCheckBox* CBupdownMeas = nullptr;
    QCheckBox* CBseparateHarmCurvs = nullptr;
    QCheckBox* CBleftCH = nullptr;
    QCheckBox* CBrightCH = nullptr;
    QLabel* LaUsedC = nullptr;
    QLabel* PaUsedC = nullptr;
    QCheckBox* CBdebugWindow = nullptr;
    QPushButton* ButTHDparas = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* ButCancel = nullptr;
    QPushButton* ButHelp = nullptr;

  private:
    void fillLists();
    void refreshUsed();
    void refuse(const QString& text);
    int lang_ = 69;
    bool refreshing_ = false;
};

} // namespace tonalyx
