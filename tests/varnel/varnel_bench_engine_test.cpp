// Recording and playback through the loaded library on the virtual bench: what a bench output
// plays comes back on the bench input, so the data calls can be checked against the signal.
#include "varnel_harness.h"

#include "dsp/samplemem.h"
#include "soundservice/shared_fields.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using namespace varneltest;
using tonalyx::Tsamplemem;

namespace {

Varnel& V() {
    return Varnel::get();
}

std::atomic<int> dataCalls{0};
std::atomic<int> inErrorCalls{0};
std::atomic<int> inRunCalls{0};
std::atomic<int> outRunCalls{0};

void onData(void*, void*) {
    dataCalls.fetch_add(1);
}
void onInError(void*, void*) {
    inErrorCalls.fetch_add(1);
}
void onInRun(void*, void*) {
    inRunCalls.fetch_add(1);
}
void onOutRun(void*, void*) {
    outRunCalls.fetch_add(1);
}

// Amplitude of DFT bin k of a block of n values. Tones on exact bins do not leak into each
// other over the whole block, so the other channel's tone reads as (near) zero.
double binAmplitude(const double* x, int n, int k) {
    double c = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        const double ph = 2 * std::numbers::pi * k * i / n;
        c += x[i] * std::cos(ph);
        s += x[i] * std::sin(ph);
    }
    return 2 * std::hypot(c, s) / n;
}

class Bench : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(V().handle, nullptr) << dlerror();
        ASSERT_EQ(V().bound, kEntryPointCount);
        writeBench("[Bench]\nSpeedFactor=4\n");
        std::filesystem::remove(settingsFile());
        dataCalls = inErrorCalls = inRunCalls = outRunCalls = 0;
        ASSERT_EQ(V().init(), 0);
        V().SDSetCallBack(5, reinterpret_cast<void*>(&onData));
        V().SDSetCallBack(3, reinterpret_cast<void*>(&onInError));
        V().SDSetCallBack(1, reinterpret_cast<void*>(&onInRun));
        V().SDSetCallBack(2, reinterpret_cast<void*>(&onOutRun));
    }
    void TearDown() override {
        V().SDStartSoundOut(0);
        V().SDStartSoundIn(0);
        V().SDDeInitSound(1);
    }
    static bool inRunning() { return (V().SDgetSoundStatus() & 1) != 0; }
    static bool outRunning() { return (V().SDgetSoundStatus() & 2) != 0; }
};

} // namespace

TEST_F(Bench, ContinuousRecordingDeliversNewerBlocks) {
    Varnel& v = V();
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return inRunning(); }, std::chrono::seconds(5)));
    Tsamplemem block(4096);
    int32_t ch = 0, bytes = 0;
    std::vector<int32_t> stamps;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stamps.size() < 4 && std::chrono::steady_clock::now() < end) {
        const int before = dataCalls.load();
        waitFor([&] { return dataCalls.load() > before; }, std::chrono::seconds(2));
        const int32_t r = v.SDgetsoundDats(&ch, &bytes, &block);
        ASSERT_GE(r, 0);
        if (r > 0 && (stamps.empty() || r != stamps.back())) stamps.push_back(r);
    }
    ASSERT_EQ(stamps.size(), 4u);
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GT(stamps[i], stamps[i - 1]);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(bytes, 8);
    EXPECT_GE(inRunCalls.load(), 1);
    EXPECT_EQ(v.SDStartSoundIn(0), 0);
    ASSERT_TRUE(waitFor([] { return !inRunning(); }, std::chrono::seconds(5)));
}

TEST_F(Bench, ChannelBlocksCarryTheirOwnTone) {
    Varnel& v = V();
    tonalyx::TrecWaveGO* g = v.SDgetSoundOutAdr(0);
    ASSERT_NE(g, nullptr);
    g->modeL = g->modeR = tonalyx::kSignalSine;
    // Bins 93 and 279 of a 4096-point block at 44100 Hz (about 1001 Hz and 3004 Hz).
    constexpr int kBinL = 93, kBinR = 279;
    g->GenFreqL = kBinL * 44100.0 / 4096;
    g->GenFreqR = kBinR * 44100.0 / 4096;
    g->voldB_L = -6.0206;  // amplitude 0.5
    g->voldB_R = -12.0412; // amplitude 0.25
    EXPECT_EQ(v.SDStartSoundOut(1), 2);
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return inRunning() && outRunning(); }, std::chrono::seconds(5)));

    // Let the output's fade-in pass, then take a block.
    const int start = dataCalls.load();
    ASSERT_TRUE(waitFor([&] { return dataCalls.load() > start + 8; }, std::chrono::seconds(10)));
    Tsamplemem left(4096), right(16);
    Tsamplemem* pair[3] = {&left, &right, nullptr};
    const int32_t r = v.SDgetSoundDatsCH(pair, 1);
    ASSERT_GT(r, 0);
    ASSERT_EQ(left.samples(), 4096);
    ASSERT_EQ(right.samples(), 4096);
    // 16-bit quantisation leaves the amplitudes within 0.1 % and the other channel's tone far
    // below -60 dB re its own level: a mixed-up or interleaved split would show it at full size.
    EXPECT_NEAR(binAmplitude(left.smpoi(), 4096, kBinL), 0.5, 0.0005);
    EXPECT_NEAR(binAmplitude(right.smpoi(), 4096, kBinR), 0.25, 0.00025);
    EXPECT_LT(binAmplitude(left.smpoi(), 4096, kBinR), 0.00025);
    EXPECT_LT(binAmplitude(right.smpoi(), 4096, kBinL), 0.00025);
}

// What remains of x[0 .. n-1] (RMS) after the best sine of frequency f (rate 44100) is taken out.
double sineResidual(const double* x, int n, double f) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0, xx = 0;
    for (int i = 0; i < n; ++i) {
        const double c = std::cos(2 * std::numbers::pi * f * i / 44100);
        const double s = std::sin(2 * std::numbers::pi * f * i / 44100);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[i] * c;
        xs += x[i] * s;
        xx += x[i] * x[i];
    }
    const double det = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    return std::sqrt(std::max(0.0, (xx - a * xc - b * xs) / n));
}

// SDGetFuturePara 3 and 4: where the last delivered block ends in the recording, and the output
// frame from which the generator's current frequency sounds. The bench's loop is fixed, so a tone
// starting at output frame P arrives at input frame P + D for one D: the first tone, out of
// silence, gives D, and the change to the second tone must then lie exactly at its own P + D.
TEST_F(Bench, PositionsFindAPlayedToneInTheRecording) {
    Varnel& v = V();
    tonalyx::TrecWaveGO* g = v.SDgetSoundOutAdr(0);
    ASSERT_NE(g, nullptr);
    g->modeL = g->modeR = tonalyx::kSignalSine;
    g->GenFreqL = g->GenFreqR = 0; // a sine at 0 Hz is silence
    g->voldB_L = g->voldB_R = -6.0206;
    EXPECT_EQ(v.SDGetFuturePara(3), 0); // nothing delivered yet
    EXPECT_EQ(v.SDStartSoundOut(1), 2);
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return inRunning() && outRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(v.SDGetFuturePara(4), 0); // the silence sounds from the start
    ASSERT_TRUE(waitFor([] { return dataCalls.load() > 2; }, std::chrono::seconds(5)));
    // The worker reads the record while it plays: written as shared words.
    tonalyx::storeShared(g->GenFreqL, 1000.0);
    tonalyx::storeShared(g->GenFreqR, 1000.0);
    int32_t p1 = 0, p2 = 0;
    ASSERT_TRUE(waitFor([&] { return (p1 = v.SDGetFuturePara(4)) > 0; }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    tonalyx::storeShared(g->GenFreqL, 1500.0);
    tonalyx::storeShared(g->GenFreqR, 1500.0);
    ASSERT_TRUE(
        waitFor([&] { return (p2 = v.SDGetFuturePara(4)) != p1; }, std::chrono::seconds(5)));
    EXPECT_GT(p2, p1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Everything recorded since the start: a small block tells how much that is.
    Tsamplemem probe(64), probeR(64);
    Tsamplemem* probes[2] = {&probe, &probeR};
    ASSERT_GT(v.SDgetSoundDatsCH(probes, 1), 0);
    const int32_t recorded = v.SDGetFuturePara(3);
    ASSERT_GE(recorded, 64);
    Tsamplemem left(recorded), right(recorded);
    Tsamplemem* pair[2] = {&left, &right};
    ASSERT_GT(v.SDgetSoundDatsCH(pair, 1), 0);
    const int32_t end = v.SDGetFuturePara(3);
    ASSERT_GE(end, recorded);
    const int32_t first = end - recorded; // input frame of left[0]
    const double* x = left.smpoi();
    int32_t onset = -1;
    for (int32_t i = 0; i < recorded && onset < 0; ++i)
        if (std::abs(x[i]) >= 0.05) onset = i; // a tenth of the amplitude: within a sample
    ASSERT_GT(onset, 0) << "silence before the first tone";
    const int32_t loop = first + onset - p1;
    const int32_t change = p2 + loop - first; // where the second tone must begin
    ASSERT_GT(change, 600);
    ASSERT_LT(change + 600, recorded);
    // A bench four times faster than real time can fall behind on a loaded machine (a
    // sanitizer build): a lost or missing block moves the recording against the positions, and
    // the library says so in the status word's high half.
    const uint32_t fault = v.SDgetSoundStatus() >> 16;
    if (fault == 4114 || fault == 4115)
        GTEST_SKIP() << "the bench fell behind (error " << fault << "); positions not comparable";
    // Just before: the first tone alone; just after: the second alone (16-bit noise is about
    // 1e-5; a stretch reaching 2 samples into the other tone leaves far more).
    EXPECT_LT(sineResidual(x + change - 500, 498, 1000), 1e-4);
    EXPECT_LT(sineResidual(x + change + 2, 498, 1500), 1e-4);
    EXPECT_GT(sineResidual(x + change - 250, 500, 1500), 0.05);
}

TEST_F(Bench, OneShotRecordingFiresOnce) {
    Varnel& v = V();
    tonalyx::TrecISample* isa = v.SDgetSoundInAdr(0);
    ASSERT_NE(isa, nullptr);
    isa->Mode = 0;
    isa->OneShotTime_Samps = 88200; // one second of stereo at 44100 Hz
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return dataCalls.load() >= 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitFor([] { return !inRunning(); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dataCalls.load(), 1);
    // The worker puts the mode back after the stop; it writes it atomically, so read it so too.
    EXPECT_TRUE(waitFor([&] { return std::atomic_ref<int32_t>(isa->Mode).load() == 1; },
                        std::chrono::seconds(2)));
    // The recorded second is there to fetch.
    Tsamplemem block(88200);
    EXPECT_GT(v.SDgetsoundDats(nullptr, nullptr, &block), 0);
}

TEST_F(Bench, OpenErrorShowsInTheStatusUntilRead) {
    Varnel& v = V();
    writeBench("[Bench]\nOpenErrorInput=4\n");
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return inErrorCalls.load() >= 1; }, std::chrono::seconds(5)));
    const uint32_t s = v.SDgetSoundStatus();
    EXPECT_EQ(s & 8u, 8u);
    EXPECT_EQ(s >> 16, 4u);
    EXPECT_EQ(s & 1u, 0u);
    std::array<char16_t, 80> buf{};
    v.SDDLLErrorStr(static_cast<int32_t>(s >> 16), buf.data(), 80);
    EXPECT_EQ(narrow(text(buf.data())), "mmsystem: device already allocated");
    // The input error is cleared by reading it.
    EXPECT_EQ(v.SDgetSoundStatus() & 8u, 0u);
}

TEST_F(Bench, OutputErrorStaysUntilTheNextStart) {
    Varnel& v = V();
    writeBench("[Bench]\nOpenErrorOutput=4\n");
    // 18 when the worker already failed to open before the start call returned.
    const int32_t r = v.SDStartSoundOut(1);
    EXPECT_TRUE(r == 2 || r == 18) << r;
    ASSERT_TRUE(
        waitFor([] { return (V().SDgetSoundStatus() & 16u) != 0; }, std::chrono::seconds(5)));
    const uint32_t s1 = v.SDgetSoundStatus();
    const uint32_t s2 = v.SDgetSoundStatus();
    EXPECT_EQ(s1 & 16u, 16u);
    EXPECT_EQ(s2 & 16u, 16u);
    EXPECT_EQ(s1 >> 16, 4u);
    // The next start clears it.
    v.SDStartSoundOut(0);
    writeBench("[Bench]\nSpeedFactor=4\n");
    EXPECT_EQ(v.SDStartSoundOut(1), 2);
    ASSERT_TRUE(waitFor([] { return outRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(v.SDgetSoundStatus() & 16u, 0u);
}

TEST_F(Bench, MemoryShortfallStopsTheRecording) {
    Varnel& v = V();
    EXPECT_EQ(v.SDSetFuturePara(2, 10), 2); // 4096 samples: 32768 bytes
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return dataCalls.load() >= 4; }, std::chrono::seconds(10)));
    Tsamplemem block(16385);
    const int32_t r = v.SDgetsoundDats(nullptr, nullptr, &block);
    EXPECT_EQ(r, -2);
    EXPECT_TRUE(waitFor([] { return !inRunning(); }, std::chrono::seconds(5)));
}

TEST_F(Bench, StartStopLoopIsClean) {
    Varnel& v = V();
    tonalyx::TrecWaveGO* g = v.SDgetSoundOutAdr(0);
    g->modeL = g->modeR = tonalyx::kSignalSine;
    g->GenFreqL = g->GenFreqR = 440.0;
    g->voldB_L = g->voldB_R = -20.0;
    Tsamplemem block(2048);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(v.SDStartSoundOut(1), 2);
        EXPECT_EQ(v.SDStartSoundIn(1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * (i % 4)));
        v.SDgetsoundDats(nullptr, nullptr, &block);
        (void)v.SDgetSoundStatus();
        EXPECT_EQ(v.SDStartSoundIn(0), 0);
        v.SDStartSoundOut(0);
    }
    EXPECT_TRUE(waitFor([] { return !inRunning() && !outRunning(); }, std::chrono::seconds(5)));
    // A restart of the whole library in the middle of a run releases the old engines.
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    EXPECT_EQ(v.SDStartSoundOut(1), 2);
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDgetSoundStatus(), 0xF000u);
}

TEST_F(Bench, ClearingAllSlotsLeavesTheEnginesNotificationsInPlace) {
    Varnel& v = V();
    EXPECT_EQ(v.SDSetCallBack(0, nullptr), 0);
    EXPECT_EQ(v.SDSetCallBack(101, nullptr), 0);
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    // The run notification was copied into the engine before and still fires; the data
    // notification is taken from its (now empty) slot at every start.
    EXPECT_TRUE(waitFor([] { return inRunCalls.load() > 0; }, std::chrono::seconds(5)));
    ASSERT_TRUE(waitFor([] { return inRunning(); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dataCalls.load(), 0);
}

namespace {
std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}
} // namespace

// Unloading the library stops and releases its engines (without writing settings). Runs only in
// a process that has not loaded the library otherwise (CTest runs each test on its own).
TEST(VarnelUnload, ReleasesRunningEngines) {
    world();
    if (void* already = dlopen(VARNEL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(already);
        GTEST_SKIP() << "library already loaded in this process";
    }
    writeBench("[Bench]\nSpeedFactor=4\n");
    std::filesystem::remove(settingsFile());
    const std::set<std::string> before = loadedObjects();
    void* h = dlopen(VARNEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    // Only the library itself goes away: the system libraries it pulled in stay loaded, as in a
    // host that uses them too (some keep start-up allocations that would read as leaks).
    for (const std::string& name : loadedObjects())
        if (!before.count(name) && name.find("Varnel") == std::string::npos)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    auto init = reinterpret_cast<SDInitSound_t>(dlsym(h, "SDInitSound"));
    auto startIn = reinterpret_cast<SDStartSoundIn_t>(dlsym(h, "SDStartSoundIn"));
    auto startOut = reinterpret_cast<SDStartSoundOut_t>(dlsym(h, "SDStartSoundOut"));
    auto status = reinterpret_cast<SDgetSoundStatus_t>(dlsym(h, "SDgetSoundStatus"));
    ASSERT_TRUE(init && startIn && startOut && status);
    // A sanitizer runtime starts its own helper thread with the first thread of the process.
    std::thread([] {}).join();
    const int threadsBefore = threadCount();
    ASSERT_EQ(init(0x400000, kHostPath.c_str()), 0);
    EXPECT_EQ(startIn(1), 1);
    EXPECT_EQ(startOut(1), 2);
    EXPECT_TRUE(waitFor([&] { return (status() & 3u) == 3u; }, std::chrono::seconds(5)));
    EXPECT_GT(threadCount(), threadsBefore);
    EXPECT_EQ(dlclose(h), 0);
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(5)))
        << threadCount() << " threads, " << threadsBefore << " before";
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(Bench, RightChannelOverloadsKeepTheStatusWordUnsigned) {
    Varnel& v = V();
    // Left silent, right at full scale: every right sample of a block is an overload.
    writeBench("[Bench]\nSpeedFactor=4\n[Left]\nSource=none\n[Right]\nSource=none\nDC=1\n");
    EXPECT_EQ(v.SDStartSoundIn(1), 1);
    ASSERT_TRUE(waitFor([] { return dataCalls.load() >= 3; }, std::chrono::seconds(10)));
    Tsamplemem block(4096);
    ASSERT_GT(v.SDgetsoundDats(nullptr, nullptr, &block), 0);
    const uint32_t s = v.SDgetSoundStatus();
    EXPECT_EQ(s & 0xFFFFu, 0xF000u + 1 + 4);
    EXPECT_EQ(s >> 16, 256u * 255u); // 255 right (capped), 0 left
    EXPECT_GT(s, 0x7FFFFFFFu);       // read as signed it would be negative
}
