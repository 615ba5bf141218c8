// The curve dialog (TCrvdia) edits a copy of one curve slot: name, comment, visibility and
// selection, colour, group, display filter, line, how the curve is produced, and the curve file.
// The add-curves dialog (TFormAddCurve) asks before one curve is added to another. Both change
// only the copy or their own fields; the diagram window applies the result.
//
// GUI thread only.
#pragma once

#include "display/curves/curve.h"
#include "display/dialogs/diagram_dialogs.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tonalyx {

class TDiagramm;

class TCrvdia final : public QDialog {
    Q_OBJECT
  public:
    explicit TCrvdia(QWidget* parent = nullptr);
    // Fills every control from dlgCurve (also on every showing).
    void fillControls();
    // Loads a curve file into the copy: data, name, comment, group, filter and presentation,
    // keeping the slot, its colour and its selection. False (copy unchanged) when nothing was
    // read; the reason goes to *error.
    bool loadCurveFile(const std::string& file, std::string* error = nullptr);
    // Writes the copy; false when the file could not be written.
    bool saveCurveFile(const std::string& file);

    double OffsetY = 0;
    std::unique_ptr<Tcurve> dlgCurve; // the copy being edited (line = its slot)
    bool loading = false;
    const TDiagramm* adia = nullptr; // not owned: the group units shown
    // Clears the slot's peak memory in the window ("Reset"); the window posts its message.
    std::function<void(int32_t slot)> onReset;
    bool dYaxlog = false;
    ColourPicker pickColour;
    // The file names for saving and loading (empty: cancelled). Tests replace them.
    std::function<std::string(const std::string&preset)> askSaveName, askLoadName;

    QLineEdit* EdName = nullptr;
    QLineEdit* EdComment = nullptr;
    QCheckBox* CBvisible = nullptr;
    QCheckBox* CBselected = nullptr;
    QPushButton* ButColour = nullptr;
    QLabel* LaGroup = nullptr;
    QToolButton* GroupUp = nullptr;
    QToolButton* GroupDown = nullptr;
    QLineEdit* EdUnit = nullptr;
    QCheckBox* CBylog = nullptr;
    QComboBox* CoFilter = nullptr;
    QComboBox* CoSmoothing = nullptr; // off, 1/1 … 1/48 octave
    QComboBox* CoLineMode = nullptr;
    QSpinBox* SpLineWidth = nullptr;
    QComboBox* CoOperation = nullptr;
    QComboBox* CoOp1 = nullptr;
    QComboBox* CoOp2 = nullptr;
    QLabel* LaOperator = nullptr;
    QLabel* LaWith = nullptr;
    QPushButton* ButReset = nullptr;
    QPushButton* ButSave = nullptr;
    QPushButton* ButLoad = nullptr;
    QLineEdit* EdFile = nullptr;
    QLabel* LaOffset = nullptr;
    QLineEdit* EdOffset = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButCancel = nullptr;
    QPushButton* ButApply = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void showOperands();
    void finish(int result);
    bool filling_ = false;
};

class TFormAddCurve final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kYes = 6;
    static constexpr int kNo = 7;
    explicit TFormAddCurve(QWidget* parent = nullptr);
    void fillControls();

    uint32_t dColCurve1 = 0, dColCurve2 = 0;
    std::string dTexCurve1, dTexCurve2;
    QLabel* LaCurve1 = nullptr;
    QLabel* LaCurve2 = nullptr;
    QPushButton* ButYes = nullptr;
    QPushButton* ButNo = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace tonalyx
