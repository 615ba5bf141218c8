// The power and distortion mode's own display parts: the debug window TPowThdForm (the run's
// log, one line per entry, with "Clear"; shown only while its setting is on), the progress panel
// beside the start button (step, power or voltage, THD of both channels, overload) and the setup
// dialog's entry (PowThdDlgButClick).
#pragma once

#include "display/modes/step_progress_panel.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tonalyx {

class tPowDistMeas;
class StepProgressSource;

class TPowThdForm : public QWidget {
    Q_OBJECT
  public:
    explicit TPowThdForm(QWidget* parent = nullptr);
    // "Power Thd Debug Window" or "Voltage Thd Debug Window".
    void setCaption(bool power);
    void addLine(const std::string& line);
    // Empties the log (and the run's own copy).
    void Button1Click();
    std::function<void()> onClear;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
};

class PowerDisplay final : public StepProgressPanel {
    Q_OBJECT
  public:
    explicit PowerDisplay(QWidget* parent = nullptr);
    ~PowerDisplay() override;

    // Follows a power or voltage series; anything else shows an idle display.
    void attach(tMeasureObj* measurement) override;
    void started() override;
    void refresh();
    // The debug window: visible exactly while the measurement's setting says so.
    void showDebugWindow();

    TPowThdForm* form() const { return form_; }
    // The panel of the running program (null before the host made one).
    static PowerDisplay* current();

    QLabel* LaStep = nullptr;
    QLabel* LaX = nullptr;
    QLabel* LaThdL = nullptr;
    QLabel* LaThdR = nullptr;

  private:
    // Unhooks from the source followed so far.
    void letGo();

    StepProgressSource* source_ = nullptr;
    TPowThdForm* form_ = nullptr;
};

// The setup button of the mode: nothing while a run is on (false). On OK the settings are
// taken over, the debug window follows its setting and the diagram its x unit.
bool PowThdDlgButClick(tPowDistMeas& m, int lang, QWidget* parent);

void registerPowerDisplays(ModeDisplays& displays);

} // namespace tonalyx
