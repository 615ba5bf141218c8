// The filter design window on its controller: showing filters through the widgets leaves them
// alone, slider moves reach the owner once and redraw the response at that moment, the link
// hides the right half, the response curves hold the chains' responses, and both languages.
#include "display/filter_design/filter_form.h"

#include "display/diagram/diagram_widget.h"
#include "tests/support/gui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using namespace tonalyx;

namespace {

// Five filters on the left, two on the right, both chains applied.
void fiveFilterChains(tFilterBlock& l, tFilterBlock& r) {
    auto set = [](TIIRObj& f, int typ, int grad, double freq, double gain, double q) {
        f.setTyp(typ);
        f.setGrad(grad);
        f.setFreq(freq);
        f.setGain(gain);
        f.setQ(q);
    };
    set(l.aEq[0], iirHighpass, 4, 40, 0, 1);
    set(l.aEq[1], iirShelvingLow, 2, 120, 6, 1);
    set(l.aEq[2], iirPeak, 2, 1234.5, -9, 0.707);
    set(l.aEq[3], iirPeak, 2, 4100, 4, 3.3);
    set(l.aEq[4], iirLowpass, 6, 15000, 0, 1);
    l.aEq[4].setFilterChar(charBessel);
    set(r.aEq[0], iirBandstop, 2, 3000, 0, 2);
    set(r.aEq[1], iirShelvingHigh, 2, 8000, -6, 1);
    // Both chains are taken out of bypass so that the drawn curves include their filters.
    l.bypass = r.bypass = false;
}

// Each test gets a fresh pair of chains from fiveFilterChains. request points the window at them
// at 48 kHz and counts onChange calls.
struct FilterWindow : ::testing::Test {
    FilterWindow() {
        test::guiApp();
        fiveFilterChains(left, right);
    }
    TFilterForm::Request request() {
        TFilterForm::Request r;
        r.sampleRate = 48000;
        r.caption = outputFilterCaption(69);
        r.left = &left;
        r.right = &right;
        r.onChange = [this] { ++changes; };
        return r;
    }
    tFilterBlock left, right;
    int changes = 0;
};

TEST_F(FilterWindow, ResponseCurvesHoldTheChainsAndFollowTheShownFilter) {
    TFilterForm w;
    w.prepare(request());
    w.resize(980, 720);
    w.show();
    ASSERT_TRUE(test::runEventsUntil([&] { return w.isVisible(); }, 5000));
    // Five filters plus the trailing Flat entry give six rows.
    EXPECT_EQ(w.side[0].list->count(), 6);
    EXPECT_EQ(w.side[0].list->item(2)->text(), "Eq:2 Peak");

    // The drawn magnitude is the product of the applied filters.
    const auto f = responseFrequencies(48000);
    TDiagramm& d = w.diagram().diagram();
    const Tcurve& magL = *d.aline[0];
    ASSERT_EQ(magL.points(), static_cast<int32_t>(f.size()));
    // Every 37th frequency is checked. The expected value sums 20·log10 of each left filter's
    // magnitude, which is the dB of their product, to within 1e-9.
    for (size_t i = 0; i < f.size(); i += 37) {
        double expected = 0;
        for (int k = 0; k < 5; ++k)
            expected += 20 * std::log10(left.aEq[static_cast<size_t>(k)].Hz(f[i], Betrag));
        EXPECT_NEAR(magL.OriY->getsmAr(static_cast<int32_t>(i)), expected, 1e-9) << f[i];
    }
    // The highlighted filter is the one shown, then the one under the mouse.
    w.side[0].list->setCurrentRow(3);
    EXPECT_EQ(w.highlightedSlot(), 3);
    w.highlight(0, 1);
    EXPECT_EQ(w.highlightedSlot(), 1);
    // Slot 1 is the +6 dB low shelf at 120 Hz, so its response at the first frequency is close to
    // its full gain.
    EXPECT_NEAR(w.highlightResponse().magDb.front(), 6, 0.05) << "the low shelf at 10 Hz";
    test::saveScreen(w, QStringLiteral("filter_form_five_filters.png"));
    w.highlight(0, -1);
    EXPECT_EQ(w.highlightedSlot(), 3);
}

TEST_F(FilterWindow, ShowingFiltersThroughTheWidgetsLeavesThemBitIdentical) {
    TFilterForm w;
    w.prepare(request());
    w.show();
    std::array<TIIRObj, 20> before = left.aEq;
    // The rows visit every filter and the Flat row 5, and come back to row 2 more than once. All
    // 20 slots are compared after each visit.
    for (int row : {2, 0, 3, 1, 4, 2, 5, 2}) {
        w.side[0].list->setCurrentRow(row);
        for (int k = 0; k < 20; ++k) {
            const TIIRObj& a = before[static_cast<size_t>(k)];
            const TIIRObj& b = left.aEq[static_cast<size_t>(k)];
            ASSERT_EQ(a.Q(), b.Q()) << row << " " << k;
            ASSERT_EQ(a.Freq(), b.Freq()) << row << " " << k;
            ASSERT_EQ(a.Gain(), b.Gain()) << row << " " << k;
            ASSERT_EQ(a.Grad(), b.Grad()) << row << " " << k;
            ASSERT_EQ(std::memcmp(&a.digitalSections(), &b.digitalSections(), sizeof(TIIR)), 0);
        }
    }
    // The slider shows the nearest step, 3, while the filter keeps its Q of 0.707 exactly.
    EXPECT_EQ(w.side[0].q->value(), 3) << "Q 0.707 shows at the nearest step";
    EXPECT_EQ(left.aEq[2].Q(), 0.707);
    EXPECT_EQ(changes, 0);
}

TEST_F(FilterWindow, ASliderDragReachesTheOwnerOnceAndRedrawsThen) {
    TFilterForm w;
    w.prepare(request());
    w.show();
    w.side[0].list->setCurrentRow(3); // the 4.1 kHz peak
    // Bin 400 of the left magnitude before the drag is the reference value.
    const double before = w.response(0).magDb[400];
    for (int g : {5, 8, 12})
        w.side[0].gain->setValue(g);
    EXPECT_EQ(left.aEq[3].Gain(), 12);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(w.response(0).magDb[400], before) << "the curve waits for the delayed event";
    ASSERT_TRUE(test::runEventsUntil([&] { return changes > 0; }, 5000));
    EXPECT_EQ(changes, 1);
    EXPECT_NE(w.response(0).magDb[400], before);
    EXPECT_EQ(w.side[0].gainLabel->text(), "12");
}

TEST_F(FilterWindow, LinkHidesTheRightHalfAndCopiesNothingItself) {
    TFilterForm w;
    w.prepare(request());
    w.show();
    const int wide = w.width();
    // The click hides the right group, retitles the left one, narrows the window and sends one
    // change. The right curve then equals the left, while the right chain still holds its
    // bandstop.
    w.CBlink->click();
    EXPECT_TRUE(w.linked());
    EXPECT_FALSE(w.side[1].group->isVisible());
    EXPECT_EQ(w.side[0].group->title(), "Filter Left + Right Channel");
    EXPECT_LT(w.width(), wide);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(w.response(1).magDb, w.response(0).magDb);
    EXPECT_EQ(right.aEq[0].Typ(), iirBandstop) << "the owner decides what the link copies";
    test::saveScreen(w, QStringLiteral("filter_form_linked.png"));
}

TEST_F(FilterWindow, GermanAndEnglishCaptions) {
    TFilterForm w;
    w.prepare(request());
    // setLang switches group titles, type names, list entries, labels and the link caption
    // together; switching back restores the English texts.
    w.setLang(68);
    w.show();
    EXPECT_EQ(w.side[0].group->title(), "Filter linker Kanal");
    EXPECT_EQ(w.side[0].typ->itemText(4), "Tiefpass");
    EXPECT_EQ(w.side[0].list->item(0)->text(), "Eq:0 Hochpass");
    EXPECT_TRUE(w.side[0].used->text().startsWith("Benutzte Biquads: "));
    EXPECT_EQ(w.CBlink->text(), QString::fromUtf8("Kan\u00e4le koppeln"));
    test::saveScreen(w, QStringLiteral("filter_form_german.png"));
    w.setLang(69);
    EXPECT_EQ(w.side[0].group->title(), "Filter Left Channel");
    EXPECT_EQ(w.side[0].list->item(0)->text(), "Eq:0 Highpass");
    EXPECT_EQ(w.side[1].bypassThis->text(), "ByPass this Filter");
}

TEST_F(FilterWindow, InputChainsAreEditedAsCopiesAndTakenBackAtEveryChange) {
    TFilterForm w;
    bool link = false;
    int applied = 0;
    InputFilterRequest r;
    r.left = &left;
    r.right = &right;
    r.link = &link;
    r.inputRate = 44100;
    r.applied = [&] { ++applied; };
    // editInputFilters blocks while the window runs, so the checks run from a 20 ms timer. The
    // timer waits until the window is visible, acts once, and then deletes itself.
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [&, t] {
        if (!w.isVisible()) return;
        t->deleteLater();
        EXPECT_EQ(w.windowTitle(), "Time Domain Input-Filter select");
        EXPECT_NE(&w.controller().chain(FilterFormController::Left), &left) << "a copy";
        // Row 5 is the Flat entry after the five filters.
        w.controller().selectEntry(FilterFormController::Left, 5); // the Flat entry
        w.controller().chooseType(FilterFormController::Left, iirLowpass);
        EXPECT_EQ(left.aEq[5].Typ(), iirLowpass) << "taken back at the change";
        // Linking and then closing means that, on return, the link flag is set, the right chain
        // holds the left one, and applied has been called 3 times.
        w.CBlink->click();
        w.BBclose->click();
    });
    t->start();
    EXPECT_EQ(editInputFilters(w, r), QDialog::Accepted);
    EXPECT_TRUE(link);
    EXPECT_EQ(right.aEq[0].Typ(), iirHighpass) << "linked: the right chain is the left one";
    EXPECT_EQ(right.aEq[5].Typ(), iirLowpass);
    EXPECT_EQ(applied, 3);
}

} // namespace
