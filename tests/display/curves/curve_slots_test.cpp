// The diagram window's curve slots without a window: which slots a hand-over writes, the colours
// the time curves take, the selection shift at its ends and the legend entries. Headless, so
// the sanitizer stage runs it too.
#include "display/curves/curve_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tonalyx {
namespace {

struct Slots {
    CurveSlots::Curves curves;
    CurveSlots::Groups groups;
    CurveSlots slots{curves, groups};

    // Selected: exactly `which`; slot 9 is special and selected as well.
    explicit Slots(std::vector<int32_t> which) {
        for (int32_t k = 0; k < CurveSlots::kSlots; ++k) {
            curves[k] = std::make_unique<Tcurve>(k);
            curves[k]->FColLine = 0x100 + k;
            curves[k]->Fsel = false;
            groups[k] = TYAXgroup(k);
        }
        for (int32_t k : which)
            curves[k]->Fsel = true;
        curves[9]->Fspez = 1;
        curves[9]->Fsel = true;
    }
    std::vector<int32_t> selected() const {
        std::vector<int32_t> s;
        for (int32_t k = 0; k < CurveSlots::kLegendSlots; ++k)
            if (curves[k]->Fsel) s.push_back(k);
        return s;
    }
};

TEST(CurveSlots, AHandOverWritesTheSelectedSlotsInOrderAndNeverASpecialOne) {
    Slots s({2, 5});
    Tsamplemem y0(3), y1(3), y2(3), x(3);
    for (int32_t i = 0; i < 3; ++i) {
        y0.setsmAr(i, -10 - i);
        y1.setsmAr(i, -20 - i);
        y2.setsmAr(i, -30 - i);
        x.setsmAr(i, 100 * (i + 1));
    }
    // The second record has no values: it takes no slot.
    const tDiaCurveData dc[4] = {{&y0}, {nullptr}, {&y1}, {&y2}};
    s.slots.putCurves(dc, 4, &x, 48000, true, true, 2);
    EXPECT_EQ(s.curves[2]->OriY->getsmAr(1), -11);
    EXPECT_EQ(s.curves[5]->OriY->getsmAr(1), -21);
    EXPECT_EQ(s.curves[5]->xaxis->getsmAr(2), 600); // times the x factor
    EXPECT_TRUE(s.curves[2]->Fcvis && s.curves[5]->Fcvis && s.curves[2]->Flogx);
    // The third record finds no slot left: slot 9 is special.
    EXPECT_FALSE(s.curves[9]->Fcvis);
    EXPECT_EQ(s.curves[9]->Sfreq, s.curves[0]->Sfreq);
    // The time curves take the colours of the written slots, in slot order.
    EXPECT_EQ(s.slots.measuredColours(), (std::vector<uint32_t>{0x102, 0x105}));
}

TEST(CurveSlots, AnExchangingHandOverGivesTheSlotItsBlocksAndTakesTheFormerOnesBack) {
    Slots s({0, 1});
    auto values = std::make_unique<Tsamplemem>(4);
    auto phases = std::make_unique<Tsamplemem>(4);
    Tsamplemem copied(4), x(4);
    for (int32_t i = 0; i < 4; ++i) {
        values->setsmAr(i, -10 - i);
        phases->setsmAr(i, 0.5 * i);
        copied.setsmAr(i, -40 - i);
        x.setsmAr(i, 100 * (i + 1));
    }
    const Tsamplemem* block = values.get();
    const Tsamplemem* phaseBlock = phases.get();
    const Tsamplemem* formerY = s.curves[0]->OriY.get();
    const Tsamplemem* formerPh = s.curves[0]->OriPh.get();
    // Record 0 lends its blocks; record 1 only borrows (copied as before).
    tDiaCurveData dc[2] = {{block, phaseBlock}, {&copied}};
    dc[0].ownVal = &values;
    dc[0].ownPh = &phases;
    s.slots.putCurves(dc, 2, &x, 48000, true, true, 1);
    EXPECT_EQ(s.curves[0]->OriY.get(), block);
    EXPECT_EQ(s.curves[0]->OriPh.get(), phaseBlock);
    EXPECT_EQ(values.get(), formerY);
    EXPECT_EQ(phases.get(), formerPh);
    // The display copy is the slot's own, with the values.
    EXPECT_NE(s.curves[0]->CpyY.get(), block);
    EXPECT_EQ(s.curves[0]->CpyY->getsmAr(3), -13);
    EXPECT_EQ(s.curves[0]->OriPh->getsmAr(2), 1.0);
    EXPECT_NE(s.curves[1]->OriY.get(), &copied);
    EXPECT_EQ(s.curves[1]->OriY->getsmAr(3), -43);

    // A next frame without phases leaves the slot none (the lent phase entry is untouched).
    auto next = std::make_unique<Tsamplemem>(4);
    next->fillComplete(-5);
    const Tsamplemem* nextBlock = next.get();
    tDiaCurveData again[1] = {{nextBlock}};
    again[0].ownVal = &next;
    s.slots.putCurves(again, 1, &x, 48000, true, true, 1);
    EXPECT_EQ(s.curves[0]->OriY.get(), nextBlock);
    EXPECT_EQ(next.get(), block);
    EXPECT_EQ(s.curves[0]->OriPh->samples(), 0);
}

TEST(CurveSlots, TheSelectionShiftStopsAtTheEndsAndNeverEmpties) {
    struct Case {
        std::vector<int32_t> from;
        int32_t by;
        std::vector<int32_t> to;
    } cases[] = {
        {{0, 1}, 2, {2, 3}},  {{2, 3}, -2, {0, 1}},
        {{0, 1}, -2, {0, 1}},                       // the up arrow at the top: nothing to shift
        {{6, 7}, 2, {6, 7}},  {{1, 2}, -2, {0, 1}}, // stops where slot 0 is reached
        {{2, 5}, 3, {4, 7}},  {{3}, 4, {7}},
    };
    for (const Case& c : cases) {
        Slots s(c.from);
        const auto colours = s.slots.shiftSelection(c.by);
        ASSERT_TRUE(colours);
        EXPECT_EQ(s.selected(), c.to) << c.from.front() << " by " << c.by;
        EXPECT_EQ(colours->size(), c.to.size());
        if (c.to != c.from) { // newly selected slots are shown
            for (int32_t k : c.to)
                EXPECT_TRUE(s.curves[k]->Fcvis) << k;
        }
    }
    // Any sequence of shifts keeps the pair, and a hand-over after it finds a slot to write.
    Slots s({0, 1});
    for (int32_t by : {-2, 2, 2, 2, 2, 2, -2, -2, -2, -2, -2, 2})
        s.slots.shiftSelection(by);
    EXPECT_EQ(s.selected().size(), 2u);
    EXPECT_LT(s.slots.nextMeasuredSlot(0), CurveSlots::kLegendSlots);

    EXPECT_FALSE(s.slots.shiftSelection(57));
}

TEST(CurveSlots, TheLastSelectedSlotStaysAndAStoredEmptySelectionIsMended) {
    Slots s({4});
    EXPECT_FALSE(s.slots.toggleSelection(4));
    EXPECT_EQ(s.selected(), (std::vector<int32_t>{4}));
    EXPECT_TRUE(s.slots.toggleSelection(2));
    EXPECT_TRUE(s.slots.toggleSelection(4));
    EXPECT_EQ(s.selected(), (std::vector<int32_t>{2}));
    EXPECT_FALSE(s.slots.ensureSelection());

    Slots none({});
    EXPECT_TRUE(none.slots.ensureSelection());
    EXPECT_EQ(none.selected(), (std::vector<int32_t>{0}));
}

TEST(CurveSlots, CurvesOfAnotherUnitAreHiddenNeverRelabelled) {
    Slots s({0});
    Tsamplemem y(3), x(3);
    for (int32_t i = 0; i < 3; ++i) {
        y.setsmAr(i, -10 - i);
        x.setsmAr(i, 100 * (i + 1));
    }
    const tDiaCurveData dc[1] = {{&y}};
    s.slots.setUnits("dBFS", "dBFS", eYAMnormal);
    s.slots.putCurves(dc, 1, &x, 48000, true, true, 1);
    EXPECT_EQ(s.curves[0]->dataUnit, "dBFS");
    // The next result goes to slot 1 (same group A) in dBV: slot 0 stays, but hidden.
    s.curves[0]->Fsel = false;
    s.curves[1]->Fsel = true;
    s.slots.setUnits("dBV", "dBV", eYAMnormal);
    s.slots.putCurves(dc, 1, &x, 48000, true, true, 1);
    EXPECT_EQ(s.slots.hideForeignUnits(), (std::vector<int32_t>{0}));
    EXPECT_FALSE(s.curves[0]->Fcvis);
    EXPECT_TRUE(s.curves[1]->Fcvis);
    EXPECT_EQ(s.curves[0]->OriY->getsmAr(1), -11); // kept for a switch back
    // A curve of unknown unit (older files) is drawn against any label.
    s.curves[2]->SetOriY(&y);
    s.curves[2]->Fcvis = true;
    EXPECT_TRUE(s.slots.hideForeignUnits().empty());
    // Clearing instead empties the foreign one only.
    EXPECT_EQ(s.slots.clearForeignUnits(), (std::vector<int32_t>{0}));
    EXPECT_FALSE(s.curves[0]->ValidData);
    EXPECT_EQ(s.curves[1]->OriY->getsmAr(1), -11);
}

TEST(CurveSlots, LegendEntriesShowColourGroupAndSelection) {
    Slots s({1});
    s.curves[1]->Fcvis = true;
    s.curves[1]->Cygroup = 2;
    s.groups[2].setGroup(2);
    s.curves[1]->Name = "left";
    const LegendEntry shown = s.slots.legendEntry(1);
    EXPECT_EQ(shown.squareColour, 0x101u);
    EXPECT_EQ(shown.labelColour, 0x000000u);
    EXPECT_TRUE(shown.selected);
    EXPECT_EQ(shown.caption, u'C');
    EXPECT_EQ(shown.name, "left");
    const LegendEntry hidden = s.slots.legendEntry(0);
    EXPECT_EQ(hidden.squareColour, 0xFF00000Fu); // the system's button face
    EXPECT_EQ(hidden.labelColour, 0x808080u);
    EXPECT_FALSE(hidden.selected);
    EXPECT_EQ(hidden.caption, u' ');
}

} // namespace
} // namespace tonalyx
