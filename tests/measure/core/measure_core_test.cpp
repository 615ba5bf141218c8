// The measurement protocol: base life cycle, remote reply, controller commands, the mode
// registry, posted step chains and the diagram hand-over under mode switches.
#include "measure/core/active_measurement.h"
#include "measure/core/hand_over.h"
#include "measure/core/measure_object.h"
#include "measure/core/measurement_session.h"
#include "measure/core/recording_sinks.h"
#include "measure/core/registry.h"
#include "measure/core/step_chain.h"

#include "dsp/correction.h"
#include "dsp/samplemem.h"
#include "tests/support/app.h"
#include "tests/support/fake_measurement.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace tonalyx;
using tonalyx::test::FakeMeasurement;

namespace {

// Runs what is queued, and what that queues, a bounded number of rounds (the test's own event
// loop; the code under test never processes events itself).
void drain() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

struct MeasureCore : ::testing::Test {
    MeasureCore() {
        test::coreApp();
        env.sound = &port;
        env.diagram = &diagram;
        env.panel = &panel;
        env.meter = &meter;
        fft.setAnzICha(2);
    }
    ScriptedSoundPort port;
    RecordingDiagram diagram;
    RecordingSecondaryPanel panel;
    RecordingLevelMeter meter;
    MeasureEnvironment env;
    cFFTdat fft;
    cAnaPara ana;
    Tcorri iCor, oCor, dCor;
};

} // namespace

TEST_F(MeasureCore, BaseInitTakesTheInputRateAndDeInitDetachesThePanel) {
    port.rate = 96000;
    FakeMeasurement m(env);
    m.SendRemoteMeasReady(0);
    m.setMeasRun(true);
    EXPECT_EQ(m.Init(&fft, &ana, iCor, oCor, dCor), mereOK);
    EXPECT_FALSE(m.getMeasRun());
    EXPECT_FALSE(m.remoteRequested());
    EXPECT_EQ(m.sampleRate(), 96000);
    ASSERT_NE(m.scratch(), nullptr);
    EXPECT_EQ(m.scratch()->samples(), 1000);
    // The object is what the settings reach as their measuring object.
    EXPECT_EQ(m.fftAnalysisPara(), nullptr);

    panel.OpenSecundaryWindow(1);
    EXPECT_EQ(m.DeInit(0), mereOK);
    EXPECT_EQ(panel.attached, SecondaryPanelSink::kNoPanel);
    EXPECT_EQ(m.scratch(), nullptr);

    // Without a sound port or panel the base neither reads a rate nor touches a window.
    MeasureEnvironment bare;
    FakeMeasurement lone(bare);
    lone.Init(nullptr, nullptr, iCor, oCor, dCor);
    EXPECT_EQ(lone.sampleRate(), 0);
    EXPECT_EQ(lone.DeInit(0), mereOK);
}

TEST_F(MeasureCore, StoppingARequestedRunLeavesTheRemoteReply) {
    struct Case {
        bool running, requested, to;
        bool reply;
        bool requestAfter;
    };
    const Case cases[] = {
        {true, true, false, true, false},   // finished while a reply was wanted
        {true, false, false, false, false}, // nobody asked
        {false, true, false, false, true},  // was not running: the request waits
        {true, true, true, false, true},    // still running
        {false, true, true, false, true},   // starting
    };
    for (const Case& c : cases) {
        FakeMeasurement m(env);
        m.setMeasRun(c.running);
        if (c.requested) m.SendRemoteMeasReady(7);
        m.setMeasRun(c.to);
        SCOPED_TRACE(::testing::Message() << c.running << c.requested << c.to);
        EXPECT_EQ(m.getMeasRun(), c.to);
        EXPECT_EQ(remoteReplyText() == std::string("Mready\0", 7), c.reply);
        EXPECT_EQ(remoteReplyText().empty(), !c.reply);
        EXPECT_EQ(m.remoteRequested(), c.requestAfter);
    }
}

TEST_F(MeasureCore, CommandsReachTheControllerWithTheirTexts) {
    struct Talker : FakeMeasurement {
        using FakeMeasurement::FakeMeasurement;
        void talk() {
            toMain(kCmdAverageCount, 2);
            const std::string remark = "Start impulse and sample";
            remarkToMain(remark);
            toMain(kCmdDiagramBuilt, 1);
        }
    };
    Talker silent(env);
    silent.talk(); // no callback: nothing happens

    RecordingMainCallback main;
    Talker m(env);
    m.SetMeasCallback(main.callback());
    m.talk();
    ASSERT_EQ(main.commands.size(), 3u);
    EXPECT_EQ(main.commands[0].cmd, kCmdAverageCount);
    EXPECT_EQ(main.commands[0].para, 2);
    EXPECT_EQ(main.commands[1].cmd, kCmdRemark);
    EXPECT_EQ(main.commands[1].text, "Start impulse and sample");
    EXPECT_EQ(main.commands[2].para, 1);
    EXPECT_EQ(remarkText(0), "");
}

TEST(Registry, ModesMakeTheObjectOfTheirKind) {
    struct Row {
        int32_t mode;
        MeasurementKind kind;
        eSampleMode form;
    };
    const Row rows[] = {
        {1, MeasurementKind::FFT, Sample_2D},     {12, MeasurementKind::FFT, Sample_2D},
        {2, MeasurementKind::FFT, Sample_3D},     {3, MeasurementKind::Sweep, Samplesweep},
        {6, MeasurementKind::Sweep, Samplesweep}, {7, MeasurementKind::Sweep, Samplesweep},
        {8, MeasurementKind::Sweep, Samplesweep}, {4, MeasurementKind::Impulse, Sample_2D},
        {5, MeasurementKind::Impulse, Sample_3D}, {11, MeasurementKind::Impulse, Sample_2D},
        {9, MeasurementKind::Scope, SampleOszi},  {10, MeasurementKind::PowerDistortion, Sample_2D},
        {0, MeasurementKind::None, SampleOff},    {13, MeasurementKind::None, SampleOff},
        {-1, MeasurementKind::None, SampleOff},   {15, MeasurementKind::None, SampleOff},
    };
    MeasurementRegistry reg;
    std::vector<ModeRow> made;
    reg.add(MeasurementKind::FFT, [&](const ModeRow& row, const MeasureEnvironment& e) {
        made.push_back(row);
        return std::make_unique<FakeMeasurement>(e);
    });
    MeasureEnvironment env;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const ModeRow row = measurementOfMode(r.mode);
        EXPECT_EQ(row.kind, r.kind);
        EXPECT_EQ(row.form, r.form);
        // Only the kind with a factory makes an object; the others answer null.
        EXPECT_EQ(reg.create(r.mode, env) != nullptr, r.kind == MeasurementKind::FFT);
    }
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[2].form, Sample_3D);
    EXPECT_FALSE(reg.has(MeasurementKind::None));
}

TEST(Registry, StatusTextOfEachFormOfDescription) {
    cFFTdat fft;
    fft.SamplesFFT = 4096;
    fft.FFTwin = 5;
    TrecWaveGO go{};
    go.modeR = 6;
    go.MLSsize = 14;
    struct Case {
        int32_t mode;
        bool german, async;
        std::string want;
    } cases[] = {
        {0, false, false, "BNoMode "},
        {12, false, false, "B2D FFT [4096 Points, Window: Flat Top ]  .Setup:  default"},
        {2, true, false, "B3D FFT [4096 Punkte, Fenster: Flat Top ]  .Setup:  default"},
        {6, true, false, "BImpedanzbetrag  .Setup:  default"},
        // The distortion series name no status prefix before their setup.
        {7, false, false, "BDistortion Measurement Setup:  default"},
        {4, false, false, "B2D diagram with MLS size: 14  FFT: 4096  .Setup:  default"},
        {5, false, true, "BAsync Impulse measurement ext. Impulse  .Setup:  default"},
        {14, false, false, "B2D FFT [4096 Points, Window: Flat Top ]  .Setup:  default"},
    };
    for (const Case& c : cases) {
        fft.asyncIps = c.async;
        EXPECT_EQ(modeStatusText(measurementOfMode(c.mode), {fft, &go, ".", " default", c.german}),
                  c.want)
            << c.mode;
    }
}

TEST(Registry, FFTDialogOffersWhatTheModeAndTheGeneratorNeed) {
    struct Case {
        int32_t mode, signal;
        uint16_t want;
    } cases[] = {
        {1, 0, 0x082}, {12, 6, 0x082},                // new curve per measurement, window
        {2, 0, 0},                                    // the 3D FFT changes the length only
        {3, 0, 0},     {4, 0, 0x38C},  {4, 6, 0x7FE}, // an MLS in mode 4: bits 1 to 10
        {5, 5, 0x39D}, {11, 7, 0x39D}, {11, 0, 0x38D},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fftDialogOptions(measurementOfMode(c.mode), c.signal), c.want)
            << c.mode << " " << c.signal;
    EXPECT_EQ(measurementOfMode(4).analysisOptions, 0);
    EXPECT_EQ(measurementOfMode(1).analysisOptions, 6);
}

TEST_F(MeasureCore, AModeOfItsOwnIsOneRowAndOneFactory) {
    MeasurementRegistry reg;
    ModeRow row;
    row.mode = 20;
    row.kind = MeasurementKind::Other;
    row.status = {"Own ", "Eigen "};
    row.statusForm = ModeStatusForm::NoMode;
    int made = 0;
    reg.addMode(row, [&](const ModeRow& r, const MeasureEnvironment& e) {
        EXPECT_EQ(r.mode, 20);
        ++made;
        return std::make_unique<FakeMeasurement>(e);
    });
    EXPECT_TRUE(reg.makes(20));
    EXPECT_FALSE(reg.makes(1));
    EXPECT_EQ(std::string(reg.row(20).status.english), "Own ");
    EXPECT_NE(reg.create(20, env), nullptr);
    EXPECT_EQ(made, 1);
    // The rows stay in the order of their numbers; a second registration replaces the first.
    row.status = {"Own again ", ""};
    reg.addMode(row, {});
    EXPECT_FALSE(reg.makes(20));
    const std::vector<ModeRow> rows = reg.rows();
    ASSERT_EQ(rows.size(), builtInModes().size() + 1);
    EXPECT_EQ(rows.back().mode, 20);
    EXPECT_EQ(std::string(rows.back().status.english), "Own again ");
    // A built-in kind registered later still finds its rows, and not the new one.
    reg.add(MeasurementKind::FFT, [](const ModeRow&, const MeasureEnvironment& e) {
        return std::make_unique<FakeMeasurement>(e);
    });
    EXPECT_TRUE(reg.makes(1) && reg.makes(2) && reg.makes(12));
    EXPECT_FALSE(reg.makes(20));
}

// The session: the library's notification reaches only the open session, as one posted event
// (or, coalescing, one while it is queued); the gate and the measurement see every event.
TEST_F(MeasureCore, SessionTakesTheLibrarysEventsOnlyWhileOpen) {
    MeasurementRegistry reg;
    reg.add(MeasurementKind::FFT, [&](const ModeRow&, const MeasureEnvironment& e) {
        return std::make_unique<FakeMeasurement>(e, FakeMeasurement::Shape{.handOverPoints = 0});
    });
    double now = 0;
    MeasurementSession session(reg, {fft, ana, iCor, oCor, dCor}, [&] { return now; });
    session.environment().sound = &port;
    session.environment().frameInterval_ms = 100;
    std::vector<uint32_t> seen;
    session.onData = [&](uint32_t status) { seen.push_back(status); };
    auto* made = static_cast<FakeMeasurement*>(session.setMode(1, {}));
    ASSERT_NE(made, nullptr);
    const int& executes = made->executes;
    session.startStop();
    auto notify = reinterpret_cast<void (*)(void*, void*)>(MeasurementSession::dataProc());

    notify(nullptr, nullptr); // not open yet: nothing is posted
    drain();
    EXPECT_TRUE(seen.empty());

    session.open();
    port.statusWord = 4;
    now = 150;
    notify(nullptr, nullptr);
    notify(nullptr, nullptr);
    drain();
    // Both events reach the status hook; the gate passes the first (150 ms after the start) and
    // drops the second (0 ms after it).
    EXPECT_EQ(seen, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(executes, 1);

    session.setCoalescing(true);
    now = 300;
    notify(nullptr, nullptr);
    notify(nullptr, nullptr);
    drain();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(executes, 2);

    // Queued before the close, handled after it: ignored.
    notify(nullptr, nullptr);
    session.close();
    drain();
    notify(nullptr, nullptr);
    drain();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(session.events(), 3);
}

// Records the protocol calls in the order the holder makes them.
class LoggingMeasurement : public FakeMeasurement {
  public:
    LoggingMeasurement(const MeasureEnvironment& e, std::vector<std::string>& log, int id)
        : FakeMeasurement(e), log_(log), id_(id) {
        say("create");
    }
    ~LoggingMeasurement() override { say("free"); }
    eMeasRes Init(cFFTdat* f, cAnaPara* a, const Tcorri& i, const Tcorri& o,
                  const Tcorri& d) override {
        say(f && f->MeasuringObj == this ? "Init as measuring object" : "Init");
        toMain(kCmdDiagramBuilt, 0);
        return FakeMeasurement::Init(f, a, i, o, d);
    }
    eMeasRes DeInit(int32_t p) override {
        say("DeInit");
        return FakeMeasurement::DeInit(p);
    }
    eMeasRes SetChannels(int32_t in, int32_t out) override {
        say("SetChannels " + std::to_string(in) + " " + std::to_string(out));
        return mereOK;
    }

  private:
    void say(const std::string& what) { log_.push_back(std::to_string(id_) + " " + what); }
    std::vector<std::string>& log_;
    int id_;
};

TEST_F(MeasureCore, OneObjectAtATimeReleasedBeforeTheNextIsMade) {
    std::vector<std::string> log;
    int made = 0;
    MeasurementRegistry reg;
    reg.add(MeasurementKind::FFT, [&](const ModeRow&, const MeasureEnvironment& e) {
        return std::make_unique<LoggingMeasurement>(e, log, ++made);
    });
    port.inputs = 1;
    port.outputs = 2;
    RecordingMainCallback main;
    {
        ActiveMeasurement active(reg, env, {fft, ana, iCor, oCor, dCor});
        ASSERT_NE(active.setMode(12, main.callback()), nullptr);
        EXPECT_EQ(fft.MeasuringObj, active.object());
        EXPECT_EQ(fft.MeasuringModeF, 12);
        // The same mode again makes a new object, after the old one is gone.
        active.setMode(1, main.callback());
        EXPECT_EQ(active.setMode(3, main.callback()), nullptr); // no sweep factory here
        EXPECT_EQ(fft.MeasuringObj, nullptr);
        EXPECT_EQ(fft.MeasuringModeF, 3);
        active.setMode(2, main.callback());
    } // leaving releases the last one
    const std::vector<std::string> expected{
        "1 create", "1 Init as measuring object", "1 SetChannels 1 2", "1 DeInit", "1 free",
        "2 create", "2 Init as measuring object", "2 SetChannels 1 2", "2 DeInit", "2 free",
        "3 create", "3 Init as measuring object", "3 SetChannels 1 2", "3 DeInit", "3 free"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(fft.MeasuringObj, nullptr);
    // The callback was in place before Init.
    EXPECT_EQ(main.commands.size(), 3u);
}

TEST_F(MeasureCore, StepsRunFromTheEventLoopAndDieWithTheirChain) {
    std::vector<int32_t> seen;
    {
        StepChain chain(kMsgFFTStep, [&](int32_t s) { seen.push_back(s); });
        chain.post(1);
        chain.post(kContinueStep);
        EXPECT_TRUE(seen.empty()); // never inside post
        EXPECT_EQ(chain.pending(), 2);
        drain();
        EXPECT_EQ(seen, (std::vector<int32_t>{1, kContinueStep}));
        chain.post(5);
    } // destroyed with a step queued
    drain();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(MeasureCore, HandOverIsAnsweredOnceAndNeverReadAfterWithdrawal) {
    fft.setAnzICha(1);
    TGdata g(fft);
    QObject owner;
    int replies = 0;
    HandOver h = HandOver::lend(g, &owner, [&] { ++replies; });
    EXPECT_TRUE(h.pending());
    EXPECT_EQ(h.data(), &g);
    h.taken();
    h.taken();
    EXPECT_EQ(h.data(), nullptr);
    EXPECT_EQ(replies, 0); // posted, not called inside taken()
    drain();
    EXPECT_EQ(replies, 1);

    // Withdrawn after the answer was posted: the owner hears nothing.
    HandOver late = HandOver::lend(g, &owner, [&] { ++replies; });
    late.taken();
    late.withdraw();
    drain();
    EXPECT_EQ(replies, 1);

    // The owner is gone before the answer arrives.
    auto gone = std::make_unique<QObject>();
    HandOver orphan = HandOver::lend(g, gone.get(), [&] { ++replies; });
    orphan.taken();
    gone.reset();
    drain();
    EXPECT_EQ(replies, 1);

    HandOver empty;
    empty.taken();
    EXPECT_EQ(empty.data(), nullptr);
}

// A thousand hand-overs to a slow diagram with a mode switch posted between each: the old object
// is de-initialised and freed while the diagram still holds its hand-over. Under ASan this
// proves nothing reads freed data; every hand-over is answered exactly once.
TEST_F(MeasureCore, ModeSwitchesDuringHandOversFreeNothingStillRead) {
    RecordingDiagram slow(false);
    env.diagram = &slow;
    MeasurementRegistry reg;
    reg.add(MeasurementKind::FFT, [](const ModeRow&, const MeasureEnvironment& e) {
        return std::make_unique<FakeMeasurement>(e);
    });
    std::unique_ptr<tMeasureObj> current;
    auto switchMode = [&] {
        if (current) current->DeInit(0);
        current = reg.create(1, env);
        current->Init(&fft, &ana, iCor, oCor, dCor);
        current->Mstart(1);
    };
    switchMode();
    int answeredByOld = 0;
    for (int i = 0; i < 1000; ++i) {
        current->Mexecute(0);
        drain(); // step 1 runs: the diagram now holds the hand-over
        if (i % 2 == 0) {
            QTimer::singleShot(0, [&] { switchMode(); });
            drain(); // the switch frees the object whose data the diagram holds
            ++answeredByOld;
        }
        slow.answerAll();
        drain();
    }
    EXPECT_EQ(slow.handOvers, 1000);
    EXPECT_EQ(slow.drawn + slow.foundWithdrawn, 1000);
    EXPECT_EQ(slow.foundWithdrawn, answeredByOld);
    EXPECT_EQ(slow.waiting(), 0u);
    // The surviving object got the answer of each hand-over it made and is ready for the next.
    auto* last = static_cast<FakeMeasurement*>(current.get());
    EXPECT_EQ(last->replies, 1);
    EXPECT_EQ(last->Mexecute(0), mereOK);
    current->DeInit(0);
}

TEST_F(MeasureCore, ScriptedPortDeliversItsBlocksInTurn) {
    port.fetches.push_back({123, {{1, 2, 3}, {4, 5}}});
    port.fetches.push_back({-5, {}});
    Tsamplemem a, b;
    Tsamplemem* mems[] = {&a, &b};
    EXPECT_EQ(port.fetchNewest(mems, 1), 123);
    EXPECT_EQ(a.samples(), 3);
    EXPECT_EQ(b.getsmAr(1), 5.0);
    EXPECT_EQ(port.fetchNewest(mems, 1), -5);
    EXPECT_EQ(port.fetchNewest(mems, 1), 0);
    EXPECT_EQ(port.fetchCalls, 3);
}
