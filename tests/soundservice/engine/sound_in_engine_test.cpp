// The input engine over the virtual bench: continuous and one-shot recording, the window
// delivered by getdata with the channel settings, the capture-ring shortfall, a stalled device,
// open errors and start/stop loops (the real-time pace is measured in bench/bench_pace_bench.cpp).
#include "soundservice/engine/sound_in.h"

#include "dsp/samplemem.h"

#include "tests/support/bench_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace tonalyx {
namespace {

using test::BenchFile;
using test::waitFor;
using Clock = std::chrono::steady_clock;

struct Counters {
    std::atomic<int> run{0}, error{0}, data{0};
    std::atomic<int64_t> dataAtUs{0};
    std::atomic<void*> dataSender{nullptr};
};

void onRun(void* ctx, void*) {
    static_cast<Counters*>(ctx)->run++;
}
void onError(void* ctx, void*) {
    static_cast<Counters*>(ctx)->error++;
}
void onData(void* ctx, void* sender) {
    auto* c = static_cast<Counters*>(ctx);
    c->dataSender.store(sender);
    c->dataAtUs.store(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count());
    c->data++;
}

class SoundInEngine : public ::testing::Test {
  protected:
    void SetUp() override { make(int64_t(1) << 20); }
    void make(int64_t ringBytes) {
        engine.reset();
        engine = std::make_unique<TsoundIn>(ringBytes);
        engine->notifyContext.store(&counters);
        engine->FSIrun.store(onRun);
        engine->FSIerror.store(onError);
        engine->FSIdata.store(onData);
    }
    void setFormat(uint32_t rate, uint16_t bits, int32_t latency) {
        Twfs w = engine->Isa.wfs;
        w.Wf = makeWaveFormat(rate, bits, false);
        w.Latency = latency;
        engine->SetWFS(w);
    }
    bool waitStopped() {
        return waitFor([&] { return engine->workerStep() == kStepStopped; });
    }

    Counters counters;
    std::unique_ptr<TsoundIn> engine;
};

TEST_F(SoundInEngine, GetdataAppliesTheChannelSettings) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.25\n[Right]\nDC=-0.5\n");
    ASSERT_EQ(engine->getSound(true), 0);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 3; }));
    EXPECT_TRUE(engine->getRunning());
    Tsamplemem block(8192);
    struct Case {
        const char* name;
        void (*set)(Twfs&);
        double left, right;
    };
    const Case cases[] = {
        {"plain", [](Twfs&) {}, 0.25, -0.5},
        {"left off", [](Twfs& w) { w.oniL = false; }, 0.0, -0.5},
        {"right inverted", [](Twfs& w) { w.cpR = true; }, 0.25, 0.5},
        {"swapped", [](Twfs& w) { w.chch = true; }, -0.5, 0.25},
        {"mono", [](Twfs& w) { w.mono = true; }, -0.25, -0.25},
        {"given offset",
         [](Twfs& w) {
             w.DCoffset[0] = -0.25;
             w.DCoffset[1] = 0.125;
         },
         0.0, -0.375},
        {"automatic offset", [](Twfs& w) { w.DCoffsetAuto = true; }, 0.0, 0.0},
    };
    const Twfs saved = engine->Isa.wfs;
    for (const auto& c : cases) {
        engine->Isa.wfs = saved;
        c.set(engine->Isa.wfs);
        EXPECT_GT(engine->getdata(&block), 0.0) << c.name;
        for (int i = 0; i < block.samples(); i += 2) {
            ASSERT_EQ(block.getsmAr(i), c.left) << c.name << " at " << i;
            ASSERT_EQ(block.getsmAr(i + 1), c.right) << c.name << " at " << i;
        }
        EXPECT_EQ(engine->getOver(), 0) << c.name;
    }
    engine->Isa.wfs = saved;
    EXPECT_EQ(engine->getdata(nullptr), 0.0);
    engine->getSound(false);
    ASSERT_TRUE(waitStopped());
    EXPECT_FALSE(engine->getRunning());
    // A bench twenty times faster than real time can outrun a sanitised worker on a busy
    // machine; the engine then reports lost samples, which is honest and not under test here.
    const int32_t error = engine->getlastError();
    EXPECT_TRUE(error == 0 || error == kWaveErrInputDropped) << error;
}

// With automatic offsets the estimates land in the input record, per channel, where the offset
// dialog and the settings file find them.
TEST_F(SoundInEngine, AutomaticOffsetsAreKeptInTheRecord) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.25\n[Right]\nDC=-0.5\n");
    engine->Isa.wfs.DCoffsetAuto = true;
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 3; }));
    Tsamplemem block(4096);
    EXPECT_GT(engine->getdata(&block), 0.0);
    // Both DC values are exact in 16 bits.
    EXPECT_EQ(engine->Isa.wfs.DCoffset[0], -0.25);
    EXPECT_EQ(engine->Isa.wfs.DCoffset[1], 0.5);
    engine->getSound(false);
    ASSERT_TRUE(waitStopped());
}

// Once the run bit is off the record's Mode is the host's: arming the next one-shot right away
// is not undone by the worker finishing the stop.
TEST_F(SoundInEngine, ModeWrittenAfterTheRecordingEndedIsKept) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n");
    for (int round = 0; round < 5; ++round) {
        engine->setMode(0);
        engine->setOneShotTime_Samps(88200);
        engine->getSound(true);
        ASSERT_TRUE(waitFor([&] { return engine->getRunning(); }));
        while (engine->getRunning()) {
        }
        std::atomic_ref<int32_t>(engine->Isa.Mode).store(0);
        ASSERT_TRUE(waitStopped());
        EXPECT_EQ(std::atomic_ref<int32_t>(engine->Isa.Mode).load(), 0) << round;
    }
}

TEST_F(SoundInEngine, OverloadsAreCountedOnTheDeliveredBlock) {
    // 0.995 lies above the 0.992 threshold; -2 clips at full scale (-1.0).
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.995\n[Right]\nDC=-2\n");
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 2; }));
    Tsamplemem block(600); // 300 per channel
    EXPECT_GT(engine->getdata(&block), 0.0);
    EXPECT_EQ(block.getsmAr(1), -1.0);
    EXPECT_EQ(engine->getOver(), 255 + 256 * 255);
    engine->getSound(false);
    ASSERT_TRUE(waitStopped());
}

TEST_F(SoundInEngine, OneShotStopsAfterTheBufferThatReachesIt) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n");
    engine->setMode(0);
    engine->setOneShotTime_Samps(88200);
    ASSERT_EQ(engine->getSound(true), 0);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 1; }));
    ASSERT_TRUE(waitStopped());
    // Give a stray notification the time of several buffers to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counters.data.load(), 1);
    // 17 buffers of 10592 bytes are the first to hold 176400 bytes.
    EXPECT_EQ(engine->totalBytesRecorded(), 17 * 10592);
    EXPECT_EQ(engine->Isa.Mode, 1);
    EXPECT_FALSE(engine->getRunning());
    Tsamplemem block(88200);
    EXPECT_GT(engine->getdata(&block), 0.0);
}

TEST_F(SoundInEngine, GetdataWaitsForEnoughSamples) {
    // A one-shot that ends after its first buffer: 10592 bytes, 5296 samples.
    BenchFile bench("[Bench]\nSpeedFactor=20\n");
    engine->setMode(0);
    engine->setOneShotTime_Samps(5000);
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 1; }));
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(engine->totalBytesRecorded(), 10592);
    Tsamplemem big(8192), exact(5296);
    EXPECT_EQ(engine->getdata(&big), 0.0);
    EXPECT_GT(engine->getdata(&exact), 0.0);
}

// The split fetch of a live measurement delivers what getdata delivers, by channel: for each
// container size, across the ring's end, with the samples as recorded (converted straight from
// the ring) and with a channel setting that changes them (split from the interleaved block).
TEST_F(SoundInEngine, SplitFetchDeliversTheInterleavedBlockByChannel) {
    BenchFile bench("[Bench]\nSpeedFactor=20\nNoiseDbfs=-3\n[Left]\nDC=0.5\n");
    for (uint16_t bits : {8, 16, 24}) {
        make(100); // 32768 bytes
        setFormat(48000, bits, 10);
        engine->getSound(true);
        ASSERT_TRUE(waitFor([&] { return engine->totalBytesRecorded() >= 3 * 32768; })) << bits;
        engine->getSound(false);
        ASSERT_TRUE(waitStopped());
        const int bytes = TsoundIn::containerBytesOf(engine->Isa.wfs);
        // All but three frames of the ring: the window crosses its end.
        const auto frames = static_cast<int32_t>(engine->ringBytes() / (2 * bytes) - 3);
        for (bool swapped : {false, true}) {
            engine->Isa.wfs.chch = swapped;
            Tsamplemem both(2 * frames), left(frames), right(1);
            const double stamp = engine->getdata(&both);
            ASSERT_GT(stamp, 0.0);
            const int32_t over = engine->getOver();
            EXPECT_EQ(engine->getdataSplit(left, right), stamp);
            EXPECT_EQ(engine->getOver(), over) << bits;
            ASSERT_EQ(right.samples(), frames);
            for (int32_t k = 0; k < frames; ++k) {
                ASSERT_EQ(left.getsmAr(k), both.getsmAr(2 * k)) << bits << " " << k;
                ASSERT_EQ(right.getsmAr(k), both.getsmAr(2 * k + 1)) << bits << " " << k;
            }
        }
        engine->Isa.wfs.chch = false;
    }
    // Nothing delivered, nothing written.
    Tsamplemem tooBig(1 << 20), right(5);
    EXPECT_LE(engine->getdataSplit(tooBig, right), 0.0);
    EXPECT_EQ(right.samples(), 5);
}

TEST_F(SoundInEngine, RingSmallerThanTheRequestGivesTheShortfall) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n");
    make(100); // below 4096 bytes: 32768
    EXPECT_EQ(engine->ringBytes(), 32768);
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return engine->totalBytesRecorded() >= 2 * 16385; }));
    Tsamplemem tooBig(16385), fits(16384);
    EXPECT_EQ(engine->getdata(&tooBig), -2.0);
    EXPECT_GT(engine->getdata(&fits), 0.0);
    engine->getSound(false);
    ASSERT_TRUE(waitStopped());
}

TEST_F(SoundInEngine, StalledDeviceStopsTheEngine) {
    BenchFile bench("[Bench]\nSpeedFactor=20\nStallAfterBuffers=3\n");
    setFormat(44100, 16, 10); // time-out 200 ms
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 3; }));
    const auto third = Clock::now();
    const int runBefore = counters.run.load();
    ASSERT_TRUE(waitStopped());
    EXPECT_GE(Clock::now() - third, std::chrono::milliseconds(150)); // not before the time-out
    EXPECT_EQ(counters.data.load(), 3); // no data notification for a time-out
    EXPECT_GT(counters.run.load(), runBefore);
    EXPECT_FALSE(engine->getRunning());
    EXPECT_EQ(engine->getlastError(), kWaveErrInputStalled);
}

TEST_F(SoundInEngine, OpenErrorIsReportedAndTheWorkerStops) {
    BenchFile bench("[Bench]\nOpenError=4\n");
    setFormat(44100, 16, 10);
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.error.load() >= 1; }));
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(engine->getlastError(), 4);
    EXPECT_EQ(engine->getlastError(), 0); // cleared when read
    EXPECT_EQ(counters.data.load(), 0);
    EXPECT_EQ(engine->totalBytesRecorded(), 0);
}

TEST_F(SoundInEngine, BadFormatFromTheHostIsAnError) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n");
    Twfs w = engine->Isa.wfs;
    w.Latency = 10;
    w.Wf.Format.wBitsPerSample = 12;
    engine->SetWFS(w);
    engine->getSound(true);
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(engine->getlastError(), 32);
    w.Wf = makeWaveFormat(44100, 16, false);
    w.dDevNum = 77;
    engine->SetWFS(w);
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.error.load() >= 2; }));
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(engine->getlastError(), 2);
}

TEST_F(SoundInEngine, StartStopLoopsAndRestartWhileRecording) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.5\n");
    setFormat(48000, 16, 10);
    std::mt19937 rng(5);
    Tsamplemem block(256);
    for (int i = 0; i < 25; ++i) {
        engine->getSound(true);
        if (i % 3 == 0) {
            ASSERT_TRUE(waitFor([&] { return engine->getRunning(); }));
        }
        if (i % 5 == 0) engine->getSound(true); // restart while recording
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        engine->getdata(&block);
        if (i % 2 == 0) {
            // A format change while running waits for the next start.
            setFormat(i % 4 == 0 ? 44100 : 48000, i % 4 == 0 ? 8 : 16, 10);
        }
        engine->getSound(false);
        if (i % 4 == 1) {
            ASSERT_TRUE(waitStopped());
        }
    }
    ASSERT_TRUE(waitStopped());
    const int32_t error = engine->getlastError();
    EXPECT_TRUE(error == 0 || error == kWaveErrInputDropped) << error;
    // A clean start after all that records the bench's DC in the last format set.
    const int before = counters.data.load();
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= before + 2; }));
    EXPECT_GT(engine->getdata(&block), 0.0);
    EXPECT_EQ(block.getsmAr(0), 0.5);
    EXPECT_EQ(block.getsmAr(1), 0.0);
    // Destroying a running engine stops and closes its device.
    engine.reset();
}

TEST_F(SoundInEngine, FormatChangeWhileRunningTakesEffectAtTheNextStart) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.25\n");
    engine->getSound(true);
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= 2; }));
    setFormat(44100, 8, 30);
    engine->setMode(1);
    EXPECT_EQ(engine->getBits(), 8);
    const int64_t before = counters.data.load();
    ASSERT_TRUE(waitFor([&] { return counters.data.load() >= before + 2; }));
    Tsamplemem block(1000);
    EXPECT_GT(engine->getdata(&block), 0.0);
    EXPECT_EQ(block.getsmAr(0), 0.25); // still read as the 16-bit data it is
    EXPECT_EQ(engine->getStereosamples(), 2648);
    engine->getSound(true); // restart: now 8 bits, 30 ms
    ASSERT_TRUE(
        waitFor([&] { return counters.data.load() >= before + 5 && engine->getRunning(); }));
    EXPECT_EQ(engine->getStereosamples(), 1324);
    // The notifications counted above may all be the first session's.
    ASSERT_TRUE(waitFor([&] { return engine->getdata(&block) > 0.0; }));
    EXPECT_EQ(block.getsmAr(0), 0.25);
    engine->getSound(false);
    ASSERT_TRUE(waitStopped());
}

} // namespace
} // namespace tonalyx
