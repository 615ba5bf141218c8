// The program's mixer model driving the bench's mixer inside the loaded sound library: the
// library hands its mixer over when it starts, and a level or source set through the model
// changes what the bench input records.
#include "binding/mixer.h"
#include "binding/mixers/device_mixers.h"
#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"
#include "dsp/samplemem.h"
#include "soundservice/shared_fields.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace tonalyx;

namespace {

class LibraryMixer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const fs::path dir =
            fs::temp_directory_path() / ("tonalyx-library-mixer-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        ::setenv("TONALYX_AUDIO", "bench", 1);
        ::unsetenv("TONALYX_BENCH"); // the plain loopback at real time
    }
    void SetUp() override {
        setProgramPath(fs::path(TONALYX_BINARY_DIR) / "bin" / "quarvel");
        std::string name = "Varnel.so";
        ASSERT_GE(startSoundService(true, kDefaultRingSamples, name), 1);
    }
    void TearDown() override {
        SDStartSoundOut(0);
        SDStartSoundIn(0);
        unbindSoundLibrary(boundSoundLibrary(), "");
        soundAvailable = false;
    }

    // Plays a -6 dBFS sine and returns the RMS level (dBFS) of the newest recorded block once
    // the bench has run long enough for a changed mixer setting to reach it.
    static double recordedLevelDb() {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Tsamplemem left(4096), right(4096);
        Tsamplemem* pair[2] = {&left, &right};
        if (SDgetSoundDatsCH(pair, 1) <= 0 || left.samples() != 4096) return 1e9;
        double sum = 0;
        for (int i = 0; i < 4096; ++i)
            sum += left.smpoi()[i] * left.smpoi()[i];
        return 10 * std::log10(sum / 4096 + 1e-30);
    }
    static void playAndRecord() {
        TrecWaveGO* g = SDgetSoundOutAdr(0);
        ASSERT_NE(g, nullptr);
        g->modeL = g->modeR = kSignalSine;
        g->GenFreqL = g->GenFreqR = 997;
        g->voldB_L = g->voldB_R = -6.0206;
        ASSERT_EQ(SDStartSoundOut(1), 2);
        ASSERT_EQ(SDStartSoundIn(1), 1);
    }
};

} // namespace

TEST_F(LibraryMixer, InputLevelAndSourceReachTheBenchInput) {
    // As the main window binds its input mixer: the system for the device, the device's name.
    const std::string device = inputDeviceName();
    ASSERT_EQ(device, "Virtual Bench 1");
    const auto mixers = mixerSystemFor(device);
    ASSERT_TRUE(mixers);
    EXPECT_FALSE(mixerSystemFor("Some Interface: USB Audio")); // no back-end serves that

    playAndRecord();
    const double full = recordedLevelDb();
    EXPECT_NEAR(full, -9.03, 0.05); // RMS of a -6.02 dBFS peak sine
    {
        Tmixu in(*mixers);
        in.SetMixOn(true);
        in.iniMixer(1, device);
        ASSERT_TRUE(in.MixOn());
        const Tmixu::Sources src = in.getInChannels();
        ASSERT_EQ(src.names, (std::vector<std::string>{"Line", "Mic"}));
        EXPECT_EQ(src.muxpos, 0);

        in.setInVolumeAT(mixerValueOfPercent(50), 0);
        // 50 % is 32767 of 65535: 20 log10(32767 / 65535) = -6.0207 dB; the bench's 16-bit
        // container and the block's few periods keep the RMS within a few 0.001 dB.
        EXPECT_NEAR(recordedLevelDb() - full, -6.02, 0.05);

        EXPECT_EQ(in.setInChannel(1), 1);
        EXPECT_EQ(in.getAktChannelNum(), 1);
        EXPECT_LT(recordedLevelDb(), -100.0);
    }
    // Released: the source and the level the bench had are back.
    EXPECT_NEAR(recordedLevelDb(), full, 0.05);
}

TEST_F(LibraryMixer, TheLibraryTakesItsMixerBackWhenItShutsDown) {
    DeviceMixers mixers;
    EXPECT_EQ(mixers.select("Virtual Bench 2"), "Virtual Bench 2");
    EXPECT_EQ(mixers.kind(), MixerBackendKind::Bench);
    EXPECT_EQ(mixers.deviceCount(), 2); // the library's bench pairs
    SDDeInitSound(1);
    EXPECT_EQ(mixers.deviceCount(), 0);
    Tmixu in(mixers);
    in.SetMixOn(true);
    in.iniMixer(1, "Virtual Bench 2");
    EXPECT_FALSE(in.MixOn());
}
