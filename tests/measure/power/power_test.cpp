// The power and distortion series on a port that plays the generator's sine through a device
// under test of known truth (a polynomial, a hard clip, a gain that overdrives the input, a
// muted amplifier) and records it like a sound card: clipped at full scale, with the overload
// bit set. The readings are compared with the closed forms of those devices.
#include "measure/core/recording_sinks.h"
#include "measure/power/power_measure.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"
#include "tests/support/app.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

// Records what the generator plays through `dut` (per channel), like one newest block of a
// running recording; a sample beyond full scale is clipped and counted as an overload, and
// every sample is quantised to 24 bits.
class DutPort : public ScriptedSoundPort {
  public:
    int64_t fetchNewest(Tsamplemem* const* mems, int32_t) override {
        ++fetchCalls;
        if (!inputRunning) return 0;
        statusWord = 0;
        phase += 0.37;
        for (int c = 0; c < 2; ++c) {
            const double level = c == 0 ? go.voldB_L : go.voldB_R;
            if (outputRunning) highest = std::max(highest, level);
            const double a = outputRunning && level > -192 ? std::pow(10.0, level / 20) : 0.0;
            const double f = c == 0 ? go.GenFreqL : go.GenFreqR;
            Tsamplemem& m = *mems[c];
            for (int32_t i = 0; i < m.samples(); ++i) {
                double y = dut(a * std::sin(2 * std::numbers::pi * f * i / rate + phase));
                if (std::abs(y) >= 1.0) {
                    y = std::clamp(y, -1.0, 1.0);
                    statusWord = sdapi::kStatusOverload | (1u << 16);
                }
                // A 24-bit converter.
                m.setsmAr(i, std::nearbyint(y * 8388608.0) / 8388608.0);
            }
        }
        return ++stamp;
    }
    std::function<double(double)> dut = [](double x) { return x; };
    double phase = 0;
    int64_t stamp = 0;
    double highest = -192;
};

struct Answers : PowThdQuestions {
    bool inputOverdriveOk(const std::string&) override {
        ++asked;
        return yes;
    }
    bool clipOutputLevel(const std::string&) override {
        ++asked;
        return yes;
    }
    bool yes = true;
    int asked = 0;
};

struct Rig {
    Rig() {
        test::coreApp();
        env.sound = &port;
        env.diagram = &diagram;
        env.calibration.InCalVal_mV = 1000;
        env.calibration.PreAmp_dBL = 0;
        fft.MeasuringModeF = 10;
        port.go.GenFreqL = port.go.GenFreqR = 440;
        port.go.voldB_L = port.go.voldB_R = -3;
        port.go.modeL = port.go.modeR = 2;
        port.go.ToneDura_ms = 250;
        port.go.secvoldB_L = -17.25;
        before = port.go;
        meas = std::make_unique<tPowDistMeas>(env);
        meas->Init(&fft, &ana, Tcorri(), Tcorri(), Tcorri());
        meas->setQuestions(&answers);
        // Harmonics H2 .. H9, as an amplifier's THD is quoted; no noise in the THD column.
        meas->run().PowAnaDat.Hx = 510;
    }
    PowThdSettings& s() { return meas->run().s; }
    // Starts the series and feeds it a data event whenever a recording runs, until it ends.
    bool run(int boundMs = 20000) {
        meas->Mstart(0);
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (port.inputRunning && meas->getMeasRun()) meas->Mexecute(0);
            if (!meas->run().sweepruns() || t.elapsed() > boundMs) loop.quit();
        });
        poll.start(1);
        loop.exec();
        return !meas->run().sweepruns();
    }
    bool logHas(const std::string& text) const {
        const auto& log = meas->run().log();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    DutPort port;
    RecordingDiagram diagram;
    MeasureEnvironment env;
    cFFTdat fft;
    cAnaPara ana;
    Answers answers;
    TrecWaveGO before{};
    std::unique_ptr<tPowDistMeas> meas;
};

// The distortion of `dut` at peak input `a` by its Fourier series over one period: the
// harmonics 2 .. 9 against everything (power sums), and the total as a peak amplitude.
struct Truth {
    double thd_dB, peak;
};
Truth truth(const std::function<double(double)>& dut, double a) {
    constexpr int n = 1 << 14;
    std::array<double, 11> re{}, im{};
    for (int i = 0; i < n; ++i) {
        const double ph = 2 * std::numbers::pi * i / n;
        const double y = dut(a * std::sin(ph));
        for (int h = 1; h <= 10; ++h) {
            re[static_cast<size_t>(h)] += y * std::cos(h * ph) * 2 / n;
            im[static_cast<size_t>(h)] += y * std::sin(h * ph) * 2 / n;
        }
    }
    double total = 0, harm = 0;
    for (size_t h = 1; h <= 10; ++h) {
        const double p = re[h] * re[h] + im[h] * im[h];
        total += p;
        if (h >= 2 && h <= 9) harm += p;
    }
    return {10 * std::log10(harm / total), std::sqrt(total)};
}

TEST(PowerQuantities, RangesLevelsAndPower) {
    PowThdSettings s;
    VoltRange v = voltageRange(s);
    EXPECT_NEAR(v.vmin, 89.44, 0.01);
    EXPECT_NEAR(v.vmax, 894.4, 0.1);
    // 50 steps from -20 to 0 dBFS.
    const LevelPlan plan{20 * std::log10(v.vmin / v.vmax), 0, s.PoDSteps};
    EXPECT_NEAR(plan.begin, -20, 1e-9);
    EXPECT_NEAR(plan.step(), 20.0 / 49, 1e-12);
    // Bridged: half the voltage per side, four times the power of one side's voltage.
    s.PoDBridgedAmp = true;
    s.PoDPowEnd_W = 100;
    v = voltageRange(s);
    EXPECT_NEAR(v.vmax * 2, 28284.3, 0.1);
    EXPECT_NEAR(measuredQuantity(14142.1356, s), 100, 1e-4);
    // Gain check: -30 dBFS gave 0.01 W; 0.001 .. 0.1 W need -40 .. -20 dBFS.
    EXPECT_NEAR(levelFor(0.001, 0.01, -30, true), -40, 1e-12);
    EXPECT_NEAR(levelFor(0.1, 0.01, -30, true), -20, 1e-12);
    EXPECT_NEAR(levelFor(1000, 100, -30, false), -10, 1e-12);
    CalibrationValues cal;
    cal.InCalVal_mV = 1000;
    EXPECT_NEAR(inputLevel_dBFS(100, cal), -20, 1e-12);
    cal.PreAmp_dBL = 20;
    EXPECT_NEAR(inputLevel_dBFS(100, cal), -40, 1e-12);
}

TEST(PowerQuantities, CrossingInterpolatesInLogX) {
    // -40 dB at 1 W, -20 dB at 100 W: -30 dB half-way in lg x, at 10 W.
    const double x[] = {0, 1, 100, 1000};
    const double y[] = {-10, -40, -20, -5};
    EXPECT_NEAR(crossing(x, y, 4, -30), 10, 1e-9);
    // The unmeasured first point is skipped; a curve that starts above the limit or never
    // reaches it gives none.
    EXPECT_TRUE(std::isnan(crossing(x, y, 4, -45)));
    EXPECT_TRUE(std::isnan(crossing(x, y, 4, 0)));
}

TEST(PowerSettings, LoadCoercesAndRoundTrips) {
    PowThdSettings s;
    cAnaPara ana;
    loadPowThd(s, ana,
               *IniDocument::fromText("[POWTHD]\nSteps=2\nLoad_Ohm=-4\nPowBeg_W=5\nPowEnd_W=1\n"
                                      "VoltBeg_mV=nan\nFreq_Hz=0\n"));
    EXPECT_EQ(s.PoDSteps, 4);
    EXPECT_EQ(s.PoDLoad_Ohm, 8);
    EXPECT_EQ(s.PoDPowBeg_W, 0.001);
    EXPECT_EQ(s.PoDPowEnd_W, 0.1);
    EXPECT_EQ(s.PoDVoltBeg_mV, 1);
    EXPECT_EQ(s.PoDFreq_Hz, 1000);
    loadPowThd(s, ana, *IniDocument::fromText("[POWTHD]\nSteps=5000\n"));
    EXPECT_EQ(s.PoDSteps, 1000);

    s.PoDSteps = 17;
    s.PoDBridgedAmp = true;
    s.PoDPowerMeas = false;
    s.PoDVoltEnd_mV = 2000;
    ana.Hx = 6;
    ana.DistortionUnitInPercent = true;
    auto doc = IniDocument::fromText("");
    savePowThd(s, ana, *doc);
    PowThdSettings r;
    cAnaPara ra;
    loadPowThd(r, ra, *doc);
    EXPECT_EQ(r.PoDSteps, 17);
    EXPECT_TRUE(r.PoDBridgedAmp);
    EXPECT_FALSE(r.PoDPowerMeas);
    EXPECT_EQ(r.PoDVoltEnd_mV, 2000);
    EXPECT_EQ(ra.Hx, 6);
    EXPECT_TRUE(ra.DistortionUnitInPercent);
}

TEST(PowerRun, DefaultsStepFromMinus20To0dBFS) {
    Rig rig;
    rig.s().PoDGainCheck = false;
    rig.s().PoDSteps = 6;
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.logHas(" Set Output Level sound card to : -20.0dBFS to 0.0dBFS"));
    const auto& steps = rig.meas->run().steps();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_NEAR(steps.front().outLevel_dBFS, -20, 1e-9);
    EXPECT_NEAR(steps.back().outLevel_dBFS, 0, 1e-9);
    // A clean device: 1000 mV at full scale, over 8 ohm.
    EXPECT_NEAR(steps.back().x, 0.125, 0.125 * 0.002);
    EXPECT_FALSE(rig.port.inputRunning);
    EXPECT_FALSE(rig.port.outputRunning);
    // The log's stamp: hh:mm:ss,mmm with zeros for blanks.
    const std::string& line = rig.meas->run().log()[1];
    ASSERT_GE(line.size(), 12u);
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[8], ',');
    EXPECT_EQ(line.find(' '), 12u);
}

TEST(PowerRun, RightChannelAloneMeasuresAndPlaysOnTheRight) {
    Rig rig;
    rig.port.dut = [](double x) { return 0.5 * x; };
    rig.s().PoDGainCheck = true;
    rig.s().PoDleftCH = false;
    rig.s().PoDSteps = 4;
    rig.s().PoDPowBeg_W = 0.001;
    rig.s().PoDPowEnd_W = 0.01;
    ASSERT_TRUE(rig.run());
    const auto& steps = rig.meas->run().steps();
    ASSERT_EQ(steps.size(), 4u);
    // The left generator is silent: the left input heard nothing, the right one the range.
    EXPECT_EQ(rig.port.go.voldB_L, -192);
    EXPECT_LT(steps.back().mV[0], 1e-3);
    EXPECT_NEAR(steps.front().x, 0.001, 0.001 * 0.005);
    EXPECT_NEAR(steps.back().x, 0.01, 0.01 * 0.005);
    ASSERT_TRUE(rig.diagram.last.has_value());
    EXPECT_TRUE(rig.diagram.last->channels[0].empty());
    EXPECT_EQ(rig.diagram.last->channels[1].size(), 4u);
}

TEST(PowerRun, CubicDeviceFollowsItsClosedForm) {
    Rig rig;
    const auto dut = [](double x) { return 0.5 * (x + 0.01 * x * x * x); };
    rig.port.dut = dut;
    rig.s().PoDGainCheck = true;
    rig.s().PoDtestOutLevel_dBFS = -30;
    rig.s().PoDPowBeg_W = 0.001;
    rig.s().PoDPowEnd_W = 0.02;
    rig.s().PoDSteps = 6;
    ASSERT_TRUE(rig.run());
    const PowThdRun& run = rig.meas->run();
    // The gain check measured the test level through the device (its cubic is negligible
    // there); the range follows from it.
    const double pTest = std::pow(truth(dut, std::pow(10.0, -30 / 20.0)).peak, 2) / 8;
    EXPECT_NEAR(run.OutLevBeg_dBFS, -30 - 10 * std::log10(pTest / 0.001), 0.01);
    EXPECT_NEAR(run.OutLevEnd_dBFS, -30 - 10 * std::log10(pTest / 0.02), 0.01);
    ASSERT_EQ(run.steps().size(), 6u);
    double lastX = 0, lastThd = -300;
    for (const PowStep& st : run.steps()) {
        const Truth t = truth(dut, std::pow(10.0, st.outLevel_dBFS / 20));
        EXPECT_NEAR(st.x, t.peak * t.peak / 8, t.peak * t.peak / 8 * 0.005) << st.step;
        EXPECT_NEAR(st.thd_dB[0], t.thd_dB, 0.1) << st.step;
        EXPECT_NEAR(st.thd_dB[1], t.thd_dB, 0.1) << st.step;
        // The third harmonic grows with the cube of the level, its ratio with the square: 2 dB
        // per dB of power.
        if (lastX > 0) {
            EXPECT_NEAR((st.thd_dB[0] - lastThd) / (10 * std::log10(st.x / lastX)), 2, 0.03);
        }
        lastX = st.x;
        lastThd = st.thd_dB[0];
    }
    EXPECT_NEAR(run.steps().front().x, 0.001, 0.001 * 0.005);
    EXPECT_NEAR(run.steps().back().thd_dB[0], -56.18, 0.3);
    // The curves reach the diagram: one x per measured step, both channels.
    ASSERT_TRUE(rig.diagram.last.has_value());
    EXPECT_EQ(rig.diagram.last->x.size(), 6u);
    EXPECT_EQ(rig.diagram.last->channels.size(), 2u);
}

TEST(PowerRun, HardClipFindsTheKnee) {
    Rig rig;
    const auto dut = [](double x) { return std::clamp(x, -0.5, 0.5); };
    rig.port.dut = dut;
    rig.s().PoDGainCheck = false;
    rig.s().PoDPowerMeas = false;
    rig.s().PoDVoltBeg_mV = 100;
    rig.s().PoDVoltEnd_mV = 1000;
    rig.s().PoDSteps = 11;
    ASSERT_TRUE(rig.run());
    const PowThdRun& run = rig.meas->run();
    ASSERT_EQ(run.steps().size(), 11u);
    for (const PowStep& st : run.steps()) {
        if (st.outLevel_dBFS < -6.5) {
            EXPECT_LT(st.thd_dB[0], -90) << st.outLevel_dBFS;
            continue;
        }
        // Just at the knee the clipped tips are too small to compare.
        if (st.outLevel_dBFS < -5) continue;
        const Truth t = truth(dut, std::pow(10.0, st.outLevel_dBFS / 20));
        EXPECT_NEAR(st.thd_dB[0], t.thd_dB, 0.2) << st.outLevel_dBFS;
        EXPECT_NEAR(st.x, t.peak * 1000, t.peak * 10) << st.outLevel_dBFS;
    }
    EXPECT_NEAR(run.steps().back().thd_dB[0], -12.90, 0.2);
    // Voltage at 1 % THD+N against the closed form: the level where the clip's distortion
    // reaches -40 dB lies just above the knee, found by bisection.
    double lo = 0.5, hi = 0.6;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (truth(dut, mid).thd_dB < -40 ? lo : hi) = mid;
    }
    const double at1 = truth(dut, lo).peak * 1000;
    const double stepRatio = std::pow(10.0, 2.0 / 20); // one step is 2 dB
    const double found = run.atThdN(1);
    ASSERT_TRUE(std::isfinite(found));
    EXPECT_LT(std::abs(std::log(found / at1)), std::log(stepRatio) / 2) << found << " " << at1;
    // Both figures in the log and under the diagram.
    EXPECT_TRUE(rig.logHas(" Voltage at 1% THD+N: " + formatReal("%1.2f", found) + "mV"));
    ASSERT_EQ(rig.diagram.resultLines.size(), 2u);
    EXPECT_EQ(rig.diagram.resultLines[1].rfind("Voltage at 10% THD+N: ", 0), 0u);
}

TEST(PowerRun, OverdrivenInputStopsOrTurns) {
    for (const bool updown : {false, true}) {
        Rig rig;
        rig.port.dut = [](double x) { return 4 * x; };
        rig.s().PoDGainCheck = false;
        rig.s().PoDPowerMeas = false;
        rig.s().PoDVoltBeg_mV = 100;
        rig.s().PoDVoltEnd_mV = 1000;
        rig.s().PoDSteps = 11;
        rig.s().PoDupdown = updown;
        ASSERT_TRUE(rig.run());
        const auto& steps = rig.meas->run().steps();
        ASSERT_GE(steps.size(), 5u);
        // -12 dBFS is the first step that overdrives the input (4 x 0.251 > 1).
        const auto first =
            std::find_if(steps.begin(), steps.end(), [](const PowStep& st) { return st.overload; });
        ASSERT_NE(first, steps.end());
        EXPECT_NEAR(first->outLevel_dBFS, -12, 1e-9);
        if (!updown) {
            EXPECT_TRUE(rig.logHas(" Stop, sound card input is overdriven"));
            EXPECT_EQ(first + 1, steps.end());
            continue;
        }
        EXPECT_TRUE(rig.logHas(" Reverse, because Input overdriven"));
        // Down from the step below the overdriven one to the first.
        const auto next = first + 1;
        ASSERT_NE(next, steps.end());
        EXPECT_NEAR(next->outLevel_dBFS, -14, 1e-9);
        EXPECT_FALSE(next->rising);
        EXPECT_NEAR(steps.back().outLevel_dBFS, -20, 1e-9);
        EXPECT_EQ(steps.size(), 5u + 4u);
    }
}

TEST(PowerRun, UpDownTurnsAtTheTopStep) {
    Rig rig;
    rig.s().PoDGainCheck = false;
    rig.s().PoDSteps = 5;
    rig.s().PoDupdown = true;
    ASSERT_TRUE(rig.run());
    std::vector<double> levels;
    for (const PowStep& st : rig.meas->run().steps())
        levels.push_back(std::nearbyint(st.outLevel_dBFS));
    // The top step (0 dBFS) is recorded once, then every step down to the first.
    EXPECT_EQ(levels, (std::vector<double>{-20, -15, -10, -5, 0, -5, -10, -15, -20}));
}

TEST(PowerRun, SeparateHarmonicsKeepFourPasses) {
    Rig rig;
    rig.port.dut = [](double x) { return x + 0.05 * x * x + 0.01 * x * x * x; };
    rig.s().PoDGainCheck = false;
    rig.s().PoDSteps = 4;
    rig.s().PoDsepHarmC = true;
    rig.s().PoDrightCH = false;
    rig.meas->run().PowAnaDat.Hx = 254; // H2 .. H8: seven passes asked for
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.logHas(" Only the first 4 of 7 harmonic curves are kept"));
    ASSERT_TRUE(rig.diagram.last.has_value());
    const auto& ch = rig.diagram.last->channels;
    ASSERT_EQ(ch.size(), 8u);
    for (size_t r = 0; r < 8; ++r)
        EXPECT_EQ(ch[r].size(), r % 2 == 0 ? 4u : 0u) << r;
    // At -20 dBFS (a = 0.1): H2 = 0.05 a^2 / 2 and H3 = 0.01 a^3 / 4 of a fundamental of
    // a (1 + 0.0075 a^2).
    const PowThdRun& run = rig.meas->run();
    const double a = 0.1, f1 = a * (1 + 0.0075 * a * a);
    EXPECT_NEAR(run.PowThdsd[0].getsmAr(0), 20 * std::log10(0.025 * a * a / f1), 0.05);
    EXPECT_NEAR(run.PowThdsd[2].getsmAr(0), 20 * std::log10(0.0025 * a * a * a / f1), 0.1);
}

TEST(PowerRun, GainCheckGuards) {
    struct Case {
        const char* what;
        std::function<double(double)> dut;
        bool answer;
        const char* logLine;
        double highestAllowed;
    };
    const Case cases[] = {
        {"muted amplifier", [](double) { return 0.0; }, true,
         " Stop, gain check measured no signal", -30},
        // +40 dB asks for -50 .. -30 dBFS: fine, no question.
        {"output needs more than 0 dBFS, answered no", [](double x) { return 0.01 * x; }, false,
         " Warning dialog (output level), answered with no, stop!", -30},
        // Clipped to 0 dBFS, the start level still above it: nothing to step.
        {"range entirely above 0 dBFS", [](double x) { return 0.0001 * x; }, true,
         "is not below the end level", -30},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.port.dut = c.dut;
        rig.answers.yes = c.answer;
        rig.s().PoDGainCheck = true;
        rig.s().PoDSteps = 5;
        ASSERT_TRUE(rig.run()) << c.what;
        EXPECT_TRUE(rig.logHas(c.logLine)) << c.what;
        EXPECT_TRUE(rig.meas->run().steps().empty()) << c.what;
        EXPECT_LE(rig.port.highest, c.highestAllowed) << c.what;
        EXPECT_FALSE(rig.port.outputRunning) << c.what;
    }
}

TEST(PowerRun, InputWarningBeforeAnythingPlays) {
    Rig rig;
    // 100 W into 8 ohm is 28 V: far beyond a 1 V input.
    rig.s().PoDGainCheck = true;
    rig.s().PoDPowEnd_W = 100;
    rig.answers.yes = false;
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.answers.asked, 1);
    EXPECT_TRUE(rig.logHas(" Warning dialog (input level), answered with no, stop!"));
    EXPECT_EQ(rig.port.highest, -192);
}

TEST(PowerRun, StopMidRunAndDeInitGiveEverythingBack) {
    Rig rig;
    rig.s().PoDGainCheck = false;
    rig.s().PoDSteps = 50;
    rig.meas->Mstart(0);
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            if (rig.port.inputRunning) rig.meas->Mexecute(0);
            return rig.meas->run().steps().size() >= 3;
        },
        20000));
    rig.meas->Mstart(0);
    EXPECT_FALSE(rig.meas->run().sweepruns());
    EXPECT_FALSE(rig.meas->getMeasRun());
    EXPECT_FALSE(rig.port.inputRunning);
    EXPECT_FALSE(rig.port.outputRunning);
    const size_t measured = rig.meas->run().steps().size();
    // Nothing runs on after the stop, whatever events are queued.
    rig.meas->Mexecute(0);
    test::runEventsUntil([] { return false; }, 50);
    EXPECT_EQ(rig.meas->run().steps().size(), measured);
    rig.meas->DeInit(0);
    EXPECT_EQ(std::memcmp(&rig.port.go, &rig.before, sizeof(TrecWaveGO)), 0);
}

} // namespace
} // namespace tonalyx
