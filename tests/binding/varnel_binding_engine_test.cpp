// The binding against the real sound library of this build, on the virtual bench.
#include "binding/sound_binding.h"
#include "binding/sound_devices.h"
#include "binding/sound_helpers.h"
#include "binding/sound_settings.h"
#include "binding/status_texts.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "soundservice/shared_fields.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace tonalyx;

namespace {

// A test fixture that starts the real library. The settings folder and audio choice are set once
// per suite, before any test starts it. SetUp points the program path at the built quarvel binary,
// so soundSearchDir() looks beside it for Varnel.so. TearDown unbinds the library and clears
// soundAvailable, so each test starts it afresh.
class VarnelBindingTest : public ::testing::Test {
  protected:
    // The folder name carries the process id, so concurrent runs never share a settings file.
    // TONALYX_AUDIO=bench gives the two "Virtual Bench" devices the tests below expect.
    static void SetUpTestSuite() {
        // Keep the library's settings file out of the user's folders.
        const fs::path cfg =
            fs::temp_directory_path() / ("tonalyx-varnel-binding-" + std::to_string(::getpid()));
        fs::create_directories(cfg);
        ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        ::setenv("TONALYX_AUDIO", "bench", 1);
    }
    void SetUp() override { setProgramPath(fs::path(TONALYX_BINARY_DIR) / "bin" / "quarvel"); }
    void TearDown() override {
        // This runs even after a failed ASSERT, so a later test never inherits a bound library.
        unbindSoundLibrary(boundSoundLibrary(), "");
        soundAvailable = false;
    }
    test::CapturedNotices captured_;
    // capture_ is declared after captured_. Members initialise in declaration order, so the
    // reference binds to an object that already exists.
    CapturingNotifier& capture_ = captured_.notes;
};

} // namespace

TEST_F(VarnelBindingTest, StartsTheLibraryBesideTheProgram) {
    ASSERT_TRUE(fs::exists(soundSearchDir() / "Varnel.so")) << soundSearchDir();
    std::string name = "Varnel.so";
    // A result of 1 or more means the service started. The library name is passed in and out, and
    // it must come back unchanged.
    EXPECT_GE(startSoundService(true, kDefaultRingSamples, name), 1);
    EXPECT_EQ(name, "Varnel.so");
    EXPECT_TRUE(soundAvailable);
    // front() is only evaluated when the notice list is not empty, so the message can safely show
    // the first notice.
    EXPECT_TRUE(capture_.notices.empty()) << capture_.notices.front().text;
    ASSERT_FALSE(soundLibraryList().empty());
    EXPECT_NE(soundLibraryList().front().find(" @ Varnel.so"), std::string::npos);

    // The first description call and the ring-size parameter are pinned to the values this library
    // build reports.
    EXPECT_EQ(SDDLLdescription(nullptr, 0, 0), 416);
    // The host mark in the low bits never changes the ring size.
    EXPECT_EQ(SDGetFuturePara(2), static_cast<int32_t>(kDefaultRingSamples));
    EXPECT_EQ(SDgetSoundStatus(), 0xF000u);
    EXPECT_EQ(statusErrorText(SDgetSoundStatus()), "mmsystem: no error");
    EXPECT_EQ(channelNames('I'), (std::vector<std::string>{"Input", "Input"}));
    EXPECT_EQ(channelNames('O'), (std::vector<std::string>{"Output", "Output"}));
    EXPECT_NE(inputDeviceName().find("Virtual Bench"), std::string::npos);
    // Each device's details reach the front ends; past the list there are none.
    for (const bool input : {true, false}) {
        const auto list = listSoundDevices(input);
        ASSERT_EQ(list.size(), 2u);
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(list[static_cast<size_t>(n)].number, n);
            EXPECT_EQ(list[static_cast<size_t>(n)].name, "Virtual Bench " + std::to_string(n + 1));
            EXPECT_EQ(list[static_cast<size_t>(n)].hostApi, "virtual bench");
            EXPECT_EQ(list[static_cast<size_t>(n)].channels, 2);
            EXPECT_EQ(list[static_cast<size_t>(n)].defaultRate, 48000);
        }
        // Preset to -1, so a 0 afterwards proves the call wrote the result.
        int32_t result = -1;
        // Details are addressed by adding the device number to the base, so + 2 asks for the
        // device one past the two-device list.
        const std::string past = soundDescription(
            (input ? sdapi::kDescInputDetails : sdapi::kDescOutputDetails) + 2, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(past, "");
    }
    // currentSoundDevice supplies the layer, here "virtual bench", which selects the bench's stall
    // hint for 4112.
    EXPECT_EQ(soundStatusText(0, currentSoundDevice(true)), "ok");
    EXPECT_EQ(soundStatusText(4112, currentSoundDevice(true)),
              "input device stopped delivering data (virtual bench: a stall set in its bench "
              "file?)");
    EXPECT_NE(SDgetSoundOutAdr(0), nullptr);
    EXPECT_NE(SDgetSoundInAdr(0), nullptr);
    EXPECT_TRUE(soundAvailable);

    // Setting the rate must also update the wave format. Average bytes per second is the rate
    // times the block align, and both conversions use the new rate: 192000 samples and 1000 ms map
    // to each other.
    setInputSampleRate(96000);
    EXPECT_EQ(inputSampleRate(), 96000u);
    EXPECT_EQ(SDgetwaveFormatIn().Wf.Format.nAvgBytesPerSec,
              96000u * SDgetwaveFormatIn().Wf.Format.nBlockAlign);
    EXPECT_DOUBLE_EQ(samplesToMs(192000), 1000.0);
    EXPECT_EQ(msToSamples(1000), 192000);
}

// Saves both records into an empty INI document, overwrites some fields and loads again. The
// records are then compared byte for byte with copies taken before saving, so a field the save or
// load skipped would show up.
TEST_F(VarnelBindingTest, SettingsRoundTripThroughTheLibrarysRecords) {
    std::string name = "Varnel.so";
    ASSERT_GE(startSoundService(true, kDefaultRingSamples, name), 1);
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    TrecISample* isa = SDgetSoundInAdr(0);
    ASSERT_NE(go, nullptr);
    ASSERT_NE(isa, nullptr);
    go->GenFreqR = 1234.5;
    go->modeR = kSignalMls;
    go->MLSsize = 14;
    go->dualTfunc = MULTI;
    isa->OneShotTime_Samps = 9600;
    isa->Mode = 0;
    // Copies taken before saving serve as the expected state.
    const auto savedGo = std::make_unique<TrecWaveGO>(*go);
    const auto savedIsa = std::make_unique<TrecISample>(*isa);

    auto ini = IniDocument::fromText("");
    SaveSoundSettings(*ini, go, isa);
    // Each overwritten value differs from the saved one, so a field that is not restored makes
    // memcmp fail.
    go->GenFreqR = 1;
    go->modeR = 0;
    go->MLSsize = 3;
    isa->Mode = 1;
    LoadSoundSettings(*ini);
    EXPECT_EQ(std::memcmp(go, savedGo.get(), sizeof(TrecWaveGO)), 0);
    EXPECT_EQ(std::memcmp(isa, savedIsa.get(), sizeof(TrecISample)), 0);
    // With kSignalMls and MULTI, the restored record names its signal "MLS".
    EXPECT_EQ(signalKindName(go->modeR, go->dualTfunc), "MLS");
}

// A preset loaded while the generator plays: the loader stores into the live record with the
// library's shared stores, never plain ones the worker could read half-written (the engine
// tests also run under ThreadSanitizer, which reports such a race).
TEST_F(VarnelBindingTest, SettingsLoadWhileTheGeneratorPlays) {
    // Output is started and the test waits up to 20 s for status bit 2. It then loads 40 presets 2
    // ms apart into the live record while the generator plays.
    std::string name = "Varnel.so";
    ASSERT_GE(startSoundService(true, kDefaultRingSamples, name), 1);
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    ASSERT_NE(go, nullptr);
    // Starting the output is expected to return 2.
    ASSERT_EQ(SDStartSoundOut(1), 2);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((SDgetSoundStatus() & 2) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(SDgetSoundStatus() & 2, 0u);
    for (int i = 0; i < 40; ++i) {
        auto ini = IniDocument::fromText("[OSOUND]\nGenFreqL=" + std::to_string(500 + i) +
                                         "\nGenFreqR=700\nvolL=-10\n");
        LoadSoundSettings(*ini);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The masked status must be exactly the playing bit: the other bits in 0x1B stay clear.
    EXPECT_EQ(SDgetSoundStatus() & 0x1B, 2u); // still playing, no error
    // The last preset set 500 + 39 = 539, read back through the shared load.
    EXPECT_EQ(loadShared(go->GenFreqL), 539.0);
    EXPECT_EQ(loadShared(go->voldB_L), -10.0);
    // Output stops before TearDown unbinds the library.
    SDStartSoundOut(0);
}
