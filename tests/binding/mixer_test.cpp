/*
 * Tests the mixer model Tmixu against a mixer held in memory, along with the percent/value
 * conversion and the choice of back-end from a device name. FakeCard keeps destinations, their
 * sources, and the controls' values, list states and item texts in tables. FakeDevice serves one
 * card through the MixerDevice interface and counts open devices and rejected indexes. FakeSystem
 * hands out those devices and remembers the last one, so a test can fire a change on it. Card
 * builds a recording destination and a playback destination and keeps each control so a test can
 * read its raw value. Every test first calls SetMixOn(true) and then iniMixer(kind, name); the
 * destructor or DeIniMixer releases the model.
 */
#include "binding/mixer.h"

#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include <map>

using namespace tonalyx;
using namespace tonalyx::mixer;

namespace {

// A card held in plain tables; every read and write is bounds-checked so an out-of-range access
// by the model fails the test instead of passing silently.
struct FakeCard {
    // The tests pass "Fake" to iniMixer and expect this card to be found, while "No such card"
    // finds nothing.
    std::string name = "Fake Card (hw:0,0)";
    // One destination or source: its line info, its controls, and, for a destination, its sources.
    struct Line {
        LineInfo info;
        std::vector<ControlInfo> controls;
        std::vector<Line> sources;
    };
    std::vector<Line> destinations;
    // Values of plain controls, keyed by control id.
    std::map<uint32_t, uint32_t> values;
    // Item states of list controls such as the MUX, one entry per item, where 1 marks a selected
    // item.
    std::map<uint32_t, std::vector<uint32_t>> lists;
    // Item names of list controls, read through itemTexts.
    std::map<uint32_t, std::vector<std::string>> texts;
    // Control ids start at 1 and are unique across the card; the controls lookup and read/write
    // find them by this id.
    uint32_t nextId = 1;
    // Counts each request the device rejected because an index or a list length went past the
    // tables; the nineteen-source test expects it to stay 0.
    int outOfRange = 0;

    // A non-zero items makes a list control whose states are all 0 except index value, which is 1.
    // For example, items 2 and value 0 give {1, 0}. Otherwise the control is plain and holds
    // value.
    ControlInfo addControl(Line& line, uint32_t type, uint32_t value, uint32_t items = 0) {
        ControlInfo c{nextId++, type, items, "c"};
        line.controls.push_back(c);
        if (items) {
            lists[c.id].assign(items, 0);
            lists[c.id][value] = 1;
        } else {
            values[c.id] = value;
        }
        return c;
    }
};

// Holds references to its card and to a shared counter, so changes a test makes to the card tables
// are seen through the model at once.
class FakeDevice final : public MixerDevice {
  public:
    // Construction adds one to the counter and destruction removes one, so a test can see how many
    // devices a model keeps open.
    explicit FakeDevice(FakeCard& card, int& open) : card_(card), open_(open) { ++open_; }
    ~FakeDevice() override { --open_; }
    std::string productName() const override { return card_.name; }
    int destinationCount() const override { return static_cast<int>(card_.destinations.size()); }
    bool destination(int d, LineInfo& line) const override {
        // The comma expression counts the rejected index and then returns false.
        if (d < 0 || d >= destinationCount()) return ++card_.outOfRange, false;
        line = card_.destinations[d].info;
        return true;
    }
    bool source(int d, int s, LineInfo& line) const override {
        if (d < 0 || d >= destinationCount()) return ++card_.outOfRange, false;
        auto& src = card_.destinations[d].sources;
        if (s < 0 || s >= static_cast<int>(src.size())) return ++card_.outOfRange, false;
        line = src[s].info;
        return true;
    }
    // Matches by line id, checking each destination first and then its sources; returns false when
    // no line has that id.
    bool controls(const LineInfo& line, std::vector<ControlInfo>& out) const override {
        for (auto& d : card_.destinations) {
            if (d.info.id == line.id) return out = d.controls, true;
            for (auto& s : d.sources)
                if (s.info.id == line.id) return out = s.controls, true;
        }
        return false;
    }
    // Only plain controls answer here; list controls live in lists, so read and write return false
    // for them.
    bool read(uint32_t c, uint32_t& v) const override {
        auto it = card_.values.find(c);
        if (it == card_.values.end()) return false;
        v = it->second;
        return true;
    }
    bool write(uint32_t c, uint32_t v) override {
        auto it = card_.values.find(c);
        if (it == card_.values.end()) return false;
        it->second = v;
        return true;
    }
    // Copies the first states.size() entries, so reading fewer states than the list holds
    // succeeds; asking for more is counted as out of range.
    bool readList(uint32_t c, std::span<uint32_t> states) const override {
        auto it = card_.lists.find(c);
        if (it == card_.lists.end()) return false;
        if (states.size() > it->second.size()) return ++card_.outOfRange, false;
        std::copy_n(it->second.begin(), states.size(), states.begin());
        return true;
    }
    // Writes from the first item onward; any stored items past states.size() keep their states.
    bool writeList(uint32_t c, std::span<const uint32_t> states) override {
        auto it = card_.lists.find(c);
        if (it == card_.lists.end()) return false;
        if (states.size() > it->second.size()) return ++card_.outOfRange, false;
        std::copy(states.begin(), states.end(), it->second.begin());
        return true;
    }
    bool itemTexts(uint32_t c, std::vector<std::string>& t) const override {
        auto it = card_.texts.find(c);
        if (it == card_.texts.end()) return false;
        t = it->second;
        return true;
    }
    // Lets a test raise the base class's change notification for a control id, as if the card had
    // reported the change.
    void fire(uint32_t c) { notifyChange(c); }

  private:
    FakeCard& card_;
    int& open_;
};

// open(n) serves cards[n], so the cards must outlive the system and every device it opened.
class FakeSystem final : public MixerSystem {
  public:
    std::vector<FakeCard*> cards;
    // Points to the most recently opened device, which the caller's unique_ptr owns; it stays
    // valid only while that owner keeps the device.
    FakeDevice* last = nullptr;
    int openDevices = 0;
    int deviceCount() const override { return static_cast<int>(cards.size()); }
    std::unique_ptr<MixerDevice> open(int n) override {
        if (n < 0 || n >= deviceCount()) return nullptr;
        auto d = std::make_unique<FakeDevice>(*cards[n], openDevices);
        last = d.get();
        return d;
    }
};

// A recording destination with `n` sources, each with a volume and a mute control, and an
// optional MUX naming them; a playback destination with master volume, tone controls, mute, and
// sources CD, wave output and line.
struct Card {
    FakeCard card;
    ControlInfo mux{}, master{}, bass{}, treble{}, fader{}, masterMute{};
    std::vector<ControlInfo> recVol, recMute, playVol, playMute;

    // Recording sources start at volume 1000 + i and muted (1). The MUX, when present, selects
    // item 0 and names its items like the sources. On playback, master is 5000, bass 1, treble 2,
    // fader 3 and the master is muted, while the three sources sit at volume 7000 and are
    // un-muted.
    Card(int n, bool withMux, std::string prefix = "Src") {
        FakeCard::Line rec;
        rec.info = {0, 0, 100, kLineActive, kDstWaveIn, 2, static_cast<uint32_t>(n), "", "Rec"};
        for (int i = 0; i < n; ++i) {
            FakeCard::Line s;
            s.info = {0,  static_cast<uint32_t>(i),  200u + i, 0, 0, 2, 0,
                      "", prefix + std::to_string(i)};
            recVol.push_back(card.addControl(s, kVolume, 1000 + i));
            recMute.push_back(card.addControl(s, kMute, 1));
            rec.sources.push_back(s);
        }
        if (withMux) {
            mux = card.addControl(rec, kMux, 0, static_cast<uint32_t>(n));
            for (int i = 0; i < n; ++i)
                card.texts[mux.id].push_back(prefix + std::to_string(i));
        }
        FakeCard::Line play;
        play.info = {1, 0, 300, kLineActive, kDstSpeakers, 2, 3, "", "Speakers"};
        master = card.addControl(play, kVolume, 5000);
        bass = card.addControl(play, kBass, 1);
        treble = card.addControl(play, kTreble, 2);
        fader = card.addControl(play, kFader, 3);
        masterMute = card.addControl(play, kMute, 1);
        // The wave output sits at index 1, between two other source types, so the output set-up
        // test can tell it apart.
        const uint32_t types[] = {0x1005, kSrcWaveOut, 0x1002};
        for (uint32_t i = 0; i < 3; ++i) {
            FakeCard::Line s;
            s.info = {1, i, 400 + i, 0, types[i], 2, 0, "", "P" + std::to_string(i)};
            playVol.push_back(card.addControl(s, kVolume, 7000));
            playMute.push_back(card.addControl(s, kMute, 0));
            play.sources.push_back(s);
        }
        // Lines are copied into the card only after all their controls were added, so each copy
        // carries its full control list.
        card.destinations = {rec, play};
    }
    // at() throws for an id the card lacks, so a bad lookup fails the test instead of reading 0.
    uint32_t v(const ControlInfo& c) { return card.values.at(c.id); }
    std::vector<uint32_t>& list(const ControlInfo& c) { return card.lists.at(c.id); }
};

} // namespace

TEST(MixerLevels, PercentAndValueRoundTrip) {
    for (int p = 0; p <= 100; ++p)
        EXPECT_EQ(percentOfMixerValue(mixerValueOfPercent(p)), p) << p;
    EXPECT_EQ(mixerValueOfPercent(50), 32767);
    EXPECT_EQ(mixerValueOfPercent(100), 65535);
    EXPECT_EQ(percentOfMixerValue(32767), 50);
    EXPECT_EQ(percentOfMixerValue(327), 0);
    EXPECT_EQ(percentOfMixerValue(328), 1);
}

// The table expects an ALSA name to take its card from the last "(hw:card,device)" group; that
// group must end the name and carry both numbers. "Virtual Bench N" maps to bench index N - 1,
// which rejects 0 and a trailing letter. "pulse" and "default" pick the sound server with index
// -1, and every other name gives the default choice.
TEST(MixerLevels, BackendFromTheDeviceName) {
    using K = MixerBackendKind;
    const std::pair<const char*, MixerBackendChoice> cases[] = {
        {"HDA Intel PCH: ALC887-VD Analog (hw:0,0)", {K::Alsa, 0}},
        {"USB Audio CODEC: USB Audio (hw:12,3)", {K::Alsa, 12}},
        {"Card (hw:1,0) Digital (hw:2,1)", {K::Alsa, 2}},
        {"Card (hw:1,0) trailing", {}},
        {"Card (hw:,0)", {}},
        {"Card (hw:1)", {}},
        {"Card (hw:99999,0)", {}},
        {"Virtual Bench 2", {K::Bench, 1}},
        {"Virtual Bench 0", {}},
        {"Virtual Bench 1x", {}},
        {"pulse", {K::Pulse, -1}},
        {"default", {K::Pulse, -1}},
        {"", {}},
        {"hw:0,0", {}},
    };
    for (const auto& [name, want] : cases) {
        const MixerBackendChoice got = mixerBackendFor(name);
        EXPECT_EQ(got.kind, want.kind) << name;
        EXPECT_EQ(got.index, want.index) << name;
    }
}

// MUX states {0, 1} make source 1 current. Selecting 0 rewrites the states to {1, 0}, and an index
// past the list has the name "unKnown".
TEST(Mixer, MuxFindsAndSelectsSourcesByName) {
    Card c(2, true);
    c.list(c.mux) = {0, 1};
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(1, "Fake");
    ASSERT_TRUE(m.MixOn());
    auto s = m.getInChannels();
    EXPECT_EQ(s.size, 2);
    EXPECT_EQ(s.names, (std::vector<std::string>{"Src0", "Src1"}));
    EXPECT_EQ(s.muxpos, 1);
    EXPECT_EQ(m.setInChannel(0), 0);
    EXPECT_EQ(c.list(c.mux), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(m.getChannelName(0), "Src0");
    EXPECT_EQ(m.getChannelName(5), "unKnown");
}

// Without a MUX, selecting a source un-mutes it and mutes all the others, and the current source
// is read back from the mute states.
TEST(Mixer, MuteSwitchesStandInForAMissingSelector) {
    Card c(4, false);
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(1, "Fake");
    m.setInChannel(2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.v(c.recMute[i]), i == 2 ? 0u : 1u) << i;
    EXPECT_EQ(m.getInChannels().muxpos, 2);
    c.card.values[c.recMute[3].id] = 0; // two un-muted: the later one counts
    EXPECT_EQ(m.getInChannels().muxpos, 3);
}

// The level goes to the chosen source, and the other sources, which started at 1000 and 1002, get
// 0.
TEST(Mixer, InputLevelGoesToTheChosenSourceOnly) {
    Card c(3, true);
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(1, "Fake");
    m.setInVolumeAT(mixerValueOfPercent(50), 1);
    EXPECT_EQ(c.v(c.recVol[0]), 0u);
    EXPECT_EQ(c.v(c.recVol[1]), 32767u);
    EXPECT_EQ(c.v(c.recVol[2]), 0u);
    EXPECT_EQ(m.getInVolume(1), 32767);
}

// Kind 2 binds the playback destination. The master takes the level, tone and fader go to
// kToneMiddle, and the master mute goes off. Only the wave output source (index 1) stays at full
// volume and un-muted.
TEST(Mixer, OutputSetUpLeavesOnlyTheWaveOutput) {
    Card c(1, false);
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(2, "Fake");
    ASSERT_TRUE(m.MixOn());
    m.setOutMasterVolAT(40000);
    EXPECT_EQ(c.v(c.master), 40000u);
    EXPECT_EQ(m.getOutMasterVol(), 40000);
    for (auto* t : {&c.bass, &c.treble, &c.fader})
        EXPECT_EQ(c.v(*t), kToneMiddle);
    EXPECT_EQ(c.v(c.masterMute), 0u);
    for (int i = 0; i < 3; ++i) {
        const bool wave = i == 1;
        EXPECT_EQ(c.v(c.playVol[i]), wave ? 65535u : 0u) << i;
        EXPECT_EQ(c.v(c.playMute[i]), wave ? 0u : 1u) << i;
    }
}

// The handler reports the re-read level as a percent, so 32767 shows as 50. After release, source
// 0 keeps that re-read value, source 1 goes from 12345 back to its enumerated 1001, and the MUX
// goes from {0, 1} back to {1, 0}.
TEST(Mixer, ReleaseRestoresEnumeratedValuesAndKeepsNotifiedOnes) {
    Card c(2, true);
    FakeSystem sys;
    sys.cards = {&c.card};
    {
        Tmixu m(sys);
        m.SetMixOn(true);
        m.iniMixer(1, "Fake");
        m.setNotifyVolmask(0);
        int reported = -1;
        m.InVolMixChange = [&](TsrcCtr& ctr) { reported = percentOfMixerValue(ctr.getVol()); };
        m.setInChannel(1);
        m.setInVolumeAT(12345, 1);
        // Another program sets source 0 to 32767 and the notification re-reads it.
        c.card.values[c.recVol[0].id] = 32767;
        sys.last->fire(c.recVol[0].id);
        EXPECT_EQ(reported, 50);
    }
    EXPECT_EQ(c.v(c.recVol[0]), 32767u); // re-read: its latest value stays
    EXPECT_EQ(c.v(c.recVol[1]), 1001u);  // never notified: back to the enumerated value
    EXPECT_EQ(c.list(c.mux), (std::vector<uint32_t>{1, 0}));
}

// Both cards carry the same name, so both match "Fake". Only the later card stays bound, with one
// device open; DeIniMixer returns its 222 to 1000 and closes the device.
TEST(Mixer, SecondMatchingDeviceReleasesTheFirst) {
    Card a(1, false), b(1, false);
    FakeSystem sys;
    sys.cards = {&a.card, &b.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(1, "Fake");
    EXPECT_EQ(sys.openDevices, 1);
    // a was enumerated and released; its values stand as found, b is the bound one.
    m.setInVolumeAT(222, 0);
    EXPECT_EQ(a.v(a.recVol[0]), 1000u);
    EXPECT_EQ(b.v(b.recVol[0]), 222u);
    m.DeIniMixer();
    EXPECT_EQ(b.v(b.recVol[0]), 1000u);
    EXPECT_EQ(sys.openDevices, 0);
}

// Only 19 of the 25 sources are listed, and setting a level or a selection for source 24 must
// never reach the device with an index outside its tables.
TEST(Mixer, TwentyFiveSourcesAreCutToNineteen) {
    Card c(25, true, "A very long source name ");
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(1, "Fake");
    auto s = m.getInChannels();
    EXPECT_EQ(s.size, 19);
    EXPECT_EQ(s.names.size(), 19u);
    m.setInChannel(18);
    // Item texts longer than 19 characters are cut, so none equals a full source name: the mute
    // switches select.
    EXPECT_EQ(c.v(c.recMute[18]), 0u);
    m.setInVolumeAT(1, 24);
    m.setInChannel(24);
    EXPECT_EQ(c.card.outOfRange, 0);
}

// With no playback destination, kind 2 cannot bind: MixOn turns false, choice() keeps the user's
// request, and getOutMasterVol reads 0. SaveToFile stores the choice, so MIXON is written true,
// and loading an empty document turns the choice off.
TEST(Mixer, UnusableDeviceSwitchesOffButKeepsTheChoice) {
    Card c(1, false);
    c.card.destinations.pop_back(); // no playback destination
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu m(sys);
    m.SetMixOn(true);
    m.iniMixer(2, "Fake");
    EXPECT_FALSE(m.MixOn());
    EXPECT_TRUE(m.choice());
    m.setOutMasterVolAT(1);
    EXPECT_EQ(m.getOutMasterVol(), 0);
    m.iniMixer(1, "No such card");
    EXPECT_FALSE(m.MixOn());
    EXPECT_EQ(m.getInChannels().size, 0);
    // An unplugged card never stores "off".
    auto ini = IniDocument::fromText("");
    m.SaveToFile(*ini);
    EXPECT_TRUE(ini->readBool("MIX", "MIXON", false));
    Tmixu fresh(sys);
    fresh.Loadfromfile(*ini);
    EXPECT_TRUE(fresh.choice());
    fresh.Loadfromfile(*IniDocument::fromText(""));
    EXPECT_FALSE(fresh.choice());
}

// Each model opens its own device on the shared card. A MUX change calls InSelMixChange once and
// moves the current channel to 1. A master change calls OutMasterVolMixChange once, while a bass
// change calls neither handler.
TEST(Mixer, NotificationsReportSelectionAndMasterChanges) {
    Card c(2, true);
    FakeSystem sys;
    sys.cards = {&c.card};
    Tmixu in(sys), out(sys);
    in.SetMixOn(true);
    out.SetMixOn(true);
    in.iniMixer(1, "Fake");
    FakeDevice* inDev = sys.last;
    out.iniMixer(2, "Fake");
    FakeDevice* outDev = sys.last;
    int sel = 0, master = 0;
    in.InSelMixChange = [&] { ++sel; };
    out.OutMasterVolMixChange = [&] { ++master; };
    c.list(c.mux) = {0, 1};
    inDev->fire(c.mux.id);
    outDev->fire(c.master.id);
    outDev->fire(c.bass.id);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(master, 1);
    EXPECT_EQ(in.getAktChannelNum(), 1);
}
