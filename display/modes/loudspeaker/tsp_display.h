// The loudspeaker-parameter panel above the diagram in the parameter mode (TTSPform): two drop
// fields take a legend square dragged from the diagram window (the first and the second
// measurement), the given voice-coil resistance, the parameters of the record and of the model
// fit; and the report window (TTSPmemoform) that lists them for printing or saving.
#pragma once

#include "display/modes/mode_displays.h"
#include "measure/loudspeaker/tsp.h"
#include "measure/loudspeaker/tsp_report.h"

#include <QDialog>
#include <QLabel>

#include <functional>

class QLineEdit;
class QMimeData;
class QPrinter;
class QTextEdit;

namespace tonalyx {

class Tcurve;

// A field that takes a dragged legend square and calls `onDrop` with its slot (0 .. 11).
class TspDropField final : public QLabel {
    Q_OBJECT
  public:
    TspDropField(const QString& caption, int tag, QWidget* parent);
    std::function<void(int32_t slot)> onDrop;
    // What a drop carries: a legend square's slot calls onDrop; anything else is refused.
    bool takeDrop(const QMimeData& mime);

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class TTSPmemoform;

class TTSPform final : public QFrame {
    Q_OBJECT
  public:
    // `curveOf` gives a slot's curve (null for an empty slot).
    TTSPform(std::function<const Tcurve*(int32_t slot)> curveOf, QWidget* parent = nullptr);

    void showTSPS(const tTSP& d);
    // The two computations on a curve (its values as impedance, its x axis as frequency).
    void Butdet1Click(const Tcurve& curve);
    void Butdet2Click(const Tcurve& curve);
    void showEvent(QShowEvent* e) override;

    TspDropField *FirstTSPmea, *SecondTSPmea;
    QLineEdit* EdRdc;
    QLabel *LaSd, *LaMms, *LaVb, *Lafs, *LaZmax, *LaQms, *LaQel, *LaQts, *LaMmd, *LaCms, *LaVas;
    QLabel *LaFit, *LaError;
    TTSPmemoform* report() const { return memo_; }

  private:
    void edRdcChanged();
    std::function<const Tcurve*(int32_t)> curveOf_;
    TTSPmemoform* memo_;
};

class TTSPmemoform final : public QDialog {
    Q_OBJECT
  public:
    explicit TTSPmemoform(QWidget* parent = nullptr);
    // Fills the memo from the record; `german` selects the German texts.
    void fill(const tTSP& t, bool german);
    // Writes rich text when the name ends in ".rtf" (any case), else plain text. False with a
    // message on failure.
    bool saveTo(const std::string& path, std::string& error) const;
    // Prints the memo with the job title "Thiele-Small Parameter/Tonalyx".
    void printTo(QPrinter& printer) const;
    QTextEdit* TSPmemo;

  private:
    std::vector<ReportLine> lines_;
};

// True when the system's language is German (the report's language).
bool reportInGerman();

void registerLoudspeakerDisplays(ModeDisplays& displays);

} // namespace tonalyx
