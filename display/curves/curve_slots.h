// The twelve curve slots of a diagram as the diagram window uses them: which slots a measurement
// writes, the combined slots (peak, sum, difference, product, quotient) recomputed from their
// operands, the selection and its shifting, names, units and markers, the correction display in
// slots 6 and 7, and what the legend shows for a slot. Plain data over the diagram's curves and
// groups, no widgets: the window draws the legend from `legendEntry` and repaints.
//
// Runs on the thread that owns the diagram.
#pragma once

#include "display/curves/curve.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

class Tcorri;

// One channel's result as a measurement hands it over. The memories are borrowed; the slots
// copy what they keep, unless the lender lets them exchange blocks: then a slot swaps the block
// of y0fd_Val (y0fd_ph) with its own through ownVal (ownPh), which own that same block.
struct tDiaCurveData {
    const Tsamplemem* y0fd_Val = nullptr; // frequency-domain values
    const Tsamplemem* y0fd_ph = nullptr;  // their phases
    std::unique_ptr<Tsamplemem>* ownVal = nullptr;
    std::unique_ptr<Tsamplemem>* ownPh = nullptr;
    const Tsamplemem* y0td_Val = nullptr;         // time-domain signal
    std::unique_ptr<Tsamplemem>* ownTd = nullptr; // its block, where it may be taken
    enumYvalueTyp Ylogfdv = edBFS;
    edBModi YdbMode = dBMode_dbFS;
    const std::vector<PointNote>* notes = nullptr; // points marked at the curve
};

// What a legend square and its label show for a slot.
struct LegendEntry {
    uint32_t squareColour = 0; // 0x00BBGGRR or a system colour index (0xFF0000nn)
    uint32_t labelColour = 0;
    bool selected = false;  // raised, thin bevel; unselected: sunken, thick
    char16_t caption = ' '; // the group letter of a visible curve
    std::string name;
};

class CurveSlots {
  public:
    static constexpr int32_t kSlots = 12;
    // Slots 0 .. 7 have a legend entry and take part in the selection.
    static constexpr int32_t kLegendSlots = 8;
    using Curves = std::array<std::unique_ptr<Tcurve>, kSlots>;
    using Groups = std::array<TYAXgroup, kSlots>;

    CurveSlots(Curves& curves, Groups& groups) : c_(curves), g_(groups) {}

    // The first slot from `from` on that a measurement writes (selected, not special); kSlots
    // when there is none.
    int32_t nextMeasuredSlot(int32_t from) const;
    // The colours of the slots a measurement writes, in slot order.
    std::vector<uint32_t> measuredColours() const;
    // Pairs the records with values, in order, with the measured slots (at most twelve); each
    // slot copies values, phases and the x axis times xFactor. withDisplayCopy: also rebuild the
    // display copy (a diagram that resamples at paint leaves it to the paint).
    void putCurves(const tDiaCurveData* dc, int32_t anz, const Tsamplemem* xc, int32_t sfi,
                   bool Xlog, bool withDisplayCopy, double xFactor);
    // Recomputes every combined slot from its operands and shows it.
    void recomputeCombined();
    void doCurveOperations(Tcurve& tline);

    // Group units of the selected curves: odd groups Pstr2, even ones Pstr1; a relative y-axis
    // mode shows a level unit as "dB".
    void setUnits(const std::string& Pstr1, const std::string& Pstr2, enumYaxisMode mode);
    void setNames(const std::string& s1, const std::string& s2);
    void setInputNames(const std::vector<std::string>& List);
    void setMarkers(double x1, double y1, double x2, double y2, bool an1, bool an2);
    void setMarkersOn(bool an1, bool an2);

    int32_t selectedCount() const;
    // Shifts the selection of the legend slots by anz and shows the newly selected curves; the
    // colours of the selected slots in order. The shift stops where the first or last selected
    // slot reaches the end of the legend, so no selected slot is ever dropped. Nothing when
    // |anz| is absurd.
    std::optional<std::vector<uint32_t>> shiftSelection(int32_t anz);
    bool selectedCurve(int32_t No, Tcurve*& Curve);
    // False (nothing changed) for a slot outside the legend, and for the last selected slot: a
    // measurement always has a slot to write into.
    bool toggleSelection(int32_t k);
    // Selects slot 0 when no legend slot is selected (a stored state from an older build); true
    // when it did.
    bool ensureSelection();
    // Selects slots 0 and 1 only.
    void resetSelection();
    // Hides every curve with data whose measured unit is not the unit its group now shows, so a
    // curve of another mode or unit is never drawn under a foreign label. The slots hidden.
    std::vector<int32_t> hideForeignUnits();
    // Empties every slot with data whose measured unit is not its group's.
    std::vector<int32_t> clearForeignUnits();
    // Clears slot `slot`'s peak memory; false outside 0 .. 11.
    bool clearPeak(int32_t slot);
    void nameLegendSlots(const std::string& name);
    // Slot t becomes a copy of slot k that keeps its number and colour.
    void copySlot(int32_t k, int32_t t);
    // Slot t becomes t + k; false when the units do not combine.
    bool addSlot(int32_t k, int32_t t);

    // Slots 6 and 7 show the input and output corrections (red, blue); closing gives them back
    // with their colours.
    void showCorrections(const Tcorri& OutCor, const Tcorri& Incor);
    void hideCorrections();

    LegendEntry legendEntry(int32_t k) const;

  private:
    Curves& c_;
    Groups& g_;
    std::array<uint32_t, 2> corColours_{};
    bool corsOpen_ = false;
};

} // namespace tonalyx
