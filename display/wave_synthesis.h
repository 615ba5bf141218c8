// TFWaveSynthesis: the formula window. The user types a formula and up to five variables with
// their values; "&Check " parses the formula, runs it for one second of output and writes the
// checked texts back into the edited TrecWaf, marked valid and new, for the generator.
#pragma once

#include <QDialog>
#include <functional>

#include "dsp/calc_express.h"
#include "soundservice/boundary_records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tonalyx {

class TFWaveSynthesis : public QDialog {
    Q_OBJECT
  public:
    explicit TFWaveSynthesis(QWidget* parent = nullptr);

    // Copies WaF into dWaF, loads the window from it and runs the check: 1 passed, 0 failed.
    double CheckWaf(const TrecWaf& WaF);
    // Loads the window from dWaF (also on every activation); New and Valid become false.
    void loadFromWaf();
    // The check of the typed formula and variables (error boxes through the notifier).
    int check();

    int sfi = 44100;                 // output sample rate, Hz
    std::function<int()> outputRate; // when set, sfi is read from it on activation
    TCalcExpress CalcExpress;
    TrecWaf dWaF{}; // the record being edited

    QLabel* LaFormula = nullptr;
    QLineEdit* EdFormula = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LaResult = nullptr;
    QLabel* LaTime = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QPushButton* BitBtnCheck = nullptr;
    QPushButton* BitBtnHelp = nullptr;
    QPushButton* BitBtRetry = nullptr;

    static constexpr int kHelpContext = 501;
    static constexpr int kRows = 5; // editable grid rows below the header

  signals:
    void helpRequested(int context);

  protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace tonalyx
