// The diagram's settings dialogs: the options of the frequency diagram (Tdiadlg) with its
// scaling factors (TFoSpecDia4), and the colours of a time diagram or the oscilloscope
// (TdiaCdlg). Each works on its own fields: the caller fills them, runs the dialog and copies
// them back on OK or Apply; the dialog changes nothing outside them.
//
// GUI thread only.
#pragma once

#include "display/curves/curve.h"
#include "display/diagram/canvas.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tonalyx {

class TLevelBarGraph;
class TDiagramm;
struct ScopeColours;

// Results of the settings dialogs: OK 1, Cancel 2, Apply 4 (closes; the caller shows it again).
inline constexpr int kDlgOK = 1;
inline constexpr int kDlgCancel = 2;
inline constexpr int kDlgApply = 4;

// Asks for a colour (0x00BBGGRR) starting at `current`; nothing when the user cancels. The
// default opens the system colour dialog; tests replace it.
using ColourPicker = std::function<std::optional<uint32_t>(uint32_t current, QWidget* parent)>;
ColourPicker systemColourPicker();

class TFoSpecDia4 final : public QDialog {
    Q_OBJECT
  public:
    explicit TFoSpecDia4(QWidget* parent = nullptr);
    void setdiadata(); // the edits show the fields

    double ddxSkalFak = 1, ddySkalFak = 1, ddySkalOffset = 0;
    std::string ddxEinh = "Hz";

    QLineEdit* EdxFak = nullptr;
    QLineEdit* EdxEinh = nullptr;
    QLineEdit* EdyFak = nullptr;
    QLineEdit* EdyOffset = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    bool filling_ = false;
};

class Tdiadlg final : public QDialog {
    Q_OBJECT
  public:
    explicit Tdiadlg(QWidget* parent = nullptr);
    void setLang(int32_t la);
    void setdiadata();
    // "default" of the colour group: the six colours back to their defaults.
    void setDefaultColours();
    // Fills the fields from a diagram and the window's switches, and back.
    void takeFrom(const TDiagramm& d);
    void applyTo(TDiagramm& d) const;

    enumYaxisMode dYaxisMode = eYAMnormal;
    double dxSkalFak = 1, dySkalFak = 1, dySkalOffset = 0;
    std::string dxEinh = "Hz";
    bool dCompPink = false, dFreq_m = false, dLevel_m = false, dFlanke_m = false;
    bool dystepauto = true, dxSkalalog = true;
    double dyDiaSteps = 5;
    uint32_t dColor_SoundOn = 0xD0FF90, dColor_SoundOff = 0xF0F0F0;
    uint32_t dColor_Dia = 0xFFFFFF, dColor_Grid = 0xC0C0C0, dColor_margin = 0xC0DCC0;
    uint32_t dColor_MeasText = 0x000000;
    DiaFont mFont;
    bool dConCCselections = false, dConCCcurves = true;
    TLevelBarGraph* dLevelMeter = nullptr; // not owned
    // The selected mode shows the level meter (its "Levelbar" settings apply).
    bool dModeShowsMeter = false;

    ColourPicker pickColour;
    // Asks for a font starting at the given one; nothing when cancelled. Tests replace it.
    std::function<std::optional<DiaFont>(const DiaFont&, QWidget*)> pickFont;
    // Opens the level meter dialog on the meter (default: the meter's own dialog).
    std::function<void(TLevelBarGraph&)> openLevelMeter;
    // Runs the special dialog; its result (tests answer without showing it).
    std::function<int(TFoSpecDia4&)> runSpecial;

    std::array<QLabel*, 4> swatches{};
    std::array<QPushButton*, 4> changeButtons{};
    std::array<QLabel*, 4> colourLabels{};
    QPushButton* ButDefault = nullptr;
    QButtonGroup* measureGroup = nullptr; // Level, Frequency, Slope, none
    QButtonGroup* yaxisGroup = nullptr;
    QCheckBox* CBlogX = nullptr;
    QCheckBox* CBauto = nullptr;
    QLineEdit* EdySteps = nullptr;
    QCheckBox* CBpink = nullptr;
    QCheckBox* CBclearCurves = nullptr;
    QCheckBox* CBclearSelections = nullptr;
    QPushButton* ButFont = nullptr;
    QPushButton* ButSpecial = nullptr;
    QPushButton* ButLevelbar = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButCancel = nullptr;
    QPushButton* ButApply = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    uint32_t& colour(int32_t i);
    void refreshSwatches();
    bool filling_ = false;
    QWidget* measureBox_ = nullptr;
};

class TdiaCdlg final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int32_t kRows = 7;
    explicit TdiaCdlg(QWidget* parent = nullptr);
    void setLang(int32_t la);
    void setdiadata();
    void setDefaultColours();
    // The time diagram's colours in and out (the info-text colour is neither set nor read).
    void takeFromTimeDiagram(const TDiagramm& z);
    void applyToTimeDiagram(TDiagramm& z) const;
    // The oscilloscope's colours in and out (sets the oscilloscope variant). The cursor colour
    // travels as the curve colour and comes back as the text colour too; the margin colour is
    // neither set nor read.
    void takeFromScope(const ScopeColours& c);
    void applyToScope(ScopeColours& c) const;

    uint32_t dColDia = 0xFFFFFF, dColGrid = 0xC0C0C0, dColmargin = 0xC0DCC0, dColCurve = 0xFF0000;
    uint32_t dColFFTLine = 0x008000, dColInfText = 0x000000, dColEchoLine = 0x0000FF;
    bool dOszi = false;
    // The program-wide margin colour "default" takes in the time-diagram variant.
    uint32_t programMargin = 0xC0DCC0;

    ColourPicker pickColour;
    std::array<QLabel*, kRows> labels{};
    std::array<QLabel*, kRows> swatches{};
    std::array<QPushButton*, kRows> changeButtons{};
    QPushButton* ButDefault = nullptr;
    QPushButton* ButOK = nullptr;
    QPushButton* ButApply = nullptr;
    QPushButton* ButCancel = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    uint32_t& colour(int32_t row);
    int32_t lang_ = 69;
};

// Paints a swatch label in a colour (0x00BBGGRR).
void showSwatch(QLabel* swatch, uint32_t colour);

} // namespace tonalyx
