// TFFT2ddia: the FFT settings of the FFT, impulse and RT60 modes - length, window, 3D stepping,
// impulse options and the choice of the second curve. Works on its own fields; the caller copies
// them in, sets the option word (which controls are offered) and copies them back on OK.
#pragma once

#include "measure/analysis_params.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tonalyx {

class TFFT2ddia : public QDialog {
    Q_OBJECT
  public:
    explicit TFFT2ddia(QWidget* parent = nullptr);

    // What the option word's bits offer.
    enum Option : uint16_t {
        Stepping3D = 1u << 0,
        NewCurve = 1u << 1,
        Continuous = 1u << 2,
        Reference = 1u << 3,
        SamplesBefore = 1u << 4,
        TwoChannels = 1u << 5,
        SecondCurve = 1u << 6,
        WindowList = 1u << 7,
        ExternalImpulse = 1u << 8,
        MlsAuto = 1u << 9,
    };

    // Fields and controls from `f` (`ips2ch` recomputed first), the rate and the option word.
    void load(const cFFTdat& f, int32_t sampleRate, uint16_t options);
    // The fields into `f`; `ips2ch` follows the second-curve choice.
    void store(cFFTdat& f) const;
    // Shows the fields in the controls, the offered ones only (the dialog's activation).
    void activate();
    // 68 German, 69 English.
    void setLang(int code);
    int helpTopic() const { return (Options & Stepping3D) ? 43 : 41; }
    // The 17 lengths the analysis takes.
    static bool isFFTLength(int64_t n);

    int32_t dFFTwin = 8;
    int32_t samplesFFT = 4096;
    double dfft3Dstepping_ms = 0;
    bool dnextcurve = false, dnahConti = false, drefmess = false;
    int32_t dsbefore = 0;
    bool dips2Ch = false, d2isPhase = false, d2isGD = false, dasyncIps = false, dMLSAuto = false;
    int32_t dsamplef = 48000;
    uint16_t Options = 0;

    QComboBox* CBfftwin = nullptr;
    QComboBox* CBfftpoints = nullptr;
    QLabel* LaResolution = nullptr;
    QLabel* LaStepping = nullptr;
    QPushButton* ButStepUp = nullptr;
    QPushButton* ButStepDown = nullptr;
    QCheckBox* CBnextcurve = nullptr;
    QCheckBox* CBconti = nullptr;
    QCheckBox* CBref = nullptr;
    QSpinBox* SEsbefore = nullptr;
    QCheckBox* CBips2ch = nullptr;
    QCheckBox* CB2isPhase = nullptr;
    QCheckBox* CB2isGD = nullptr;
    QCheckBox* CBasync = nullptr;
    QCheckBox* CBmlsAuto = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButCancel = nullptr;
    QPushButton* ButHelp = nullptr;

  signals:
    void helpRequested(int topic);

  private:
    void refresh();
    void lengthTyped(const QString& text);
    void step(int direction);
    void setChecked(QCheckBox* box, bool on);
    void referenceChanged(bool on);
    void twoChannelsChanged(bool on);
    void phaseChanged(bool on);
    void groupDelayChanged(bool on);
    QLabel* laWindow_ = nullptr;
    QLabel* laPoints_ = nullptr;
    QLabel* laStepTitle_ = nullptr;
    QLabel* laBefore_ = nullptr;
    int lang_ = 69;
};

} // namespace tonalyx
