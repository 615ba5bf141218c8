// TEichDlg: the input calibration (full-scale voltage from a sine raised until overload, the
// stored voltage entries, microphone sensitivity and pre-amplifier gain per side) over the rules
// of measure/calibration.h; TDCOffset: the input DC offset per channel or its automatic removal.
// Neither talks to the sound service itself: the calibration dialog starts and stops the input
// through CalibrationInput and is fed the data blocks and input errors by its owner.
#pragma once

#include "measure/calibration.h"
#include "soundservice/boundary_records.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tonalyx {

class IniDocument;

// Starts (block length 8000 values) and stops the input for the calibration dialog.
class CalibrationInput {
  public:
    virtual ~CalibrationInput() = default;
    // The sound service's result: bit 0 set and bit 3 clear is success.
    virtual int32_t start() = 0;
    virtual void stop() = 0;
};

class TEichDlg : public QDialog {
    Q_OBJECT
  public:
    TEichDlg(CalibrationInput& input, std::shared_ptr<IniDocument> settings,
             QWidget* parent = nullptr);
    ~TEichDlg() override;

    // The values the dialog starts from; after it closed, what the owner takes over.
    void setValues(const CalibrationValues& v);
    CalibrationValues values() const;
    // 'D' German, 'E' English; other letters change nothing.
    void setLang(char la);

    // A block of interleaved left/right values and the status word that came with it.
    void onData(std::span<const double> interleaved, uint32_t status);
    // The status word after the service reported an input error.
    void onInputError(uint32_t status);
    CalibrationSession::State state() const;

    QComboBox* CBEichmV = nullptr;
    QLabel* LaOverLR = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Panel1 = nullptr;
    QGroupBox* GBvoltage = nullptr;
    QLineEdit* edMcsensmvppaL = nullptr;
    QLineEdit* edMcsensdbL = nullptr;
    QLineEdit* edMcsensmvppaR = nullptr;
    QLineEdit* edMcsensdbR = nullptr;
    QLineEdit* EdpreampL = nullptr;
    QLineEdit* EdpreampR = nullptr;
    // One-step microphone calibration from an acoustic calibrator on that side's microphone.
    QComboBox* CBcalibrator = nullptr;
    QPushButton* BtCalibratorL = nullptr;
    QPushButton* BtCalibratorR = nullptr;

    void accept() override; // OK
    void reject() override; // Cancel: closes accepted, the voltage unchanged

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void micEdited(int side, const QString& text);
    void micDbEdited(int side, const QString& text);
    void deleteEntry();
    void fromCalibrator(int side);
    void fillFields();
    void startInput();

    CalibrationInput& input_;
    std::shared_ptr<IniDocument> settings_;
    CalibrationValues start_;
    std::unique_ptr<CalibrationSession> session_;
    bool closing_ = true;
    bool mark_ = false;
    bool filling_ = false;
    std::vector<double> lastBlock_;
};

class TDCOffset : public QDialog {
    Q_OBJECT
  public:
    // The dialog's results besides Accepted (1) and Rejected: Apply.
    static constexpr int kApply = 4;

    explicit TDCOffset(QWidget* parent = nullptr);
    void setRecord(const Twfs& w);
    const Twfs& record() const { return dwfs_; }

    QSlider* Scrollbar1 = nullptr;
    QSlider* Scrollbar2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* AutoDCOffset = nullptr;

  private:
    void moved(int channel, int position);
    void showRecord();

    Twfs dwfs_{};
};

// Runs the DC-offset dialog on a copy of `record`; OK and Apply hand the copy to `apply` (the
// input engine takes it with its next block); after Apply the dialog opens again. `run` shows
// the dialog and gives its result (default: modal).
void runDcOffsetDialog(const Twfs& record, const std::function<void(const Twfs&)>& apply,
                       QWidget* parent = nullptr, const std::function<int(QDialog&)>& run = {});

} // namespace tonalyx
