// The time panel's picks, as both windows use them: a picked time becomes the nearest sample with
// halves to the even one, the range lines start at that sample, unbound parameters are left
// alone (the 3D window's menu still reports the pick), and the 3D window's echo point ends the
// FFT range lines early.
#include "display/diagram/diagram_widget.h"
#include "display/diagram/time_panel.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cmath>
#include <vector>

namespace tonalyx {
namespace {

template <class T> PickedValue<T> boundTo(T& value) {
    return {[&value] { return value; }, [&value](T v) { value = v; }};
}

TEST(TimePanel, PickedTimesRoundToTheNearestSampleWithHalvesToEven) {
    struct Case {
        double ms;
        int32_t rate, sample;
    } cases[] = {
        {12.5, 48000, 600}, {10, 44100, 441}, {0.25, 2000, 0},   {0.75, 2000, 2},
        {1.25, 2000, 2},    {1.75, 2000, 4},  {-0.75, 2000, -2}, {0.3, 2000, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickedSample(c.ms, c.rate), c.sample) << c.ms << " ms at " << c.rate;
    EXPECT_EQ(sampleTime_ms(600, 48000), 12.5);
    EXPECT_EQ(sampleTime_ms(5, 0), 0);
}

struct Host {
    QWidget window;
    int32_t rate = 2000, points = 100;
    DiagramWidget* dia = new DiagramWidget(&window);
    TimePanel* panel;
    int changes = 0;

    explicit Host(TimePanel::Menu menu) : panel(new TimePanel(&window, menu, rate, points)) {
        panel->setWidget(dia);
        panel->onChanged = [this] { ++changes; };
        dia->diagram().setxSkalalog(false);
        dia->diagram().setX_minX_Max(0, 100);
    }
    void pickAt(double x) { dia->diagram().FcurXval = x; }
};

TEST(TimePanel, BothMenusPickTheSameSampleAndDrawTheBlockFromIt) {
    test::guiApp();
    for (TimePanel::Menu menu : {TimePanel::Menu::Frequency, TimePanel::Menu::View3D}) {
        Host h(menu);
        int32_t start = -7;
        h.panel->picks.fftBegin_samp = boundTo(start);
        // 1.25 ms at 2 kHz is sample 2.5: the even sample 2, and the lines from 1 ms.
        h.pickAt(1.25);
        h.panel->act(TimePoint::FFTbegin);
        EXPECT_EQ(start, 2);
        const TDiagramm& z = h.dia->diagram();
        EXPECT_TRUE(z.FRangeLines);
        EXPECT_EQ(z.RangeLX, 1.0);
        EXPECT_EQ(z.RangeRX, 51.0);
        h.pickAt(1.75);
        h.panel->act(TimePoint::FFTbegin);
        EXPECT_EQ(start, 4);
        EXPECT_EQ(h.changes, 2);
    }
}

TEST(TimePanel, UnboundPicksChangeNothingAndOnlyTheThreeDMenuReportsThem) {
    test::guiApp();
    struct Case {
        TimePanel::Menu menu;
        int reports;
    } cases[] = {{TimePanel::Menu::Frequency, 0}, {TimePanel::Menu::View3D, 3}};
    for (const Case& c : cases) {
        Host h(c.menu);
        h.pickAt(12);
        h.dia->diagram().curYval = -0.5;
        for (TimePoint p : {TimePoint::EchoPoint, TimePoint::FFTbegin, TimePoint::TriggerLevel})
            h.panel->act(p);
        EXPECT_EQ(h.changes, c.reports);
        EXPECT_FALSE(h.dia->diagram().FExtraLine);
        EXPECT_FALSE(h.dia->diagram().FRangeLines);

        double trigger = 0, echo = 0;
        h.panel->picks.triggerLevel = boundTo(trigger);
        h.panel->picks.echo_ms = boundTo(echo);
        h.panel->act(TimePoint::TriggerLevel);
        h.panel->act(TimePoint::EchoPoint);
        EXPECT_EQ(trigger, 0.5);
        EXPECT_EQ(echo, 12);
        EXPECT_TRUE(h.dia->diagram().FExtraLine);
        EXPECT_EQ(h.changes, c.reports + 2);
    }
}

TEST(TimePanel, EchoPointEndsTheRangeLinesWhenItComesFirst) {
    test::guiApp();
    Host h(TimePanel::Menu::View3D);
    h.rate = 51200;
    h.points = 1024;
    // Without a bound echo point there are no lines to place.
    h.panel->fftLines(10);
    EXPECT_EQ(h.dia->diagram().RangeRX, 0);
    double echo = 25;
    h.panel->picks.echo_ms = boundTo(echo);
    struct Case {
        double echo, right;
    } cases[] = {{25, 25}, {-1, 30}, {40, 30}, {30, 30}};
    for (const Case& c : cases) {
        echo = c.echo;
        h.panel->fftLines(10);
        EXPECT_EQ(h.dia->diagram().RangeLX, 10);
        EXPECT_DOUBLE_EQ(h.dia->diagram().RangeRX, c.right) << c.echo;
    }
}

// The signals of a hand-over draw as the diagram's copying entry would draw them on an axis of
// n / rate x 1000 ms, also when only the rate changes and the axis with it.
TEST(TimePanel, SignalsDrawAsCopiesOnTheirTimeAxis) {
    test::guiApp();
    Host live(TimePanel::Menu::Frequency), copied(TimePanel::Menu::Frequency);
    for (Host* h : {&live, &copied}) {
        h->panel->configureFrequencyDiagram(3);
        h->dia->diagram().setX_minX_Max(0, 40);
        h->dia->diagram().Resize(500, 300);
    }
    const std::vector<uint32_t> colours = {0x0000FF, 0x00A000};
    constexpr int32_t n = 3000;
    Tsamplemem y[2] = {Tsamplemem(n), Tsamplemem(n)};
    for (int32_t rate : {96000, 48000, 96000}) {
        for (int32_t k = 0; k < 2; ++k)
            for (int32_t i = 0; i < n; ++i)
                y[k].smpoi()[i] = std::sin(i * (0.01 + 0.02 * k) + rate * 1e-3);
        tDiaCurveData dc[2];
        dc[0].y0td_Val = &y[0];
        dc[1].y0td_Val = &y[1];
        live.panel->putSignals(dc, 2, rate, colours);

        Tsamplemem axis(n);
        for (int32_t i = 0; i < n; ++i)
            axis.smpoi()[i] = double(i) / rate * 1000.0;
        TDiagramm& z = copied.dia->diagram();
        for (int32_t k = 0; k < 2; ++k) {
            z.SetdataPointer(&y[k], &axis, k, false);
            z.aline[k]->FColLine = colours[size_t(k)];
        }
        z.paintNew(0);
        const QImage a = live.dia->picture(), b = copied.dia->picture();
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << rate;
    }
}

} // namespace
} // namespace tonalyx
