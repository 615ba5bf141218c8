// ALSA cards' mixers: the rules that turn a card's elements into recording sources, selectors and
// playback lines, checked on made-up cards shaped like common ones; and a card that is not there.
#include "binding/mixer.h"
#include "binding/mixers/alsa_layout.h"
#include "binding/mixers/alsa_mixer.h"
#include "binding/mixers/device_mixers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace tonalyx;

namespace {

AlsaElementInfo playback(std::string name, bool withSwitch = true) {
    AlsaElementInfo e;
    e.name = std::move(name);
    e.playbackVolume = true;
    e.playbackSwitch = withSwitch;
    return e;
}
AlsaElementInfo capture(std::string name, bool volume, bool sw, int group = -1) {
    AlsaElementInfo e;
    e.name = std::move(name);
    e.captureVolume = volume;
    e.captureSwitch = sw;
    e.captureGroup = group;
    return e;
}

std::vector<std::string> names(const std::vector<AlsaLine>& lines) {
    std::vector<std::string> out;
    for (const AlsaLine& l : lines)
        out.push_back(l.name);
    return out;
}

// The control of a line's volume (or null).
const AlsaControl* volumeOf(const AlsaLayout& l, const AlsaLine& line) {
    for (int c : line.controls)
        if (l.controls[c].kind == AlsaControlKind::CaptureVolume ||
            l.controls[c].kind == AlsaControlKind::PlaybackVolume)
            return &l.controls[c];
    return nullptr;
}

} // namespace

// An HD-audio codec: the ADC's "Capture" level and switch, an enumerated "Input Source", inputs
// that can also be heard on the output, and the output path's own elements.
TEST(AlsaLayout, EnumeratedSourceIsTheMuxAndSharesTheCaptureLevel) {
    AlsaElementInfo source;
    source.name = "Input Source";
    source.captureEnum = true;
    source.items = {"Mic", "Line", "Front Mic"};
    const std::vector<AlsaElementInfo> card = {playback("Master"),
                                               playback("Headphone"),
                                               playback("Speaker"),
                                               playback("PCM", false),
                                               playback("Front"),
                                               playback("Mic"),
                                               playback("Line"),
                                               capture("Mic Boost", true, false),
                                               capture("Capture", true, true),
                                               source};
    const AlsaLayout l = alsaLayout(card);

    ASSERT_TRUE(l.hasRecord);
    ASSERT_EQ(l.recordControls.size(), 1u);
    EXPECT_EQ(l.controls[l.recordControls[0]].kind, AlsaControlKind::EnumMux);
    EXPECT_EQ(names(l.recordSources), (std::vector<std::string>{"Mic", "Line", "Front Mic"}));
    // "Mic Boost" is a gain of its own, not a source; every item's level is the ADC's, acting
    // only while that item is chosen, so turning the others down leaves the chosen one alone.
    for (int k = 0; k < 3; ++k) {
        const AlsaControl* v = volumeOf(l, l.recordSources[k]);
        ASSERT_NE(v, nullptr) << k;
        EXPECT_EQ(card[v->element].name, "Capture");
        EXPECT_EQ(v->gateElement, 9);
        EXPECT_EQ(v->gateItem, k);
    }

    ASSERT_TRUE(l.hasPlay);
    ASSERT_EQ(l.playControls.size(), 2u); // Master's volume and mute
    EXPECT_EQ(card[l.controls[l.playControls[0]].element].name, "Master");
    EXPECT_EQ(l.controls[l.playControls[1]].kind, AlsaControlKind::PlaybackMute);
    // The wave output and the inputs heard on the output; Front, Headphone and Speaker carry the
    // measurement to the loudspeakers and are never muted as sources.
    EXPECT_EQ(names(l.playSources), (std::vector<std::string>{"PCM", "Mic", "Line"}));
    EXPECT_EQ(l.playSources[0].componentType, mixer::kSrcWaveOut);
}

TEST(AlsaLayout, CaptureSwitchesBecomeMuxOrMixer) {
    struct Case {
        const char* what;
        std::vector<AlsaElementInfo> card;
        AlsaControlKind selector;
        std::vector<std::string> sources;
        bool sharedLevel; // the sources' level is the "Capture" element's, gated by their switch
    };
    const Case cases[] = {
        {"exclusive capture group (older codecs)",
         {capture("Mic", false, true, 1), capture("Line", false, true, 1),
          capture("CD", false, true, 1), capture("Capture", true, true)},
         AlsaControlKind::SwitchMux,
         {"Mic", "Line", "CD"},
         true},
        {"independent switches with own levels",
         {capture("Mic", true, true), capture("Line", true, true), capture("Capture", true, false)},
         AlsaControlKind::SwitchMixer,
         {"Mic", "Line"},
         false},
        {"a USB microphone: one element, its own switch",
         {capture("Mic", true, true)},
         AlsaControlKind::SwitchMixer,
         {"Mic"},
         false},
        {"only the ADC",
         {capture("Capture", true, true)},
         AlsaControlKind::SwitchMixer,
         {"Capture"},
         false},
        {"output-path elements with capture abilities are no sources",
         {capture("Front", true, true), capture("Headphone", true, true),
          capture("Speaker", true, true), capture("Line", true, true)},
         AlsaControlKind::SwitchMixer,
         {"Line"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlsaLayout l = alsaLayout(c.card);
        ASSERT_TRUE(l.hasRecord);
        ASSERT_EQ(l.recordControls.size(), 1u);
        const AlsaControl& sel = l.controls[l.recordControls[0]];
        EXPECT_EQ(sel.kind, c.selector);
        EXPECT_EQ(sel.members.size(), c.sources.size());
        EXPECT_EQ(names(l.recordSources), c.sources);
        for (const AlsaLine& line : l.recordSources) {
            const AlsaControl* v = volumeOf(l, line);
            ASSERT_NE(v, nullptr) << line.name;
            EXPECT_EQ(c.card[v->element].name, c.sharedLevel ? "Capture" : line.name);
            if (c.sharedLevel) {
                EXPECT_EQ(c.card[v->gateElement].name, line.name);
            } else {
                EXPECT_EQ(v->gateElement, -1);
            }
        }
        EXPECT_FALSE(l.hasPlay); // no Master or PCM: no playback destination
    }
}

TEST(AlsaLayout, ManyElementsAreCutAtNineteenSources) {
    std::vector<AlsaElementInfo> card;
    for (int i = 0; i < 25; ++i)
        card.push_back(capture("In " + std::to_string(i), true, true));
    const AlsaLayout l = alsaLayout(card);
    EXPECT_EQ(l.recordSources.size(), 19u);
    EXPECT_EQ(l.controls[l.recordControls[0]].members.size(), 19u);
    EXPECT_TRUE(alsaLayout({}).recordSources.empty());
    EXPECT_FALSE(alsaLayout({}).hasRecord);
}

TEST(AlsaMixer, ACardThatIsNotThereLeavesTheMixerOff) {
    DeviceMixers mixers;
    // Card 31 is the last ALSA allows; no test machine has that many.
    const std::string match = mixers.select("USB Audio: Line (hw:31,0)");
    EXPECT_EQ(mixers.kind(), MixerBackendKind::Alsa);
    EXPECT_EQ(match, "(hw:31)");
    for (const int bits : {1, 2}) {
        Tmixu m(mixers);
        m.SetMixOn(true);
        m.iniMixer(bits, match);
        EXPECT_FALSE(m.MixOn());
        EXPECT_TRUE(m.choice()); // an unplugged card never stores "off"
        EXPECT_EQ(m.getInChannels().size, 0);
    }
    // Every card present opens and names itself so that the model finds it.
    AlsaMixerSystem system;
    for (int n = 0; n < system.deviceCount(); ++n) {
        auto dev = system.open(n);
        ASSERT_TRUE(dev);
        EXPECT_NE(dev->productName().find("(hw:"), std::string::npos);
    }
}

namespace {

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

// The sound server's ALSA control plugin: a real ALSA mixer ("Master", "Capture") on a machine
// without a card, run under scripts/pulse-null-sink.
struct PluginMixers final : mixer::MixerSystem {
    int deviceCount() const override { return 1; }
    std::unique_ptr<mixer::MixerDevice> open(int) override {
        return openAlsaMixer("pulse", "Sound server plugin");
    }
};

} // namespace

TEST(AlsaMixer, DrivesARealMixerAndHearsOtherProgramsThroughItsDescriptors) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no private PulseAudio server";
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    auto serve = [](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    pactl("set-source-mute @DEFAULT_SOURCE@ 1");
    pactl("set-sink-volume @DEFAULT_SINK@ 0.83");
    const std::string sinkBefore = pactl("get-sink-volume @DEFAULT_SINK@");
    PluginMixers system;
    {
        Tmixu in(system), out(system);
        in.SetMixOn(true);
        out.SetMixOn(true);
        in.iniMixer(1, "");
        out.iniMixer(2, "");
        ASSERT_TRUE(in.MixOn());
        ASSERT_TRUE(out.MixOn());
        ASSERT_EQ(in.getInChannels().names, (std::vector<std::string>{"Capture"}));

        // Choosing the one source switches its capture on: the source is no longer muted.
        in.setInChannel(0);
        EXPECT_NE(pactl("get-source-mute @DEFAULT_SOURCE@").find("no"), std::string::npos);
        in.setInVolumeAT(mixerValueOfPercent(50), 0);
        // The plugin has no dB scale: its raw steps 0 .. 65535 are the server's volume, so the
        // level goes over linearly in steps.
        EXPECT_NE(pactl("get-source-volume @DEFAULT_SOURCE@").find("32767 /"), std::string::npos)
            << pactl("get-source-volume @DEFAULT_SOURCE@");

        in.setNotifyVolmask(0);
        int heard = -1;
        in.InVolMixChange = [&](TsrcCtr& c) { heard = percentOfMixerValue(c.getVol()); };
        pactl("set-source-volume @DEFAULT_SOURCE@ 16384");
        EXPECT_TRUE(serve([&] { return heard == 25; })) << heard;

        out.setOutMasterVolAT(mixerValueOfPercent(30));
        EXPECT_NE(pactl("get-sink-volume @DEFAULT_SINK@").find("19660 /"), std::string::npos)
            << pactl("get-sink-volume @DEFAULT_SINK@");
    }
    // Released: the master is back to its exact steps, the source's switch to muted.
    EXPECT_EQ(pactl("get-sink-volume @DEFAULT_SINK@"), sinkBefore);
    EXPECT_NE(pactl("get-source-mute @DEFAULT_SOURCE@").find("yes"), std::string::npos);
}
