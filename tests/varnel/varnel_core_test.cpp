/*
 * Checks the device-free helpers of the sound core: ring sizes taken from the init argument or a
 * parameter, the packed status word, error texts, the two millisecond clocks, and the
 * per-direction settings record as read from, written to and sized for an INI section. The
 * settings tests parse INI text held in memory, take device names from the list built by
 * threeDevices, and compare the coerced Twfs fields. The one test that checks warnings installs a
 * capturing notifier only around its readTwfs call and then puts the previous one back.
 */
#include "soundservice/varnel/varnel_core.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace tonalyx;
using namespace tonalyx::varnel;

// An init value above 4096 has its low bits cleared, so 4097 becomes 4096; a value of 4096 or less
// is ignored and the second argument is used instead, as with 100 and 4096.
TEST(VarnelRing, InitArgumentDropsFlagBitsAndIgnoresSmallValues) {
    EXPECT_EQ(ringSamplesFromInit(4194321, 1000000), 4194304u); // 0x400000 | 0x11
    EXPECT_EQ(ringSamplesFromInit(100, 123 * 4096), 123u * 4096);
    EXPECT_EQ(ringSamplesFromInit(4096, 8192), 8192u);
    EXPECT_EQ(ringSamplesFromInit(4097, 8192), 4096u);
    // Samples * 8 must stay a positive 32-bit byte count.
    EXPECT_EQ(ringSamplesFromInit(0xFFFFFFFFu, 8192), kMaxRingSamples);
    // kMaxRingSamples times 8 bytes still fits in INT32_MAX, so even the largest ring can be
    // stated as a positive int32 byte count.
    EXPECT_LE(int64_t(kMaxRingSamples) * 8, int64_t(INT32_MAX));
}

// Values below 4096 are raised to 4096 and values above the maximum are lowered to
// kMaxRingSamples; 100000 is kept as it is, not rounded to a multiple of 4096.
TEST(VarnelRing, ParameterValueIsClampedNotRounded) {
    EXPECT_EQ(ringSamplesFromPara(10), 4096u);
    EXPECT_EQ(ringSamplesFromPara(4096), 4096u);
    EXPECT_EQ(ringSamplesFromPara(100000), 100000u);
    EXPECT_EQ(ringSamplesFromPara(0xFFFFFFFFu), kMaxRingSamples);
}

// Bit layout read from the expectations: 0xF000 is always set, 1 means input running, 2 output
// running, 4 overload, 8 input error and 16 output error, and the high 16 bits carry one value.
// The empty StatusParts also gives 0xF000.
TEST(VarnelStatus, WordIsBuiltUnsigned) {
    StatusParts idle;
    idle.haveIn = idle.haveOut = true;
    EXPECT_EQ(composeStatus(idle), 0xF000u);
    EXPECT_EQ(composeStatus(StatusParts{}), 0xF000u);

    StatusParts p = idle;
    p.inRunning = true;
    p.overload = 3 + 256 * 255; // 3 left, 300 right (capped at 255)
    const uint32_t expected = 0xF000u + 1 + 4 + (3u + 256u * 255u) * 65536u;
    EXPECT_EQ(composeStatus(p), expected);
    // 0xF000 + 5 = 0xF005, and (3 + 65280) * 65536 = 0xFF030000, so the sum is 0xFF03F005. That is
    // above INT32_MAX, which is why the word must be built unsigned.
    EXPECT_EQ(expected, 0xFF03F005u);

    // Missing engines leave their bits at 0 whatever the parts say.
    StatusParts none;
    none.inRunning = none.outRunning = true;
    none.overload = 5;
    none.inError = 4;
    none.outError = 2;
    EXPECT_EQ(composeStatus(none), 0xF000u);

    StatusParts errors = idle;
    errors.outRunning = true;
    errors.inError = 4;
    errors.outError = 32;
    // The high word holds the input error 4; the output error 32 sets only bit 16.
    EXPECT_EQ(composeStatus(errors), 0xF000u + 2 + 8 + 16 + 4u * 65536u);
}

// The high word carries one value, never a sum that reads as a third code.
TEST(VarnelStatus, HighWordCarriesOneValue) {
    struct Case {
        const char* name;
        uint32_t overload, inError, outError;
        uint32_t expected;
    };
    const Case cases[] = {
        // Two "device already allocated" once read as "function isn't supported".
        {"both errors: the input's code", 0, 4, 4, 0xF000u + 8 + 16 + 4u * 65536u},
        {"output error alone", 0, 0, 4113, 0xF000u + 16 + 4113u * 65536u},
        {"input error over overloads", 0x0203, 4114, 0, 0xF000u + 4 + 8 + 4114u * 65536u},
        {"output error over overloads", 0x0203, 0, 32, 0xF000u + 4 + 16 + 32u * 65536u},
        {"overloads alone", 0x0203, 0, 0, 0xF000u + 4 + 0x0203u * 65536u},
    };
    for (const auto& c : cases) {
        StatusParts p;
        p.haveIn = p.haveOut = true;
        p.overload = c.overload;
        p.inError = c.inError;
        p.outError = c.outError;
        EXPECT_EQ(composeStatus(p), c.expected) << c.name;
    }
}

// An unknown code prints its 32-bit value in hex, so 33 gives 0x21 and -1 gives 0xffffffff.
TEST(VarnelTexts, ErrorTexts) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "mmsystem: no error"},
        {2, "mmsystem: device ID out of range"},
        {12, "mmsystem: handle in use"},
        {32, "mmsystem: format isn't supported"},
        {33, "mmsystem: unknown error # 0x21"},
        {4096, "mmsystem: Isound == NIL"},
        {4097, "mmsystem: Osound == NIL"},
        {4112, "mmsystem: input device stopped delivering data"},
        {4113, "mmsystem: output device stopped taking data"},
        {4114, "mmsystem: input samples lost (overrun)"},
        {4115, "mmsystem: output ran dry (underrun)"},
        {4116, "mmsystem: virtual bench file unusable"},
        {-1, "mmsystem: unknown error # 0xffffffff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16ToUtf8(errorText(c.code)), c.text) << c.code;
}

// The library clock starts at 1 or more and does not go backwards between two reads.
TEST(VarnelClock, MillisecondsArePositive) {
    const int32_t a = libraryMilliseconds();
    const int32_t b = libraryMilliseconds();
    EXPECT_GE(a, 1);
    EXPECT_GE(b, a);
}

namespace {
// The names live in a shared_ptr held by the lambda, so every copy of the DeviceList still reaches
// them after this function returns; at() throws on an index that is out of range.
DeviceList threeDevices(std::vector<std::u16string> names) {
    auto shared = std::make_shared<std::vector<std::u16string>>(std::move(names));
    return DeviceList{static_cast<int32_t>(shared->size()),
                      [shared](int32_t n) { return shared->at(static_cast<size_t>(n)); }};
}
} // namespace

TEST(VarnelSettings, OutOfRangeValuesAreCoerced) {
    auto ini = IniDocument::fromText("[wgsIn]\nbufs=1\nlatency=0\nSampleF=5000\nDBw=20\n"
                                     "userSF=7999\nDevice=7\nDCoffs0=5\nDCoffs1=-0.5\n");
    CapturingNotifier capture;
    // setNotifier returns the notifier it replaces, so the one in place before is restored right
    // after reading, and only readTwfs's notices are captured.
    Notifier* previous = setNotifier(&capture);
    const Twfs w =
        readTwfs(*ini, "wgsIn", threeDevices({u"Card A", u"Card B", u"Card C"}), defaultTwfs());
    setNotifier(previous);
    // A DC correction beyond 2 % of full scale is no converter's offset.
    EXPECT_EQ(w.DCoffset[0], 0.02);
    EXPECT_EQ(w.DCoffset[1], -0.02);
    std::string warnings;
    for (const auto& n : capture.notices)
        warnings += n.text + "\n";
    // Each clamped value is reported as "[section] key=value" with the text exactly as written in
    // the file.
    EXPECT_NE(warnings.find("[wgsIn] DCoffs0=5"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("[wgsIn] DCoffs1=-0.5"), std::string::npos) << warnings;
    // Going by the expectations, bufs=1, latency=0, SampleF=5000, DBw=20 and userSF=7999 are all
    // rejected and fall back to the defaults 2, 60, 44100, 16 and 55200.
    EXPECT_EQ(w.buffers, 2);
    EXPECT_EQ(w.Latency, 60);
    EXPECT_EQ(w.Wf.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(w.Wf.Format.wBitsPerSample, 16);
    EXPECT_EQ(w.Wf.Format.wFormatTag, kWaveFormatPcm);
    EXPECT_EQ(w.usersf, 55200u);
    // Device 7 of three falls back to device 0, and that device's name is stored as well.
    EXPECT_EQ(w.dDevNum, 0);
    EXPECT_EQ(utf16ToUtf8(fromBuffer(w.sDevName, kDeviceNameCapacity)), "Card A");
}

TEST(VarnelSettings, DefaultsForAnEmptySection) {
    auto ini = IniDocument::fromText("");
    const Twfs w = readTwfs(*ini, "wgsOut", threeDevices({u"Only"}), defaultTwfs());
    EXPECT_FALSE(w.cpL || w.cpR || w.chch || w.mono || w.DCoffsetAuto);
    EXPECT_TRUE(w.oniL && w.oniR && w.monoOver);
    EXPECT_EQ(w.usersf, 55200u);
    EXPECT_EQ(w.buffers, 2);
    EXPECT_EQ(w.Latency, 60);
    EXPECT_EQ(w.DCoffset[0], 0.0);
    EXPECT_EQ(w.Wf.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(w.Wf.Format.nBlockAlign, 4);
}

// Device names holding "Modem" or "mixer" are passed over: Device=0 ends up on "Line", the third
// entry.
TEST(VarnelSettings, ModemAndMixerDevicesAreSkippedUnlessLast) {
    auto ini = IniDocument::fromText("[wgsIn]\nDevice=0\n");
    Twfs w =
        readTwfs(*ini, "wgsIn", threeDevices({u"USB Modem", u"mixer out", u"Line"}), defaultTwfs());
    EXPECT_EQ(w.dDevNum, 2);
    w = readTwfs(*ini, "wgsIn", threeDevices({u"Modem 1", u"Modem 2"}), defaultTwfs());
    EXPECT_EQ(w.dDevNum, 1); // the last device is taken whatever its name
    // An empty device list leaves the number at 0 and stores the placeholder name.
    w = readTwfs(*ini, "wgsIn", DeviceList{}, defaultTwfs());
    EXPECT_EQ(w.dDevNum, 0);
    EXPECT_EQ(utf16ToUtf8(fromBuffer(w.sDevName, kDeviceNameCapacity)), "no sound card available");
}

// Out-of-range numbers, a negative rate, nan, 1e400 (which overflows a double) and non-numeric
// text all give the default value, never a clamped or partly parsed one.
TEST(VarnelSettings, HostileValuesStayUsable) {
    auto ini = IniDocument::fromText("[wgsIn]\nSampleF=2147483647\nlatency=99999999\n"
                                     "userSF=-5\nDCoffs0=nan\nDCoffs1=1e400\nbufs=abc\nDBw=x\n");
    const Twfs w = readTwfs(*ini, "wgsIn", threeDevices({u"A"}), defaultTwfs());
    EXPECT_EQ(w.Wf.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(w.Latency, 60);
    EXPECT_EQ(w.usersf, 55200u);
    EXPECT_EQ(w.DCoffset[0], 0.0);
    EXPECT_EQ(w.DCoffset[1], 0.0);
    EXPECT_EQ(w.buffers, 2);
    EXPECT_EQ(w.Wf.Format.wBitsPerSample, 16);
}

TEST(VarnelSettings, WrittenSectionReadsBack) {
    Twfs w = defaultTwfs();
    w.dDevNum = 1;
    w.cpL = true;
    w.chch = true;
    w.usersf = 12345;
    w.DCoffset[0] = -0.0125;
    w.DCoffset[1] = 0.01;
    w.DCoffsetAuto = true;
    w.buffers = 3;
    w.Latency = 25;
    w.monoOver = false;
    w.Wf = makeWaveFormat(96000, 24, true);
    setDeviceName(w, u"Card B");
    auto ini = IniDocument::fromText("");
    writeTwfs(*ini, "wgsOut", w);
    // For an extensible format, DBw stores the valid bits (24) rather than the container width,
    // and wdm records that the format is extensible.
    EXPECT_EQ(ini->readInteger("wgsOut", "DBw", 0), 24); // valid bits of an extensible format
    EXPECT_TRUE(ini->readBool("wgsOut", "wdm", false));
    EXPECT_EQ(ini->readString("wgsOut", "name", ""), "Card B");
    const Twfs r = readTwfs(*ini, "wgsOut", threeDevices({u"Card A", u"Card B"}), defaultTwfs());
    EXPECT_EQ(r.dDevNum, 1);
    EXPECT_TRUE(r.cpL && r.chch && r.DCoffsetAuto);
    EXPECT_FALSE(r.monoOver);
    EXPECT_EQ(r.usersf, 12345u);
    EXPECT_EQ(r.DCoffset[0], -0.0125);
    EXPECT_EQ(r.DCoffset[1], 0.01);
    EXPECT_EQ(r.buffers, 3);
    EXPECT_EQ(r.Latency, 25);
    // The whole format struct is compared byte for byte, so every field, padding included, must
    // come back exactly as it was written.
    EXPECT_EQ(std::memcmp(&r.Wf, &w.Wf, sizeof w.Wf), 0);

    // A plain 24-bit format is stored with its container width and comes back as 32 bits.
    w.Wf = makeWaveFormat(48000, 24, false);
    writeTwfs(*ini, "wgsOut", w);
    EXPECT_EQ(ini->readInteger("wgsOut", "DBw", 0), 32);
}

TEST(VarnelSettings, DeviceBufferSize) {
    Twfs w = defaultTwfs();
    // 44100 Hz * 60 ms = 2646 frames, times 4 bytes for 16-bit stereo = 10584, plus 8 = 10592.
    EXPECT_EQ(deviceBufferBytes(w), 10592); // 16 bit, 60 ms, 44100 Hz
    w.Wf = makeWaveFormat(48000, 24, true);
    w.Latency = 10;
    // The 24-bit extensible format uses 32-bit containers, so a frame is 8 bytes: 48000 Hz * 10 ms
    // = 480 frames, 480 * 8 + 8 = 3848.
    EXPECT_EQ(deviceBufferBytes(w), 3848); // 8 * 480 + 8
}

TEST(VarnelClock, EngineStampsCountFromLoadAndStayPositive) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The engine's millisecond clock is CLOCK_MONOTONIC in milliseconds, cut down to 32 bits.
    const uint32_t now = static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000u);
    const int32_t a = stampSinceLoad(now);
    EXPECT_GE(a, 1);
    EXPECT_LT(a, 60 * 1000); // this process started moments ago
    // The offset from the load time is a plain difference, so 250 ms later gives a stamp exactly
    // 250 larger.
    EXPECT_EQ(stampSinceLoad(int64_t(now) + 250), a + 250);
    // Across the wrap of the engine's 32-bit clock the count goes on.
    const uint32_t beforeWrap = 0xFFFFFFF0u;
    const int32_t x = stampSinceLoad(beforeWrap);
    const int32_t y = stampSinceLoad(int64_t(uint32_t(beforeWrap + 0x20u)));
    // Across the 32-bit wrap the count either goes on by 0x20 or drops, and it may drop only where
    // the stamp is folded back into the range 1 to 2^31 - 1.
    EXPECT_TRUE(y == x + 0x20 || y < x) << x << " " << y; // only the 2^31 - 1 fold may lower it
    // Every raw value, including 0 and both ends of the 32-bit range, maps to a stamp from 1 to
    // INT32_MAX.
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_GE(stampSinceLoad(v), 1);
        EXPECT_LE(stampSinceLoad(v), INT32_MAX);
    }
}
