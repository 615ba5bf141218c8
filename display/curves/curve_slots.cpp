/*
 * Works on the diagram's twelve curves and their y-axis groups, both held by reference, so every
 * change lands in the diagram's own state. A measurement's records go through putCurves into the
 * slots nextMeasuredSlot picks. recomputeCombined then derives every non-measured slot from its
 * operands through doCurveOperations. hideForeignUnits and clearForeignUnits compare each curve's
 * stored unit with the group unit that setUnits writes. toggleSelection and ensureSelection keep
 * at least one legend slot selected, and showCorrections and hideCorrections share the saved
 * colours of slots 6 and 7 through corsOpen_.
 */
#include "display/curves/curve_slots.h"

#include "dsp/correction.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cstdlib>

namespace tonalyx {

namespace {

constexpr uint32_t kButtonFace = 0xFF00000F; // system colour index: button face
constexpr uint32_t kGreyLabel = 0x808080;

// Clamps the stored group into 0 .. kSlots - 1 so it can index the groups; a group of 15 reads
// group 11, and -1 reads group 0.
int32_t groupOf(const Tcurve& c) {
    return std::clamp<int32_t>(c.Cygroup, 0, CurveSlots::kSlots - 1);
}

} // namespace

// Skips slots that are unselected or have a nonzero Fspez, and a negative `from` starts at 0;
// callers use the kSlots result as their loop end.
int32_t CurveSlots::nextMeasuredSlot(int32_t from) const {
    int32_t slot = std::max(from, 0);
    while (slot < kSlots && !(c_[slot]->Fsel && c_[slot]->Fspez == 0))
        ++slot;
    return slot;
}

// Restarting the search one past each hit visits the measured slots in slot order.
std::vector<uint32_t> CurveSlots::measuredColours() const {
    std::vector<uint32_t> colours;
    for (int32_t slot = nextMeasuredSlot(0); slot < kSlots; slot = nextMeasuredSlot(slot + 1))
        colours.push_back(c_[slot]->FColLine);
    return colours;
}

void CurveSlots::putCurves(const tDiaCurveData* dc, int32_t anz, const Tsamplemem* xc, int32_t sfi,
                           bool Xlog, bool withDisplayCopy, double xFactor) {
    if (!dc || !xc) return;
    // slot and pairs advance separately: slot skips unmeasured slots, while pairs counts the
    // records placed.
    int32_t slot = 0, pairs = 0;
    for (int32_t r = 0; r < anz && pairs < kSlots; ++r) {
        // A record without frequency values takes no slot, so the next record with values gets it.
        if (!dc[r].y0fd_Val) continue;
        slot = nextMeasuredSlot(slot);
        if (slot >= kSlots) break;
        Tcurve& c = *c_[slot];
        c.Fcvis = true;
        c.Flogx = Xlog;
        c.FValuelogY = dc[r].Ylogfdv;
        c.Sfreq = sfi;
        // Exchanged only where the record owns exactly the blocks it shows.
        const bool ownsValues = dc[r].ownVal && dc[r].ownVal->get() == dc[r].y0fd_Val;
        const bool ownsPhases = dc[r].ownPh && dc[r].ownPh->get() == dc[r].y0fd_ph;
        // Blocks are exchanged only when the values are owned and the phases are either owned or
        // absent. In the copy path, a record without phases leaves the slot's phases as they were.
        if (ownsValues && (ownsPhases || !dc[r].y0fd_ph)) {
            c.takeValues(*dc[r].ownVal, dc[r].y0fd_ph ? dc[r].ownPh : nullptr, withDisplayCopy);
        } else {
            c.SetOriY(dc[r].y0fd_Val, withDisplayCopy);
            if (dc[r].y0fd_ph) c.SetOriPh(dc[r].y0fd_ph);
        }
        assignMem(c.xaxis, xc);
        // The unit is the group's unit at this moment; hideForeignUnits and clearForeignUnits
        // later test the curve against this stored copy.
        c.dataUnit = g_[groupOf(c)].fEinh;
        // Scaling works on c.xaxis after assignMem; with xFactor 1000 a point at 2.5 becomes 2500.
        if (xFactor != 1)
            for (int32_t k = 0; k < c.xaxis->samples(); ++k)
                c.xaxis->setsmAr(k, c.xaxis->getsmAr(k) * xFactor);
        // Marks are rebuilt for each record. A note index must lie within both the axis and the
        // points: with 512 samples and 500 points, index 505 is dropped.
        c.marks.clear();
        if (dc[r].notes)
            for (const PointNote& n : *dc[r].notes)
                if (n.index >= 0 && n.index < std::min(c.xaxis->samples(), c.points()))
                    c.marks.push_back(
                        {c.xaxis->getsmAr(n.index), c.OriY->getsmAr(n.index), n.colour, n.text});
        ++slot;
        ++pairs;
    }
}

// Slots are recomputed in array order, so a combined slot reads another combined slot's new value
// only if that slot comes earlier.
void CurveSlots::recomputeCombined() {
    for (auto& c : c_) {
        if (c->Foperation == eMeasure) continue;
        doCurveOperations(*c);
        // The unit follows the first operand, clamped the same way as in doCurveOperations.
        c->dataUnit = c_[std::clamp<int32_t>(c->Fop1, 0, kSlots - 1)]->dataUnit;
        c->Fcvis = true;
    }
}

void CurveSlots::doCurveOperations(Tcurve& tline) {
    // Clamped operands keep the indexing inside the array: an operand of 20 reads slot 11. ePeak
    // uses only the first operand.
    const int32_t o1 = std::clamp<int32_t>(tline.Fop1, 0, kSlots - 1);
    const int32_t o2 = std::clamp<int32_t>(tline.Fop2, 0, kSlots - 1);
    switch (tline.Foperation) {
    case ePeak:
        tline.doPeak(*c_[o1]);
        break;
    case eAddi:
        tline.doAddi(*c_[o1], *c_[o2]);
        break;
    case eSubtr:
        tline.doSubtr(*c_[o1], *c_[o2]);
        break;
    case eMulti:
        tline.doMulti(*c_[o1], *c_[o2]);
        break;
    case eDivi:
        tline.doDivi(*c_[o1], *c_[o2]);
        break;
    case eMeasure:
        break;
    }
}

void CurveSlots::setUnits(const std::string& Pstr1, const std::string& Pstr2, enumYaxisMode mode) {
    for (auto& c : c_) {
        if (!c->Fsel) continue;
        const int32_t g = groupOf(*c);
        // Group parity picks the string: group 3 gets Pstr2, group 2 gets Pstr1. Several selected
        // curves in one group write the same unit again.
        std::string unit = g % 2 == 1 ? Pstr2 : Pstr1;
        // The rfind call at position 0 is a prefix test, so "dBV" becomes "dB" in any mode other
        // than eYAMnormal.
        if (mode != eYAMnormal && unit.rfind("dB", 0) == 0) unit = "dB";
        g_[g].setEinh(unit);
    }
}

void CurveSlots::setNames(const std::string& s1, const std::string& s2) {
    int32_t n = 0;
    for (auto& c : c_) {
        if (!c->Fsel) continue;
        // Only the first two selected slots, counting all twelve slots in order, are named; the
        // others keep their names.
        c->Name = n == 0 ? s1 : s2;
        if (++n == 2) break;
    }
}

// Entry j goes to the j-th selected legend slot. A selected slot beyond the list gets "-" as its
// name and keeps its comment.
void CurveSlots::setInputNames(const std::vector<std::string>& List) {
    size_t j = 0;
    for (int32_t k = 0; k < kLegendSlots; ++k) {
        Tcurve& c = *c_[k];
        if (!c.Fsel) continue;
        if (j < List.size()) {
            c.Comment = List[j];
            if (c.frem2Name) c.Name = List[j];
        } else {
            c.Name = "-";
        }
        ++j;
    }
}

void CurveSlots::setMarkers(double x1, double y1, double x2, double y2, bool an1, bool an2) {
    int32_t n = 0;
    for (auto& c : c_) {
        if (!c->Fsel) continue;
        // The marker y is stored relative to the group's offset: y 10 with offset 3 stores 7.
        const double off = g_[groupOf(*c)].FyOffDyn;
        c->MarkerP = n == 0 ? TFpoint{x1, y1 - off} : TFpoint{x2, y2 - off};
        c->MarkPat = (n == 0 ? an1 : an2) ? 1 : 0;
        if (++n == 2) break;
    }
}

void CurveSlots::setMarkersOn(bool an1, bool an2) {
    int32_t n = 0;
    for (auto& c : c_) {
        if (!c->Fsel) continue;
        c->MarkPat = (n == 0 ? an1 : an2) ? 1 : 0;
        if (++n == 2) break;
    }
}

int32_t CurveSlots::selectedCount() const {
    int32_t count = 0;
    for (int32_t k = 0; k < kLegendSlots; ++k)
        if (c_[k]->Fsel) ++count;
    return count;
}

std::optional<std::vector<uint32_t>> CurveSlots::shiftSelection(int32_t anz) {
    // Refuses any |anz| above 56. The int64_t cast keeps std::abs defined for INT32_MIN.
    if (std::abs(int64_t(anz)) + kLegendSlots > 64) return std::nullopt;
    int32_t first = kLegendSlots, last = -1;
    for (int32_t k = 0; k < kLegendSlots; ++k)
        if (c_[k]->Fsel) {
            first = std::min(first, k);
            last = k;
        }
    // With nothing selected there is nothing to move; the caller selects a slot first.
    const int32_t shift = last < 0 ? 0 : std::clamp(anz, -first, kLegendSlots - 1 - last);
    if (shift != 0) {
        int32_t n = 0;
        // Turns off the markers of the first two selected slots, the ones setMarkers serves.
        for (int32_t k = 0; k < kLegendSlots && n < 2; ++k) {
            if (!c_[k]->Fsel) continue;
            c_[k]->MarkPat = 0;
            ++n;
        }
        // The new flags are built apart from the old ones so that moving selections never
        // overwrite flags still to be read. The clamp keeps k + shift within 0 .. 7.
        std::array<bool, kLegendSlots> sel{};
        for (int32_t k = 0; k < kLegendSlots; ++k)
            if (c_[k]->Fsel) sel[k + shift] = true;
        for (int32_t k = 0; k < kLegendSlots; ++k) {
            c_[k]->Fsel = sel[k];
            if (sel[k]) c_[k]->Fcvis = true;
        }
    }
    std::vector<uint32_t> colours;
    for (int32_t k = 0; k < kLegendSlots; ++k)
        if (c_[k]->Fsel) colours.push_back(c_[k]->FColLine);
    return colours;
}

bool CurveSlots::selectedCurve(int32_t No, Tcurve*& Curve) {
    for (int32_t i = 0; i < kLegendSlots; ++i) {
        if (!c_[i]->Fsel) continue;
        // Counts from the first selected legend slot. An offset that leaves the legend falls back
        // to slot 0: first selected 6 with No 3 gives slot 0.
        const int64_t at = int64_t(i) + No;
        Curve = c_[at >= 0 && at < kLegendSlots ? at : 0].get();
        return true;
    }
    Curve = c_[0].get();
    return false;
}

bool CurveSlots::toggleSelection(int32_t k) {
    if (k < 0 || k >= kLegendSlots) return false;
    // Refusing to deselect the last selected slot keeps selectedCount at one or more.
    if (c_[k]->Fsel && selectedCount() == 1) return false;
    c_[k]->Fsel = !c_[k]->Fsel;
    return true;
}

bool CurveSlots::ensureSelection() {
    if (selectedCount() > 0) return false;
    c_[0]->Fsel = true;
    return true;
}

namespace {

bool foreignUnit(const Tcurve& c, const TYAXgroup& g) {
    // A curve with no stored unit or no points never counts as foreign.
    return !c.dataUnit.empty() && c.points() > 0 && c.dataUnit != g.fEinh;
}

} // namespace

std::vector<int32_t> CurveSlots::hideForeignUnits() {
    std::vector<int32_t> hidden;
    for (int32_t k = 0; k < kSlots; ++k) {
        Tcurve& c = *c_[k];
        // Only visible curves are hidden and reported.
        if (!c.Fcvis || !foreignUnit(c, g_[groupOf(c)])) continue;
        c.Fcvis = false;
        hidden.push_back(k);
    }
    return hidden;
}

std::vector<int32_t> CurveSlots::clearForeignUnits() {
    std::vector<int32_t> cleared;
    for (int32_t k = 0; k < kSlots; ++k) {
        Tcurve& c = *c_[k];
        if (!foreignUnit(c, g_[groupOf(c)])) continue;
        // Values are filled with kNoValueDb and phases with zero. The unit is emptied, so a
        // cleared slot is not reported again.
        c.OriY->fillComplete(kNoValueDb);
        c.CpyY->fillComplete(kNoValueDb);
        c.OriPh->fillComplete(0);
        c.CpyPh->fillComplete(0);
        c.ValidData = false;
        c.Fcvis = false;
        c.dataUnit.clear();
        cleared.push_back(k);
    }
    return cleared;
}

void CurveSlots::resetSelection() {
    for (auto& c : c_)
        c->Fsel = false;
    c_[0]->Fsel = true;
    c_[1]->Fsel = true;
}

bool CurveSlots::clearPeak(int32_t slot) {
    if (slot < 0 || slot >= kSlots) return false;
    c_[slot]->clearPeak();
    return true;
}

void CurveSlots::nameLegendSlots(const std::string& name) {
    for (int32_t k = 0; k < kLegendSlots; ++k)
        c_[k]->Name = name;
}

void CurveSlots::copySlot(int32_t k, int32_t t) {
    // The slot keeps its object (others may point at it), its number and its colour.
    const uint32_t colour = c_[t]->FColLine;
    c_[t]->copyfrom(*c_[k]);
    c_[t]->line = t;
    c_[t]->FColLine = colour;
}

bool CurveSlots::addSlot(int32_t k, int32_t t) {
    // A zero result from Operation counts as success.
    return c_[t]->Operation(*c_[k], eAddi) == 0;
}

void CurveSlots::showCorrections(const Tcorri& OutCor, const Tcorri& Incor) {
    Tcurve& in = *c_[6];
    Tcurve& out = *c_[7];
    // Colours are saved only on the first open, so repeated calls while open never save the
    // correction colours themselves.
    if (!corsOpen_) corColours_ = {in.FColLine, out.FColLine};
    corsOpen_ = true;
    in.FColLine = 0x0000FF;
    out.FColLine = 0xFF0000;
    if (Incor.getaktiv())
        in.Cor2Curve(Incor, 0);
    else
        in.Fcvis = false;
    if (OutCor.getaktiv())
        out.Cor2Curve(OutCor, 1);
    else
        out.Fcvis = false;
}

void CurveSlots::hideCorrections() {
    Tcurve& in = *c_[6];
    Tcurve& out = *c_[7];
    // With no open display, the slots keep their current colours across clearall.
    const std::array<uint32_t, 2> keep =
        corsOpen_ ? corColours_ : std::array<uint32_t, 2>{in.FColLine, out.FColLine};
    corsOpen_ = false;
    in.clearall();
    out.clearall();
    in.FColLine = keep[0];
    out.FColLine = keep[1];
}

LegendEntry CurveSlots::legendEntry(int32_t k) const {
    LegendEntry e;
    // An index outside the legend returns a default entry.
    if (k < 0 || k >= kLegendSlots) return e;
    const Tcurve& c = *c_[k];
    // An invisible curve shows a button-face square and a grey label.
    e.squareColour = c.Fcvis ? c.FColLine : kButtonFace;
    e.labelColour = c.Fcvis ? 0x000000 : kGreyLabel;
    e.selected = c.Fsel;
    // Reading the byte as unsigned makes a value above 127 map to the same code, not a negative
    // one.
    e.caption = c.Fcvis ? char16_t(static_cast<unsigned char>(g_[groupOf(c)].FgroupN)) : u' ';
    e.name = c.Name;
    return e;
}

} // namespace tonalyx
