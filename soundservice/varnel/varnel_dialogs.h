// The library's two modal dialogs: device choice (TSCdia2) and format choice (TIOdialog3).
// Both edit a copy of one direction's Twfs and never touch the engines.
#pragma once

#include "soundservice/boundary_records.h"
#include "soundservice/varnel/varnel_devices.h"
#include "soundservice/varnel_api.h"

#include <QDialog>
#include <QString>

#include <array>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace tonalyx::varnel {

using sdapi::HelpProc;

class TSCdia2 : public QDialog {
  public:
    explicit TSCdia2(DeviceAccess& devices, QWidget* parent = nullptr);

    // 'D' (68) German, 'E' (69) English; anything else changes nothing.
    void setLang(int la);
    // Fills the list for the current direction and record; run before every exec().
    void activate();

    QListWidget* ListBox1;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
    QPushButton* BitBtn3; // Help

    QString MB1str, MB2str; // kept for the language switch, not shown
    QString capIstr, capOstr;
    bool winput = false;
    Twfs dTheSound{};
    int32_t HelpCont = 0;
    void* dHelpApp = nullptr;

  private:
    void takeEntry(int row);
    DeviceAccess& devices_;
};

class TIOdialog3 : public QDialog {
  public:
    explicit TIOdialog3(DeviceAccess& devices, QWidget* parent = nullptr);

    void setLang(int la);
    // Caption, latency range and the fill from the record; run before every exec().
    void activate();
    // Fills the controls from the record and enables the formats the device accepts.
    void fill();

    static constexpr int kRows = 9; // eight fixed rates and the user rate
    static constexpr int kCols = 3; // 8, 16 and 24/32 bits
    static constexpr std::array<uint32_t, 8> kRates = {8000,  11025, 22050, 32000,
                                                       44100, 48000, 96000, 192000};
    static constexpr std::array<uint16_t, 3> kWidths = {8, 16, 24};

    // radio[row][col]; named b88 .. b19224 and bu8 .. bu24.
    std::array<std::array<QRadioButton*, kCols>, kRows> radio{};
    QButtonGroup* group;
    QLineEdit* EuserSF;
    QSpinBox* SELatency;
    QLabel* Lverzeit;
    QCheckBox* cbWDM;
    QCheckBox* CBonL;
    QCheckBox* CBonR;
    QCheckBox* cbInvPhaseL;
    QCheckBox* cbInvPhaseR;
    QCheckBox* CBchangeCha;
    QCheckBox* CBmono;
    QPushButton* BTok;
    QPushButton* BitBtn2; // Cancel
    QPushButton* BitBtn3; // Help

    QString Sverz; // kept for the language switch, not shown
    bool winput = false;
    bool grequ16 = false;
    int32_t HelpCont = 0;
    Twfs dTheSound{};
    void* dHelpApp = nullptr;

  private:
    uint32_t userRate() const;
    void showBufferSize();
    void radioClicked(int row, int col);
    DeviceAccess& devices_;
    bool filling_ = false;
};

} // namespace tonalyx::varnel
