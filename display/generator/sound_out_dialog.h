// TSoundODlgF ("Sound Out Values"): the generator's signal - kind, level, the kind's parameters -
// and three doors: "Synthesis" (the formula window), "Open File" (a sound file the library
// plays) and "Output Filter " (the filter design window on the output chains). The rules live in
// SoundOutModel; the dialog draws its view whenever its update message 0x412 arrives.
//
// Entry point for an owner: runGeneratorDialog(), which copies the live generator record in,
// shows the dialog while it answers Apply, and copies the record back after OK or Apply.
#pragma once

#include "display/generator/sound_out_model.h"
#include "dsp/filter_block.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tonalyx {

class SpinPair;
class TFilterForm;
class TFWaveSynthesis;

inline constexpr int kMsgSoundOutUpdate = 0x412;
inline constexpr int kDialogApply = 4;

class TSoundODlgF : public QDialog {
    Q_OBJECT
  public:
    explicit TSoundODlgF(QWidget* parent = nullptr);
    ~TSoundODlgF() override;

    SoundOutModel model;
    // Working copies of the output chains; the filter window edits them in place.
    tFilterBlock danaOutTDfilterL, danaOutTDfilterR;
    bool outputLinked = false; // the right output chain follows the left one
    uint32_t LeftFirstColor = 0xFF0000, RightSecoColor = 0x0000FF; // 0x00BBGGRR

    // The library's status word (capability bits); read at every activation.
    std::function<uint32_t()> soundStatus;
    // The owner puts the working output chains into effect (right = left when linked).
    std::function<void()> outputFilterChanged;
    // The program's filter window and formula window; made on first use when not given.
    TFilterForm* filterForm = nullptr;
    TFWaveSynthesis* synthesis = nullptr;
    // Asks for a sound file (start: the current name); empty = cancelled. Defaults to a file
    // dialog; tests answer here.
    std::function<QString(const QString& start)> askSoundFile;

    void setLang(int code);
    int lang() const { return lang_; }
    // Draws the model's view (the update message's handler does this after the refresh).
    void showView();

    // The doors (the buttons call them).
    void synthesisClick();
    void openFileClick();
    void outFilterClick();

    // Controls, named as in the model's rows.
    QGroupBox* RGsoundMode = nullptr;
    std::array<QRadioButton*, kSoundOutModeItems> modeItems{};
    struct RowControls {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        SpinPair* upDown = nullptr;
    };
    RowControls level, para, para2, para3, phase;
    QCheckBox* CBconti = nullptr;
    QLabel* Lpara1 = nullptr;
    QLabel* Lpara2 = nullptr;
    QRadioButton* RBadd = nullptr;
    QRadioButton* RBmultiply = nullptr;
    QRadioButton* RBlire = nullptr;
    QPlainTextEdit* MemPhase = nullptr;
    QPushButton* Butreset = nullptr;
    QPushButton* ButSynthesis = nullptr;
    QPushButton* ButOpenSoundFile = nullptr;
    QPushButton* ButOutFilter = nullptr;
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // Apply
    QPushButton* BitBtn3 = nullptr; // Cancel
    QPushButton* BitBtnHelp = nullptr;

    static constexpr int kHelpContext = 42;

  signals:
    void helpRequested(int context);

  protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    RowControls makeRow(QGridLayout* grid, int row);
    void applyTexts();
    void applyRow(RowControls& c, const SoundOutView::Row& r);

    QButtonGroup* modeGroup_ = nullptr;
    QButtonGroup* combineGroup_ = nullptr;
    std::unique_ptr<TFilterForm> ownFilterForm_;
    std::unique_ptr<TFWaveSynthesis> ownSynthesis_;
    bool refreshPosted_ = false;
    int lang_ = 69;
};

// What the owner hands to the generator dialog.
struct GeneratorDialogRequest {
    TrecWaveGO* live = nullptr; // the library's generator record
    double outputRate = 48000;
    bool impulseMode = false; // an impulse measurement sets the one-shot lengths itself
    // The program's output chains, kept in effect by `outputFiltersChanged` (which publishes
    // them to the audio thread).
    tFilterBlock* outLeft = nullptr;
    tFilterBlock* outRight = nullptr;
    std::function<void()> outputFiltersChanged;
    uint32_t colorFirst = 0xFF0000, colorSecond = 0x0000FF;
    // After every OK or Apply, once the record is back in the library (the main window shows
    // its generator controls again).
    std::function<void()> applied;
};

// Shows `dlg` for the live record until it answers something other than Apply; the last
// result. Without a live record nothing happens (result 0).
int runGeneratorDialog(TSoundODlgF& dlg, const GeneratorDialogRequest& r);

} // namespace tonalyx
