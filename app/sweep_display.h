// The main window's sweep display (PaDisplay): step n of N, the frequency of the step (or the
// pause before an automatic restart) and both input levels of the running sweep; and the sweep
// modes' setup button, which opens the sweep settings on a copy.
#pragma once

#include <QFrame>

class QLabel;

namespace tonalyx {

class Tsweepfrm2;
class tSweepmeas;
class cAnaPara;

class SweepDisplay final : public QFrame {
    Q_OBJECT
  public:
    explicit SweepDisplay(QWidget* parent = nullptr);

    // 68 German, 69 English (the header only; numbers look the same).
    void setLang(int code);
    // Shows the engine's progress; null shows an idle display.
    void showProgress(const Tsweepfrm2* e);

    QLabel* LaHeader = nullptr;
    QLabel* LaStep = nullptr;
    QLabel* LaSweepFreq = nullptr;
    QLabel* LaSweepPegL = nullptr;
    QLabel* LaSweepPegR = nullptr;

  private:
    int lang_ = 69;
};

// The setup button of the sweep modes: nothing while a sweep runs (false). The dialog edits
// copies of the sweep settings and of the program's analysis settings ("Distortion
// Parameters"); after OK both are taken over and the old points cleared.
bool WobDialogButClick(tSweepmeas& m, cAnaPara& ana, int lang, QWidget* parent);

} // namespace tonalyx
