// The filter design window's rules without widgets: slider maps, list entries and compaction,
// the section budget, typed frequencies, the delayed change event, link and timing.
#include "display/filter_design/filter_form_controller.h"

#include "platform/notifier.h"
#include "tests/support/app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tonalyx;
using Side = FilterFormController::Side;

namespace {

// The fixture installs a capturing notifier so that refusals can be read rather than shown, and
// restores the previous one in the destructor. It counts FilterChange calls and drives a stopwatch
// that advances by 1000 on each read, so the timing text does not depend on the machine.
struct FilterFormRules : ::testing::Test {
    FilterFormRules() {
        test::coreApp();
        previous = setNotifier(&notices);
        form.setSampleRate(48000);
        form.FilterChange = [this] { ++changes; };
        form.setStopwatch([this] { return clock += 1000; }); // 1 ms per timing run
    }
    ~FilterFormRules() override { setNotifier(previous); }

    // slot reaches straight into the controller's current chain. Tests use it to set filters
    // before activate and to inspect them afterwards.
    TIIRObj& slot(Side s, int i) { return form.chain(s).aEq[static_cast<size_t>(i)]; }
    void setSlot(Side s, int i, int typ, int grad, double freq) {
        TIIRObj& f = slot(s, i);
        f.setTyp(typ);
        f.setGrad(grad);
        f.setFreq(freq);
    }

    FilterFormController form;
    CapturingNotifier notices;
    Notifier* previous = nullptr;
    int changes = 0;
    double clock = 0;
};

// Each case is checked in both directions. 1000 Hz maps to 6849 and back exactly, but 12345 Hz
// lands on 9340, which maps back to 12334, so the round trip holds only to the slider's step.
// Frequencies just under half the rate reach the end position, 10000.
TEST(FilterSliderMap, PositionsAndFrequenciesMapBothWays) {
    struct Case {
        double fs;
        double freq;
        int position;
        int back; // positionToFreq(position)
    };
    const Case cases[] = {
        {48000, 1000, 6849, 1000},    {48000, 12345, 9340, 12334},  {48000, 1, 0, 1},
        {48000, 23999, 10000, 23999}, {44100, 22049, 10000, 22049}, {44100, 1000, 6907, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, " << c.freq << " Hz");
        EXPECT_EQ(freqToPosition(c.freq, c.fs), c.position);
        EXPECT_EQ(positionToFreq(c.position, c.fs), c.back);
    }
    // Out-of-range frequencies clamp: 0 Hz to position 0, and 1e9 Hz to kFilterSliderMax.
    EXPECT_EQ(freqToPosition(0, 48000), 0);
    EXPECT_EQ(freqToPosition(1e9, 48000), kFilterSliderMax);
}

TEST_F(FilterFormRules, AnEmptyChainListsOneFlatEntryThroughWhichAPeakIsAdded) {
    form.activate();
    EXPECT_EQ(form.view(Side::Left).entries, std::vector<std::string>{"Eq:0 Flat"});
    // Choosing a type on the Flat entry makes it a Peak with defaults of 1000 Hz, gain 0 and Q 1,
    // appends a fresh Flat entry after it, and sends one change event.
    form.chooseType(Side::Left, iirPeak);
    EXPECT_EQ(form.view(Side::Left).entries, (std::vector<std::string>{"Eq:0 Peak", "Eq:1 Flat"}));
    EXPECT_EQ(slot(Side::Left, 0).Typ(), iirPeak);
    EXPECT_EQ(slot(Side::Left, 0).Freq(), 1000);
    EXPECT_EQ(slot(Side::Left, 0).Gain(), 0);
    EXPECT_EQ(slot(Side::Left, 0).Q(), 1);
    EXPECT_EQ(changes, 1);

    // "Clear Filter" resets the slot with Q 10, which the next filter added there inherits.
    form.clearFilter(Side::Left);
    EXPECT_EQ(form.view(Side::Left).entries, std::vector<std::string>{"Eq:0 Flat"});
    form.chooseType(Side::Left, iirPeak);
    EXPECT_EQ(slot(Side::Left, 0).Q(), 10);
    // Three events in all: the first add, the clear, and the second add each send one.
    EXPECT_EQ(changes, 3);
}

TEST_F(FilterFormRules, CompactionMovesFiltersForwardInTheirChainOnly) {
    // Before activate, the left chain has a gap at slot 1 and the right chain has empty slots 0 to
    // 2; activate closes the gaps.
    setSlot(Side::Left, 0, iirLowpass, 4, 500);
    setSlot(Side::Left, 2, iirPeak, 2, 3000);
    slot(Side::Left, 2).setGain(6);
    setSlot(Side::Right, 3, iirHighpass, 2, 80);
    TIIRObj expected(48000, IirLimitSet::DesignWindow);
    expected.CopyFrom(slot(Side::Left, 2));
    expected.ParamUpdateAt(48000);

    form.activate();
    EXPECT_EQ(form.view(Side::Left).entries,
              (std::vector<std::string>{"Eq:0 Lowpass", "Eq:1 Peak", "Eq:2 Flat"}));
    const TIIRObj& moved = slot(Side::Left, 1);
    EXPECT_EQ(moved.Freq(), 3000);
    EXPECT_EQ(moved.Gain(), 6);
    // Comparing the raw bytes of the TIIR sections means even a last-bit difference from the
    // reference design fails.
    EXPECT_EQ(std::memcmp(&moved.digitalSections(), &expected.digitalSections(), sizeof(TIIR)), 0)
        << "the moved filter is designed in its new slot";
    // The slot the peak left becomes Flat, so the Flat entry follows the last filter.
    EXPECT_EQ(slot(Side::Left, 2).Typ(), iirFlat);
    // Each chain is compacted on its own.
    EXPECT_EQ(form.view(Side::Right).entries,
              (std::vector<std::string>{"Eq:0 Highpass", "Eq:1 Flat"}));
    EXPECT_EQ(slot(Side::Right, 0).Freq(), 80);
}

// Three order-12 lowpasses take 6 sections each (18), the order-2 lowpass takes 1, and the order-1
// allpass takes none, giving 19.
TEST_F(FilterFormRules, TheSectionBudgetRefusesWhatWouldExceedTwentySections) {
    for (int i = 0; i < 3; ++i)
        setSlot(Side::Left, i, iirLowpass, 12, 1000 + i);
    setSlot(Side::Left, 3, iirLowpass, 2, 5000);
    setSlot(Side::Left, 4, iirAllpass, 1, 700); // order 1 takes no section
    form.activate();
    EXPECT_EQ(form.fBiquadsL, 19);
    EXPECT_EQ(form.view(Side::Left).usedText, "Used Biquads: 19");

    form.selectEntry(Side::Left, 3);
    form.chooseOrder(Side::Left, 2); // order 6: 19 + 3 - 1 = 21
    // The refusal reaches the user only through the notifier. The filter's order, the order-list
    // entry and the change count all stay as they were.
    ASSERT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(notices.notices[0].text, "There are no more biquads available!");
    EXPECT_EQ(slot(Side::Left, 3).Grad(), 2);
    EXPECT_EQ(form.view(Side::Left).orderEntry, 0) << "the order list returns to the old entry";
    EXPECT_EQ(changes, 0);

    form.chooseOrder(Side::Left, 1); // order 4: exactly 20
    EXPECT_EQ(slot(Side::Left, 3).Grad(), 4);
    EXPECT_EQ(form.fBiquadsL, 20);
    EXPECT_EQ(changes, 1);

    // At 20 a new filter in the Flat slot is refused; the slot stays Flat.
    form.selectEntry(Side::Left, 5);
    // Even an order-2 peak would need one more section than the 20 available.
    form.chooseType(Side::Left, iirPeak);
    EXPECT_EQ(slot(Side::Left, 5).Typ(), iirFlat);
    EXPECT_EQ(form.view(Side::Left).type, iirFlat);
    EXPECT_EQ(form.fBiquadsL, 20);
    // A change that frees sections is taken.
    form.selectEntry(Side::Left, 0);
    form.chooseType(Side::Left, iirPeak);
    EXPECT_EQ(slot(Side::Left, 0).Typ(), iirPeak);
    EXPECT_EQ(form.fBiquadsL, 15);
}

// Only positive whole numbers are taken, with surrounding whitespace allowed. Zero, decimals,
// negatives, letters and empty text return false and leave both the stored frequency and the
// change count unchanged.
TEST_F(FilterFormRules, ATypedFrequencyIsTakenExactlyAndNonsenseIsIgnored) {
    setSlot(Side::Left, 0, iirPeak, 2, 1000);
    form.activate();
    struct Case {
        const char* text;
        bool taken;
        double freq; // afterwards
    };
    const Case cases[] = {{" 12345\n", true, 12345}, {"0", false, 12345},   {"12.5", false, 12345},
                          {"-20", false, 12345},     {"abc", false, 12345}, {"", false, 12345},
                          {"30000", true, 30000}};
    int expectedChanges = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(form.typeFrequency(Side::Left, c.text), c.taken);
        expectedChanges += c.taken ? 1 : 0;
        EXPECT_EQ(slot(Side::Left, 0).Freq(), c.freq);
        EXPECT_EQ(changes, expectedChanges);
    }
    // After a taken frequency, the slider sits at that value's mapped position and the text shows
    // the number as typed.
    form.typeFrequency(Side::Left, "12345");
    EXPECT_EQ(form.view(Side::Left).freqPosition, freqToPosition(12345, 48000));
    EXPECT_EQ(form.view(Side::Left).freqText, "12345");
    // Above half the rate the stored value stays; the design uses 0.499 fs.
    form.typeFrequency(Side::Left, "30000");
    EXPECT_EQ(slot(Side::Left, 0).Freq(), 30000);
    // The response at 1000 Hz stays finite, so a stored frequency above half the rate does not
    // break the design.
    EXPECT_TRUE(std::isfinite(slot(Side::Left, 0).Hz(1000, Betrag)));
}

TEST_F(FilterFormRules, SlidersSetTheShownFilterAndSendOneEventAfterTheLastMove) {
    setSlot(Side::Left, 0, iirPeak, 2, 1000);
    form.activate();
    // Q slider position 3 gives Q 0.75, which is stored and shown exactly.
    form.moveQSlider(Side::Left, 3);
    EXPECT_EQ(slot(Side::Left, 0).Q(), 0.75);
    EXPECT_EQ(form.view(Side::Left).qText, "0.75");
    // Each move sets the filter at once, so only the last gain (5) remains. Position 6849 maps to
    // 1000 Hz, as in the map test.
    form.moveGainSlider(Side::Left, -7);
    form.moveGainSlider(Side::Left, 5);
    form.moveFreqSlider(Side::Left, 6849);
    EXPECT_EQ(slot(Side::Left, 0).Gain(), 5);
    EXPECT_EQ(slot(Side::Left, 0).Freq(), 1000);
    EXPECT_EQ(changes, 0) << "slider moves wait for the delayed event";
    EXPECT_TRUE(form.changePending());
    // All the moves produce one FilterChange, waited for for up to 5000 ms of event processing.
    // After it, both the pending flag and dFchange are clear.
    ASSERT_TRUE(test::runEventsUntil([&] { return changes > 0; }, 5000));
    EXPECT_FALSE(form.changePending());
    EXPECT_FALSE(form.dFchange);
    EXPECT_EQ(changes, 1);
}

TEST_F(FilterFormRules, NoChangeEventBeforeTheWindowWasShown) {
    // Before activate, neither choosing a type nor linking sends FilterChange.
    form.chooseType(Side::Left, iirPeak);
    form.setLinked(true);
    EXPECT_EQ(changes, 0);
}

TEST_F(FilterFormRules, ShowingAFilterNeverChangesIt) {
    // The fixed seed makes the random chains the same on every run. Each round fills all 20 slots
    // anew.
    std::mt19937 random(31);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto real = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            TIIRObj& f = slot(Side::Left, i);
            f.setTyp(pick(1, 8));
            f.setFilterChar(pick(0, 3));
            // Only allpass filters get order 1 or 2; every other type gets order 2.
            f.setGrad(f.Typ() == iirAllpass ? pick(1, 2) : 2);
            f.setFreq(real(5, 20000));
            f.setGain(real(-40, 40));
            f.setQ(real(0.1, 50)); // 0.707-like values between slider steps included
            f.setBypassed(pick(0, 1) == 1);
        }
        // The copy taken before activate is the reference. After each selection, every slot is
        // compared, not just the shown one.
        std::array<TIIRObj, 20> before = form.chain(Side::Left).aEq;
        form.activate();
        for (int i = 0; i < 20; ++i) {
            form.selectEntry(Side::Left, i);
            for (int k = 0; k < 20; ++k) {
                SCOPED_TRACE(testing::Message()
                             << "round " << round << ", shown " << i << ", slot " << k);
                const TIIRObj& a = before[static_cast<size_t>(k)];
                const TIIRObj& b = slot(Side::Left, k);
                EXPECT_EQ(a.Typ(), b.Typ());
                EXPECT_EQ(a.Grad(), b.Grad());
                EXPECT_EQ(a.FilterChar(), b.FilterChar());
                EXPECT_EQ(std::memcmp(&a.digitalSections(), &b.digitalSections(), sizeof(TIIR)), 0);
                // Packing the doubles into arrays and comparing with memcmp checks bit patterns,
                // so -0.0 against 0.0, or a last-bit rounding through a widget value, counts as a
                // change.
                const double pa[] = {a.Freq(), a.Gain(), a.Q()};
                const double pb[] = {b.Freq(), b.Gain(), b.Q()};
                EXPECT_EQ(std::memcmp(pa, pb, sizeof pa), 0);
                EXPECT_EQ(a.Bypassed(), b.Bypassed());
            }
        }
    }
    // Showing all 20 filters in both rounds sends no change event.
    EXPECT_EQ(changes, 0);
}

TEST_F(FilterFormRules, LinkDoublesTheTimePerSampleAndTimingLeavesTheChainAlone) {
    setSlot(Side::Left, 0, iirLowpass, 8, 2000);
    form.chain(Side::Left).bypass = false;
    form.activate();
    EXPECT_EQ(form.view(Side::Left).timeText, "Calc time/sample 0.10\u00b5s");
    int linkCalls = 0;
    form.linkChanged = [&] { ++linkCalls; };
    // Linking sets dLinkFromEQL, calls linkChanged once, sends one FilterChange, and doubles the
    // shown time per sample.
    form.setLinked(true);
    EXPECT_TRUE(form.dLinkFromEQL);
    EXPECT_EQ(linkCalls, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form.view(Side::Left).timeText, "Calc time/sample 0.20\u00b5s");

    // The timing run works on a copy: the live filter's history is what it was.
    TIIRObj& live = slot(Side::Left, 0);
    // The live filter is driven with 100 samples so that its history is not zero. A copy taken
    // then must stay in step with it after updateSectionInfo; any state the timing run touched
    // would show as a differing output sample.
    for (int n = 0; n < 100; ++n)
        live.NewCycle(n % 7 == 0 ? 1.0 : -0.25);
    TIIRObj reference = live;
    form.updateSectionInfo(Side::Left);
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ(live.NewCycle(0.5), reference.NewCycle(0.5)) << n;
}

TEST_F(FilterFormRules, OwnerChainsAreEditedInPlace) {
    tFilterBlock left, right;
    // useChains points the controller at the owner's chains. Edits land there, and the
    // controller's own chain stays Flat.
    form.useChains(&left, &right);
    form.activate();
    form.chooseType(Side::Right, iirHighpass);
    EXPECT_EQ(right.aEq[0].Typ(), iirHighpass);
    EXPECT_EQ(form.ownChain(Side::Right).aEq[0].Typ(), iirFlat);
    form.setBypassAll(Side::Right, false);
    EXPECT_FALSE(right.bypass);
    form.setBypassThis(Side::Right, true);
    EXPECT_TRUE(right.aEq[0].Bypassed());
}

} // namespace
