// The sweep modes' own display parts: the progress panel beside the start button (PaDisplay:
// step n of N, the frequency of the step or the pause before an automatic restart, both input
// levels) and the setup dialog that opens the sweep settings on a copy.
#pragma once

#include "display/modes/step_progress_panel.h"

class QLabel;

namespace tonalyx {

class tSweepmeas;
class cAnaPara;
class StepProgressSource;
struct StepReadout;

class SweepDisplay final : public StepProgressPanel {
    Q_OBJECT
  public:
    explicit SweepDisplay(QWidget* parent = nullptr);
    ~SweepDisplay() override;

    // Follows a series over frequency; anything else shows an idle display.
    void attach(tMeasureObj* measurement) override;
    void started() override;

    QLabel* LaStep = nullptr;
    QLabel* LaSweepFreq = nullptr;
    QLabel* LaSweepPegL = nullptr;
    QLabel* LaSweepPegR = nullptr;

  private:
    // Unhooks from the source followed so far.
    void letGo();
    void refresh();
    void showIdle();
    void showReadout(const StepReadout& r);

    StepProgressSource* source_ = nullptr;
    // The failure last reported, so that each is reported once.
    std::string failureShown_;
};

// The setup dialog and the progress panel of the sweep modes, under the names their rows give.
void registerSweepDisplays(ModeDisplays& displays);

// The setup button of the sweep modes: nothing while a sweep runs (false). The dialog edits
// copies of the sweep settings and of the program's analysis settings ("Distortion
// Parameters"); after OK both are taken over and the old points cleared.
bool WobDialogButClick(tSweepmeas& m, cAnaPara& ana, int lang, QWidget* parent);

} // namespace tonalyx
