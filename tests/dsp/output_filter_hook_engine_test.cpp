#include "dsp/output_filter_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace tonalyx;

namespace {

class OutputHook : public ::testing::Test {
  protected:
    void SetUp() override {
        setFilterSampleRate(48000);
        setIirLimitSet(IirLimitSet::StartUp);
        left = std::make_unique<tFilterBlock>();
        right = std::make_unique<tFilterBlock>();
        left->bypass = false;
        right->bypass = false;
        left->aEq[1].SetParam(iirLowpass, 5, 3000, 0, 1, -1, 1, charChebyshev);
        left->aEq[7].SetParam(iirPeak, 2, 800, 6, 3, -3.1, 1, 0);
        left->Delay_samps = 4;
        right->aEq[0].SetParam(iirHighpass, 4, 80, 0, 1, -3.1, 1, charBessel);
        right->aEq[19].SetParam(iirShelvingLow, 2, 150, -5, 1, -3.1, 1, 0);
    }
    // The block path the hook must reproduce: newCycle then DoDelay.
    static void blockFrame(tFilterBlock& l, tFilterBlock& r, double& a, double& b) {
        a = l.DoDelay(l.newCycle(a));
        b = r.DoDelay(r.newCycle(b));
    }
    std::unique_ptr<tFilterBlock> left, right;
    std::mt19937 gen{11};
    std::normal_distribution<double> nd;
};

} // namespace

TEST_F(OutputHook, PassesFramesUntilASetIsPublished) {
    auto runner = std::make_unique<OutputFilterRunner>();
    double l = 0.3, r = -0.7;
    runner->process(&l, &r);
    EXPECT_EQ(l, 0.3);
    EXPECT_EQ(r, -0.7);
    runner->publishBypass(48000);
    runner->process(&l, &r);
    EXPECT_EQ(l, 0.3);
    EXPECT_EQ(r, -0.7);
}

TEST_F(OutputHook, EqualsTheBlocksAndContinuesAcrossRepublish) {
    auto runner = std::make_unique<OutputFilterRunner>();
    runner->publish(*left, *right, 48000);
    auto refL = std::make_unique<tFilterBlock>(*left);
    auto refR = std::make_unique<tFilterBlock>(*right);
    refL->clearDelay();
    refR->clearDelay();
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            double a = nd(gen), b = nd(gen);
            double ea = a, eb = b;
            runner->process(&a, &b);
            blockFrame(*refL, *refR, ea, eb);
            ASSERT_EQ(a, ea) << i;
            ASSERT_EQ(b, eb) << i;
        }
    };
    run(500);
    // The same blocks again: nothing audible, the state runs on.
    runner->publish(*left, *right, 48000);
    run(500);
    // New coefficients for slots that stay applied: histories are kept, exactly as a filter
    // redesigned in place keeps its state.
    left->aEq[1].setFreq(5000);
    right->aEq[19].setGain(-9);
    refL->aEq[1].setFreq(5000);
    refR->aEq[19].setGain(-9);
    runner->publish(*left, *right, 48000);
    run(500);
}

// A slot switched on (or off) continues the signal: its new sections start in the state a steady
// input would have left them in, so a settled DC level passes on without a step through filters
// of unit DC gain. Starting them from silence would dip the output towards zero for many
// samples.
TEST_F(OutputHook, SwitchingSlotsOnAndOffLeavesASettledLevelUnchanged) {
    auto l = std::make_unique<tFilterBlock>();
    auto r = std::make_unique<tFilterBlock>();
    l->bypass = r->bypass = false;
    l->aEq[5].SetParam(iirLowpass, 4, 5000, 0, 1, -3.1, 1, 0);
    r->aEq[2].SetParam(iirShelvingHigh, 2, 2000, 3, 1, -3.1, 1, 0);
    auto runner = std::make_unique<OutputFilterRunner>();
    runner->publish(*l, *r, 48000);
    auto settle = [&](const char* what) {
        for (int i = 0; i < 400; ++i) {
            double a = 0.5, b = -0.25;
            runner->process(&a, &b);
            ASSERT_NEAR(a, 0.5, 1e-12) << what << " frame " << i;
            ASSERT_NEAR(b, -0.25, 1e-12) << what << " frame " << i;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        double a = 0.5, b = -0.25;
        runner->process(&a, &b);
    }
    settle("settled");
    l->aEq[0].SetParam(iirLowpass, 3, 1000, 0, 1, -3.1, 1, charBessel); // new, before slot 5
    l->aEq[1].SetParam(iirLowpass, 3, 3000, 0, 1, -3.1, 1, 0);
    l->aEq[9].SetParam(iirPeak, 2, 300, 9, 4, -3.1, 1, 0); // new, after it
    r->aEq[2].setGrad(1);                                  // fewer sections
    r->aEq[7].SetParam(iirAllpass, 2, 700, 0, 1, -3.1, 1, 0);
    runner->publish(*l, *r, 48000);
    settle("slots switched on");
    l->aEq[5].setBypassed(true);
    r->bypass = true;
    runner->publish(*l, *r, 48000);
    settle("slots switched off");
    r->bypass = false;
    // Sections added to a slot; Butterworth sections each have unit DC gain, so the kept
    // histories of the first two stay settled under their new coefficients.
    l->aEq[1].setGrad(7);
    runner->publish(*l, *r, 48000);
    settle("sections added");
    // A high-pass switched on into the steady level is at its settled output, 0, at once.
    r->aEq[11].SetParam(iirHighpass, 3, 20, 0, 1, -3.1, 1, charChebyshev);
    runner->publish(*l, *r, 48000);
    double a = 0.5, b = -0.25;
    runner->process(&a, &b);
    EXPECT_NEAR(b, 0, 1e-12);
}

TEST_F(OutputHook, DesignsForTheOutputRateNotTheModuleRate) {
    auto runner = std::make_unique<OutputFilterRunner>();
    setFilterSampleRate(44100); // the input side may run at another rate
    runner->publish(*left, *right, 96000);
    EXPECT_EQ(filterSampleRate(), 44100);
    setFilterSampleRate(96000);
    auto refL = std::make_unique<tFilterBlock>(*left);
    auto refR = std::make_unique<tFilterBlock>(*right);
    refL->clearDelay();
    for (int i = 0; i < 300; ++i) {
        double a = nd(gen), b = nd(gen);
        double ea = a, eb = b;
        runner->process(&a, &b);
        blockFrame(*refL, *refR, ea, eb);
        ASSERT_EQ(a, ea);
        ASSERT_EQ(b, eb);
    }
    // A set for another rate is a new stream: everything starts from silence.
    runner->publish(*left, *right, 48000);
    setFilterSampleRate(48000);
    auto freshL = std::make_unique<tFilterBlock>(*left);
    auto freshR = std::make_unique<tFilterBlock>(*right);
    freshL->clearDelay();
    for (int i = 0; i < 300; ++i) {
        double a = nd(gen), b = nd(gen);
        double ea = a, eb = b;
        runner->process(&a, &b);
        blockFrame(*freshL, *freshR, ea, eb);
        ASSERT_EQ(a, ea);
        ASSERT_EQ(b, eb);
    }
}

TEST_F(OutputHook, ResetRequestClearsTheState) {
    auto runner = std::make_unique<OutputFilterRunner>();
    runner->publish(*left, *right, 48000);
    for (int i = 0; i < 200; ++i) {
        double a = 1, b = 1;
        runner->process(&a, &b);
    }
    runner->requestReset();
    auto fresh = std::make_unique<tFilterBlock>(*left);
    fresh->clearDelay();
    auto freshR = std::make_unique<tFilterBlock>(*right);
    for (int i = 0; i < 50; ++i) {
        double a = 1, b = 1, ea = 1, eb = 1;
        runner->process(&a, &b);
        blockFrame(*fresh, *freshR, ea, eb);
        ASSERT_EQ(a, ea);
    }
}

// One audio thread runs frames without pause while a publisher replaces the set thousands of
// times. Nothing may be freed under the audio thread (ASan/TSan), the number of sets alive
// stays bounded, every output stays finite, and once publishing stops the audio thread ends
// on the last set.
TEST_F(OutputHook, PublishingWhileTheAudioThreadRuns) {
    const int before = OutputFilterRunner::liveSets();
    {
        auto runner = std::make_unique<OutputFilterRunner>();
        std::atomic<bool> stop{false};
        std::atomic<bool> bad{false};
        std::atomic<long> frames{0};
        std::thread audio([&] {
            std::mt19937 g(5);
            std::uniform_real_distribution<double> u(-1, 1);
            while (!stop.load(std::memory_order_relaxed)) {
                double a = u(g), b = u(g);
                runner->process(&a, &b);
                if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e3) bad.store(true);
                frames.fetch_add(1, std::memory_order_relaxed);
            }
        });
        int maxLive = 0;
        for (int i = 0; i < 3000; ++i) {
            left->aEq[1].setFreq(1000 + (i % 50) * 100);
            left->aEq[3].setTyp(i % 2 ? iirHighpass : iirFlat);
            right->Delay_samps = i % 120;
            runner->publish(*left, *right, 48000);
            maxLive = std::max(maxLive, OutputFilterRunner::liveSets() - before);
            if (i % 100 == 0) std::this_thread::yield();
        }
        // Let the audio thread take the last set, then stop it.
        const long seen = frames.load();
        while (frames.load() < seen + 1000)
            std::this_thread::yield();
        stop.store(true);
        audio.join();
        runner->collect();
        EXPECT_FALSE(bad.load());
        EXPECT_LE(maxLive, 6);
        EXPECT_EQ(OutputFilterRunner::liveSets() - before, 1); // the active one
    }
    EXPECT_EQ(OutputFilterRunner::liveSets(), before);
}

TEST_F(OutputHook, ProgramWideHookUsesTheSharedRunner) {
    outputFilterRunner().publish(*left, *right, 48000);
    auto ref = std::make_unique<tFilterBlock>(*left);
    ref->clearDelay();
    auto refR = std::make_unique<tFilterBlock>(*right);
    void (*hook)(double*, double*) = outputFilterHook;
    for (int i = 0; i < 20; ++i) {
        double a = nd(gen), b = nd(gen), ea = a, eb = b;
        hook(&a, &b);
        blockFrame(*ref, *refR, ea, eb);
        ASSERT_EQ(a, ea);
        ASSERT_EQ(b, eb);
    }
    outputFilterRunner().publishBypass(48000);
    double a = 0.5, b = 0.25;
    for (int i = 0; i < 5; ++i)
        hook(&a, &b);
    EXPECT_EQ(b, 0.25);
}
