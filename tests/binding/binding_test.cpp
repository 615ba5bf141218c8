/*
 * Tests loading a sound library at run time and binding its entry points into one table, using
 * fake library variants. They cover the substitutes answered while nothing is bound, decoding the
 * status word per direction, refusing incomplete libraries, probing a folder by mask, choosing and
 * starting a library with fallbacks, and unbinding. The fixture sends notices to a capturing
 * notifier, resets the system generation code, and points the program path into a fresh folder per
 * test. Its zoridiZ3 subfolder is where the start and unbind tests find installed libraries.
 * TearDown unbinds and restores the chooser and the notifier, so each test starts with an empty
 * table.
 */
#include "binding/sound_binding.h"
#include "binding/sound_devices.h"
#include "binding/sound_helpers.h"
#include "binding/sound_settings.h"
#include "binding/sound_types.h"
#include "binding/status_texts.h"
#include "platform/notifier.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tonalyx;

namespace {

// Folder of the built fake variants, given by a compile definition; tests bind from here directly
// or copy files into libDir().
const fs::path kFakes = TONALYX_FAKE_SOUND_DIR;

class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // setNotifier hands back the notifier it replaces, which TearDown puts back, so notices
        // raised here land only in capture_.
        previous_ = setNotifier(&capture_);
        // The generation code decides the default library name and whether the alternative is
        // listed (5 gives Varnel.so, 13 gives Varnex.so), so each test starts from 0 rather than
        // from a previous test's setting.
        setSystemGenerationCode(0);
        // The process id and test name keep parallel runs and successive tests apart; remove_all
        // first clears what an aborted run left.
        root_ = fs::temp_directory_path() /
                ("tonalyx-binding-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "zoridiZ3");
        // The library folder is found from the program path; with this path it resolves to
        // libDir(), which the start and unbind tests rely on.
        setProgramPath(root_ / "bin" / "quarvel");
    }
    void TearDown() override {
        // Releases whatever a test left bound, even after a failed assertion; soundAvailable is
        // cleared as well so the next test begins unbound.
        unbindSoundLibrary(boundSoundLibrary(), "");
        soundAvailable = false;
        setSoundLibraryChooser(nullptr);
        setNotifier(previous_);
        fs::remove_all(root_);
    }
    fs::path libDir() const { return root_ / "zoridiZ3"; }
    // copy_file with default options throws if the target exists, so a test installs each name
    // only once.
    void install(const std::string& fake, const std::string& as = "") {
        fs::copy_file(kFakes / fake, libDir() / (as.empty() ? fake : as));
    }
    std::string lastNotice() const {
        return capture_.notices.empty() ? "" : capture_.notices.back().text;
    }

    CapturingNotifier capture_;
    Notifier* previous_ = nullptr;
    fs::path root_;
};

// Reads the table as raw bytes, so any entry pointer left set after unbinding fails the check,
// including entries no test names.
bool tableEmpty() {
    const auto& t = soundEntryTable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&t);
    return std::all_of(bytes, bytes + sizeof t, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST_F(BindingTest, WrappersAnswerSubstitutesWhileNothingIsBound) {
    ASSERT_FALSE(soundAvailable);
    // While unbound the status read returns a fixed word without touching a library, and
    // statusErrorText maps it to the not-available text.
    EXPECT_EQ(SDgetSoundStatus(), 0x70010018u);
    EXPECT_EQ(statusErrorText(SDgetSoundStatus()), "Sound IO(DLL) not available");
    EXPECT_EQ(SDDeInitSound(0), kSoundNotAvailable);
    EXPECT_EQ(SDStartSoundOut(1), kSoundNotAvailable);
    EXPECT_EQ(SDStartSoundIn(1), kSoundNotAvailable);
    EXPECT_EQ(SDSetCallBack(5, nullptr), kSoundNotAvailable);
    EXPECT_EQ(SDSoundDlg(0), kSoundNotAvailable);
    EXPECT_EQ(SDSetFuturePara(2, 10), kSoundNotAvailable);
    EXPECT_EQ(SDGetFuturePara(2), kSoundNotAvailable);
    EXPECT_EQ(SDInitSound(0x400000, u"x"), 0);
    EXPECT_EQ(SDgetSoundOutAdr(0), nullptr);
    EXPECT_EQ(SDgetSoundInAdr(0), nullptr);
    EXPECT_FALSE(soundAvailable);
    int32_t a = 7, b = 7;
    EXPECT_EQ(SDgetsoundDats(a, b, nullptr), kSoundNotAvailable);
    EXPECT_EQ(SDgetSoundDatsPropsCH(a, b), kSoundNotAvailable);
    // The unbound format query must return an all-zero record, compared byte for byte because Twfs
    // may have no equality operator.
    const Twfs in = SDgetwaveFormatIn();
    const Twfs zero{};
    EXPECT_EQ(std::memcmp(&in, &zero, sizeof in), 0);
    // The description call clears the first character of a non-empty caller buffer, so stale text
    // is never shown as a description.
    char16_t buffer[8] = {u'x', u'y', 0};
    EXPECT_EQ(SDDLLdescription(buffer, 8, 0), kSoundNotAvailable);
    EXPECT_EQ(buffer[0], u'\0');
    // Helpers stay harmless without a library.
    EXPECT_EQ(inputSampleRate(), 0u);
    EXPECT_TRUE(channelNames('I').empty());
    EXPECT_EQ(inputDeviceName(), "");
}

TEST_F(BindingTest, BindsACompleteLibraryAndPassesTheHostMarkWithTheRingSize) {
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, kFakes / "varnfake_a.so"));
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(soundAvailable);
    // The fake echoes the ring size it received: both 0x400000 and 0x400FFF arrive as 0x400011, so
    // the binding replaces the low bits the caller passed with its own mark.
    EXPECT_EQ(SDInitSound(0x400000, u"/x/quarvel"), 0);
    EXPECT_EQ(SDGetFuturePara(77), 0x400011);
    EXPECT_EQ(SDInitSound(0x400FFF, u"/x/quarvel"), 0);
    EXPECT_EQ(SDGetFuturePara(77), 0x400011);
    EXPECT_EQ(soundDescription(0), "Fake Sound A");
    EXPECT_NE(SDgetSoundOutAdr(0), nullptr);
    EXPECT_TRUE(soundAvailable);
    // Two input channels, the second unavailable: one name, none from beyond the count.
    EXPECT_EQ(channelNames('I'), (std::vector<std::string>{"Input"}));
    // Both output texts carry the fake's available mark for channels 0 and 1, so both appear;
    // input channel 1 carries the other mark and is left out.
    EXPECT_EQ(channelNames('O'), (std::vector<std::string>{"Output", "Output"}));
    EXPECT_EQ(inputDeviceName(), "Fake In 0");
    EXPECT_EQ(outputDeviceName(), "Fake Out 0");
    // A library without the details codes: the devices by name, nothing guessed about them.
    const auto inputs = listSoundDevices(true);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.front().name, "Fake In 0");
    EXPECT_EQ(inputs.front().hostApi, "");
    EXPECT_EQ(inputs.front().channels, 0);
    EXPECT_EQ(soundLayer(inputs.front()), "");
    // The fake's error text ends in the last decimal digit of the code, here 1.
    EXPECT_EQ(soundStatusText(1, inputs.front()), "fake error #1");

    unbindSoundLibrary(h, "");
    // Unbinding must null every table entry and, as the next line checks, raise no notice.
    EXPECT_TRUE(tableEmpty());
    EXPECT_TRUE(capture_.notices.empty()) << lastNotice();
}

TEST_F(BindingTest, StatusWordIsDecodedUnsigned) {
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, kFakes / "varnfake_a.so"));
    // Right overload count 0x80 in the top byte: negative when read as signed.
    SDSetFuturePara(77, 0x8003F00Cu);
    const uint32_t status = SDgetSoundStatus();
    EXPECT_EQ(status, 0x8003F00Cu);
    EXPECT_EQ(status >> 24, 0x80u);
    // The library's text for code 0x8003 (the fake names the last decimal digit: 32771).
    EXPECT_EQ(statusErrorText(status), "fake error #1");
    // Restores the fake's starting status word so later binds of the same file do not read this
    // test's value.
    SDSetFuturePara(77, 0xF000);
}

TEST_F(BindingTest, EachDirectionKeepsItsDeviceErrorForItsPanel) {
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, kFakes / "varnfake_a.so"));
    // Taking both sides first empties any status stored by binding, so the checks below see only
    // what this test sets.
    takeDeviceStatus(true);
    takeDeviceStatus(false);
    // An input error seen by some other status read, then cleared by the library.
    SDSetFuturePara(77, 0x0203F008u);
    SDgetSoundStatus();
    SDSetFuturePara(77, 0xF001u);
    // The output side never saw an error, so it gets the current word 0xF001 unchanged.
    EXPECT_EQ(takeDeviceStatus(false), 0xF001u) << "the output side saw no error";
    // The kept input code 0x0203F008 is combined with the current low bits 0x001 to give
    // 0x0203F009; a second take returns only the current word.
    EXPECT_EQ(takeDeviceStatus(true), 0x0203F009u) << "the input keeps its error and code";
    EXPECT_EQ(takeDeviceStatus(true), 0xF001u) << "taken once";
    // An output error beside a current input error: each side its own code.
    SDSetFuturePara(77, 0x0005F010u);
    SDgetSoundStatus();
    SDSetFuturePara(77, 0x0007F008u);
    // The stored output code 0x0005F010 gains the current bit 0x008 to give 0x0005F018, while the
    // input side reports the current word 0x0007F008 as it is.
    EXPECT_EQ(takeDeviceStatus(false), 0x0005F018u) << "the output code with the current bits";
    EXPECT_EQ(takeDeviceStatus(true), 0x0007F008u);
    SDSetFuturePara(77, 0xF000);
    unbindSoundLibrary(h, "");
}

TEST_F(BindingTest, LibraryMissingOneEntryIsRefusedAndUnlisted) {
    // Starting from a non-null handle shows that a refused bind resets it to null.
    SoundLibraryHandle h = reinterpret_cast<SoundLibraryHandle>(1);
    EXPECT_FALSE(bindSoundLibrary(h, kFakes / "varnfake_missing.so"));
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(soundAvailable);
    EXPECT_TRUE(tableEmpty());
    EXPECT_FALSE(bindSoundLibrary(h, libDir() / "nothing-here.so"));

    install("varnfake_missing.so");
    install("varnfake_a.so");
    // The variant missing one export is not counted; each entry reads as description, an at sign,
    // then the file name.
    EXPECT_EQ(findSoundLibraries(libDir()), 1);
    EXPECT_EQ(soundLibraryList(), (std::vector<std::string>{"Fake Sound A @ varnfake_a.so"}));
}

TEST_F(BindingTest, ProbesOnlyRegularFilesMatchingTheMaskInAnyCase) {
    install("varnfake_a.so");
    install("VarnFake_B.so");
    install("varnfake_nodevice.so"); // loads, but has neither input nor output device 0
    install("varnfake_a.so", "other_a.so");
    // A folder, a pipe and a text file all carry names the mask accepts; only loadable regular
    // files with devices may be listed.
    fs::create_directories(libDir() / "varnfolder.so");
    ASSERT_EQ(::mkfifo((libDir() / "varnpipe.so").c_str(), 0600), 0);
    std::ofstream(libDir() / "VARNtext.so") << "not a library";

    // Only varnfake_a.so and VarnFake_B.so count: other_a.so fails the mask, the no-device variant
    // and the text file are dropped after probing, and the folder and pipe are skipped.
    EXPECT_EQ(findSoundLibraries(libDir(), "varn*.so"), 2);
    EXPECT_EQ(soundLibraryList(), (std::vector<std::string>{"Fake Sound B @ VarnFake_B.so",
                                                            "Fake Sound A @ varnfake_a.so"}));
    // Probing leaves nothing bound.
    EXPECT_TRUE(tableEmpty());
    EXPECT_FALSE(soundAvailable);
    // A missing folder yields 0 and empties the list left by the previous call.
    EXPECT_EQ(findSoundLibraries(root_ / "no-such-folder"), 0);
    EXPECT_TRUE(soundLibraryList().empty());
}

TEST_F(BindingTest, ProbingKeepsTheBoundLibraryAndMarksIt) {
    install("varnfake_a.so");
    install("VarnFake_B.so");
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, libDir() / "varnfake_a.so"));
    ASSERT_EQ(SDInitSound(0x400000, u"/x"), 0);

    EXPECT_EQ(findSoundLibraries(libDir()), 2);
    // The bound library's entry carries a different separator in place of the at sign, marking it
    // as the one in use.
    EXPECT_EQ(soundLibraryList(),
              (std::vector<std::string>{"Fake Sound B @ VarnFake_B.so",
                                        "Fake Sound A \xC3\x9F varnfake_a.so"}));
    EXPECT_TRUE(soundAvailable);
    EXPECT_EQ(soundDescription(0), "Fake Sound A");
    EXPECT_EQ(boundSoundLibrary(), h);
}

TEST_F(BindingTest, ProbingNeverDeInitialisesTheBoundLibraryUnderAnotherName) {
    // A link and a second name of the bound file load as the same object: probing them as
    // another library would de-initialise the one the program runs on.
    install("varnfake_a.so");
    // A symbolic link and a hard link give the bound file two more names that load as the same
    // object.
    fs::create_symlink(libDir() / "varnfake_a.so", libDir() / "varnfake_link.so");
    fs::create_hard_link(libDir() / "varnfake_a.so", libDir() / "varnfake_second.so");
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, libDir() / "varnfake_a.so"));
    ASSERT_EQ(SDInitSound(0x400000, u"/x"), 0);

    // All three names are listed, and each is marked as the bound library.
    EXPECT_EQ(findSoundLibraries(libDir()), 3);
    for (const auto& entry : soundLibraryList())
        EXPECT_NE(entry.find("Fake Sound A \xC3\x9F "), std::string::npos) << entry;
    // Still 0x400011 rather than 0, which the fake's de-init would leave, so probing did not
    // de-initialise it.
    EXPECT_EQ(SDGetFuturePara(77), 0x400011); // still initialised
    EXPECT_EQ(boundSoundLibrary(), h);
    EXPECT_TRUE(soundAvailable);
}

// The binding table and the library's exports derive from one list; a name listed twice would
// bind two members to one symbol.
TEST(EntryNamesTest, EveryEntryPointIsListedOnce) {
    // The table must hold exactly one pointer-sized member per listed name; a name listed twice
    // fails the sorted adjacent_find check.
    std::vector<std::string> names(std::begin(sdapi::kEntryPointNames),
                                   std::end(sdapi::kEntryPointNames));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_EQ(sizeof(SoundEntryTable), names.size() * sizeof(void*));
}

TEST(MaskTest, MatchesWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // Star matches any run, including an empty one, question mark matches one character, and the
    // whole name must match, so a trailing .1 or a leading x fails.
    const Case cases[] = {
        {"Varnel.so", "varn*.so", true},   {"VARNEX.SO", "varn*.so", true},
        {"varn.so", "varn*.so", true},     {"Varnel.so.1", "varn*.so", false},
        {"xVarnel.so", "varn*.so", false}, {"Varnel.dll", "varn*.so", false},
        {"varnAso", "varn?so", true},      {"a.so.so", "*.so", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

namespace {
// Records the entries and the preselected name it was shown, then returns the scripted index
// without any dialog.
struct ScriptedChooser : SoundLibraryChooser {
    int answer = 0;
    std::vector<std::string> shown;
    std::string preselect;
    int choose(const std::vector<std::string>& entries, const std::string& pre) override {
        shown = entries;
        preselect = pre;
        return answer;
    }
};
} // namespace

TEST_F(BindingTest, ChoiceHidesTheAlternativeOnOldSystemsAndReturnsTheFileName) {
    install("varnfake_a.so");
    install("VarnFake_B.so", "VarnexB.so");
    ScriptedChooser chooser;
    setSoundLibraryChooser(&chooser);

    // At code 5 the default is Varnel.so and the VarnexB.so copy is left out of the list.
    setSystemGenerationCode(5);
    EXPECT_EQ(defaultSoundLibrary(), "Varnel.so");
    std::string name = "varnfake_a.so";
    chooser.answer = 0;
    EXPECT_EQ(chooseSoundLibrary(name), 0);
    EXPECT_EQ(chooser.shown, (std::vector<std::string>{"Fake Sound A @ varnfake_a.so"}));
    // The preselection is the caller's current name.
    EXPECT_EQ(chooser.preselect, "varnfake_a.so");
    EXPECT_EQ(name, "varnfake_a.so");

    setSystemGenerationCode(13);
    EXPECT_EQ(defaultSoundLibrary(), "Varnex.so");
    chooser.answer = 0;
    EXPECT_EQ(chooseSoundLibrary(name), 0);
    ASSERT_EQ(chooser.shown.size(), 2u);
    // At code 13 both libraries are shown and answer 0 picks VarnexB.so, whose file name replaces
    // the caller's.
    EXPECT_EQ(name, "VarnexB.so");

    // Answers outside the two listed entries, including negative ones, return -1 and leave the
    // name untouched.
    for (int bad : {-1, 2, 99}) {
        chooser.answer = bad;
        name = "keep.so";
        EXPECT_EQ(chooseSoundLibrary(name), -1);
        EXPECT_EQ(name, "keep.so");
    }
}

TEST_F(BindingTest, ChoosingTheBoundLibraryGivesItsFileName) {
    install("varnfake_a.so");
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, libDir() / "varnfake_a.so"));
    ScriptedChooser chooser;
    setSoundLibraryChooser(&chooser);
    std::string name;
    // With an empty name and a library bound, choosing index 0 fills in the bound file's name.
    ASSERT_EQ(chooseSoundLibrary(name), 0);
    EXPECT_EQ(name, "varnfake_a.so");
}

TEST_F(BindingTest, StartWithoutLibraryAsksTheCallerToEnd) {
    std::string name = "Varnel.so";
    // With nothing to load, start returns 0 and raises exactly one error naming the folder it
    // searched.
    EXPECT_EQ(startSoundService(true, kDefaultRingSamples, name), 0);
    ASSERT_EQ(capture_.notices.size(), 1u);
    EXPECT_EQ(capture_.notices[0].kind, NoticeKind::Error);
    EXPECT_NE(lastNotice().find("No sound card or sound DLL available"), std::string::npos);
    EXPECT_NE(lastNotice().find(soundSearchDir().string()), std::string::npos);
}

TEST_F(BindingTest, StartFallsBackToTheDefaultAndInitialises) {
    install("varnfake_a.so", "Varnel.so");
    install("VarnFake_B.so");
    std::string name = "Gone.so";
    // The requested Gone.so is missing, so the default name is loaded, returned as 2, written back
    // and initialised without notices.
    EXPECT_EQ(startSoundService(true, kDefaultRingSamples, name), 2);
    EXPECT_EQ(name, "Varnel.so");
    EXPECT_TRUE(soundAvailable);
    EXPECT_EQ(soundDescription(0), "Fake Sound A");
    EXPECT_EQ(SDGetFuturePara(77), 0x400011);
    EXPECT_TRUE(capture_.notices.empty()) << lastNotice();
}

TEST_F(BindingTest, StartFallsBackToTheFirstListedLibrary) {
    install("VarnFake_B.so");
    std::string name = "Gone.so";
    // Without the default file, start falls back to the only listed library, returns 1 and writes
    // its name back.
    EXPECT_EQ(startSoundService(true, kDefaultRingSamples, name), 1);
    EXPECT_EQ(name, "VarnFake_B.so");
    EXPECT_TRUE(soundAvailable);
}

TEST_F(BindingTest, StartReportsInitFailureAndOldVersion) {
    install("varnfake_broken.so");
    std::string name = "varnfake_broken.so";
    EXPECT_EQ(startSoundService(true, kDefaultRingSamples, name), 1);
    // The failure notice includes the input device name and the fake's init result.
    EXPECT_EQ(lastNotice(), "Error init Sound (Fake In 0: No sound, result: 3)\n"
                            "sound card removed?");
    // The broken library stays bound after a failed init, so it is released before the next
    // variant is started.
    unbindSoundLibrary(boundSoundLibrary(), "");

    install("varnfake_old.so");
    name = "varnfake_old.so";
    capture_.notices.clear();
    EXPECT_EQ(startSoundService(true, kDefaultRingSamples, name), 2);
    EXPECT_EQ(name, "varnfake_old.so");
    // The old variant reports a lower version, so start returns 2, keeps its name and shows both
    // versions.
    EXPECT_EQ(lastNotice(), "Wrong Sound DLL Version\nTonalyx requires V4.16\n"
                            "currently available is V4.15");
}

TEST_F(BindingTest, UnbindByNameReleasesTheLibraryQuietly) {
    install("varnfake_a.so");
    SoundLibraryHandle h = nullptr;
    ASSERT_TRUE(bindSoundLibrary(h, soundSearchDir() / "varnfake_a.so"));
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    ASSERT_NE(go, nullptr);
    // A null handle with a file name unbinds by name; the table is emptied and nothing stays
    // bound.
    unbindSoundLibrary(nullptr, "varnfake_a.so");
    EXPECT_TRUE(tableEmpty());
    EXPECT_EQ(boundSoundLibrary(), nullptr);
    // The library's records outlive the binding.
    go->GenFreqR = 1234.5;
    EXPECT_EQ(go->GenFreqR, 1234.5);
    // Names never loaded, and an empty name, are ignored without any notice.
    unbindSoundLibrary(nullptr, "never-loaded.so");
    unbindSoundLibrary(nullptr, "");
    EXPECT_TRUE(capture_.notices.empty()) << lastNotice();
}

TEST(HelperTest, FormatSummaryAndBits) {
    Twfs w = defaultTwfs();
    w.Wf = makeWaveFormat(48000, 24, true);
    EXPECT_EQ(formatSummary(w), "48000Hz 24Bit WDM");
    // With the last flag set, bitsOf reports the valid bits, 24; without it, it reports the 32-bit
    // container.
    EXPECT_EQ(bitsOf(w), 24);
    w.Wf = makeWaveFormat(44100, 24, false);
    EXPECT_EQ(bitsOf(w), 32); // plain PCM reports its container
    EXPECT_EQ(formatSummary(w), "44100Hz 32Bit ");
    w.Wf = makeWaveFormat(96000, 32, true);
    // A samples field of 64 makes the summary say float instead of a bit count.
    w.Wf.samples = 64;
    EXPECT_EQ(formatSummary(w), "96000Hz float WDM");
}

TEST(HelperTest, SignalKindNamesAndAxisLabels) {
    const char* names[] = {"sine",  "square",     "white noise", "pink noise", "user wave",
                           "dirac", "MLS",        "Burst",       "triangle",   "raw",
                           "",      "sound file", "synthesis"};
    for (int k = 0; k <= 12; ++k) {
        if (k != 10) {
            EXPECT_EQ(signalKindName(k, NO), names[k]) << k;
        }
    }
    // Only kind 10 depends on the second argument; kinds past 12 and negative kinds give unknown.
    EXPECT_EQ(signalKindName(10, NO), "dual ~ add");
    EXPECT_EQ(signalKindName(10, ADD), "dual ~ add");
    EXPECT_EQ(signalKindName(10, MULTI), "dual ~ multi");
    EXPECT_EQ(signalKindName(10, RL), "dual ~ RL");
    EXPECT_EQ(signalKindName(13, NO), "unknown");
    EXPECT_EQ(signalKindName(-1, NO), "unknown");
    for (int k : {0, 1, 7, 8, 10})
        EXPECT_EQ(signalAxisLabel(k), "Freq. (Hz)");
    EXPECT_EQ(signalAxisLabel(5), "samples");
    EXPECT_EQ(signalAxisLabel(6), "order");
    EXPECT_EQ(signalAxisLabel(2), "");
}

TEST(HelperTest, OneShotDurationsAndTimeConversions) {
    TrecWaveGO go{};
    go.wfs.Wf = makeWaveFormat(48000, 16, false);
    go.OShotsamples = 480;
    go.MLSsize = 12;
    go.AnzWave = 10;
    go.GenFreqR = 1000;
    // Kind 5 lasts its one-shot samples, 480 at 48000 Hz, which is 10 ms; kind 6 lasts 2^12-1 =
    // 4095 samples; kind 7 lasts AnzWave periods at GenFreqR, 10 at 1000 Hz, which is 10 ms; kind
    // 0 has no length.
    EXPECT_DOUBLE_EQ(oneShotDuration_ms(go, 5), 10.0);
    EXPECT_DOUBLE_EQ(oneShotDuration_ms(go, 6), 4095.0 * 1000.0 / 48000.0);
    EXPECT_DOUBLE_EQ(oneShotDuration_ms(go, 7), 10.0);
    EXPECT_DOUBLE_EQ(oneShotDuration_ms(go, 0), 0.0);

    EXPECT_DOUBLE_EQ(samplesToMs(88200, 44100), 1000.0);
    EXPECT_EQ(msToSamples(1000, 44100), 88200);
    EXPECT_EQ(msToSamples(0.0113378684807, 44100), 1); // 0.5 rounds to even
    // 4,194,304 samples at 44100 Hz last 47554.4 ms; four rings' worth, truncated, is the cap.
    EXPECT_DOUBLE_EQ(longestTime_ms(500000, 44100), 4 * 47554.0);
    // A time below the cap is returned unchanged.
    EXPECT_DOUBLE_EQ(longestTime_ms(1000, 44100), 1000.0);
}

TEST(EnumTest, SweepEnumerations) {
    EXPECT_EQ(mRefRight, 0);
    EXPECT_EQ(mRefLeft, 1);
    EXPECT_EQ(mRefStereo, 2);
    EXPECT_EQ(mImpVar1, 0);
    EXPECT_EQ(mImpVar2, 1);
}
