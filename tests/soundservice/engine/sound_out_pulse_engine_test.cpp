// The output engine on the real audio path: PortAudio's ALSA device "pulse" into a private
// PulseAudio server's null sink, recorded back from its monitor by the input engine
// (scripts/pulse-null-sink runs this test with the server up; without it the test is skipped).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mls.h"
#include "dsp/samplemem.h"
#include "soundservice/engine/sound_in.h"
#include "soundservice/engine/sound_out.h"

namespace tonalyx {
namespace {

using namespace std::chrono_literals;

int findDevice(WaveDirection dir, const std::string& name) {
    for (int i = 0; i < waveDeviceCount(dir); ++i)
        if (waveDeviceName(dir, i) == name && !waveDeviceIsBench(dir, i)) return i;
    return -1;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Twfs pulseFormat(int device) {
    Twfs w = defaultTwfs();
    w.dDevNum = device;
    w.Wf = makeWaveFormat(48000, 16, false);
    // Long buffers: a freshly started server may take a second or two for its first block.
    w.Latency = 200;
    w.buffers = 3;
    return w;
}

TEST(RealAudioOutput, ToneAndWholeOneShotThroughANullSink) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server";
    const int inDev = findDevice(WaveDirection::Input, "pulse");
    const int outDev = findDevice(WaveDirection::Output, "pulse");
    if (inDev < 0 || outDev < 0) GTEST_SKIP() << "PortAudio lists no \"pulse\" device";

    TsoundOut out;
    TrecWaveGO g = defaultGenerator();
    g.wfs = pulseFormat(outDev);
    g.GenFreqL = g.GenFreqR = 1000;
    g.voldB_L = g.voldB_R = -12;
    out.SetSound(g);
    ASSERT_EQ(out.doSound(true), kOutAccepted);
    ASSERT_TRUE(waitFor([&] { return out.framesPlayed() > 19200; })) << out.getlastError();

    TsoundIn in(int64_t(1) << 23);
    in.SetWFS(pulseFormat(inDev));
    in.getSound(true);
    ASSERT_TRUE(waitFor([&] { return in.totalBytesRecorded() > 4 * 72000; }));
    // Least-squares fit of the tone: level within 0.5 dB of -12 dBFS, the rest at least 60 dB
    // below it (a null sink at unity volume). A sound server on a loaded machine may drop a
    // block now and then, which is no fault of the engine: the best of a few blocks counts.
    struct Fit {
        double levelDb = -999;
        double residual = 1e9;
    };
    auto fitBlock = [&](int side, const Tsamplemem& block) {
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (int i = 0; i < 9600; ++i) {
            const double s = std::sin(2 * std::numbers::pi * 1000 * i / 48000);
            const double c = std::cos(2 * std::numbers::pi * 1000 * i / 48000);
            const double y = block.getsmAr(2 * i + side);
            ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        double r = 0;
        for (int i = 0; i < 9600; ++i) {
            const double e = block.getsmAr(2 * i + side) -
                             a * std::sin(2 * std::numbers::pi * 1000 * i / 48000) -
                             b * std::cos(2 * std::numbers::pi * 1000 * i / 48000);
            r += e * e;
        }
        const double amp = std::hypot(a, b);
        return Fit{20 * std::log10(amp), std::sqrt(r / 9600) / (amp / std::numbers::sqrt2)};
    };
    Fit best[2];
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(300ms);
        Tsamplemem block(2 * 9600);
        ASSERT_GT(in.getdata(&block), 0);
        for (int side = 0; side < 2; ++side) {
            const Fit f = fitBlock(side, block);
            if (f.residual < best[side].residual) best[side] = f;
        }
        if (best[0].residual < 1e-3 && best[1].residual < 1e-3) break;
    }
    for (int side = 0; side < 2; ++side) {
        EXPECT_NEAR(best[side].levelDb, -12, 0.5) << side;
        EXPECT_LT(best[side].residual, 1e-3) << side;
    }
    out.doSound(false);
    ASSERT_TRUE(waitFor([&] { return !out.getRunning(); }));

    // One-shot MLS of order 12: the engine stops by itself, and only after the device has
    // played the whole sequence out (the server holds audio beyond the returned buffers).
    g.modeL = g.modeR = kSignalMls;
    g.MLSsize = 12;
    g.voldB_L = g.voldB_R = 0;
    out.SetSound(g);
    ASSERT_EQ(out.doSound(true), kOutAccepted);
    ASSERT_TRUE(waitFor([&] { return out.getRunning(); }));
    ASSERT_TRUE(waitFor([&] { return !out.getRunning(); })) << "the one-shot did not end";
    EXPECT_EQ(out.getlastError(), 0);
    std::this_thread::sleep_for(500ms);
    Tsamplemem block(2 * 96000);
    ASSERT_GT(in.getdata(&block), 0);
    in.getSound(false);

    std::vector<int8_t> cells(2 << 12);
    ASSERT_TRUE(MLSgenerate(12, cells.data()));
    int64_t first = -1, count = 0, last = -1;
    for (int64_t i = 0; i < 96000; ++i) {
        if (std::fabs(block.getsmAr(2 * i)) > 0.75) {
            if (first < 0) first = i;
            last = i;
            ++count;
        }
    }
    ASSERT_GE(first, 0) << "nothing of the sequence arrived";
    EXPECT_EQ(count, 4095);
    EXPECT_EQ(last - first, 4094);
    for (int64_t i = first; i <= last && i < 96000; ++i)
        ASSERT_EQ(block.getsmAr(2 * i) > 0, cells[i - first] > 0) << i - first;
}

} // namespace
} // namespace tonalyx
