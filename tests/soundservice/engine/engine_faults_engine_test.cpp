// What both engines do when a device misbehaves on the virtual bench: a first block that comes
// late, a device that stops, samples lost for want of a buffer, and where the bench file is read.
// Each case runs for the input and for the output engine.
#include "soundservice/device/bench_dut.h"
#include "soundservice/engine/sound_in.h"
#include "soundservice/engine/sound_out.h"

#include "tests/support/bench_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tonalyx {
namespace {

using namespace std::chrono_literals;
using test::BenchFile;
using test::waitFor;

std::atomic<int> gErrors{0};
void onError(void*, void*) {
    gErrors.fetch_add(1);
}

// Blocks the engine's worker once, inside its notification or sample hook, for longer than the
// bench keeps frames waiting (250 ms): the device loses what it could not hand over.
std::atomic<bool> gBlockOnce{false};
void blockOnce() {
    if (gBlockOnce.exchange(false)) std::this_thread::sleep_for(700ms);
}
void blockingData(void*, void*) {
    blockOnce();
}
std::atomic<int64_t> gHookFrames{0};
void blockingHook(double*, double*) {
    if (gHookFrames.fetch_add(1) == 20000) blockOnce();
}

Twfs benchFormat(int32_t latencyMs) {
    Twfs w = defaultTwfs();
    w.dDevNum = 0;
    w.Wf = makeWaveFormat(48000, 16, false);
    w.Latency = latencyMs;
    return w;
}

// One engine of either direction behind the few calls these cases need.
class Engine {
  public:
    explicit Engine(bool input) : input_(input) {
        if (input_) {
            in_ = std::make_unique<TsoundIn>(int64_t(1) << 20);
            in_->FSIerror.store(onError);
        } else {
            out_ = std::make_unique<TsoundOut>();
            out_->setFSOerror(onError);
        }
    }
    void setFormat(const Twfs& w) {
        if (input_)
            in_->SetWFS(w);
        else
            out_->SetWFS(w);
    }
    void start() {
        if (input_)
            in_->getSound(true);
        else
            out_->doSound(true);
    }
    void stop() {
        if (input_)
            in_->getSound(false);
        else
            out_->doSound(false);
    }
    bool running() const { return input_ ? in_->getRunning() : out_->getRunning(); }
    bool stopped() const {
        return input_ ? in_->workerStep() == kStepStopped : out_->workerStep() == kOStepStopped;
    }
    // The result a host reads from the status word for this direction.
    int32_t lastError() {
        if (input_) return in_->getlastError();
        if (int32_t e = out_->getlastError()) return e;
        return out_->takeUnderrun() ? kWaveErrOutputDropped : 0;
    }
    uint64_t droppedFrames() const { return input_ ? in_->droppedFrames() : out_->droppedFrames(); }
    // Progress: bytes recorded, or frames played.
    uint64_t progress() const {
        return input_ ? static_cast<uint64_t>(in_->totalBytesRecorded()) : out_->framesPlayed();
    }
    void blockWorkerOnce() {
        gHookFrames = 0;
        gBlockOnce = true;
        if (input_)
            in_->FSIdata.store(blockingData);
        else
            out_->cdataOProc.store(blockingHook);
    }

  private:
    bool input_;
    std::unique_ptr<TsoundIn> in_;
    std::unique_ptr<TsoundOut> out_;
};

class EngineFaults : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { gErrors = 0; }
    const char* direction() const { return GetParam() ? "input" : "output"; }
};

// A sound server may take far longer than 20 buffer lengths (here 200 ms) for its first block;
// the engine waits for it and then runs normally.
TEST_P(EngineFaults, WaitsForALateFirstBlock) {
    BenchFile bench("[Bench]\nStartDelayMs=800\n");
    Engine e(GetParam());
    e.setFormat(benchFormat(10));
    e.start();
    ASSERT_TRUE(waitFor([&] { return e.progress() > 0; }, 10s)) << direction();
    EXPECT_TRUE(e.running()) << direction();
    EXPECT_EQ(e.lastError(), 0) << direction();
    e.stop();
    ASSERT_TRUE(waitFor([&] { return e.stopped(); }));
}

// A device that stops stops the engine with a code that says so, and an error notification.
TEST_P(EngineFaults, StallIsReportedAsAnError) {
    BenchFile bench(GetParam() ? "[Bench]\nStallAfterBuffers=3\n"
                               : "[Bench]\nStallOutputAfterBuffers=3\n");
    Engine e(GetParam());
    e.setFormat(benchFormat(10));
    e.start();
    ASSERT_TRUE(waitFor([&] { return e.progress() > 0; })) << direction();
    ASSERT_TRUE(waitFor([&] { return e.stopped(); })) << direction();
    EXPECT_EQ(e.lastError(), GetParam() ? kWaveErrInputStalled : kWaveErrOutputStalled)
        << direction();
    EXPECT_GE(gErrors.load(), 2) << direction(); // the start's and the stall's
}

// Samples lost while the worker was held up reach the host as the direction's error; the engine
// goes on.
TEST_P(EngineFaults, LostSamplesAreReported) {
    BenchFile bench("[Bench]\n");
    Engine e(GetParam());
    e.setFormat(benchFormat(10));
    e.blockWorkerOnce();
    e.start();
    ASSERT_TRUE(waitFor([&] { return e.droppedFrames() > 0; })) << direction();
    int32_t seen = 0;
    ASSERT_TRUE(waitFor([&] { return (seen = e.lastError()) != 0; })) << direction();
    EXPECT_EQ(seen, GetParam() ? kWaveErrInputDropped : kWaveErrOutputDropped) << direction();
    EXPECT_TRUE(e.running()) << direction();
    e.stop();
    ASSERT_TRUE(waitFor([&] { return e.stopped(); }));
}

// The bench file is parsed on the host's thread when it asks for a start, never by the
// engine's worker (which may run at real-time priority).
std::atomic<std::thread::id> gParsedOn{};
std::atomic<int> gParses{0};
void noteParse() {
    gParsedOn.store(std::this_thread::get_id());
    gParses.fetch_add(1);
}

TEST_P(EngineFaults, BenchFileIsParsedOnTheHostThread) {
    BenchFile bench("[Bench]\nLatencyMs=1\n[Left]\nGainDb=-1\n");
    setBenchParseObserver(noteParse);
    gParses = 0;
    Engine e(GetParam());
    e.setFormat(benchFormat(10));
    e.start();
    ASSERT_TRUE(waitFor([&] { return e.progress() > 0; })) << direction();
    e.stop();
    ASSERT_TRUE(waitFor([&] { return e.stopped(); }));
    setBenchParseObserver(nullptr);
    EXPECT_EQ(gParses.load(), 1) << direction();
    EXPECT_EQ(gParsedOn.load(), std::this_thread::get_id()) << direction();
}

INSTANTIATE_TEST_SUITE_P(BothDirections, EngineFaults, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Input" : "Output"; });

// A stop and a start right after it wake the worker twice; a device that fails to open is
// tried once, not once per wake-up.
TEST(InputEngineFaults, FailingOpenIsTriedOncePerStart) {
    BenchFile bench("[Bench]\nOpenErrorInput=4\n");
    gErrors = 0;
    TsoundIn in(int64_t(1) << 20);
    in.FSIerror.store(onError);
    in.SetWFS(benchFormat(10));
    in.getSound(true);
    ASSERT_TRUE(waitFor([&] { return gErrors.load() >= 1 && in.workerStep() == kStepStopped; }));
    in.getSound(false);
    in.getSound(true);
    ASSERT_TRUE(waitFor([&] { return gErrors.load() >= 2 && in.workerStep() == kStepStopped; }));
    std::this_thread::sleep_for(300ms); // room for a second attempt to show
    EXPECT_EQ(gErrors.load(), 2);
    EXPECT_EQ(in.getlastError(), 4);
}

} // namespace
} // namespace tonalyx
