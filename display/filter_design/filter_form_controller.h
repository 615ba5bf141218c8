// The rules of the filter design window without its widgets: which entries the two chain lists
// hold, what the controls of each side show and allow, the section budget of a chain, the
// logarithmic frequency slider, the change event sent at once or 150 ms after the last slider
// move, and the timing of a chain per sample. The window (TFilterForm) forwards every user
// action here and redraws a side from its `SideView` whenever `viewChanged` fires.
//
// Threads: GUI thread only. The chains edited may be the output chains the audio thread runs,
// but only through coefficient sets the owner compiles from them in its change handler; the
// timing run works on copies, never on the chains themselves.
#pragma once

#include "dsp/filter_block.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

inline constexpr int kFilterSliderMax = 10000; // positions of the frequency slider
inline constexpr int kFilterSectionBudget = 20;
inline constexpr int kFilterChangeDelay_ms = 150;
inline constexpr int kFilterTimingSamples = 10000;

// Frequency slider maps at sampling rate `fs`: 1 Hz at position 0, (fs div 2) - 1 at the top.
int32_t positionToFreq(int32_t position, double fs);
int32_t freqToPosition(double freq, double fs);

// Long type names of the types the window offers (0 Flat .. 8 Allpass), UTF-8.
inline constexpr int kFilterFormTypes = 9;
const char* filterTypeLongName(int typ, bool german = false);
const char* filterCharName(int chr); // 0 .. 3
inline constexpr int kFilterFormChars = 4;

// "Eq:n type" of a slot.
std::string filterListEntry(int slot, int typ, bool german = false);

// Which filters a chain list shows: every slot that is not Flat, then the first Flat slot (the
// entry through which a filter is added). Slots, in list order.
std::vector<int> listedSlots(const tFilterBlock& chain);

// Moves the filters that are not Flat to the front of the chain in their order; the slots left
// behind become Flat. Each filter that lands in another slot is redesigned there.
void compactFilters(tFilterBlock& chain);

// Second-order sections a chain uses: order div 2 of every listed filter that is not Flat (an
// all-pass of order 1 uses none).
int usedSections(const tFilterBlock& chain);

// What one side of the window shows.
struct SideView {
    std::vector<std::string> entries; // "Eq:n type"
    int selected = -1;                // list entry selected, -1 none
    int shownSlot = 0;                // slot whose filter the controls show
    int type = 0;
    std::vector<std::string> orders; // "2" .. "12", or "1", "2" for the all-pass
    int orderEntry = 0;
    int characteristic = 0;
    std::string freqText = "1000";
    int freqPosition = 0;
    int gainPosition = 0;
    std::string gainText = "0";
    int qPosition = 4;
    std::string qText = "1.00";
    bool bypassAll = true;
    bool bypassThis = false;
    std::string usedText = "Used Biquads: 0";
    std::string timeText;
    // Control states by type.
    bool orderOn = false, charOn = false, freqOn = false, gainOn = false, qOn = false;
};

class FilterFormController {
  public:
    enum Side { Left = 0, Right = 1 };
    // Measures the time of one filter run (microseconds per sample for `samples` samples);
    // defaults to a steady clock around the run.
    using Stopwatch = std::function<double()>; // monotonic microseconds

    FilterFormController();
    ~FilterFormController();
    FilterFormController(const FilterFormController&) = delete;
    FilterFormController& operator=(const FilterFormController&) = delete;

    // The chains edited: the controller's own two blocks until an owner hands its own (edited
    // in place; the owner keeps them alive while the window is shown).
    tFilterBlock& chain(Side s) { return *eq_[s]; }
    tFilterBlock& ownChain(Side s) { return *own_[s]; }
    void useChains(tFilterBlock* left, tFilterBlock* right);
    void useOwnChains();

    // Sampling rate of the chains (the filter unit's rate is set to it on activation).
    void setSampleRate(double fs);
    double sampleRate() const { return fs_; }

    // The owner's change handler; may be unset.
    std::function<void()> FilterChange;
    // A side's view changed (the window redraws it).
    std::function<void(Side)> viewChanged;
    // The link state changed (the window shows or hides the right half).
    std::function<void()> linkChanged;

    bool dLinkFromEQL = false;
    bool sendnoti = false;
    bool dFchange = false;
    uint8_t fBiquadsL = 0, fBiquadsR = 0;

    const SideView& view(Side s) const { return view_[s]; }
    int shownSlot(Side s) const { return dFilterNum_[s]; }

    // Texts of the lists and labels: 68 German, 69 English (the default).
    void setLang(int code);
    bool german() const { return german_; }

    // Every showing of the window: shown slots 0, lists refreshed, sections counted.
    void activate();

    // User actions.
    void selectEntry(Side s, int entry);
    void chooseType(Side s, int typ);
    void chooseOrder(Side s, int entry);
    void chooseCharacteristic(Side s, int chr);
    void moveFreqSlider(Side s, int position);
    // Enter in the frequency box: a whole positive number of hertz, else ignored.
    bool typeFrequency(Side s, const std::string& text);
    void moveGainSlider(Side s, int position);
    void moveQSlider(Side s, int position);
    void setBypassAll(Side s, bool on);
    void setBypassThis(Side s, bool on);
    void clearFilter(Side s);
    void setLinked(bool on);

    // The delayed change event (the timer's handler; public for tests).
    void delayedChangeDue();
    bool changePending() const { return timer_.isActive(); }

    // Counts the sections of a side, times its chain on a copy and updates the labels.
    int updateSectionInfo(Side s);
    void setStopwatch(Stopwatch w) { stopwatch_ = std::move(w); }

  private:
    void refreshChannel(Side s);
    void rebuildFilterList(Side s);
    void showFilter(Side s);
    void updateControlStates(Side s);
    void sendChange();
    void scheduleChange();
    void notifyView(Side s);
    TIIRObj& shown(Side s) { return chain(s).aEq[static_cast<size_t>(dFilterNum_[s])]; }
    uint8_t& usedCount(Side s) { return s == Left ? fBiquadsL : fBiquadsR; }

    std::array<std::unique_ptr<tFilterBlock>, 2> own_;
    std::array<tFilterBlock*, 2> eq_{};
    std::array<int, 2> dFilterNum_{0, 0};
    std::array<SideView, 2> view_;
    double fs_ = 48000;
    bool german_ = false;
    QTimer timer_;
    Stopwatch stopwatch_;
};

} // namespace tonalyx
