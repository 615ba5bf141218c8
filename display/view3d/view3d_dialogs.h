// The two settings windows of the 3D window: the settings dialog (right click on the waterfall)
// and the small always-on-top view tool with six scroll bars for the eye and reference point.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;

namespace tonalyx {

class TChild3D;

// Record of the settings dialog.
struct td {
    int32_t LF = 0; // drawing style: 0 wire, 1 plain, 2 surface
    int32_t FDfilter = 0;
    int32_t Zbands = 16;
    double xmin = 20, xmax = 20000, xstep = 0, ymin = -100, ymax = -20, ystep = 0;
    bool YmaxAuto = true, zreverse = false, xlog = true;
    uint32_t BackCol = 0, gridCol = 0, LineCol = 0, FFlaeCol = 0, TextCol = 0, DiaBGCol = 0;
    int32_t YaxisMode = 0;
    bool AudioRight = false, OpenGldesi = false, makeOpenGL = false;
};

// Record of the view tool: reference and eye point, then the two stored views.
struct tds {
    double xflu = 0, yflu = 0, zflu = 0, xbe = 0, ybe = 0, zbe = 0;
    double d1xflu = 0, d1yflu = 0, d1zflu = 0, d1xbe = 0, d1ybe = 0, d1zbe = 0;
    double d2xflu = 0, d2yflu = 0, d2zflu = 0, d2xbe = 0, d2ybe = 0, d2zbe = 0;
};

class TDia3dDlgF final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kResultOK = 1;
    static constexpr int kResultApply = 4;
    static constexpr int kLangGerman = 68;
    static constexpr int kLangEnglish = 69;

    explicit TDia3dDlgF(QWidget* parent = nullptr);

    void setlang(int32_t Lang);
    // Fills every control from d (numbers rounded to integers).
    void FormActivate();
    // Posts the Apply notification; the receiver reads d when it handles it.
    void NotifyApply();

    bool setPreset = false;
    td d;
    TChild3D* applyTarget = nullptr;

    // Controls, for tests and the help system.
    QSpinBox* xminEdit = nullptr;
    QSpinBox* xmaxEdit = nullptr;
    QSpinBox* yminEdit = nullptr;
    QSpinBox* ymaxEdit = nullptr;
    QSpinBox* bandsEdit = nullptr;
    QComboBox* filterBox = nullptr;
    std::array<QRadioButton*, 3> yaxisRadio{}, styleRadio{};
    std::array<QPushButton*, 6> colourButtons{};
    std::array<QLabel*, 6> swatches{};
    QCheckBox* xlogCheck = nullptr;
    QCheckBox* ymaxAutoCheck = nullptr;
    QCheckBox* zreverseCheck = nullptr;
    QCheckBox* openGlCheck = nullptr;
    QPushButton* okButton = nullptr;
    // Says why OK or Apply refused the x range (a log axis from zero, min not below max).
    QLabel* rangeNotice = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* helpButton = nullptr;
    // Colour picker; replaceable for tests. Returns false when the user cancels.
    std::function<bool(uint32_t& colour)> pickColour;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    uint32_t& colourField(int32_t i);
    void paintSwatch(int32_t i);
    bool filling_ = false;
};

class Tview3dset final : public QWidget {
    Q_OBJECT
  public:
    explicit Tview3dset(QWidget* parent = nullptr);

    void showit(QWidget* sender);
    void setFluBet(double zf, double yf, double xf, double zb, double yb, double xb);
    void setit();
    void UpdateHints();
    void defaultView();
    void storeView(int32_t which);
    void restoreView(int32_t which);

    tds d;
    TChild3D* target = nullptr;
    int32_t dHelpcontext = 0;
    // Asks a yes/no question; replaceable for tests.
    std::function<bool(const QString& question)> confirm;

    // Bars in the order x, y, z of the reference point, then x, y, z of the eye point.
    std::array<QScrollBar*, 6> bars{};
    QPushButton* defaultButton = nullptr;
    std::array<QPushButton*, 2> viewButtons{}, storeButtons{};

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void scrolled(int32_t bar, int value);
    bool setting_ = false;
};

} // namespace tonalyx
