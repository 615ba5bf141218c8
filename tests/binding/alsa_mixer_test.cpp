// ALSA cards' mixers: the rules that turn a card's elements into recording sources, selectors and
// playback lines, checked on made-up cards shaped like common ones; and a card that is not there.
#include "binding/mixer.h"
#include "binding/mixers/alsa_layout.h"
#include "binding/mixers/alsa_mixer.h"
#include "binding/mixers/device_mixers.h"

#include <gtest/gtest.h>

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
    const std::vector<AlsaElementInfo> card = {
        playback("Master"),      playback("Headphone"), playback("Speaker"),
        playback("PCM", false),  playback("Front"),     playback("Mic"),
        playback("Line"),        capture("Mic Boost", true, false),
        capture("Capture", true, true), source};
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
