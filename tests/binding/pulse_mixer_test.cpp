// The sound server's mixer against a private PulseAudio server with a null sink
// (scripts/pulse-null-sink runs this with the server up; without one the server cases skip):
// levels set through the program's mixer model are the ones pactl reports, changes made with
// pactl reach the model's handlers, and a tone recorded from the sink's monitor follows the level.
#include "binding/mixer.h"
#include "binding/mixers/pulse_mixer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <pulse/simple.h>
#include <pulse/volume.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace tonalyx;

namespace {

TEST(PulseVolume, LevelsAreLinearInAmplitude) {
    // The server volume a level becomes, in dB, is 20 log10(value / 65535); its integer steps
    // stay within 0.002 dB of that down to 1 %.
    for (const int percent : {100, 70, 50, 25, 10, 1}) {
        const uint16_t value = mixerValueOfPercent(percent);
        EXPECT_NEAR(pa_sw_volume_to_dB(pulseVolumeOfMixerValue(value)),
                    20 * std::log10(value / 65535.0), 0.002)
            << percent << " %";
    }
    EXPECT_EQ(pulseVolumeOfMixerValue(0), PA_VOLUME_MUTED);
    EXPECT_EQ(pulseVolumeOfMixerValue(65535), PA_VOLUME_NORM);
    // Above the server's 100 % the level reads full, not wrapped.
    EXPECT_EQ(mixerValueOfPulseVolume(2 * PA_VOLUME_NORM), 65535u);
    // Every percent survives the server's integer volume, so a level the program set reads back
    // as the same percent and the sliders settle after one round.
    for (int p = 0; p <= 100; ++p)
        EXPECT_EQ(percentOfMixerValue(
                      mixerValueOfPulseVolume(pulseVolumeOfMixerValue(mixerValueOfPercent(p)))),
                  p);
}

std::string pactl(const std::string& args) {
    std::string out;
    if (FILE* f = ::popen(("pactl " + args + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        ::pclose(f);
    }
    return out;
}

// The first "... dB" figure pactl prints for a volume (all channels are set alike here).
double pactlDb(const std::string& text) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(([-0-9.inf]+) dB)"))) return 1e9;
    return m[1] == "-inf" ? -1e9 : std::stod(m[1]);
}

// Plays a 1 kHz sine of amplitude 0.5 into the default sink while it lives.
class TonePlayer {
  public:
    TonePlayer() {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 2};
        s_ = pa_simple_new(nullptr, "tonalyx test", PA_STREAM_PLAYBACK, nullptr, "tone", &format,
                           nullptr, nullptr, nullptr);
        if (s_) thread_ = std::thread([this] { run(); });
    }
    ~TonePlayer() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (s_) pa_simple_free(s_);
    }
    bool ok() const { return s_ != nullptr; }

  private:
    void run() {
        std::vector<float> buf(2 * 480);
        int64_t n = 0;
        while (!quit_) {
            for (size_t i = 0; i < buf.size(); i += 2, ++n)
                buf[i] = buf[i + 1] =
                    static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (n % 48) / 48.0));
            if (pa_simple_write(s_, buf.data(), buf.size() * sizeof(float), nullptr) < 0) break;
        }
    }
    pa_simple* s_ = nullptr;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

// RMS level (dB re full scale) of the left channel of what the default source records over
// half a second, after a second has passed (the server's start, a level just changed).
double recordedLevelDb() {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_simple* s = pa_simple_new(nullptr, "tonalyx test", PA_STREAM_RECORD, nullptr, "level",
                                 &format, nullptr, nullptr, nullptr);
    if (!s) return 1e9;
    std::vector<float> buf(2 * 24000);
    double sum = 0;
    bool ok = pa_simple_read(s, buf.data(), buf.size() * sizeof(float), nullptr) == 0 &&
              pa_simple_read(s, buf.data(), buf.size() * sizeof(float), nullptr) == 0 &&
              pa_simple_read(s, buf.data(), buf.size() * sizeof(float), nullptr) == 0;
    for (size_t i = 0; i < buf.size(); i += 2)
        sum += double(buf[i]) * buf[i];
    pa_simple_free(s);
    return ok ? 10 * std::log10(sum / (buf.size() / 2) + 1e-30) : 1e9;
}

class PulseMixer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server";
        // Uneven channels and odd steps: the release must bring back each one exactly.
        pactl("set-source-volume @DEFAULT_SOURCE@ 51234 47111");
        pactl("set-sink-volume @DEFAULT_SINK@ 60001 58888");
        pactl("set-sink-mute @DEFAULT_SINK@ 1");
        sourceBefore_ = pactl("get-source-volume @DEFAULT_SOURCE@");
        sinkBefore_ = pactl("get-sink-volume @DEFAULT_SINK@");
    }
    // Runs the event loop until `done` holds or `limit` passes.
    template <class F>
    bool serve(F done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    QCoreApplication app_{argc_, argv_};
    PulseMixerSystem system_;
    std::string sourceBefore_, sinkBefore_;
};

} // namespace

TEST_F(PulseMixer, InputLevelIsTheSourceVolumeBothWays) {
    {
        Tmixu in(system_);
        in.SetMixOn(true);
        in.iniMixer(1, "");
        ASSERT_TRUE(in.MixOn());
        const Tmixu::Sources src = in.getInChannels();
        // The null sink's monitor has no ports: one source, the monitor itself.
        ASSERT_EQ(src.size, 1);
        EXPECT_EQ(src.names.at(0), "Monitor of Tonalyx_null_sink");
        EXPECT_EQ(in.getChannelName(0), "Monitor of Tonalyx_null_sink");

        in.setInChannel(0);
        in.setInVolumeAT(mixerValueOfPercent(50), 0);
        EXPECT_NEAR(pactlDb(pactl("get-source-volume @DEFAULT_SOURCE@")), -6.02, 0.01);
        EXPECT_EQ(percentOfMixerValue(in.getInVolume(0)), 50);

        // Another program's volume control moves the slider.
        in.setNotifyVolmask(0);
        int heard = -1;
        in.InVolMixChange = [&](TsrcCtr& c) { heard = percentOfMixerValue(c.getVol()); };
        pactl("set-source-volume @DEFAULT_SOURCE@ 0.25");
        EXPECT_TRUE(serve([&] { return heard == 25; })) << heard;
        // The program's own change is not reported back.
        heard = -1;
        in.setInVolumeAT(mixerValueOfPercent(70), 0);
        serve([] { return false; }, std::chrono::milliseconds(500)); // let any report arrive
        EXPECT_EQ(heard, -1);
    }
    // The release writes back the saved level: the one another program set while the model ran
    // (its report re-read the control), not the program's own.
    EXPECT_NEAR(pactlDb(pactl("get-source-volume @DEFAULT_SOURCE@")), 20 * std::log10(0.25), 0.01);
}

TEST_F(PulseMixer, OutputSetUpUnmutesAndSetsTheSinkAndIsUndoneOnRelease) {
    {
        Tmixu out(system_);
        out.SetMixOn(true);
        out.iniMixer(2, "");
        ASSERT_TRUE(out.MixOn());
        out.setOutMasterVolAT(mixerValueOfPercent(50));
        EXPECT_NEAR(pactlDb(pactl("get-sink-volume @DEFAULT_SINK@")), -6.02, 0.01);
        EXPECT_NE(pactl("get-sink-mute @DEFAULT_SINK@").find("no"), std::string::npos);
        EXPECT_EQ(percentOfMixerValue(out.getOutMasterVol()), 50);

        int calls = 0;
        out.OutMasterVolMixChange = [&] { ++calls; };
        pactl("set-sink-volume @DEFAULT_SINK@ 0.1");
        EXPECT_TRUE(serve([&] { return calls > 0; }));
        EXPECT_EQ(percentOfMixerValue(out.getOutMasterVol()), 10);
    }
    // The master is never re-read by a report, so the release restores the found state.
    EXPECT_EQ(pactl("get-sink-volume @DEFAULT_SINK@"), sinkBefore_);
    EXPECT_NE(pactl("get-sink-mute @DEFAULT_SINK@").find("yes"), std::string::npos);
}

TEST_F(PulseMixer, RecordedToneFollowsTheInputLevel) {
    pactl("set-sink-mute @DEFAULT_SINK@ 0");
    pactl("set-sink-volume @DEFAULT_SINK@ 1.0");
    TonePlayer tone;
    ASSERT_TRUE(tone.ok());
    {
        Tmixu in(system_);
        in.SetMixOn(true);
        in.iniMixer(1, "");
        ASSERT_TRUE(in.MixOn());
        in.setInChannel(0);
        in.setInVolumeAT(mixerValueOfPercent(100), 0);
        const double full = recordedLevelDb();
        EXPECT_NEAR(full, -9.03, 0.1); // RMS of a sine of amplitude 0.5
        in.setInVolumeAT(mixerValueOfPercent(50), 0);
        const double half = recordedLevelDb();
        RecordProperty("drop_db", std::to_string(half - full));
        // The monitor source applies its volume in software: 20 log10(32767 / 65535).
        EXPECT_NEAR(half - full, -6.02, 0.05);
    }
    EXPECT_EQ(pactl("get-source-volume @DEFAULT_SOURCE@"), sourceBefore_);
}

TEST(PulseMixerWithoutServer, OpeningFailsAndTheMixerIsOff) {
    // A server address nobody listens on: the open fails quickly and the model stays off.
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string keep = saved ? saved : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tonalyx-no-server", 1);
    PulseMixerSystem system;
    Tmixu in(system);
    in.SetMixOn(true);
    in.iniMixer(1, "");
    EXPECT_FALSE(in.MixOn());
    EXPECT_TRUE(in.choice()); // the user's choice stays stored
    if (saved)
        ::setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}
