// The rules of the output-signal dialog without its widgets: which rows, texts and buttons the
// dialog shows for the signal kind of its working copy `dTheSound`, what each typed value or
// up-down click does to the copy, the Reset table, the phase step of a split dual sine and the
// library's capability bits. The dialog (TSoundODlgF) forwards every user action here, posts
// its refresh message when `postRefresh` asks, and draws `view()` when it arrives.
//
// GUI thread only. The model never touches the live generator record: the caller copies the
// working record back when the dialog closes with OK or Apply.
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tonalyx {

// The mode list: item -> signal kind.
inline constexpr int kSoundOutModeItems = 11;
inline constexpr int32_t kSoundOutItemKind[kSoundOutModeItems] = {0, 1, 8,  2,  3, 7,
                                                                  5, 6, 10, 11, 12};
const char* soundOutModeText(int item, bool german = false);
// The item that stands for a kind; -1 for the kinds without one (user wave, raw).
int soundOutItemOfKind(int32_t kind);

// Capability bits of the library's status word.
inline constexpr uint32_t kStatusFormulaCapable = 1u << 14;
inline constexpr uint32_t kStatusSoundFileCapable = 1u << 15;
inline constexpr uint32_t kStatusFilterOnSoundFile = 1u << 11;

struct SoundOutView {
    enum Colour { Black, FirstTone, SecondTone };
    struct Row {
        bool visible = false;
        bool readOnly = false;
        bool upDown = true; // the up-down control is shown with the row
        std::string label;
        std::string text;
        Colour colour = Black;
    };
    Row level, para, para2, para3, phase;
    bool phaseLabelVisible = false;
    bool contiVisible = false, contiChecked = false;
    bool combineVisible = false;
    TdualF combine = ADD; // the checked one of "Add", "Multiply", "Le/Ri"
    bool memoVisible = false;
    std::vector<std::string> memo;
    std::string lpara1, lpara2;
    bool synthesisVisible = false, synthesisEnabled = false;
    bool openFileVisible = false, openFileEnabled = false;
    bool outFilterVisible = true, outFilterEnabled = true;
    int modeItem = 0;
};

class SoundOutModel {
  public:
    TrecWaveGO dTheSound{};
    bool IpsMess = false;
    double GradInc = 0;
    bool WaFpossible = false, SFILEpossible = false, SFILETDFpossible = false;
    bool doit = false;
    // Rate of the output the record plays on, Hz.
    double outputRate = 48000;

    // Asks for the refresh (the dialog posts its update message; tests refresh at once).
    std::function<void()> postRefresh;

    void setLang(int code);
    bool german() const { return german_; }

    // Activation: capability flags from the status word, GradInc 0, refresh posted.
    void activate(uint32_t status);
    // The handler of the update message: recomputes the view from dTheSound.
    const SoundOutView& refresh();
    const SoundOutView& view() const { return view_; }

    // User actions. Texts that do not read as numbers are ignored.
    void chooseMode(int item);
    void levelEdited(const std::string& text);
    void levelStep(bool up);
    void paraEdited(const std::string& text);
    void paraStep(bool up);
    void para2Edited(const std::string& text);
    void para2Step(bool up);
    void para3Edited(const std::string& text);
    void para3Step(bool up);
    void phaseEdited(const std::string& text);
    void phaseStep(bool up);
    void setConti(bool on);
    void setCombination(TdualF f);
    void reset();
    // What the doors bring back.
    void takeFormula(const TrecWaf& waf);
    void takeSoundFile(const std::string& path);
    std::string soundFile() const;

    // Length of one one-shot cycle of the record in ms (0 for other kinds).
    double oneShot_ms() const;

  private:
    // Posts the refresh; the length warning is armed for it unless this change gave its own.
    void changed(bool armWarning = true);
    void phaseInfo();
    bool dualSine() const { return dTheSound.modeR == kSignalDualSine; }
    std::string tx(int id) const;

    SoundOutView view_;
    bool warnArmed_ = false;
    bool german_ = false;
};

} // namespace tonalyx
