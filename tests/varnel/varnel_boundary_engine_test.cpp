// The entry points as a host sees them through dlopen: results without engines, texts and
// descriptions, parameters, callback slots, the settings file. Bench devices only.
#include "varnel_harness.h"

#include "dsp/samplemem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace varneltest;
using tonalyx::Tsamplemem;
using tonalyx::Twfs;

namespace {

// Shorthand for the harness's Varnel object, through which every test in this file calls the
// loaded library.
Varnel& V() {
    return Varnel::get();
}

// Reads the whole file as bytes; a missing file yields an empty string because the stream then
// delivers nothing.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test starts from an empty bench configuration and no settings file, so the next init reads
// defaults. TearDown shuts down with argument 1, which the settings test below shows leaves the
// settings file unwritten.
class Boundary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(V().handle, nullptr) << dlerror();
        ASSERT_EQ(V().bound, kEntryPointCount);
        writeBench("");
        std::filesystem::remove(settingsFile());
    }
    void TearDown() override { V().SDDeInitSound(1); }
};

// Two distinct do-nothing functions, so the callback-slot test can tell their addresses apart in
// what the slots hand back.
void noteCall(void*, void*) {}
void otherCall(void*, void*) {}

} // namespace

// The harness counts threads before and after loading the library; equal counts mean loading alone
// started no worker.
TEST_F(Boundary, LoadingStartsNoThread) {
    EXPECT_EQ(V().threadsAfterLoad, V().threadsBeforeLoad);
}

// No init is called here, and the previous test's TearDown shut the library down, so every call
// meets no engine and must give its fixed fallback.
TEST_F(Boundary, WithoutEnginesEveryCallGivesItsMissingEngineResult) {
    Varnel& v = V();
    EXPECT_EQ(v.SDStartSoundOut(1), 4097);
    EXPECT_EQ(v.SDStartSoundIn(1), 0x10000008);
    EXPECT_EQ(v.SDgetSoundStatus(), 0xF000u);
    EXPECT_EQ(v.SDgetSoundOutAdr(0), nullptr);
    EXPECT_EQ(v.SDgetSoundInAdr(0), nullptr);
    EXPECT_EQ(v.SDSetFuturePara(3, 0), 0);
    EXPECT_EQ(v.SDSetFuturePara(4, 0), 0);
    EXPECT_EQ(v.SDGetFuturePara(1), 0);
    EXPECT_EQ(v.SDSoundDlg(0), 0);

    // With no engine, the input format comes back as an all-zero record, compared byte for byte.
    const Twfs in = v.SDgetwaveFormatIn();
    const Twfs zero{};
    EXPECT_EQ(std::memcmp(&in, &zero, sizeof(Twfs)), 0);
    // The format setters echo their first argument back unchanged, a large index and a negative
    // one alike.
    Twfs w = tonalyx::defaultTwfs();
    EXPECT_EQ(v.SDsetwaveFormatIn(77, w), 77);
    EXPECT_EQ(v.SDsetwaveFormatOut(-3, w), -3);

    // Even without data, the channel count and bytes per sample are filled in (2 and 8).
    int32_t ch = 0, bytes = 0;
    Tsamplemem block(1024);
    EXPECT_EQ(v.SDgetsoundDats(&ch, &bytes, &block), 0);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(bytes, 8);
    Tsamplemem* pair[2] = {&block, &block};
    EXPECT_EQ(v.SDgetSoundDatsCH(pair, 1), 0);
    int32_t a = 0, b = 0;
    EXPECT_EQ(v.SDgetSoundDatsPropsCH(&a, &b), 2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

// The high half of the code selects the kind of text: 0 is the library's name; 1 and 2 with a
// device number in the low half name a device; 3 and 4 give the file name and full path. Device
// queries return 1 for an existing device and 0 otherwise.
TEST_F(Boundary, DescriptionCodes) {
    Varnel& v = V();
    std::array<char16_t, 64> buf{};
    // A null buffer or a zero length still returns 416 but writes nothing, so the first character
    // keeps its fill.
    EXPECT_EQ(v.SDDLLdescription(nullptr, 64, 0), 416);
    buf.fill(u'#');
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 0, 0), 416);
    EXPECT_EQ(buf[0], u'#');

    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 0), 416);
    EXPECT_EQ(narrow(text(buf.data())), "Varnel nWC Version");

    // Bench devices only: two benches in each direction.
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 0x10000), 1);
    EXPECT_EQ(narrow(text(buf.data())), "Virtual Bench 1");
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 0x20001), 1);
    EXPECT_EQ(narrow(text(buf.data())), "Virtual Bench 2");
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 65541), 0); // input device 5
    EXPECT_EQ(narrow(text(buf.data())), "no sound card available");

    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 3u << 16), 416);
    EXPECT_EQ(narrow(text(buf.data())), "Varnel.so");
    // The full path needs a larger buffer and must match the canonical form of the path the
    // harness loaded.
    std::array<char16_t, 4096> path{};
    EXPECT_EQ(v.SDDLLdescription(path.data(), 4096, 4u << 16), 416);
    EXPECT_EQ(narrow(text(path.data())),
              std::filesystem::weakly_canonical(VARNEL_LIBRARY_PATH).string());

    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 100u << 16), 416);
    EXPECT_EQ(narrow(text(buf.data())), "aInput");
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 215u << 16), 416);
    EXPECT_EQ(narrow(text(buf.data())), "aOutput");
    // Code 116 writes nothing at all, so the fill survives, unlike codes 100 and 215.
    buf.fill(u'#');
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 64, 116u << 16), 416);
    EXPECT_EQ(buf[0], u'#');

    // A short buffer gets a cut text and its terminator, nothing beyond.
    buf.fill(u'#');
    // The length counts the terminator: 5 gives four characters plus the zero at buf[4], and
    // buf[5] keeps its fill.
    EXPECT_EQ(v.SDDLLdescription(buf.data(), 5, 0), 416);
    EXPECT_EQ(narrow(text(buf.data())), "Varn");
    EXPECT_EQ(buf[5], u'#');
}

// Each call here returns the code it was given. An unknown code such as 33 shows in hex as 0x21. A
// length of 11 keeps the first ten characters, exactly "mmsystem: ", plus the terminator, leaving
// buf[11] untouched.
TEST_F(Boundary, ErrorTexts) {
    Varnel& v = V();
    std::array<char16_t, 64> buf{};
    EXPECT_EQ(v.SDDLLErrorStr(33, buf.data(), 64), 33);
    EXPECT_EQ(narrow(text(buf.data())), "mmsystem: unknown error # 0x21");
    EXPECT_EQ(v.SDDLLErrorStr(4, buf.data(), 64), 4);
    EXPECT_EQ(narrow(text(buf.data())), "mmsystem: device already allocated");
    buf.fill(u'#');
    EXPECT_EQ(v.SDDLLErrorStr(4097, buf.data(), 11), 4097);
    EXPECT_EQ(narrow(text(buf.data())), "mmsystem: ");
    EXPECT_EQ(buf[11], u'#');
    EXPECT_EQ(v.SDDLLErrorStr(0, nullptr, 10), 0);
}

// init's argument 0x400011 carries flag bits in its low part; only 0x400000 is kept as the ring
// size in samples.
TEST_F(Boundary, RingSizeFromInitAndParameter) {
    Varnel& v = V();
    ASSERT_EQ(v.init(4194321), 0); // 0x400000 plus flag bits
    EXPECT_EQ(v.SDGetFuturePara(2), 4194304);
    // A second start without shutdown: the old engines go, the small value keeps the size.
    ASSERT_EQ(v.init(100), 0);
    EXPECT_EQ(v.SDGetFuturePara(2), 4194304);

    // Setting 10 yields 4096 samples, and repeating the call changes nothing. The largest request
    // is capped at 0x0FFFF000 samples; at 8 bytes each that is 0x7FFF8000 bytes. The last call
    // puts the size back to 0x400000.
    EXPECT_EQ(v.SDSetFuturePara(2, 10), 2);
    EXPECT_EQ(v.SDGetFuturePara(2), 4096);
    EXPECT_EQ(v.SDSetFuturePara(2, 10), 2);
    EXPECT_EQ(v.SDGetFuturePara(2), 4096);
    EXPECT_EQ(v.SDSetFuturePara(2, 0xFFFFFFFFu), 2);
    EXPECT_EQ(int64_t(v.SDGetFuturePara(2)) * 8, int64_t(0x0FFFF000) * 8);
    EXPECT_EQ(v.SDSetFuturePara(2, 0x400000), 2);

    // Parameter 1 reads 2646, the frames in 60 ms at 44100 Hz. The settings test reaches the same
    // value from a latency of 60. Unknown parameter 9 reads 0.
    EXPECT_EQ(v.SDSetFuturePara(5, 0), 5);
    EXPECT_EQ(v.SDGetFuturePara(1), 44100 * 60 / 1000);
    EXPECT_EQ(v.SDGetFuturePara(9), 0);
}

// Parameter 3 chooses the input device and 4 the output device. Index 99 is out of range and
// leaves device 1 in place. The choice shows in both format records and in each engine's own wfs
// copy.
TEST_F(Boundary, DeviceChoiceByParameter) {
    Varnel& v = V();
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDSetFuturePara(3, 1), 1);
    Twfs in = v.SDgetwaveFormatIn();
    EXPECT_EQ(in.dDevNum, 1);
    EXPECT_EQ(narrow(in.sDevName), "Virtual Bench 2");
    EXPECT_EQ(v.SDSetFuturePara(3, 99), 1); // out of range: device unchanged
    EXPECT_EQ(v.SDgetwaveFormatIn().dDevNum, 1);
    EXPECT_EQ(v.SDSetFuturePara(4, 1), 1);
    EXPECT_EQ(v.SDgetwaveFormatOut().dDevNum, 1);
    EXPECT_EQ(v.SDgetSoundOutAdr(0)->wfs.dDevNum, 1);
    EXPECT_EQ(v.SDgetSoundInAdr(0)->wfs.dDevNum, 1);
}

// Slots 1 to 6 are set by their number and read back as 100 plus the number. Setting slot 0 writes
// its pointer, null included, into all six. Slot 7 keeps nothing, and a new init empties every
// slot.
TEST_F(Boundary, CallbackSlots) {
    Varnel& v = V();
    ASSERT_EQ(v.init(), 0);
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(v.SDSetCallBack(100 + ch, nullptr), 0) << ch;
    EXPECT_EQ(v.SDSetCallBack(4, reinterpret_cast<void*>(&noteCall)), 0);
    EXPECT_EQ(v.SDSetCallBack(104, nullptr), reinterpret_cast<intptr_t>(&noteCall));
    EXPECT_EQ(v.SDSetCallBack(103, nullptr), 0);
    EXPECT_EQ(v.SDSetCallBack(5, reinterpret_cast<void*>(&otherCall)), 0);
    EXPECT_EQ(v.SDSetCallBack(105, nullptr), reinterpret_cast<intptr_t>(&otherCall));
    EXPECT_EQ(v.SDSetCallBack(0, nullptr), 0);
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(v.SDSetCallBack(100 + ch, nullptr), 0) << ch;
    EXPECT_EQ(v.SDSetCallBack(0, reinterpret_cast<void*>(&noteCall)), 0);
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(v.SDSetCallBack(100 + ch, nullptr), reinterpret_cast<intptr_t>(&noteCall));
    EXPECT_EQ(v.SDSetCallBack(7, reinterpret_cast<void*>(&otherCall)), 0);
    EXPECT_EQ(v.SDSetCallBack(107, nullptr), 0);
    // A new start clears every slot.
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDSetCallBack(101, nullptr), 0);
}

TEST_F(Boundary, IdleStatusAndDialogsWithoutApplication) {
    Varnel& v = V();
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDgetSoundStatus(), 0xF000u);
    // No QApplication in this process: no dialog can be shown.
    EXPECT_EQ(v.SDSoundDlg(0), 0);
    EXPECT_EQ(v.SDSoundDlg(12), 0);
}

// The call returns the asked rate when the bench accepts it, otherwise 0. Rates and bit depths
// refused in the bench file, an absent device, 12 bits and a negative rate all give 0.
TEST_F(Boundary, SampleRateQueriesFollowTheBench) {
    Varnel& v = V();
    writeBench("[Bench]\nRefusedRates=96000\nRefusedBits=8\n");
    EXPECT_EQ(v.SDSampleFreqValid(0, 48000, 16, 1), 48000);
    EXPECT_EQ(v.SDSampleFreqValid(0, 48000, 24, 0), 48000);
    EXPECT_EQ(v.SDSampleFreqValid(0, 96000, 16, 1), 0);
    EXPECT_EQ(v.SDSampleFreqValid(0, 44100, 8, 1), 0);
    EXPECT_EQ(v.SDSampleFreqValid(7, 44100, 16, 1), 0); // no such device
    EXPECT_EQ(v.SDSampleFreqValid(0, 44100, 12, 1), 0);
    EXPECT_EQ(v.SDSampleFreqValid(0, -5, 16, 1), 0);
}

// A null array, a second argument of 0, and an array holding a null entry are all refused. A good
// pair still gets 0 because nothing has been recorded since init.
TEST_F(Boundary, DataCallsRefuseBadArrays) {
    Varnel& v = V();
    ASSERT_EQ(v.init(), 0);
    Tsamplemem a(512), b(512);
    Tsamplemem* good[2] = {&a, &b};
    Tsamplemem* holey[2] = {&a, nullptr};
    EXPECT_EQ(v.SDgetSoundDatsCH(nullptr, 1), 0);
    EXPECT_EQ(v.SDgetSoundDatsCH(good, 0), 0); // only one element
    EXPECT_EQ(v.SDgetSoundDatsCH(holey, 1), 0);
    EXPECT_EQ(v.SDgetSoundDatsCH(good, 1), 0); // nothing recorded yet
    EXPECT_EQ(v.SDgetsoundDats(nullptr, nullptr, nullptr), 0);
}

// Out-of-range input values are coerced on load: one buffer becomes 2, latency 0 becomes 60, 5000
// Hz becomes 44100, and 20 bits becomes 16. The output's 24 bits with wdm=1 yield the extensible
// format with 24 valid bits in 32-bit containers.
TEST_F(Boundary, SettingsFileIsReadWithCoercionsAndWrittenBack) {
    Varnel& v = V();
    writeFile(settingsFile(), "[wgsIn]\nbufs=1\nlatency=0\nSampleF=5000\nDBw=20\nDevice=1\n"
                              "cpL=1\n[wgsOut]\nSampleF=48000\nDBw=24\nwdm=1\nlatency=40\n");
    ASSERT_EQ(v.init(), 0);
    const Twfs in = v.SDgetwaveFormatIn();
    EXPECT_EQ(in.buffers, 2);
    EXPECT_EQ(in.Latency, 60);
    EXPECT_EQ(in.Wf.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(in.Wf.Format.wBitsPerSample, 16);
    EXPECT_EQ(in.dDevNum, 1);
    EXPECT_EQ(narrow(in.sDevName), "Virtual Bench 2");
    EXPECT_TRUE(in.cpL);
    const Twfs out = v.SDgetwaveFormatOut();
    EXPECT_EQ(out.Wf.Format.wFormatTag, tonalyx::kWaveFormatExtensible);
    EXPECT_EQ(out.Wf.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(out.Wf.samples, 24);
    EXPECT_EQ(out.Wf.Format.wBitsPerSample, 32);
    EXPECT_EQ(out.Latency, 40);
    EXPECT_EQ(v.SDGetFuturePara(1), 2646);

    // A write-protected file is still written.
    std::filesystem::permissions(settingsFile(), std::filesystem::perms::owner_read);
    EXPECT_EQ(v.SDSetFuturePara(2, 8192), 2);
    EXPECT_EQ(v.SDDeInitSound(0), 0);
    const std::string written = readFile(settingsFile());
    for (const char* s : {"[OSound]", "[wgsOut]", "[SoundIn]", "[wgsIn]", "waveram_by=65536",
                          "name=Virtual Bench 2", "SampleF=48000", "DBw=24", "wdm=1", "bufs=2"})
        EXPECT_NE(written.find(s), std::string::npos) << s << "\n" << written;

    // What was written is what the next start reads.
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDgetwaveFormatOut().Wf.samples, 24);
    EXPECT_TRUE(v.SDgetwaveFormatIn().cpL);
    // No-save shutdown leaves the file alone.
    std::filesystem::remove(settingsFile());
    EXPECT_EQ(v.SDDeInitSound(1), 0);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

// The record is handed in by value with its name filled to the end and no terminator. The stored
// copy must end the name with a zero, while latency and chch reach both the format and the input
// engine's record.
TEST_F(Boundary, RecordsHandedInAreTakenAsCopies) {
    Varnel& v = V();
    ASSERT_EQ(v.init(), 0);
    Twfs w = v.SDgetwaveFormatIn();
    w.Latency = 25;
    w.chch = true;
    // An unterminated name must not be read past its buffer.
    for (auto& c : w.sDevName)
        c = u'x';
    EXPECT_EQ(v.SDsetwaveFormatIn(5, w), 5);
    const Twfs r = v.SDgetwaveFormatIn();
    EXPECT_EQ(r.Latency, 25);
    EXPECT_TRUE(r.chch);
    EXPECT_EQ(r.sDevName[tonalyx::kDeviceNameCapacity - 1], 0);
    EXPECT_EQ(v.SDgetSoundInAdr(0)->wfs.Latency, 25);
}

// XDG_CONFIG_HOME points at a plain file, so the settings folder cannot be made there; TMPDIR
// points at a fresh folder for the fallback. Two inits with a save between them must print the
// warning once.
TEST_F(Boundary, UnusableDataFolderFallsBackToATemporaryOneWithOneWarning) {
    Varnel& v = V();
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string savedTmpText = savedTmp ? savedTmp : "";
    // A plain file where the settings folder should be made.
    writeFile(world() / "blocked", "not a folder");
    setenv("XDG_CONFIG_HOME", (world() / "blocked").c_str(), 1);
    std::filesystem::create_directories(world() / "tmp");
    setenv("TMPDIR", (world() / "tmp").c_str(), 1);

    testing::internal::CaptureStderr();
    ASSERT_EQ(v.init(), 0);
    EXPECT_EQ(v.SDDeInitSound(0), 0);
    ASSERT_EQ(v.init(), 0);
    const std::string err = testing::internal::GetCapturedStderr();

    // Both variables are restored before the captured text is checked; TMPDIR is unset again if it
    // was unset before.
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (savedTmp) {
        setenv("TMPDIR", savedTmpText.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    const std::string tail = "| program uses \"all users\" now";
    const size_t first = err.find(tail);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(tail, first + 1), std::string::npos) << err; // one warning only
    // The fallback is a folder of this user's own inside the temporary directory.
    EXPECT_TRUE(std::filesystem::exists(world() / "tmp" / ("tonalyx-" + std::to_string(geteuid())) /
                                        "quarvel10" / "Varnel.ini"));
}
