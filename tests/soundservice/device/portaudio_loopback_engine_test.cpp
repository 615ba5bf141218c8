// The real audio path: PortAudio's ALSA device "pulse" into a private PulseAudio server's null
// sink and back from its monitor (scripts/pulse-null-sink runs this test with the server up).
// Without such a server the test is skipped.
#include "soundservice/device/wave_device.h"
#include "soundservice/engine/sound_in.h"

#include "dsp/samplemem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace tonalyx {
namespace {

int findDevice(WaveDirection dir, const std::string& name) {
    for (int i = 0; i < waveDeviceCount(dir); ++i)
        if (waveDeviceName(dir, i) == name && !waveDeviceIsBench(dir, i)) return i;
    return -1;
}

void onData(void* ctx, void*) {
    static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
}

// Amplitude of the component at `freq` (least squares on sine and cosine) and the RMS of what
// is left, over one channel of an interleaved block.
void fitSine(const Tsamplemem& m, int side, double freq, double rate, double& amp,
             double& residual) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    const int n = m.samples() / 2;
    for (int i = 0; i < n; ++i) {
        double s = std::sin(2 * std::numbers::pi * freq * i / rate);
        double c = std::cos(2 * std::numbers::pi * freq * i / rate);
        double y = m.getsmAr(2 * i + side);
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    amp = std::hypot(a, b);
    double r = 0;
    for (int i = 0; i < n; ++i) {
        double s = std::sin(2 * std::numbers::pi * freq * i / rate);
        double c = std::cos(2 * std::numbers::pi * freq * i / rate);
        double e = m.getsmAr(2 * i + side) - a * s - b * c;
        r += e * e;
    }
    residual = std::sqrt(r / n);
}

// Format queries from two threads at once (as the host's thread and a worker's open meet):
// PortAudio is called under one lock, and the process's stderr is still its own afterwards.
TEST(RealAudio, ConcurrentQueriesLeaveStderrAlone) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server";
    const int dev = findDevice(WaveDirection::Output, "pulse");
    ASSERT_GE(dev, 0);
    struct stat before {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t, dev] {
            // Rates nobody asked before: every query reaches PortAudio.
            for (uint32_t i = 0; i < 60; ++i)
                queryWaveFormat(
                    WaveDirection::Output, dev,
                    makeWaveFormat(20011 + 2 * i + static_cast<uint32_t>(t), 16, false));
        });
    for (auto& th : threads)
        th.join();
    struct stat after {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(RealAudio, PulseNullSinkLoopback) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server";
    const int inDev = findDevice(WaveDirection::Input, "pulse");
    const int outDev = findDevice(WaveDirection::Output, "pulse");
    if (inDev < 0 || outDev < 0) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";

    const double rate = 48000, freq = 1000, level = 0.5;
    const auto fmt = makeWaveFormat(48000, 16, false);
    ASSERT_EQ(queryWaveFormat(WaveDirection::Output, outDev, fmt), 0);

    // Output: 4 buffers of 100 ms, a continuous sine on both channels, left and right in phase.
    CountingSemaphore outSignal;
    std::unique_ptr<WaveDevice> out;
    ASSERT_EQ(openWaveDevice(WaveDirection::Output, outDev, fmt, &outSignal, out), 0);
    constexpr int kBuffers = 4, kFrames = 4800;
    std::vector<std::vector<int16_t>> mem(kBuffers, std::vector<int16_t>(2 * kFrames));
    std::vector<WaveHeader> hdr(kBuffers);
    int64_t phase = 0;
    auto fill = [&](int b) {
        for (int i = 0; i < kFrames; ++i, ++phase) {
            double v = level * std::sin(2 * std::numbers::pi * freq * double(phase % 48000) / rate);
            mem[b][2 * i] = mem[b][2 * i + 1] = static_cast<int16_t>(std::lrint(v * 32767));
        }
    };
    for (int b = 0; b < kBuffers; ++b) {
        fill(b);
        hdr[b].lpData = reinterpret_cast<uint8_t*>(mem[b].data());
        hdr[b].dwBufferLength = kFrames * 4;
        ASSERT_EQ(out->prepareHeader(hdr[b]), 0);
        ASSERT_EQ(out->addBuffer(hdr[b]), 0);
    }
    ASSERT_EQ(out->start(), 0);
    std::atomic<bool> quit{false};
    std::thread player([&] {
        int next = 0;
        while (!quit.load()) {
            outSignal.tryAcquireFor(std::chrono::milliseconds(50));
            while (hdr[next].isDone() && !quit.load()) {
                fill(next);
                out->addBuffer(hdr[next]);
                next = (next + 1) % kBuffers;
            }
        }
    });

    // A freshly started sound server takes a second or two before its first block; the input
    // engine would give up after 20 buffers' time, so it starts once the output plays.
    const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out->framesProcessed() < 9600 && std::chrono::steady_clock::now() < warm)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(out->framesProcessed(), 9600u) << "the output does not play";

    // Input: the engine on the monitor source.
    std::atomic<int> data{0};
    TsoundIn engine(int64_t(1) << 22);
    Twfs w = engine.Isa.wfs;
    w.dDevNum = inDev;
    w.Wf = fmt;
    // Long buffers: the monitor source of a fresh server may also be slow to deliver its first
    // block, and the engine gives up after 20 buffers' time without one.
    w.Latency = 200;
    w.buffers = 3;
    engine.SetWFS(w);
    engine.notifyContext.store(&data);
    engine.FSIdata.store(onData);
    engine.getSound(true);
    // About 1.6 s of recording: the sound server's start-up has passed by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (data.load() < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Tsamplemem block(2 * 9600);
    const double stamp = engine.getdata(&block);
    engine.getSound(false);
    quit.store(true);
    player.join();
    out->reset();
    out->close();
    ASSERT_GE(data.load(), 8) << "the input delivered too few buffers";
    ASSERT_GT(stamp, 0.0);
    for (int side = 0; side < 2; ++side) {
        double amp, residual;
        fitSine(block, side, freq, rate, amp, residual);
        // A null sink at unity volume: the level within 0.5 dB, and what is not the tone
        // (quantisation, a resampler) at least 60 dB below it.
        EXPECT_NEAR(20 * std::log10(amp / level), 0.0, 0.5) << "side " << side;
        RecordProperty(side == 0 ? "left_db" : "right_db",
                       std::to_string(20 * std::log10(amp / level)));
        RecordProperty(side == 0 ? "left_residual_db" : "right_residual_db",
                       std::to_string(20 * std::log10(residual / (amp / std::numbers::sqrt2))));
        EXPECT_LT(residual / (amp / std::numbers::sqrt2), 1e-3) << "side " << side;
    }
}

} // namespace
} // namespace tonalyx
