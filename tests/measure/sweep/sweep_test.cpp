// The sweep's settings, its step arithmetic and its state machine, driven by a sound port that
// answers every fetch with the sine the generator plays (through a known gain and phase).
#include "measure/core/recording_sinks.h"
#include "measure/sweep/step_check.h"
#include "measure/sweep/sweep_measure.h"
#include "measure/sweep/sweep_probe.h"
#include "platform/ini_store.h"
#include "soundservice/varnel_api.h"
#include "tests/support/app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

namespace tonalyx {
namespace {

// Runs the event loop (and a data event every 5 ms) until `done` or the time is up.
bool runUntil(tSweepmeas& m, const std::function<bool()>& done, int ms = 5000) {
    test::coreApp();
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m.getMeasRun()) m.Mexecute(0);
    }
    return true;
}

// Every fetch gets the generator's sine: left with `gainL` and a lag of `lagDeg`, right as
// played; each block starts at a new phase, like the newest block of a running recording. A
// device under test may add seeded white noise of RMS `noise` to both inputs, clip both at
// `clipAt`, and fall silent from `silentFrom` Hz on.
class SinePort : public ScriptedSoundPort {
  public:
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t) override {
        ++fetchCalls;
        if (!inputRunning) return 0;
        const double f = go.GenFreqR;
        const double amp = silentFrom > 0 && f >= silentFrom ? 0 : std::pow(10.0, go.voldB_R / 20);
        phase += 0.37;
        std::normal_distribution<double> gauss(0.0, noise);
        for (int c = 0; c < 2; ++c) {
            Tsamplemem& m = *mems[c];
            const double g = c == 0 ? gainL : 1.0;
            const double lag = c == 0 ? lagDeg * std::numbers::pi / 180 : 0.0;
            for (int32_t i = 0; i < m.samples(); ++i) {
                double v = g * amp * std::sin(2 * std::numbers::pi * f * i / rate + phase - lag);
                if (noise > 0) v += gauss(random);
                m.setsmAr(i, std::clamp(v, -clipAt, clipAt));
            }
        }
        return ++stamp;
    }
    double gainL = 0.5;
    double lagDeg = 30;
    double phase = 0;
    int64_t stamp = 0;
    double noise = 0;
    double clipAt = 1;
    double silentFrom = 0;
    std::mt19937 random{7};
};

// A device loop in real time, with the library's positions (kinds 3 and 4): the output
// synthesises 10 ms buffers `aheadMs` before they sound, taking the generator record once per
// buffer (phase-continuous); the input hears the output `loopMs` later, the left channel through
// `gainL` and a lag of `lagDeg`. When the generator first plays `shrinkAtFreq`, the loop becomes
// `shrinkMs` shorter from that moment on (a device that skipped a stretch).
class LoopPort : public ScriptedSoundPort {
  public:
    LoopPort() { go.wfs.Wf.Format.nSamplesPerSec = rate; }
    int32_t startOutput(bool run) override {
        if (run && !outputRunning) restart();
        return ScriptedSoundPort::startOutput(run);
    }
    int32_t startInput(bool run) override {
        if (run && !inputRunning) inClock.start();
        return ScriptedSoundPort::startInput(run);
    }
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t) override {
        ++fetchCalls;
        if (!inputRunning || !outputRunning) return 0;
        advance();
        const int64_t end = inClock.nsecsElapsed() * rate / 1000000000;
        const int32_t n = mems[0]->samples();
        if (end < n) return 0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t j = end - n + i - loopFrames(end - n + i);
            const Seg* sg = segAt(j);
            const double ph =
                sg ? sg->phase0 + 2 * std::numbers::pi * sg->f * double(j - sg->start) / rate : 0;
            const double a = sg ? sg->amp : 0;
            mems[0]->setsmAr(i, gainL * a * std::sin(ph - lagDeg * std::numbers::pi / 180));
            mems[1]->setsmAr(i, a * std::sin(ph));
        }
        lastEnd = end;
        return ++stamp;
    }
    int32_t getFuturePara(int32_t kind) override {
        advance();
        if (kind == 3) return static_cast<int32_t>(lastEnd & 0x7FFFFFFF);
        if (kind == 4) return static_cast<int32_t>(toneStart & 0x7FFFFFFF);
        return 0;
    }
    double gainL = 0.5, lagDeg = 30, loopMs = 40, aheadMs = 250;
    double shrinkAtFreq = 0, shrinkMs = 0;

  private:
    struct Seg {
        int64_t start;
        double f, amp, phase0;
    };
    void restart() {
        // A device takes the generator record buffer by buffer, asked or not.
        if (!ticker) {
            ticker = std::make_unique<QTimer>();
            QObject::connect(ticker.get(), &QTimer::timeout, ticker.get(), [this] { advance(); });
        }
        ticker->start(2);
        outClock.start();
        segs.clear();
        synth = 0;
        phase = 0;
        shrinkFrom = -1;
    }
    int64_t loopFrames(int64_t inFrame) const {
        const int64_t base = static_cast<int64_t>(loopMs * rate / 1000);
        return shrinkFrom >= 0 && inFrame >= shrinkFrom
                   ? base - static_cast<int64_t>(shrinkMs * rate / 1000)
                   : base;
    }
    const Seg* segAt(int64_t j) const {
        if (j < 0) return nullptr;
        const Seg* found = nullptr;
        for (const Seg& sg : segs)
            if (sg.start <= j) found = &sg;
        return found;
    }
    void advance() {
        if (!outputRunning) return;
        const int64_t target =
            (outClock.nsecsElapsed() * rate / 1000000000) + int64_t(aheadMs * rate / 1000);
        const int64_t buf = rate / 100;
        while (synth < target) {
            const double f = go.GenFreqR, amp = std::pow(10.0, go.voldB_R / 20);
            if (segs.empty() || segs.back().f != f || segs.back().amp != amp) {
                if (segs.empty() || segs.back().f != f) toneStart = synth;
                segs.push_back({synth, f, amp, phase});
                if (shrinkFrom < 0 && shrinkAtFreq > 0 && f == shrinkAtFreq)
                    shrinkFrom = inClock.nsecsElapsed() * rate / 1000000000;
            }
            phase = std::fmod(phase + 2 * std::numbers::pi * f * double(buf) / rate,
                              2 * std::numbers::pi);
            synth += buf;
        }
    }
    std::unique_ptr<QTimer> ticker;
    QElapsedTimer outClock, inClock;
    std::vector<Seg> segs;
    int64_t synth = 0, toneStart = 0, lastEnd = 0, shrinkFrom = -1, stamp = 0;
    double phase = 0;
};

template <class Port> struct RigT {
    explicit RigT(int32_t mode, std::filesystem::path settings = {}) {
        test::coreApp();
        env.sound = &port;
        env.diagram = &diagram;
        env.settingsFile = std::move(settings);
        fft.MeasuringModeF = mode;
        port.go.GenFreqL = port.go.GenFreqR = 440;
        port.go.voldB_L = port.go.voldB_R = -3;
        port.go.modeL = port.go.modeR = 2;
        port.go.ToneDura_ms = 250;
        before = port.go;
        meas = std::make_unique<tSweepmeas>(env);
        meas->Init(&fft, &ana, Tcorri(), Tcorri(), Tcorri());
    }
    void configure(double from, double to, int32_t steps, tmRefMess ref) {
        Twobdat w = meas->engine().getWobDat();
        w.wobfrom = from;
        w.wobto = to;
        w.wobSyncSteps = steps;
        w.RefMess = ref;
        w.wobphase = ref != mRefStereo;
        w.startmess_ms = 0;
        w.pegdigL = w.pegdigR = -6;
        ASSERT_TRUE(meas->engine().setWobdat(w));
    }
    // What a stop gives back (the signal kind stays sine while the sweep mode is active); `all`:
    // what leaving the mode gives back.
    bool sameGenerator(bool all = false) const {
        return port.go.GenFreqL == before.GenFreqL && port.go.GenFreqR == before.GenFreqR &&
               port.go.voldB_L == before.voldB_L && port.go.voldB_R == before.voldB_R &&
               port.go.ToneDura_ms == before.ToneDura_ms &&
               (!all || (port.go.modeL == before.modeL && port.go.modeR == before.modeR));
    }
    Port port;
    RecordingDiagram diagram;
    MeasureEnvironment env;
    cFFTdat fft;
    cAnaPara ana;
    TrecWaveGO before{};
    std::unique_ptr<tSweepmeas> meas;
};
using Rig = RigT<SinePort>;

TEST(SweepSettings, LoadCoercesStoredValues) {
    const struct {
        const char* text;
        std::function<bool(const Twobdat&)> ok;
        const char* what;
    } cases[] = {
        {"", [](const Twobdat& w) { return w.wobto == 22000 && w.wobSyncSteps == 50; },
         "missing keys: TOR 22000, 50 steps"},
        {"[WOB]\nSTEPSR=0\nSYNCSTEP=0\n",
         [](const Twobdat& w) { return w.wobAnzSteps == 50 && w.wobSyncSteps == 50; },
         "0 steps load as 50"},
        {"[WOB]\nFROMR=0.05\nTOR=0\n",
         [](const Twobdat& w) { return w.wobfrom == 20 && w.wobto == 20000; },
         "FROMR 0.05 and TOR 0"},
        {"[WOB]\npause_s=-4\nREFMESS=7\nthresholdLevel_db=-400\n",
         [](const Twobdat& w) {
             return w.pause_s == 0 && w.RefMess == mRefStereo && w.thresholdLevel_dB == -150;
         },
         "negative pause, unknown reference, threshold"},
        {"[WOB]\nRS=-1\nPMIN=50\nPMAX=10\n",
         [](const Twobdat& w) { return w.Rs == 8 && w.pmin == -180 && w.pmax == 180; },
         "bad resistor and phase range"},
    };
    for (const auto& c : cases) {
        Twobdat w;
        loadWobdat(w, *IniDocument::fromText(c.text));
        EXPECT_TRUE(c.ok(w)) << c.what;
    }
    // A round trip keeps what was set, the tracking filter included.
    Twobdat w;
    w.wobfrom = 31.5;
    w.wobto = 16000;
    w.wobSyncSteps = 77;
    w.RefMess = mRefLeft;
    w.TrackFilter = true;
    w.TrackFilterBlock->aEq[0].setFreq(321);
    auto doc = IniDocument::fromText("");
    saveWobdat(w, *doc);
    Twobdat r;
    loadWobdat(r, *doc);
    EXPECT_EQ(r.wobfrom, 31.5);
    EXPECT_EQ(r.wobto, 16000);
    EXPECT_EQ(r.wobSyncSteps, 77);
    EXPECT_EQ(r.RefMess, mRefLeft);
    EXPECT_TRUE(r.TrackFilter);
    EXPECT_EQ(r.TrackFilterBlock->aEq[0].Freq(), 321);
    EXPECT_EQ(r.TrackFilterBlock->aEq[0].Typ(), 6);
}

TEST(SweepSteps, FrequenciesAndRecordingTimes) {
    Twobdat w;
    w.wobfrom = 20;
    w.wobto = 20000;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(sweepStepFrequency(w, k, 4), 20 * std::pow(10.0, k), 1e-3) << k;
    EXPECT_EQ(sweepStepFrequency(w, 0, 1), 666.0);
    w.woblin = true;
    EXPECT_EQ(sweepStepFrequency(w, 2, 5), 10010.0);

    const StepTimeBounds resp = calcMinMaxTime(kSweepResponse, 4096, 48000);
    EXPECT_EQ(stepTime_ms(resp, 1000), 100); // 20 ms of waves, raised to the minimum
    EXPECT_EQ(stepTime_ms(resp, 160), 124);  // an odd 125 ms: 124.5 rounds to even
    EXPECT_EQ(stepTime_ms(resp, 10), 2000);
    const StepTimeBounds imp = calcMinMaxTime(kSweepImpedance, 4096, 48000);
    EXPECT_EQ(stepTime_ms(imp, 10), 500);
    const StepTimeBounds thd = calcMinMaxTime(kSweepDistortion, 4096, 48000);
    EXPECT_EQ(thd.MINTIM, 105);
    EXPECT_EQ(thd.MAXTIM, 145);
    EXPECT_EQ(ermiTHDStartmess(1500, 48000).fftLength, 32768);
    EXPECT_EQ(ermiTHDStartmess(1500.1, 48000).fftLength, 4096);
    EXPECT_EQ(stepSamples(48000, 100), 9600);
    EXPECT_EQ(stepSamples(44100, 1), 88);
}

TEST(SweepSteps, SineFitReadsPartialPeriodsExactly) {
    std::vector<double> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 + 0.7 * std::cos(2 * std::numbers::pi * 123.4 * i / 48000 + 0.5);
    double res = 1;
    const auto a = sineAmplitude(x.data(), 1000, 123.4, 48000, &res);
    EXPECT_NEAR(std::abs(a), 0.7, 1e-9);
    EXPECT_NEAR(std::arg(a), 0.5, 1e-9);
    EXPECT_LT(res, 1e-9);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2 * std::numbers::pi * 1001.3 * i / 48000);
    EXPECT_NEAR(refineToneFrequency(x.data(), 1000, 990, 48000), 1001.3, 1e-6);
}

TEST(SweepEngine, SynchronousSweepMeasuresEveryStepAndGivesTheGeneratorBack) {
    const auto file = std::filesystem::temp_directory_path() / "tonalyx_sweep_test.ini";
    std::filesystem::remove(file);
    Rig rig(kSweepResponse, file);
    // Entering a sweep mode switches the tracking filter on, whatever was stored.
    EXPECT_TRUE(rig.meas->engine().getWobDat().TrackFilter);
    rig.configure(20, 20000, 4, mRefRight);
    std::vector<std::array<double, 3>> points;
    rig.meas->setPointObserver([&](double f, double a, double b) { points.push_back({f, a, b}); });
    rig.meas->Mstart(1);
    EXPECT_TRUE(rig.port.dataNotification);
    ASSERT_TRUE(runUntil(*rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }));
    EXPECT_TRUE(rig.meas->engine().failure.empty()) << rig.meas->engine().failure;
    ASSERT_EQ(points.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(points[k][0], 20 * std::pow(10.0, k), 1e-3);
        EXPECT_NEAR(points[k][1], 20 * std::log10(0.5), 1e-9);
        EXPECT_NEAR(points[k][2], -30, 1e-6); // arg H: the left lags
    }
    const auto curves = rig.meas->engine().curves();
    ASSERT_TRUE(curves);
    EXPECT_EQ(curves->sdX->samples(), 4);
    EXPECT_EQ(curves->eMode[1], eGrad);
    EXPECT_GT(rig.diagram.handOvers, 0);
    EXPECT_FALSE(rig.port.inputRunning);
    EXPECT_FALSE(rig.port.dataNotification);
    EXPECT_TRUE(rig.sameGenerator());
    rig.ana.lfvon = 1234;
    rig.meas->DeInit(0);
    EXPECT_TRUE(rig.sameGenerator(true));
    // The sweep's settings are saved; the program's analysis settings are not.
    auto doc = IniDocument::open(file);
    EXPECT_TRUE(doc->sectionExists("WOB"));
    EXPECT_TRUE(doc->sectionExists("SweepTrackFilter"));
    EXPECT_FALSE(doc->sectionExists("ANALYSE"));
    std::filesystem::remove(file);
}

// With the library's positions the generator steps on its schedule and every step after the
// first is measured from where its tone lies in the recording; a loop that changes under the
// sweep makes it go back to step-by-step waiting, and every point stays right.
TEST(SweepEngine, PipelinedStepsFindTheirToneInTheRecording) {
    const struct {
        const char* name;
        double shrinkMs;
        bool fallback;
    } cases[] = {{"steady loop", 0, false}, {"loop 30 ms shorter once step 4 plays", 30, true}};
    for (const auto& c : cases) {
        RigT<LoopPort> rig(kSweepResponse);
        rig.configure(100, 10000, 8, mRefRight);
        Twobdat w = rig.meas->engine().getWobDat();
        w.startmess_ms = 50;
        ASSERT_TRUE(rig.meas->engine().setWobdat(w));
        rig.port.shrinkAtFreq = c.shrinkMs > 0 ? sweepStepFrequency(w, 4, 8) : 0;
        rig.port.shrinkMs = c.shrinkMs;
        std::vector<std::array<double, 3>> points;
        rig.meas->setPointObserver([&](double f, double a, double b) {
            points.push_back({f, a, b});
        });
        rig.meas->Mstart(1);
        ASSERT_TRUE(runUntil(
            *rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }, 15000))
            << c.name;
        const auto& e = rig.meas->engine();
        EXPECT_TRUE(e.failure.empty()) << c.name << ": " << e.failure;
        ASSERT_EQ(points.size(), 8u) << c.name;
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(points[k][0], sweepStepFrequency(w, static_cast<int32_t>(k), 8), 1e-9);
            // A window touching another tone would miss by far more.
            EXPECT_NEAR(points[k][1], 20 * std::log10(0.5), 1e-6) << c.name << " step " << k;
            EXPECT_NEAR(points[k][2], -30, 1e-4) << c.name << " step " << k;
        }
        if (c.fallback) {
            EXPECT_EQ(e.pipelineFallbacks, 1) << c.name;
            EXPECT_GE(e.pipelinedSteps, 1) << c.name;
            EXPECT_LT(e.pipelinedSteps, 7) << c.name;
        } else {
            EXPECT_EQ(e.pipelineFallbacks, 0) << c.name;
            EXPECT_EQ(e.pipelinedSteps, 7) << c.name; // all but the first
        }
        EXPECT_TRUE(rig.sameGenerator()) << c.name;
    }
}

TEST(SweepEngine, StopOrFreeWhilePipelinedLeavesNothingBehind) {
    // 0: the start button stops it; 1: a mode change frees it with a step queued (ASan watches).
    for (int how = 0; how <= 1; ++how) {
        RigT<LoopPort> rig(kSweepResponse);
        rig.configure(100, 10000, 20, mRefRight);
        Twobdat w = rig.meas->engine().getWobDat();
        w.startmess_ms = 50; // (without settling, the steps fall back to waiting one by one)
        ASSERT_TRUE(rig.meas->engine().setWobdat(w));
        rig.meas->Mstart(1);
        ASSERT_TRUE(runUntil(*rig.meas, [&] { return rig.meas->engine().pipelinedSteps >= 1; }))
            << how;
        if (how == 0) {
            int measured = 0;
            rig.meas->setPointObserver([&](double, double, double) { ++measured; });
            rig.meas->Mstart(1);
            EXPECT_FALSE(rig.meas->engine().wobbelnAktiv());
            EXPECT_FALSE(rig.port.outputRunning);
            EXPECT_TRUE(rig.sameGenerator());
            runUntil(
                *rig.meas, [] { return false; }, 300);
            EXPECT_EQ(measured, 0) << "nothing measured after the stop";
        } else {
            rig.meas->Mexecute(0);
            rig.meas->DeInit(0);
            rig.meas.reset();
            EXPECT_TRUE(rig.sameGenerator(true));
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
}

TEST(SweepEngine, ImpedanceFromTheComplexRatio) {
    Rig rig(kSweepImpedance);
    rig.configure(1000, 1000, 2, mRefStereo);
    // V_Z = V Z / (Z + Rs) with Z = 8 + 8j, Rs = 8: |V_Z / V| = 0.7906, lead 18.43 deg.
    const std::complex<double> h = std::complex<double>(8, 8) / std::complex<double>(16, 8);
    rig.port.gainL = std::abs(h);
    rig.port.lagDeg = -std::arg(h) * 180 / std::numbers::pi;
    std::vector<std::array<double, 3>> points;
    rig.meas->setPointObserver([&](double f, double a, double b) { points.push_back({f, a, b}); });
    rig.meas->Mstart(1);
    ASSERT_TRUE(runUntil(*rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0][1], std::sqrt(128.0), 1e-6);
    EXPECT_NEAR(points[0][2], 45, 1e-6);
    // Both steps at one frequency make one point of the curve.
    EXPECT_EQ(rig.meas->engine().curves()->sdX->samples(), 1);
    EXPECT_EQ(rig.meas->engine().curves()->eMode[0], eOhm);
}

// V_Z on channel 0, V on channel 1 (mImpVar1), each with a standard error of 1e-4: a voltage
// within five errors of zero tells an open, a short or no reference at all; just outside, the
// ratio is measured. The phase of a step without a ratio has no value.
TEST(ImpedanceProbe, OpenShortAndUndefinedStepsHaveNoPhase) {
    Twobdat w;
    w.Rs = 8;
    ProbeContext ctx;
    ctx.w = &w;
    ImpedanceProbe probe;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::complex<double> vz, v;
        uint32_t flags;
        double ohm;
    } cases[] = {
        {{0.5, 0}, {0.5, 0}, kPointOpen, nan},
        {{0.5, 0}, {0.5004, 0}, kPointOpen, nan},      // 4 errors of the difference apart
        {{0.5, 0}, {0.5008, 0}, 0, 8 * 0.5 / 0.0008},  // 5.7: a large impedance, measured
        {{0.0003, 0}, {0.5, 0}, kPointShort, 0},       // 3 errors: a wire
        {{0.001, 0}, {0.5, 0}, 0, 8 * 0.001 / 0.499},  // 10 errors: a small impedance
        {{0.5, 0}, {0.0002, 0}, kPointUndefined, nan}, // the reference hears nothing
        {{0.25, 0.25}, {0.5, 0.25}, 0, std::abs(8.0 * std::complex<double>(0.25, 0.25) / 0.25)},
    };
    for (const auto& c : cases) {
        StepRecording r;
        r.amp = {c.vz, c.v};
        r.ampError = {1e-4, 1e-4};
        EXPECT_EQ(probe.flags(r, ctx), c.flags) << c.vz << " " << c.v;
        const std::array<double, 2> v = probe.measure(r, ctx);
        if (std::isnan(c.ohm))
            EXPECT_TRUE(std::isnan(v[0])) << c.vz << " " << c.v;
        else
            EXPECT_NEAR(v[0], c.ohm, 1e-9 * std::max(1.0, c.ohm)) << c.vz << " " << c.v;
        EXPECT_EQ(std::isnan(v[1]), c.flags != 0) << c.vz << " " << c.v;
    }
    // Without any noise a floor relative to the drive still tells the open from a ratio.
    StepRecording exact;
    exact.amp = {std::complex<double>(0.5, 0), std::complex<double>(0.5, 0)};
    EXPECT_EQ(probe.flags(exact, ctx), kPointOpen);
}

// The |Z| axis holds every value with a margin on round values; a log axis spans a decade at least.
TEST(ImpedanceProbe, AxisHoldsThePointsOnRoundValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AxisRange r = impedanceAxis({6.0, 126.0, nan, 8.0}, false);
    EXPECT_EQ(r.lo, 0);
    EXPECT_DOUBLE_EQ(r.hi, 150); // 126 x 1.1 = 138.6, next round value 150
    r = impedanceAxis({7.9}, false);
    EXPECT_DOUBLE_EQ(r.hi, 9);
    r = impedanceAxis({6.0, 126.0}, true);
    EXPECT_DOUBLE_EQ(r.lo, 5);
    EXPECT_DOUBLE_EQ(r.hi, 150);
    r = impedanceAxis({8.0, 8.2}, true);
    EXPECT_LE(r.lo * 10, r.hi);
    EXPECT_LE(r.hi, 10);
    r = impedanceAxis({nan, 0.0}, false);
    EXPECT_TRUE(std::isnan(r.lo) && std::isnan(r.hi)) << "no value: the axis keeps its range";
}

TEST(SweepEngine, AbsoluteLevelsUseEachChannelsOwnMicrophone) {
    Rig rig(kSweepResponse);
    rig.env.calibration.MicSens_mVpPaL = 10;
    rig.env.calibration.MicSens_mVpPaR = 20;
    rig.fft.setdBMode(dbMode_dBSPL); // after Init: a start takes the current unit
    rig.configure(1000, 2000, 2, mRefStereo);
    rig.port.gainL = 1;
    rig.port.lagDeg = 0;
    std::vector<std::array<double, 3>> points;
    rig.meas->setPointObserver([&](double f, double a, double b) { points.push_back({f, a, b}); });
    rig.meas->Mstart(1);
    ASSERT_TRUE(runUntil(*rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }));
    ASSERT_EQ(points.size(), 2u);
    // A -6 dBFS sine at 497 mV full scale: 20 lg(0.501 * 497 mV / (mic mV/Pa) / 20 uPa).
    const double amp = std::pow(10.0, -6 / 20.0) * 497;
    EXPECT_NEAR(points[0][1], 20 * std::log10(amp / 10 / 2e-5), 1e-6);
    EXPECT_NEAR(points[0][2], 20 * std::log10(amp / 20 / 2e-5), 1e-6);
}

TEST(SweepEngine, StopInEveryStateGivesTheGeneratorBack) {
    // States: 0 settling, 1 recording, 2 measuring on the next block, and between two steps.
    for (int state = 0; state <= 3; ++state) {
        Rig rig(kSweepResponse);
        rig.configure(100, 10000, 5, mRefStereo);
        int measured = 0;
        rig.meas->setPointObserver([&](double, double, double) { ++measured; });
        rig.meas->Mstart(1);
        auto& e = rig.meas->engine();
        const bool reached = runUntil(*rig.meas, [&] {
            return state == 3 ? measured >= 1 && e.WorkSweepStep == 0 : e.WorkSweepStep == state;
        });
        ASSERT_TRUE(reached) << state;
        rig.meas->Mstart(1);
        EXPECT_FALSE(e.wobbelnAktiv()) << state;
        EXPECT_FALSE(rig.port.inputRunning) << state;
        EXPECT_FALSE(rig.port.outputRunning) << state;
        EXPECT_TRUE(rig.sameGenerator()) << state;
        // Nothing runs on after the stop.
        const int before = measured;
        runUntil(
            *rig.meas, [] { return false; }, 300);
        EXPECT_EQ(measured, before) << state;
    }
}

TEST(SweepEngine, ModeChangeDuringASweepLeavesNothingBehind) {
    // Freed in every state with its timers and queued steps pending (ASan watches).
    for (int state = 0; state <= 2; ++state) {
        Rig rig(kSweepDistortion);
        rig.configure(1000, 2000, 3, mRefStereo);
        rig.meas->Mstart(1);
        ASSERT_TRUE(runUntil(*rig.meas, [&] { return rig.meas->engine().WorkSweepStep == state; }));
        rig.meas->Mexecute(0); // a queued step
        rig.meas->DeInit(0);
        rig.meas.reset();
        EXPECT_TRUE(rig.sameGenerator(true)) << state;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The time panel gets the recording the last point was measured from.
TEST(SweepEngine, TheCurvesCarryTheLastStepsRecording) {
    Rig rig(kSweepResponse);
    rig.configure(1000, 2000, 2, mRefRight);
    EXPECT_EQ(rig.meas->engine().curves()->asdZz[0], nullptr) << "nothing before a step";
    rig.meas->Mstart(1);
    ASSERT_TRUE(runUntil(*rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }));
    const auto g = rig.meas->engine().curves();
    ASSERT_GE(g->asdZz.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
        const Tsamplemem* t = g->asdZz[c];
        ASSERT_NE(t, nullptr) << c;
        EXPECT_EQ(t->samples(), 4800) << c; // 100 ms at 48 kHz
        double peak = 0;
        for (int32_t i = 0; i < t->samples(); ++i)
            peak = std::max(peak, std::abs(t->getsmAr(i)));
        // -6 dBFS played, the left through a gain of 0.5.
        EXPECT_NEAR(peak, (c == 0 ? 0.5 : 1.0) * std::pow(10.0, -6 / 20.0), 1e-3) << c;
    }
}

// An external source: the input correction enters the levels, the sum of a stereo pair counts
// only as one clean tone (the one-tone test refuses that case too), the first detection after
// the reference tone pins the sweep's start and takes its level from where the tone begins.
TEST(ExternalTone, CorrectionStereoRuleAndReferenceWait) {
    constexpr double rate = 48000;
    constexpr int32_t n = 16384;
    const auto block = [&](double f, double a, double second) {
        std::vector<double> x(n);
        for (int32_t i = 0; i < n; ++i) {
            const double t = 2 * std::numbers::pi * f * i / rate;
            x[static_cast<size_t>(i)] = a * std::sin(t) + second * std::sin(2 * t + 0.3);
        }
        return x;
    };
    // A correction of +2 dB at every frequency (applied as input: subtracted).
    Tcorri cor;
    const double pts[] = {10, 2, 100000, 2};
    ASSERT_TRUE(cor.makecCorrArr(pts, 2));
    cor.setapplDir(1);
    const struct {
        const char* name;
        tmRefMess ref;
        double second; // a second line at 2f, re the tone
        bool corrected;
        double f;       // the detection (0: none)
        double levelDb; // of the left channel
    } cases[] = {
        {"mono, clean", mRefRight, 0, false, 1000, -6.0206},
        {"mono, corrected", mRefRight, 0, true, 1000, -8.0206},
        {"stereo, clean", mRefStereo, 0, false, 1000, -6.0206},
        {"stereo, a line as strong as the tone", mRefStereo, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<double> x = block(1000, 0.5, 0.5 * c.second);
        Twobdat w;
        w.RefMess = c.ref;
        ExternalToneDetector d;
        const ExternalTone t = d.detect({x.data(), x.data()}, n, rate, w, dBMode_dbFS,
                                        CalibrationValues{}, c.corrected ? cor : Tcorri());
        EXPECT_NEAR(t.f, c.f, 1e-3) << c.name;
        if (c.f > 0) {
            EXPECT_NEAR(20 * std::log10(t.level[0]), c.levelDb, 1e-3) << c.name;
        }
    }
    // The first detection after the reference tone: a gap of silence before the tone does not
    // lower its level.
    std::vector<double> x = block(1000, 0.5, 0);
    std::fill(x.begin(), x.begin() + n / 2, 0.0);
    Twobdat w;
    w.RefMess = mRefRight;
    ExternalToneDetector d;
    const ExternalTone t = d.detect({x.data(), x.data()}, n, rate, w, dBMode_dbFS,
                                    CalibrationValues{}, Tcorri(), true);
    EXPECT_NEAR(20 * std::log10(t.level[0]), -6.0206, 0.01);
    const struct {
        double f;
        int32_t state;
        double want;
    } waits[] = {{150, 5, 20.1234}, {150, 6, 150}, {250, 5, 250}, {12, 6, 20}, {0, 5, 0}};
    for (const auto& c : waits)
        EXPECT_EQ(referenceWaitFrequency(c.f, c.state), c.want) << c.f << " in state " << c.state;
}

// The checks of a step's stretch: agreement scaled to the noise the fit expects, a tone told
// from silence, and the flags of a doubtful point.
TEST(StepCheck, AgreementFollowsTheNoiseAndFlagsTellWhyAPointIsDoubtful) {
    constexpr double rate = 48000, f = 1000;
    constexpr int32_t n = 4800;
    const double w = 2 * std::numbers::pi * f / rate;
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const struct {
        const char* name;
        double amp, noise, clip;
        int32_t otherToneSamples; // at the start of the stretch, from the previous step
        bool seen, halves;
        uint32_t flags;
    } cases[] = {
        {"clean", 0.5, 0, 1, 0, true, true, 0},
        {"one sample of the previous tone", 0.5, 0, 1, 1, true, false, 0},
        // 46 dB of S/N: the halves differ by about 4e-4 of the tone, beyond a fixed 2e-4.
        {"noise 46 dB down", 0.5, 0.0025, 1, 0, true, true, 0},
        {"tone in noise", 0.002, 0.002, 1, 0, true, true, kPointNoisy},
        {"noise only", 0, 0.01, 1, 0, false, false, 0},
        {"silence", 0, 0, 1, 0, false, false, 0},
        {"clipped at 0.3", 0.5, 0, 0.3, 0, true, true, kPointDistorted},
        {"at full scale", 1.2, 0, 1, 0, true, true, kPointOverload | kPointDistorted},
    };
    for (const auto& c : cases) {
        std::array<std::vector<double>, 2> x;
        for (size_t ch = 0; ch < 2; ++ch) {
            x[ch].resize(n);
            for (int32_t i = 0; i < n; ++i) {
                const double t = w * i + 0.4 * double(ch);
                const double tone = i < c.otherToneSamples ? -std::cos(t) : std::cos(t);
                const double v = c.amp * tone + c.noise * gauss(random);
                x[ch][static_cast<size_t>(i)] = std::clamp(v, -c.clip, c.clip);
            }
        }
        const StepFit fit = fitStep({x[0].data(), x[1].data()}, n, f, rate);
        EXPECT_EQ(fit.toneSeen(), c.seen) << c.name;
        if (!c.seen) continue;
        EXPECT_EQ(fit.halvesAgree(), c.halves) << c.name;
        EXPECT_EQ(fit.flags(false, false), c.flags) << c.name;
    }
    // The overload bit of the input flags a point; distortion is no flag where it is measured.
    std::vector<double> s(n);
    for (int32_t i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = std::clamp(0.5 * std::cos(w * i), -0.3, 0.3);
    const StepFit clipped = fitStep({s.data(), s.data()}, n, f, rate);
    EXPECT_EQ(clipped.flags(true, true), uint32_t{kPointOverload});
    EXPECT_EQ(pointFlagNames(kPointOverload | kPointUnsettled),
              (std::vector<std::string>{"overload", "unsettled"}));
}

// A noisy, distorting or overloaded device gives every point, flagged where it is doubtful;
// nothing ends the sweep.
TEST(SweepEngine, DoubtfulStepsAreFlaggedNotFatal) {
    const struct {
        const char* name;
        double gainL, noise, clipAt;
        uint32_t status;
        uint32_t flags;   // every point carries these
        double tolerance; // of level (dB) and phase (deg / 10)
    } cases[] = {
        {"noise 37 dB below the left", 0.5, 0.0025, 1, 0, 0, 0.02},
        {"left 9 dB below the noise", 0.0005, 0.0005, 1, 0, kPointNoisy, 3},
        {"clipped at 0.3", 0.5, 0, 0.3, 0, kPointDistorted, 10},
        {"input overload", 0.5, 0, 1, sdapi::kStatusOverload | (1u << 16), kPointOverload, 1e-6},
    };
    for (const auto& c : cases) {
        Rig rig(kSweepResponse);
        rig.configure(100, 10000, 3, mRefRight);
        rig.port.gainL = c.gainL;
        rig.port.noise = c.noise;
        rig.port.clipAt = c.clipAt;
        rig.port.statusWord = c.status;
        rig.meas->Mstart(1);
        ASSERT_TRUE(runUntil(
            *rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }, 20000))
            << c.name;
        const auto& e = rig.meas->engine();
        EXPECT_TRUE(e.failure.empty()) << c.name << ": " << e.failure;
        const std::vector<SweepPoint> pts = e.measuredPoints();
        ASSERT_EQ(pts.size(), 3u) << c.name;
        // The diagram lists the doubtful points in its result lines.
        if (c.flags != 0) {
            ASSERT_EQ(rig.diagram.resultLines.size(), 4u) << c.name;
            EXPECT_NE(rig.diagram.resultLines[1].find(pointFlagNames(c.flags)[0]),
                      std::string::npos)
                << c.name << ": " << rig.diagram.resultLines[1];
        }
        for (const SweepPoint& p : pts) {
            EXPECT_EQ(p.flags & ~uint32_t{kPointUnsettled}, c.flags) << c.name << " " << p.f;
            if (c.clipAt < 1) continue; // the ratio of a clipped right channel is not the gain
            EXPECT_NEAR(p.v[0], 20 * std::log10(c.gainL), c.tolerance) << c.name << " " << p.f;
            EXPECT_NEAR(p.v[1], -30, 10 * c.tolerance) << c.name << " " << p.f;
        }
    }
}

// A step whose tone never arrives ends the sweep with a message that names the input device and
// the likely cause; the points before it stay.
TEST(SweepEngine, AToneThatNeverArrivesEndsTheSweepKeepingTheEarlierPoints) {
    Rig rig(kSweepResponse);
    const std::u16string name = u"Line In (test card)";
    std::copy(name.begin(), name.end(), rig.port.request.wfs.sDevName);
    rig.configure(100, 10000, 3, mRefRight);
    rig.port.silentFrom = 5000;
    rig.meas->Mstart(1);
    ASSERT_TRUE(runUntil(
        *rig.meas, [&] { return !rig.meas->engine().wobbelnAktiv(); }, 20000));
    const auto& e = rig.meas->engine();
    EXPECT_NE(e.failure.find("10000 Hz"), std::string::npos) << e.failure;
    EXPECT_NE(e.failure.find("\"Line In (test card)\""), std::string::npos) << e.failure;
    EXPECT_NE(e.failure.find("silent"), std::string::npos) << e.failure;
    const std::vector<SweepPoint> pts = e.measuredPoints();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_NEAR(pts[0].f, 100, 1e-9);
    EXPECT_NEAR(pts[1].f, 1000, 1e-3);
    EXPECT_EQ(e.curves()->sdX->samples(), 2);
    EXPECT_FALSE(rig.port.inputRunning);
    EXPECT_TRUE(rig.sameGenerator());
}

} // namespace
} // namespace tonalyx
