// TAnaly: what the spectrum analysis computes and shows - band, weighting, fundamental search,
// harmonics, the result text layout and the kinds of result. Works on its own copy dANAdata;
// OK and Apply (result 4) validate the typed fields, and the caller copies dANAdata back.
#pragma once

#include "display/dialogs/wow_flutter_dialog.h"
#include "measure/analysis/result_descriptors.h"
#include "measure/analysis_params.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tonalyx {

class TAnaly : public QDialog {
    Q_OBJECT
  public:
    explicit TAnaly(QWidget* parent = nullptr);

    // Loads the copy and the controls for the measuring mode.
    void SetDlgData(const cAnaPara& ap, int measuringMode);
    // 68 German, 69 English.
    void setLang(int la);
    // Validates the typed fields and stores them in dANAdata; false (after a warning) on the
    // first bad field, nothing stored.
    bool takeFields();

    cAnaPara dANAdata;
    // Chooses the user weighting file ("USER"); empty: cancelled. Default: a file dialog.
    std::function<std::string()> chooseUserFile;
    // Runs the wow-and-flutter setup on `dlg`; default: exec().
    std::function<int(TFoWuFDlg& dlg)> runWowFlutterSetup;

    QLabel* LaFreqLow = nullptr;
    QLineEdit* EdFreqLow = nullptr;
    QLabel* LaFreqHigh = nullptr;
    QLineEdit* EdFreqHigh = nullptr;
    QComboBox* CBanaFilter = nullptr;
    QCheckBox* CBFilterFFT = nullptr;
    QCheckBox* CBfindfund = nullptr;
    QLabel* LaFundManuel = nullptr;
    QLineEdit* EdFundManuel = nullptr;
    QLabel* Laschwellwert = nullptr;
    QLineEdit* Edschwellwert = nullptr;
    std::array<QCheckBox*, 8> CBh{}; // CBh2 .. CBh9
    QCheckBox* CBnoise = nullptr;
    QCheckBox* CBthd = nullptr;
    QCheckBox* CBdistinPerc = nullptr;
    QGroupBox* GBresultText = nullptr;
    QCheckBox* CBresultLeft = nullptr;
    QCheckBox* CBresultRight = nullptr;
    QCheckBox* cbresultDetails = nullptr;
    QSpinBox* UDResultTextSize = nullptr; // shows EdResultTextSize
    QGroupBox* GBmeasText = nullptr;
    // One check box per analysis (indexed by Analysis); the named ones below point into it.
    std::array<QCheckBox*, AnalysisCount> analysisChecks{};
    QCheckBox* CBlevel = nullptr;
    QCheckBox* CBdistortion = nullptr;
    QCheckBox* CBimdistortion = nullptr;
    QCheckBox* CbModDist = nullptr;
    QCheckBox* CBsignal2noise = nullptr;
    QCheckBox* CBWuF = nullptr;
    QPushButton* ButSetupWuF = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButCancel = nullptr;
    QPushButton* ButHelp = nullptr;
    QPushButton* BBretry = nullptr;
    TFoWuFDlg* WuFDlg = nullptr;

    static constexpr int kHelpContext = 400;

  signals:
    void helpRequested(int context);

  private:
    void refreshHarmonics();
    void filterChosen(int index);
    void setupWowFlutter();
    int lang_ = 69;
    bool loading_ = false;
};

} // namespace tonalyx
