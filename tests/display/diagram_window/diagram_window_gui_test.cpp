// The diagram window: which slot each result takes, combined slots, the legend, the time
// diagram and its popup, settings, text export and the picture. Screenshots go to
// build/screens/.
#include "display/diagram_window/diagram_window.h"
#include "display/meter/level_bar_graph.h"
#include "dsp/correction.h"
#include "platform/colour.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"

#include "tests/support/file_test.h"
#include "tests/support/gui.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace tonalyx {
namespace {

// A pick bound to a local value of the test.
template <class T> PickedValue<T> boundTo(T& value) {
    // The pick reads and writes the caller's variable by reference, so that variable must outlive
    // every use of the pick.
    return {[&value] { return value; }, [&value](T v) { value = v; }};
}

using test::guiApp;

// Ten rounds of the event loop, enough here for posted hand-overs, clear messages and their
// replies to be handled.
void drain() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// n log-spaced frequencies from 20 Hz to 20 kHz.
std::unique_ptr<Tsamplemem> freqAxis(int32_t n) {
    // Point i lies at 20 x 1000^(i / (n - 1)) Hz; for n = 64, point 21 is 200 Hz. Callers pass n
    // of at least 2.
    auto x = std::make_unique<Tsamplemem>(n);
    for (int32_t i = 0; i < n; ++i)
        x->setsmAr(i, 20.0 * std::pow(1000.0, double(i) / (n - 1)));
    return x;
}

std::unique_ptr<Tsamplemem> filled(int32_t n, double v) {
    // A flat curve, so any single point shows which level was handed over.
    auto m = std::make_unique<Tsamplemem>(n);
    m->fillComplete(v);
    return m;
}

// Clears the selection of every slot, those above 7 included, then selects only the given ones;
// each index must name an existing slot.
void selectOnly(Tdiafrm& w, std::initializer_list<int32_t> which) {
    for (auto& c : w.diagram().aline)
        c->Fsel = false;
    for (int32_t s : which)
        w.diagram().aline[s]->Fsel = true;
}

std::vector<int32_t> selected(Tdiafrm& w) {
    // Only slots 0 to 7 are reported.
    std::vector<int32_t> s;
    for (int32_t k = 0; k < 8; ++k)
        if (w.diagram().aline[k]->Fsel) s.push_back(k);
    return s;
}

// The application exists before the window member is built.
struct WithApp {
    // Listed as a base before the member, so the application exists before the window is
    // constructed.
    WithApp() { guiApp(); }
};

struct DiagramWindow : ::testing::Test, WithApp {
    // A fixed size keeps pixel positions and screenshots independent of the default size.
    DiagramWindow() { w.resize(820, 560); }
    Tdiafrm w;
};

// Each channel carries its number + 1, so the slot it landed in says where it went.
TEST_F(DiagramWindow, ResultsTakeTheSelectedSlotsAndSkipTheSpecialOnes) {
    struct Case {
        std::vector<int32_t> sel;
        int32_t channels;
        std::vector<int32_t> expected; // slot of channel 0, 1, ...
    };
    // Channels fill the selected slots in order; with fewer slots than channels the extra channels
    // are dropped.
    const std::vector<Case> cases = {
        {{0, 1}, 2, {0, 1}},
        {{2, 5}, 2, {2, 5}},
        {{3}, 2, {3}},            // more channels than slots: the rest is dropped
        {{8, 9, 10, 11}, 2, {8}}, // 9 to 11 are special: never overwritten
        {{1, 4, 6}, 3, {1, 4, 6}},
    };
    const auto xp = freqAxis(32);
    const Tsamplemem& x = *xp;
    for (const Case& c : cases) {
        // A fresh window per case, so no slot keeps data from an earlier case.
        Tdiafrm fresh;
        for (auto& cur : fresh.diagram().aline)
            cur->Fsel = false;
        for (int32_t s : c.sel)
            fresh.diagram().aline[s]->Fsel = true;
        std::vector<std::unique_ptr<Tsamplemem>> data;
        for (int32_t ch = 0; ch < c.channels; ++ch)
            data.push_back(filled(32, ch + 1));
        std::vector<tDiaCurveData> dc(c.channels);
        for (int32_t ch = 0; ch < c.channels; ++ch)
            dc[ch].y0fd_Val = data[ch].get();
        fresh.putCurvesNew(dc.data(), c.channels, &x, 48000, true);
        // All 12 slots are checked: any slot not expected must hold no valid data.
        for (int32_t k = 0; k < 12; ++k) {
            const Tcurve& cur = *fresh.diagram().aline[k];
            const auto it = std::find(c.expected.begin(), c.expected.end(), k);
            if (it == c.expected.end()) {
                EXPECT_FALSE(cur.ValidData) << "slot " << k;
                continue;
            }
            // Channel ch carries ch + 1, so the slot listed at position p must read p + 1; in the
            // case {1, 4, 6}, slot 4 reads 2.
            const double want = double(it - c.expected.begin()) + 1;
            ASSERT_EQ(cur.points(), 32);
            EXPECT_EQ(cur.OriY->getsmAr(5), want) << "slot " << k;
            EXPECT_TRUE(cur.Fcvis);
            EXPECT_EQ(cur.Sfreq, 48000);
            // The slot carries the hand-over's x axis, checked at its last point.
            EXPECT_EQ(cur.xaxis->getsmAr(31), x.getsmAr(31));
        }
    }
}

// A peak slot holds the running maximum (numpy.maximum.accumulate) of its source over the
// hand-overs since it was cleared; a quotient of a slot with itself is 0 dB.
TEST_F(DiagramWindow, PeakAndQuotientSlotsFollowEveryHandOver) {
    // Only slot 0 receives results; slot 3 holds its peak and slot 4 divides it by itself.
    selectOnly(w, {0});
    Tcurve& peak = *w.diagram().aline[3];
    peak.Foperation = ePeak;
    peak.Fop1 = 0;
    Tcurve& quot = *w.diagram().aline[4];
    quot.Foperation = eDivi;
    quot.Fop1 = quot.Fop2 = 0;
    // Clearing slot 3 empties the hold, so the first round sets the maximum.
    ASSERT_TRUE(w.wmclearcurve(3));

    constexpr int32_t n = 200;
    const auto xp = freqAxis(n);
    const Tsamplemem& x = *xp;
    // Seeded, so every run draws the same levels between -120 and 0 dB.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(-120, 0);
    // Starts far below any level, so the first round's values become the maximum.
    std::vector<double> running(n, -1e300);
    for (int round = 0; round < 6; ++round) {
        Tsamplemem y(n);
        for (int32_t i = 0; i < n; ++i) {
            y.setsmAr(i, level(rng));
            // The expected maximum is kept alongside, point by point, from the same draws the
            // window receives.
            running[i] = std::max(running[i], y.getsmAr(i));
        }
        tDiaCurveData dc;
        dc.y0fd_Val = &y;
        w.putCurvesNew(&dc, 1, &x, 48000, true);
        ASSERT_EQ(peak.points(), n);
        for (int32_t i = 0; i < n; ++i) {
            // Exact equality holds because a maximum is always one of the values handed over.
            ASSERT_EQ(peak.OriY->getsmAr(i), running[i]) << "round " << round << " point " << i;
            // A slot divided by itself stays at 0 dB within 0.01 at every point in every round.
            ASSERT_NEAR(quot.OriY->getsmAr(i), 0.0, 0.01) << "point " << i;
        }
        EXPECT_TRUE(peak.Fcvis && quot.Fcvis);
    }

    // Clearing restarts the hold with the next result (also through the posted message).
    QCoreApplication::postEvent(&w, new StepEvent(Tdiafrm::kMsgClearCurve, 3));
    // drain handles the posted clear; -150 is below every level drawn before, so reading it shows
    // that the hold restarted.
    drain();
    const auto low = filled(n, -150);
    tDiaCurveData dc;
    dc.y0fd_Val = low.get();
    w.putCurvesNew(&dc, 1, &x, 48000, true);
    EXPECT_EQ(peak.OriY->getsmAr(17), -150);

    // Indices outside the 12 slots must be refused both by the direct call and by the posted
    // message.
    for (int32_t bad : {-1, -1000, 12, 13}) {
        EXPECT_FALSE(w.wmclearcurve(bad)) << bad;
        QCoreApplication::postEvent(&w, new StepEvent(Tdiafrm::kMsgClearCurve, bad));
    }
    drain(); // rejected quietly
}

TEST_F(DiagramWindow, HandOverIsDrawnLaterWithTimeSignalsAndAnsweredOnce) {
    w.OpenSecundaryWindow(1);
    ASSERT_TRUE(w.hasTimeDiagram());
    EXPECT_EQ(w.secondaryTag(), 1 * 65536 + 749);
    // Channels 0 and 1 go to slots 2 and 5.
    selectOnly(w, {2, 5});

    cFFTdat fft;
    fft.setAnzICha(2);
    fft.MeasuringModeF = 1;
    fft.DiagramForm = Sample_2D;
    fft.fdbMode = dbMode_dBV;
    TGdata g(fft);
    g.makeAsd(64);
    g.asdZ.resize(2);
    for (int ch = 0; ch < 2; ++ch) {
        // Channel ch's spectrum is flat at -10 x (ch + 1) dB and its time block flat at 0.25 x (ch
        // + 1), so slot 5 reads -20 and the second time curve 0.5.
        g.asdDia[ch]->fillComplete(-10.0 * (ch + 1));
        g.asdZ[ch] = std::make_unique<Tsamplemem>(480);
        g.asdZ[ch]->fillComplete(0.25 * (ch + 1));
        // asdZz holds plain pointers into asdZ; the exchange check below compares exactly these
        // pointers.
        g.asdZz[ch] = g.asdZ[ch].get();
    }
    g.sdX = freqAxis(64);
    g.sfi = 48000;

    QObject owner;
    int replies = 0;
    // The reply callback counts how often the window answers this hand-over.
    w.PutDiaData(HandOver::lend(g, &owner, [&] { ++replies; }));
    // Nothing is drawn or answered inside the call.
    EXPECT_FALSE(w.diagram().aline[2]->ValidData);
    EXPECT_EQ(replies, 0);
    // Once the events run, the data is drawn and the hand-over answered exactly once.
    drain();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(w.handOverCount().drawn, 1);
    EXPECT_EQ(w.diagram().aline[2]->OriY->getsmAr(0), -10);
    EXPECT_EQ(w.diagram().aline[5]->OriY->getsmAr(0), -20);
    // The hand-over's dBV mode becomes the slot's y value kind.
    EXPECT_EQ(w.diagram().aline[5]->FValuelogY, edBV);

    // Time curves: the signal on a millisecond axis, coloured like the receiving slots.
    TDiagramm& z = *w.timeDiagram();
    ASSERT_EQ(z.aline[1]->points(), 480);
    EXPECT_EQ(z.aline[1]->OriY->getsmAr(3), 0.5);
    // Sample i lies at i / 48000 x 1000 ms, so the last of 480 samples sits at 479 / 48, about
    // 9.98 ms.
    EXPECT_DOUBLE_EQ(z.aline[1]->xaxis->getsmAr(479), 479.0 / 48.0);
    // Time curve k takes the colour of the slot that received channel k.
    EXPECT_EQ(z.aline[0]->FColLine, w.diagram().aline[2]->FColLine);
    EXPECT_EQ(z.aline[1]->FColLine, w.diagram().aline[5]->FColLine);

    // A 3D hand-over goes to the 3D window, not into the slots.
    fft.DiagramForm = Sample_3D;
    // OnData3D counts the 3D hand-overs that carry both channels.
    int pushed = 0;
    w.OnData3D = [&](const TGdata& d) { pushed += d.asdDia.size() == 2; };
    // -99 would appear in slot 2 if the 3D data reached the slots; slot 2 must still read -10
    // while the reply is still sent.
    g.asdDia[0]->fillComplete(-99);
    w.PutDiaData(HandOver::lend(g, &owner, [&] { ++replies; }));
    drain();
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(w.diagram().aline[2]->OriY->getsmAr(0), -10);

    // An exchanging hand-over leaves the time blocks in the time curves and gives the record
    // the curves' former blocks, which it may overwrite.
    fft.DiagramForm = Sample_2D;
    for (int ch = 0; ch < 2; ++ch)
        g.asdZ[ch]->fillComplete(0.75);
    // Both blocks are noted so the swap can be checked by pointer.
    const Tsamplemem* lent = g.asdZ[1].get();
    const Tsamplemem* former = z.aline[1]->OriY.get();
    w.PutDiaData(HandOver::lendExchangeable(g, &owner, [&] { ++replies; }));
    drain();
    EXPECT_EQ(replies, 3);
    EXPECT_EQ(z.aline[1]->OriY.get(), lent);
    EXPECT_EQ(g.asdZ[1].get(), former);
    // Writing into the block given back to the record must leave the time curve's values
    // untouched.
    g.asdZ[1]->fillComplete(-1);
    EXPECT_EQ(z.aline[1]->OriY->getsmAr(3), 0.75);
    ASSERT_EQ(z.aline[1]->points(), 480);

    // Closing the secondary window removes the time diagram, clears the tag and hides the
    // splitter.
    w.closeSecondary();
    EXPECT_FALSE(w.hasTimeDiagram());
    EXPECT_EQ(w.secondaryTag(), 0);
    EXPECT_FALSE(w.splitter()->isVisibleTo(&w));
}

TEST_F(DiagramWindow, ScrollingShiftsTheSelectionAndKeepsOldResultsVisible) {
    selectOnly(w, {0, 1});
    // One step down moves a two-slot selection by two, and the newly selected slots are visible.
    w.curveScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(selected(w), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(w.diagram().aline[2]->Fcvis && w.diagram().aline[3]->Fcvis);
    w.curveScroller()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(selected(w), (std::vector<int32_t>{0, 1}));

    selectOnly(w, {6, 7});
    // A shift down from the last two slots leaves the selection where it is.
    w.shiftnewcurves(true);
    EXPECT_EQ(selected(w), (std::vector<int32_t>{6, 7})); // already at the end
    selectOnly(w, {1, 2});
    // newcurves(-2) from slots 1 and 2 stops at slot 0 rather than losing a slot; an offset of 100
    // is refused outright.
    w.newcurves(-2);
    EXPECT_EQ(selected(w), (std::vector<int32_t>{0, 1})); // stops at slot 0
    w.newcurves(100);                                     // too far: nothing happens
    EXPECT_EQ(selected(w), (std::vector<int32_t>{0, 1}));
}

TEST_F(DiagramWindow, LegendTogglesCopiesAddsAndClears) {
    auto& a = w.diagram().aline;
    const auto xp = freqAxis(16);
    const Tsamplemem& x = *xp;
    // -6.0206 dB is an amplitude of 0.5, so adding two such curves gives 1.0, that is 0 dB.
    const auto y0 = filled(16, -6.0206), y1 = filled(16, -6.0206);
    a[0]->SetOriY(y0.get());
    a[0]->xaxis = copyMem(&x);
    a[1]->SetOriY(y1.get());
    a[1]->xaxis = copyMem(&x);
    a[0]->Name = "left";

    int dialogFor = -1;
    // The curve dialog is replaced by a hook that records the slot it was opened for.
    w.OnCurveDialog = [&](int32_t k) { dialogFor = k; };
    const bool sel = a[4]->Fsel;
    // Ctrl + right toggles the selection without opening a dialog; a plain press opens it for that
    // slot.
    w.legendPressed(4, true); // Ctrl + right toggles
    EXPECT_EQ(a[4]->Fsel, !sel);
    EXPECT_EQ(dialogFor, -1);
    w.legendPressed(4, false);
    EXPECT_EQ(dialogFor, 4);

    const uint32_t colour3 = a[3]->FColLine;
    // A plain drop copies name and data, but the target keeps its colour and slot index.
    w.dropCurve(0, 3, false); // a copy that keeps the target's colour
    EXPECT_EQ(a[3]->Name, "left");
    EXPECT_EQ(a[3]->FColLine, colour3);
    EXPECT_EQ(a[3]->line, 3);
    EXPECT_EQ(a[3]->OriY->getsmAr(2), -6.0206);

    // The confirmation hook answers yes without showing a dialog.
    w.confirmAddCurves = [](int32_t, int32_t) { return true; };
    w.dropCurve(0, 1, true); // two equal levels add up to +6.02 dB
    EXPECT_NEAR(a[1]->OriY->getsmAr(2), 0.0, 1e-3);

    // Notices are captured, so the refused addition of a curve to one in Ohm can be checked.
    test::CapturedNotices captured;
    CapturingNotifier& box = captured.notes;
    a[5]->SetOriY(y1.get());
    a[5]->xaxis = copyMem(&x);
    a[5]->FValuelogY = eOhm;
    w.dropCurve(0, 5, true);
    ASSERT_EQ(box.notices.size(), 1u);
    EXPECT_NE(box.notices[0].text.find("Units of the curves doesn't match !"), std::string::npos);

    // When the confirmation says no, the target keeps its data.
    w.confirmAddCurves = [](int32_t, int32_t) { return false; };
    const double before = a[2]->OriY->getsmAr(0);
    w.dropCurve(0, 2, true);
    EXPECT_EQ(a[2]->OriY->getsmAr(0), before);

    // Clearing: the data and names; with ConCCselections also back to slots 0 and 1.
    w.ConCCselections = true;
    // Clearing names every slot "unknown" in the curve and its legend label; with ConCCselections
    // set, slots 0 and 1 are selected again.
    w.clearCurves();
    EXPECT_FALSE(a[0]->ValidData);
    EXPECT_EQ(a[0]->Name, "unknown");
    EXPECT_EQ(w.legendLabel(0)->text(), "unknown");
    EXPECT_EQ(selected(w), (std::vector<int32_t>{0, 1}));
}

TEST_F(DiagramWindow, MarkersNamesAndTheCorrectionCurves) {
    selectOnly(w, {2, 5});
    // The group's dynamic offset of 3 is taken off the marker's y value: -20 - 3 = -23.
    w.diagram().aYgroup[0].FyOffDyn = 3;
    // The first point goes to the first selected slot, 2, and the second to slot 5; the two flags
    // set each slot's marker pattern, and setMarkerOn turns them over.
    w.setMarker(100, -20, 1000, -40, true, false);
    EXPECT_EQ(w.diagram().aline[2]->MarkerP.x, 100);
    EXPECT_EQ(w.diagram().aline[2]->MarkerP.y, -23);
    EXPECT_EQ(w.diagram().aline[2]->MarkPat, 1);
    EXPECT_EQ(w.diagram().aline[5]->MarkerP.x, 1000);
    EXPECT_EQ(w.diagram().aline[5]->MarkPat, 0);
    w.setMarkerOn(false, true);
    EXPECT_EQ(w.diagram().aline[2]->MarkPat, 0);
    EXPECT_EQ(w.diagram().aline[5]->MarkPat, 1);

    // The second text labels the second selected slot, 5.
    w.setText2selCurves("L", "R");
    EXPECT_EQ(w.legendLabel(5)->text(), "R");
    // With only one input name, slot 2 gets it as comment and slot 5 is named "-".
    w.setInputNames2CurveComments({"Mic in"});
    EXPECT_EQ(w.diagram().aline[2]->Comment, "Mic in");
    EXPECT_EQ(w.diagram().aline[5]->Name, "-");
    Tcurve* c = nullptr;
    ASSERT_TRUE(w.getselectedCurve(1, c));
    EXPECT_EQ(c, w.diagram().aline[3].get());

    Tcorri in, out;
    // Three pairs of frequency and correction: 20 Hz at +1, 1 kHz at 0, 20 kHz at -2.
    const double pts[] = {20, 1, 1000, 0, 20000, -2};
    ASSERT_TRUE(in.makecCorrArr(pts, 3));
    const uint32_t c6 = w.diagram().aline[6]->FColLine, c7 = w.diagram().aline[7]->FColLine;
    // Showing draws the input table in slot 6 with its three points and a fixed colour and sets
    // the y range; hiding gives slots 6 and 7 back their former colours.
    w.showCors(out, in, true);
    EXPECT_EQ(w.diagram().aline[6]->FColLine, 0x0000FFu);
    EXPECT_TRUE(w.diagram().aline[6]->Fcvis);
    EXPECT_EQ(w.diagram().aline[6]->points(), 3);
    EXPECT_FALSE(w.diagram().aline[7]->Fcvis); // the output table is not active
    EXPECT_EQ(w.diagram().aYgroup[0].Fymax, 10);
    w.showCors(out, in, false);
    EXPECT_EQ(w.diagram().aline[6]->FColLine, c6);
    EXPECT_EQ(w.diagram().aline[7]->FColLine, c7);
    EXPECT_FALSE(w.diagram().aline[6]->Fcvis);
}

TEST_F(DiagramWindow, XEditsTakeTypedNumbersWithinTheRange) {
    w.diagram().setX_minX_Max(20, 20000);
    struct Case {
        bool isMax;
        const char* text;
        double xmin, xmax;
    };
    // Each case acts on the range left by the case before it.
    const Case cases[] = {
        {true, "1 000", 20, 1000}, // blanks removed
        {true, "-5000", 20, 5000}, // absolute value
        {true, "10", 20, 5000},    // not above xmin: ignored
        {false, "100,5", 100.5, 5000}, {false, "abc", 100.5, 5000}, {false, "6000", 100.5, 5000},
    };
    for (const Case& c : cases) {
        QLineEdit* e = c.isMax ? w.xmaxEdit() : w.xminEdit();
        e->setText(c.text);
        w.xEditDone(c.isMax);
        EXPECT_EQ(w.diagram().Fxmin, c.xmin) << c.text;
        EXPECT_EQ(w.diagram().Fxmax, c.xmax) << c.text;
    }
    EXPECT_EQ(w.xmaxEdit()->text(), "5000");
    EXPECT_EQ(w.xminEdit()->text(), "100"); // the decimals of the grid step at 100
}

TEST_F(DiagramWindow, TimeDiagramPopupPicksThroughTheBoundParameters) {
    w.show();
    w.OpenSecundaryWindow(4);
    TDiagramm& z = *w.timeDiagram();
    EXPECT_FALSE(z.Fxlog);
    EXPECT_EQ(z.xEinH, "ms");
    EXPECT_TRUE(z.FDia2Up);
    // At 48000 Hz with 4800 FFT points, one block spans 4800 / 48000 x 1000 = 100 ms.
    w.setSF(48000);
    w.setFFTpoints(4800);
    int changes = 0;
    w.OnParaChange = [&] { ++changes; };

    // The pick position is 12.5 ms at a value of -0.4.
    z.FcurXval = 12.5;
    z.curYval = -0.4;
    // Without pointers the picks do nothing.
    w.timePointAction(Tdiafrm::TimePoint::EchoPoint);
    w.timePointAction(Tdiafrm::TimePoint::TriggerLevel);
    w.timePointAction(Tdiafrm::TimePoint::FFTbegin);
    // Without bound parameters none of the three picks reports a change.
    EXPECT_EQ(changes, 0);

    double echo = 0, trigger = 0;
    int32_t start = 0;
    // The bound order is trigger level, echo point and FFT start.
    w.timePicks() = {boundTo(trigger), boundTo(echo), boundTo(start)};
    w.timePointAction(Tdiafrm::TimePoint::EchoPoint);
    w.timePointAction(Tdiafrm::TimePoint::TriggerLevel);
    w.timePointAction(Tdiafrm::TimePoint::FFTbegin);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(echo, 12.5);
    EXPECT_TRUE(z.FExtraLine);
    // The trigger level takes the magnitude of the picked -0.4.
    EXPECT_EQ(trigger, 0.4);
    // 12.5 ms at 48 kHz is sample 600; the range lines run from 12.5 ms to 12.5 + 100 = 112.5 ms.
    EXPECT_EQ(start, 600);
    EXPECT_EQ(z.RangeLX, 12.5);
    EXPECT_EQ(z.RangeRX, 112.5);

    // The y range becomes symmetric about 0 at the picked magnitude, and DiagramEnd ends the x
    // axis at the pick.
    w.timePointAction(Tdiafrm::TimePoint::DiagramYmax);
    EXPECT_EQ(z.aYgroup[0].Fymax, 0.4);
    EXPECT_EQ(z.aYgroup[0].Fymin, -0.4);
    w.timePointAction(Tdiafrm::TimePoint::DiagramEnd);
    EXPECT_EQ(z.Fxmax, 12.5);
    // The default sets the echo point to -1, removes its line, shows both time curves and puts the
    // y maximum back at 1.
    w.timePointAction(Tdiafrm::TimePoint::DiagramDefault);
    EXPECT_EQ(echo, -1);
    EXPECT_FALSE(z.FExtraLine);
    EXPECT_EQ(w.visTdom, 3);
    EXPECT_EQ(z.aYgroup[0].Fymax, 1);

    // The popup's captions for a point inside the plot.
    const DiaRect r = z.Diareci;
    // The press at the plot centre comes before the popup is built, so its captions describe that
    // point.
    z.DiaMouseDown(DiaMouseButton::Other, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    w.MouseClickOnDia(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    const auto acts = w.timePopup()->actions();
    EXPECT_TRUE(acts[0]->text().startsWith("This point (")) << acts[0]->text().toStdString();
    EXPECT_TRUE(acts[0]->text().endsWith("FS) will be now"));
    // The popup shows the stored trigger level with its FS unit and the state of the impulse
    // option.
    EXPECT_EQ(acts[6]->text(), "trigger level : 0.400FS");
    EXPECT_EQ(acts[8]->text(), "around impulse is OFF");
    w.timePopup()->hide();
}

TEST_F(DiagramWindow, SettingsRoundTripWithTheTimeDiagramInItsOwnSection) {
    test::TempFolder dir;
    const auto file = dir.path() / "dia.ini";
    w.OpenSecundaryWindow(1);
    w.ConCCselections = true;
    w.ConCCcurves = false;
    w.visTdom = 2;
    w.levelMeter()->SetoverLevdB(-7);
    w.diagram().setX_minX_Max(50, 5000);
    w.timeDiagram()->setX_minX_Max(0, 40);
    // The time diagram's settings go into a section of their own, whose name adds "Z" to the given
    // one.
    ASSERT_TRUE(w.saveDia(file, "FFT2D"));
    // The file is read back through IniDocument to check single keys.
    const auto ini = IniDocument::fromText(test::readAll(file));
    EXPECT_TRUE(ini->readBool("FFT2D", "ConCCselections", false));
    EXPECT_EQ(ini->readReal("FFT2D", "LevelMeter.overLevdB", 0), -7);
    EXPECT_EQ(ini->readReal("FFT2D", "xmax", 0), 5000);
    EXPECT_EQ(ini->readReal("FFT2DZ", "xmax", 0), 40);

    // A second window with its own time diagram loads what the first saved.
    Tdiafrm back;
    back.resize(820, 560);
    back.OpenSecundaryWindow(1);
    back.loadDia(file, "FFT2D", nullptr);
    EXPECT_TRUE(back.ConCCselections);
    EXPECT_FALSE(back.ConCCcurves);
    EXPECT_EQ(back.levelMeter()->overLevdB(), -7);
    EXPECT_EQ(back.diagram().Fxmin, 50);
    EXPECT_EQ(back.diagram().Fxmax, 5000);
    EXPECT_EQ(back.xmaxEdit()->text(), "5000");
    EXPECT_EQ(back.timeDiagram()->Fxmax, 40);
    EXPECT_EQ(back.visTdom, 3); // both time curves after loading
    // After loading, y group 7 of the time diagram carries the FS unit.
    EXPECT_EQ(back.timeDiagram()->aYgroup[7].fEinh, "FS");

    // A file that cannot be written is reported, not ignored.
    test::CapturedNotices captured;
    CapturingNotifier& box = captured.notes;
    // A path inside a missing folder fails and gives exactly one notice.
    EXPECT_FALSE(w.saveDia(dir.path() / "missing" / "dia.ini", "FFT2D"));
    EXPECT_EQ(box.notices.size(), 1u);
}

TEST_F(DiagramWindow, TextExportOfBothDiagramsAndItsFailures) {
    test::TempFolder dir;
    selectOnly(w, {0});
    const auto xp = freqAxis(64);
    const Tsamplemem& x = *xp;
    const auto y = filled(64, -12);
    tDiaCurveData dc;
    dc.y0fd_Val = y.get();
    w.putCurvesNew(&dc, 1, &x, 48000, true);
    const auto f = (dir.path() / "f.txt").string();
    // SaveAsText returns false when the file was written and true for each failure below.
    EXPECT_FALSE(w.SaveAsText(f, 'F'));
    const std::string text = test::readAll(f);
    EXPECT_NE(text.find("-12.00"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 101); // the header row and 100 rows
    EXPECT_EQ(text.rfind("Frequency [Hz];", 0), 0u);

    // With no time diagram open, the request with 'T' fails; once one is open, 't' writes.
    EXPECT_TRUE(w.SaveAsText((dir.path() / "t.txt").string(), 'T')); // no time diagram
    w.OpenSecundaryWindow(1);
    EXPECT_FALSE(w.SaveAsText((dir.path() / "t.txt").string(), 't'));
    // A missing folder and a device that refuses data both fail.
    EXPECT_TRUE(w.SaveAsText((dir.path() / "no" / "f.txt").string(), 'F'));
    EXPECT_TRUE(w.SaveAsText("/dev/full", 'F')); // the write itself fails
}

// The window as the user sees it: two results in slots 0 and 1, the legend and the meter, with
// the time diagram above. Colours are probed at computed places.
TEST_F(DiagramWindow, ScreenshotWithTwoCurvesLegendAndMeter) {
    w.OpenSecundaryWindow(1);
    test::TempFolder dir;
    // Loading a file that does not exist leaves the window on its first-start colours and ranges.
    w.loadDia(dir / "none.ini", "FFT2D", nullptr); // the colours and ranges of a first start
    w.show();
    selectOnly(w, {0, 1});
    w.diagram().aYgroup[0].Fymin = -100;
    w.diagram().aYgroup[0].Fymax = 0;
    w.diagram().aYgroup[0].setEinh("dBFS");
    w.diagram().aYgroup[0].Fyaxisvis = true;
    w.diagram().refreshX_();

    constexpr int32_t n = 512;
    const auto xp = freqAxis(n);
    const Tsamplemem& x = *xp;
    Tsamplemem l(n), r(n), tl(2400), tr(2400);
    for (int32_t i = 0; i < n; ++i) {
        const double f = x.getsmAr(i);
        // The left curve stays near -20 dB below 1 kHz and falls above it; at 100 Hz, 1 + 0.1^4
        // gives about -20.0004 dB. The right one wavers between -55 and -45.
        l.setsmAr(i, -20 - 10 * std::log10(1 + std::pow(f / 1000, 4)));
        r.setsmAr(i, -50 + 5 * std::sin(i / 40.0));
    }
    for (int32_t i = 0; i < 2400; ++i) {
        // The time signals repeat every 480 and every 160 samples, 10 ms and 3.33 ms at 48 kHz.
        tl.setsmAr(i, 0.8 * std::sin(i * 2 * M_PI / 480));
        tr.setsmAr(i, 0.3 * std::sin(i * 2 * M_PI / 160));
    }
    tDiaCurveData dc[2];
    dc[0].y0fd_Val = &l;
    dc[0].y0td_Val = &tl;
    dc[1].y0fd_Val = &r;
    dc[1].y0td_Val = &tr;
    w.setText2selCurves("left", "right");
    w.putCurvesNew(dc, 2, &x, 48000, true);
    w.timeDiagram()->setX_minX_Max(0, 50);
    w.levelMeter()->LevelLR(-20, -50);
    w.newPos();
    // drain lets the layout and painting finish before the screenshot is taken.
    drain();
    const QImage shot = test::saveScreen(w, "diagram_window.png");

    // Legend squares carry the curve colours.
    const QPoint sq0 = w.legendSquare(0)->geometry().center();
    // The centre pixel of each legend square must carry its slot's colour.
    EXPECT_EQ(fromQColor(shot.pixelColor(sq0)), w.diagram().aline[0]->FColLine);
    const QPoint sq1 = w.legendSquare(1)->geometry().center();
    EXPECT_EQ(fromQColor(shot.pixelColor(sq1)), w.diagram().aline[1]->FColLine);
    // The meter stands between the diagram and the legend, with its green left bar.
    const QRect meter = w.levelMeter()->geometry();
    // The meter must lie right of the diagram and left of the legend.
    EXPECT_GT(meter.left(), w.frequencyWidget()->geometry().right() - 1);
    EXPECT_LT(meter.right(), w.legendSquare(0)->geometry().left());
    const QRect bar = w.levelMeter()->LbarNorm().rect.translated(meter.topLeft());
    ASSERT_GT(bar.height(), 4);
    // The centre of the left bar must show the meter's normal colour.
    EXPECT_EQ(fromQColor(shot.pixelColor(bar.center())), w.levelMeter()->ColNormal());
    // The diagram wrote its scale into the meter.
    EXPECT_TRUE(w.levelMeter()->scaleShown());
    // The meter's scale follows group 0's range of -100 to 0.
    EXPECT_EQ(w.levelMeter()->maxLevdB(), 0);
    EXPECT_EQ(w.levelMeter()->minLevdB(), -100);
    // The left curve at 100 Hz (-20 dB) is drawn in its colour.
    TDiagramm& d = w.diagram();
    const QPoint dia = w.frequencyWidget()->geometry().topLeft();
    // The line may land one pixel off the computed row after rounding, so rows py - 1 to py + 1
    // are probed.
    const int px = int(std::lround(d.XtoPix(100)));
    const int py = d.YtoPix(false, d.aline[0]->PixYPdat, 0, -100, -20);
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy)
        found = fromQColor(shot.pixelColor(dia + QPoint(px, py + dy))) == d.aline[0]->FColLine;
    EXPECT_TRUE(found);

    // Copy to the clipboard: the frequency diagram's picture.
    w.EditCut();
    // EditCut puts the frequency diagram's picture on the clipboard, at the same size.
    const QImage clip = QGuiApplication::clipboard()->image();
    EXPECT_EQ(clip.size(), w.frequencyWidget()->picture().size());
    EXPECT_FALSE(w.getFormImage().isNull());
}

TEST_F(DiagramWindow, MeterHiddenInModesWithoutLevelsAndCloseIsRefused) {
    w.show();
    // Each listed mode must hide the meter, and mode 1 shows it again.
    for (uint16_t mode : {2, 3, 4, 9, 10}) {
        w.setMMmode(mode);
        EXPECT_FALSE(w.levelMeter()->isVisible()) << mode;
    }
    w.setMMmode(1);
    EXPECT_TRUE(w.levelMeter()->isVisible());
    // close returns false and the window stays visible.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
}

} // namespace
} // namespace tonalyx
