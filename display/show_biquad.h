// TshowBiQuadF: the coefficient list of one equaliser chain - every digital section of its 20
// slots, shown in floating point or as words of one of four fixed-point formats - and "Save",
// which writes the first twelve sections as 2.22 words for a signal processor
// (dsp/biquad_list.h). The window shows the chain as it was at the last activation or format
// change; the opener keeps the chain alive while the window may show it.
#pragma once

#include "dsp/dsp_fixed_point.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QTableWidget;
class QRadioButton;
class QPushButton;
class QButtonGroup;

namespace tonalyx {

class tFilterBlock;

class TshowBiQuadF : public QWidget {
    Q_OBJECT
  public:
    explicit TshowBiQuadF(QWidget* parent = nullptr);

    // Sets the chain (not owned; nullptr for none) and the caption, and shows the window
    // without blocking.
    void showFor(const tFilterBlock* eq, const QString& caption);
    void setChain(const tFilterBlock* eq) { TheEQ = eq; }
    const tFilterBlock* chain() const { return TheEQ; }

    // Rebuilds the table from the chain in the current format; rows left over from a longer
    // chain are cleared.
    void fillGrid();
    void setOutFormat(tFormat f);
    tFormat outFormat() const { return OutFormat; }

    // "Save": asks for a file name (starting from FilenameBiQ) and writes the export there.
    void saveClick();
    // Writes the export to `file` and remembers the name; false, with a message, on failure.
    bool saveTo(const QString& file);

    // Asks for the file name to save to; empty means cancelled. Defaults to the save dialog
    // (which asks before replacing a file); tests put their own answer here.
    std::function<QString(const QString& proposal)> askSaveFileName;

    QString FilenameBiQ = QStringLiteral("Biquads12.txt");

    static constexpr int kColumns = 6;
    static constexpr int kDataRows = 20 * 7;
    static constexpr int kColumnWidth = 130;
    static constexpr int kRowHeight = 20;

    QTableWidget* BiQuadsGrid = nullptr;
    std::array<QRadioButton*, kFormatCount> RadioButtons{};
    QPushButton* Butwrite2file = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    tFormat OutFormat = fFloat;
    const tFilterBlock* TheEQ = nullptr;
    QButtonGroup* formatGroup_ = nullptr;
};

} // namespace tonalyx
