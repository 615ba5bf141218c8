// TLevelMeterDialog: edits the level meter's switch, over threshold and colours on a copy
// (the range controls exist but stay hidden: the window runs the meter on the diagram's range).
// OK applies and ends, "&Apply" applies and is shown again (result 4), "&Cancel" changes nothing.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tonalyx {

class TLevelBarGraph;

class TLevelMeterDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kApply = 4;

    explicit TLevelMeterDialog(QWidget* parent = nullptr);

    // 68 German, 69 English.
    void setLang(int la);
    // Copies the meter's settings into the dialog's record.
    void takeFrom(const TLevelBarGraph& meter);
    // The controls show the record (also done on every showing).
    void fillControls();
    // Hands the record to the meter; a meter switched off gets empty bars.
    void applyTo(TLevelBarGraph& meter) const;

    // Asks for a colour starting at `current` (0x00BBGGRR); nothing when the user cancels. The
    // default opens the system colour dialog; tests replace it.
    std::function<std::optional<uint32_t>(uint32_t current, QWidget* parent)> pickColour;

    bool dOnOff = true;
    bool dminmaxAuto = true;
    double dfixmaxdB = 0;
    double dfixmindB = -50;
    double doverLevdB = -6;
    uint32_t doverCol = 0x0000FF;
    uint32_t dnormalCol = 0x008000;

    QCheckBox* CBonOff = nullptr;
    QCheckBox* CBminmaxAuto = nullptr;
    QLineEdit* EdOver = nullptr;
    QLineEdit* EdMax = nullptr;
    QLineEdit* EdMin = nullptr;
    QLabel* LaOver = nullptr;
    QLabel* LaMax = nullptr;
    QLabel* LaMin = nullptr;
    QPushButton* ButOverCol = nullptr;
    QPushButton* ButNormalCol = nullptr;
    QLabel* SwOver = nullptr;
    QLabel* SwNormal = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButApply = nullptr;
    QPushButton* ButCancel = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void chooseColour(uint32_t& colour, QLabel* swatch);
    void showSwatch(QLabel* swatch, uint32_t colour);
};

// Runs the dialog on `meter` until it ends with something other than Apply. Returns the last
// result (1 OK, 0 cancel).
int editLevelMeter(TLevelBarGraph& meter, TLevelMeterDialog& dialog);

} // namespace tonalyx
