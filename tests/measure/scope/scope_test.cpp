// The oscilloscope's trace processing on synthetic frames: sample counts, the rate choice,
// triggering, single shot, the channel switches, calibration and the cursor read-outs.
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/core/registry.h"
#include "measure/scope/scope_measure.h"
#include "measure/scope/scope_sink.h"
#include "measure/scope/scope_traces.h"
#include "platform/ini_store.h"
#include "tests/support/app.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace tonalyx {
namespace {

// Kept as a named constant so that the sine helper and the trigger test's expected phase step use
// the same value of pi.
constexpr double kPi = std::numbers::pi;

// Builds n samples of amp·sin(2π·f·i/rate + phase); for example, f = 1000 and rate = 48000 advance
// the phase by 2π/48 ≈ 0.131 rad per sample.
std::vector<double> sine(int n, double f, double rate, double amp, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = amp * std::sin(2 * kPi * f * i / rate + phase);
    return v;
}

// Each case sets the rate before the time index, because setTimeIndex returns the sample count for
// the current rate and getSampleCount must then agree with it.
TEST(ScopeTraces, SampleCountsAndPoints) {
    ScopeTraces t;
    struct Case {
        int32_t idx;
        uint32_t rate;
        int32_t samples;
    };
    // Index 6 at 48000 Hz gives 1200 samples, and the same index at 44100 Hz would give a
    // different count, so each case pins one rate and index pair.
    for (const Case& c : {Case{8, 48000, 6000}, Case{6, 48000, 1200}, Case{0, 48000, 10000},
                          Case{3, 44100, 110}, Case{13, 8000, 40000},
                          // 9000 Hz x 20 us x 25 = 4.5: halves go to the even neighbour.
                          Case{1, 9000, 4}, Case{1, 11000, 6}}) {
        SCOPED_TRACE(c.idx);
        t.setSampleRate(c.rate);
        EXPECT_EQ(t.setTimeIndex(c.idx), c.samples);
        EXPECT_EQ(t.getSampleCount(c.rate), c.samples);
    }
    // The point count is rate times span plus 2: 48000 × 0.05 = 2400 gives 2402, and 96000 × 0.01
    // = 960 gives 962.
    EXPECT_EQ(ScopeTraces::getPoints(48000, 10 * 5e-3), 2402);
    EXPECT_EQ(ScopeTraces::getPoints(96000, 10 * 1e-3), 962);
    // An index beyond the table clamps to 13, the largest index used by the cases, and the
    // returned count follows the clamped index.
    const int32_t clamped = t.setTimeIndex(99);
    EXPECT_EQ(clamped, t.getSampleCount(t.sampleRate()));
    EXPECT_EQ(t.data().timeBidx, 13);
}

// The switch callback logs every rate it is offered, refuses the ones in the case's set and
// otherwise makes the offered rate the port's current rate.
TEST(ScopeTraces, AutomaticRateSkipsRefusedRates) {
    struct Case {
        const char* what;
        int32_t idx;
        std::set<uint32_t> refused;
        uint32_t chosen;
        const char* statusHas;
    };
    const Case cases[] = {
        {"1 ms/div: 96000 gives 962 points", 6, {}, 96000, ""},
        {"96000 refused", 6, {96000}, 55200, "96000 Hz refused"},
        {"20 ms/div fits no candidate: the lowest that runs", 10, {}, 8000, ""},
        {"20 ms/div, 8000 refused", 10, {8000}, 11025, "8000"},
        {"nothing runs",
         6,
         {8000, 11025, 22050, 32000, 44100, 48000, 55200, 96000, 192000},
         8000,
         "no sample rate works"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopeTraces t;
        TOsziData d = t.data();
        d.AutoSampleRate = true;
        t.setData(d);
        uint32_t current = 48000;
        std::vector<uint32_t> tried;
        const ScopeRateSwitch rates = [&](uint32_t r) {
            tried.push_back(r);
            if (c.refused.count(r)) return false;
            current = r;
            return true;
        };
        t.setTimeIndex(c.idx, rates);
        EXPECT_EQ(t.sampleRate(), c.chosen);
        // When all nine listed rates are refused, the port never accepts one and stays at 48000,
        // while the traces still report 8000, so the port-side check only runs when some rate was
        // accepted.
        if (c.refused.size() < 9) {
            EXPECT_EQ(current, c.chosen);
        }
        EXPECT_NE(t.rateStatus().find(c.statusHas), std::string::npos) << t.rateStatus();
        // Remembered for the time base: no second search.
        tried.clear();
        t.setTimeIndex(c.idx, rates);
        // A second call with the same index may probe the remembered rate once but must not walk
        // the candidate list again.
        EXPECT_TRUE(tried.empty() || tried.size() == 1);
    }
}

// 1 kHz at 48 kHz, 1 ms/div: every frame starts at a rising zero crossing, whatever the phase of
// the block (one sample is 0.131 rad).
TEST(ScopeTraces, TriggerStartsTheTraceAtTheCrossing) {
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(6);
    const int n = t.samplesPerFrame();
    const double w = 2 * kPi * 1000 / 48000;
    for (double phase : {0.3, 2.0, 4.4}) {
        SCOPED_TRACE(phase);
        const auto a = sine(n, 1000, 48000, 0.5, phase);
        ASSERT_TRUE(t.process(a.data(), a.data(), n));
        ASSERT_TRUE(t.triggerFound());
        // std::remainder folds the phase at the frame's first sample into (−π, π]; a value from 0
        // up to one sample step w means the frame begins at, or one sample after, a rising zero
        // crossing.
        const double at = std::remainder(w * t.lastTrigger().start + phase, 2 * kPi);
        EXPECT_GE(at, 0);
        EXPECT_LE(at, w + 1e-12);
        // On a rising slope the second trace point is never below the first.
        EXPECT_GE(t.y1()[1], t.y1()[0]);
        // The trace length equals VperDia, so one trace point is produced per screen column.
        EXPECT_EQ(static_cast<int32_t>(t.y1().size()), t.data().VperDia);
    }

    // Level 0.25 fires half a screen above the zero line; falling slope on the way down.
    TOsziData d = t.data();
    d.PegCha1Idx = 12; // 1 V/div
    d.triggLev = 0.25;
    d.triggSlopeP = false;
    t.setData(d);
    // At 1 V/div, one unit of input is perUnit screen heights, so dividing 0.9 by perUnit makes a
    // sine whose peak is 0.9 screen heights.
    const double perUnit = t.fullScale_mVss() / 16000.0; // screen heights per full scale at 1 V
    const auto big = sine(n, 1000, 48000, 0.9 / perUnit, 1.0); // peak 0.9 screen heights
    ASSERT_TRUE(t.process(big.data(), big.data(), n));
    ASSERT_TRUE(t.triggerFound());
    // A falling trigger fires on the last sample at or above the level (one step is 0.1 here).
    EXPECT_GE(t.y1()[0], 0.5);
    EXPECT_LE(t.y1()[0], 0.6);
    EXPECT_LT(t.y1()[1], t.y1()[0]);

    // A rising ramp never fires a falling trigger: no trace without automatic mode.
    d.triggAuto = false;
    t.setData(d);
    std::vector<double> ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ramp[static_cast<size_t>(i)] = (i - n / 2) * 2.0 / n / perUnit;
    const auto before = t.y1();
    // With automatic mode off and no trigger, process reports no new frame and must leave the
    // previous y1 untouched.
    EXPECT_FALSE(t.process(ramp.data(), ramp.data(), n));
    EXPECT_FALSE(t.triggerFound());
    EXPECT_EQ(t.y1(), before);
}

TEST(ScopeTraces, DelayedTriggerSitsAtItsMark) {
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(6);
    TOsziData d = t.data();
    // 0.5 ms at 48000 Hz is 24 samples of pre-trigger history, so a crossing is usable only from
    // sample 24 on.
    d.Triggdelaytime_s = 0.5e-3; // 24 samples
    t.setData(d);
    const int n = t.samplesPerFrame();
    // The only rising crossing lies 5 samples into the block: too early for the delay.
    std::vector<double> step(static_cast<size_t>(n), -0.1);
    for (int i = 5; i < n; ++i)
        step[static_cast<size_t>(i)] = 0.1;
    // The single low sample at 400 creates a second rising crossing at 401; it is the first
    // crossing late enough for the delay, so the frame starts at 401 − 24 = 377.
    step[400] = -0.1;
    ASSERT_TRUE(t.process(step.data(), step.data(), n));
    ASSERT_TRUE(t.triggerFound());
    EXPECT_EQ(t.lastTrigger().index, 401);
    EXPECT_EQ(t.lastTrigger().start, 401 - 24);
    // The crossing therefore sits between trace points 23 and 24.
    EXPECT_LT(t.y1()[23], 0);
    EXPECT_GT(t.y1()[24], 0);
}

// With TriggSingle on, nothing is drawn until the shot is armed; arming allows exactly one frame
// and then disarms, so the three later blocks add no captures.
TEST(ScopeTraces, SingleShotStoresExactlyOneCapture) {
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(6);
    TOsziData d = t.data();
    d.TriggSingle = true;
    t.setData(d);
    const int n = t.samplesPerFrame();
    const auto a = sine(n, 1000, 48000, 0.5, 0.7);
    EXPECT_FALSE(t.process(a.data(), a.data(), n));
    t.armSingleShot();
    EXPECT_TRUE(t.process(a.data(), a.data(), n));
    EXPECT_FALSE(t.singleShotArmed());
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(t.process(a.data(), a.data(), n));
    EXPECT_EQ(t.captures(), 1);
}

TEST(ScopeTraces, ChannelSwitchesCalibrationAndGain) {
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(6);
    const int n = t.samplesPerFrame();
    const std::vector<double> one(static_cast<size_t>(n), 0.25), two(static_cast<size_t>(n), 0.5);
    TOsziData d = t.data();
    d.PegCha1Idx = d.PegCha2Idx = 12; // 1 V/div
    t.setData(d);
    ASSERT_TRUE(t.process(one.data(), two.data(), n));
    // Full scale 2 sqrt 2 x 497 mV pp: 0.25 of it in screen heights at 1 V/div.
    const double k = 2 * std::numbers::sqrt2 * 497 / 16000.0;
    EXPECT_NEAR(t.y1()[0], 0.25 * k, 1e-12);
    EXPECT_NEAR(t.y2()[0], 0.5 * k, 1e-12);
    // The preamplifier's 6.02 dB doubles its own channel once.
    ASSERT_TRUE(t.process(one.data(), two.data(), n, 20 * std::log10(2.0), 0));
    EXPECT_NEAR(t.y1()[0], 0.5 * k, 1e-12);
    EXPECT_NEAR(t.y2()[0], 0.5 * k, 1e-12);

    // Grounding channel 1 forces its trace to exactly 0, and inverting channel 2 flips its sign to
    // −0.5·k.
    d.Cha1gnd = true;
    d.Cha2inv = true;
    t.setData(d);
    ASSERT_TRUE(t.process(one.data(), two.data(), n));
    EXPECT_EQ(t.y1()[0], 0);
    EXPECT_NEAR(t.y2()[0], -0.5 * k, 1e-12);
    d.Cha1gnd = false;
    d.Cha2inv = false;
    // In add mode y1 carries the sum 0.25 + 0.5 = 0.75 (times k) and the second trace is hidden.
    d.Add12 = true;
    t.setData(d);
    ASSERT_TRUE(t.process(one.data(), two.data(), n));
    EXPECT_NEAR(t.y1()[0], 0.75 * k, 1e-12);
    EXPECT_FALSE(t.shown2());
    // At 48000 Hz, sample 48 is 1 ms, so the x axis is in milliseconds.
    EXPECT_NEAR(t.x()[48], 1.0, 1e-12); // ms
}

TEST(ScopeTraces, CursorReadOuts) {
    ScopeTraces t;
    t.setTimeIndex(6); // 1 ms/div: 500 px are 10 ms
    struct Case {
        int dx, dy;
        const char *time, *freq, *volt;
    };
    TOsziData d = t.data();
    d.PegCha1Idx = 12; // 1 V/div
    t.setData(d);
    // With 500 px for 10 ms, 100 px give 2 ms and therefore 0.5 kHz, while −25 px give 500 µs and
    // therefore 2 kHz; 32 of 256 px give 1 V peak to peak, and a zero span shows "--- Hz".
    for (const Case& c : {Case{100, 32, "2.000 ms", "0.500 kHz", "1.000 Vss"},
                          Case{-25, 16, "500.0 µs", "2.000 kHz", "500.0 mVss"},
                          Case{0, 0, "0.0 µs", "--- Hz", "0.0 mVss"}}) {
        const ScopeCursorTexts x = scopeCursorTexts(c.dx, c.dy, 500, 256, t);
        EXPECT_EQ(x.time, c.time);
        EXPECT_EQ(x.frequency, c.freq);
        EXPECT_EQ(x.voltage, c.volt);
    }
    t.setTimeIndex(10); // 20 ms/div: 100 px are 40 ms
    // At 20 ms/div, 100 px span 40 ms, and 1/40 ms gives 25 Hz.
    EXPECT_EQ(scopeCursorTexts(100, 0, 500, 256, t).frequency, "25.0 Hz");
    d = t.data();
    d.x10Mag = true;
    t.setData(d);
    // The ×10 magnifier divides the time span by ten, turning 40 ms into 4 ms.
    EXPECT_EQ(scopeCursorTexts(100, 0, 500, 256, t).time, "4.000 ms");
}

TEST(ScopeSettingsTest, SectionDefaultsAndRoundTrip) {
    ScopeSettings s;
    s.data.timeBidx = 3;
    // Loading from an empty document replaces the whole data block with defaults, including the
    // timeBidx of 3 set just before.
    loadOsziSettings(*IniDocument::fromText(""), s);
    EXPECT_EQ(s.data, TOsziData{});
    EXPECT_EQ(s.colours.ColDia, 0xFFFF00u);

    ScopeSettings w;
    w.data.PegCha2Idx = 4;
    w.data.Cha2pos = 0.6;
    w.data.timeBidx = 2;
    w.data.TriggSingle = true;
    w.data.AutoSampleRate = true;
    w.data.Triggdelaytime_s = 0.002;
    w.colours.ColLine1 = 0x123456;
    auto doc = IniDocument::fromText("");
    saveOsziSettings(*doc, w);
    ScopeSettings r;
    loadOsziSettings(*doc, r);
    EXPECT_EQ(r.data, w.data);
    EXPECT_EQ(r.colours.ColLine1, 0x123456u);

    ScopeSettings b;
    // Out-of-range stored values are coerced on load: index 40 becomes 13, line width 0 becomes 1,
    // and a NaN level becomes 0.5.
    loadOsziSettings(*IniDocument::fromText("[oszi]\nPegCha1Idx=40\nlinewidth=0\ntriggLev=nan\n"),
                     b);
    EXPECT_EQ(b.data.PegCha1Idx, 13);
    EXPECT_EQ(b.data.LineWidth, 1);
    EXPECT_EQ(b.data.triggLev, 0.5);
}

// The measurement on a scripted port: the capture ring follows the time base, a frame is cut
// from every fetched block, and a refused rate leaves its status.
TEST(ScopeMeasure, FramesFromTheSoundPort) {
    test::coreApp();
    ScriptedSoundPort port;
    RecordingDiagram diagram;
    cFFTdat fd;
    cAnaPara ap;
    Tcorri none;
    MeasurementRegistry registry;
    registerScopeMeasurement(registry);
    MeasurementSession session(registry, {fd, ap, none, none, none});
    session.environment().sound = &port;
    session.environment().diagram = &diagram;
    session.open();
    // Mode 9 must produce a tOSZImeas, otherwise the cast yields null and the test stops here.
    auto* scope = dynamic_cast<tOSZImeas*>(session.setMode(9, {}));
    ASSERT_NE(scope, nullptr);
    TOsziData d = scope->traces().data();
    d.timeBidx = 6;
    d.AutoSampleRate = true;
    scope->traces().setData(d);
    // With 192000 and 96000 refused, the automatic search at 1 ms/div settles on 55200, and the
    // frame is 55200 × 0.025 = 1380 samples.
    port.refusedRates = {192000, 96000};
    session.startStop();
    ASSERT_TRUE(scope->getMeasRun());
    EXPECT_EQ(port.rate, 55200u);
    EXPECT_NE(scope->traces().rateStatus().find("96000"), std::string::npos);
    const int32_t n = scope->traces().samplesPerFrame();
    EXPECT_EQ(n, 1380);
    // The last future parameter sent pairs kind 2 with the frame length, so the capture ring size
    // follows the time base.
    EXPECT_EQ(port.futureParas.back(), std::make_pair(2, static_cast<uint32_t>(n)));
    for (int k = 0; k < 3; ++k)
        port.fetches.push_back({1, {sine(n, 1000, 55200, 0.5, k), sine(n, 1000, 55200, 0.5, k)}});
    for (int k = 0; k < 3; ++k)
        scope->Mexecute(0);
    EXPECT_EQ(scope->frames(), 3);
    EXPECT_EQ(scope->traces().captures(), 3);
    EXPECT_LE(scope->calcGoodFrameRate_ms(), 1000);
    session.startStop();
    EXPECT_FALSE(scope->getMeasRun());
    EXPECT_FALSE(port.inputRunning);
    session.close();
    session.release();
}

// A screen that keeps what it is given.
struct ColourScreen : ScopeViewSink {
    void attachTraces(ScopeTraces*, ScopeRateSwitch) override {}
    void detachTraces() override {}
    void frameDone(bool) override {}
    void setColours(const ScopeColours& c) override { colours_ = c; }
    ScopeColours colours() const override { return colours_; }
    void showStatus(const std::string&) override {}
    ScopeColours colours_;
};

// The diagram window stores its own colours under the mode's section with keys that equal the
// screen's but for case: the screen's colours chosen by the user still come back next time.
TEST(ScopeMeasure, ScreenColoursSurviveTheDiagramsSettings) {
    test::coreApp();
    struct DiagramWithColours : RecordingDiagram {
        // The diagram writes its own COLDIA and COLGRID keys into the same section that the
        // screen's colours use.
        bool saveDia(const std::filesystem::path& file, std::string_view topic) override {
            auto ini = IniDocument::open(file);
            ini->writeInteger(topic, "COLDIA", 0xFFFFFF);
            ini->writeInteger(topic, "COLGRID", 0xC0C0C0);
            return ini->updateFile();
        }
    };
    test::TempFolder folder;
    ScopeColours chosen;
    chosen.ColDia = 0x808000;
    chosen.ColGrid = 0x404040;
    // Both runs share one settings file: run 0 sets the chosen colours and saves them on close,
    // and run 1 must read them back despite the diagram's writes.
    for (int run = 0; run < 2; ++run) {
        ScriptedSoundPort port;
        DiagramWithColours diagram;
        ColourScreen screen;
        cFFTdat fd;
        cAnaPara ap;
        Tcorri none;
        MeasurementRegistry registry;
        registerScopeMeasurement(registry);
        MeasurementSession session(registry, {fd, ap, none, none, none});
        session.environment().sound = &port;
        session.environment().diagram = &diagram;
        session.environment().scope = &screen;
        session.environment().settingsFile = folder / "settings.ini";
        session.open();
        ASSERT_NE(session.setModeAs<tOSZImeas>(kModeScope), nullptr);
        if (run == 0)
            screen.setColours(chosen);
        else
            EXPECT_EQ(screen.colours(), chosen);
        session.close();
        session.release();
    }
}

} // namespace
} // namespace tonalyx
