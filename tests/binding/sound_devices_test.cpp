// Finding a device by what a user typed, the layer named behind each device, the library's
// details text read safely, and the status texts as the front ends show them.
#include "binding/sound_devices.h"
#include "binding/status_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tonalyx;

namespace {

// Sets only the number, name and host API, so every other field keeps its default. The API
// defaults to "ALSA", so kDesktop reads as one library's list unless an entry names another layer.
SoundDevice dev(int number, std::string name, std::string api = "ALSA") {
    SoundDevice d;
    d.number = number;
    d.name = std::move(name);
    d.hostApi = std::move(api);
    return d;
}

// A desktop with a sound server, hardware with two similar names, a JACK port and the bench.
const std::vector<SoundDevice> kDesktop = {
    dev(0, "HDA Intel PCH: ALC892 Analog (hw:0,0)"),
    dev(1, "HDA Intel PCH: ALC892 Digital (hw:0,1)"),
    dev(2, "pulse"),
    dev(3, "pulse_monitor"),
    dev(4, "default"),
    dev(5, "system", "JACK"),
    dev(6, "Virtual Bench 1", "virtual bench"),
    dev(7, "Virtual Bench 2", "virtual bench"),
};

// Reduces a list to its device numbers in order, so a whole candidate list can be checked with one
// EXPECT_EQ.
std::vector<int> numbers(const std::vector<SoundDevice>& list) {
    std::vector<int> n;
    for (const auto& d : list)
        n.push_back(d.number);
    return n;
}

// Text that reads as a whole number is a device number: spaces around it and leading zeros are
// allowed, and byName stays false. A number outside the list, or too big for the type
// ("99999999999999999999"), finds nothing and returns all eight devices as candidates. Any other
// text, "-1" included, is matched as a name without regard to case, first whole and then as a
// part. A part shared by several names ("HDA", "Bench") is ambiguous and returns just those
// devices.
TEST(SoundDevices, TypedNamesAndNumbersFindOneDeviceOrListTheCandidates) {
    struct Case {
        const char* typed;
        // -1 stands for a null m.device.
        int found; // -1: none
        bool byName, ambiguous;
        // Empty whenever one device is found. Otherwise these are the devices offered to the user,
        // in list order.
        std::vector<int> candidates;
    } cases[] = {
        {"2", 2, false, false, {}},
        {" 7 ", 7, false, false, {}},
        {"8", -1, false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"0005", 5, false, false, {}},
        {"99999999999999999999", -1, false, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        // The exact name wins over a longer one that begins with it.
        {"pulse", 2, true, false, {}},
        {"PULSE", 2, true, false, {}},
        {"pulse_m", 3, true, false, {}},
        {"Virtual Bench 2", 7, true, false, {}},
        {"virtual bench 1", 6, true, false, {}},
        {"Virtual", -1, true, true, {6, 7}},
        {"HDA", -1, true, true, {0, 1}},
        // A part only one name has.
        {"Digital", 1, true, false, {}},
        {"hw:0,0", 0, true, false, {}},
        {"syst", 5, true, false, {}},
        {"Bench", -1, true, true, {6, 7}},
        {"nosuch", -1, true, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"-1", -1, true, false, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    // Each row is run alone. The typed text labels any failure so the failing row can be found.
    for (const Case& c : cases) {
        const DeviceMatch m = matchSoundDevice(kDesktop, c.typed);
        EXPECT_EQ(m.device ? m.device->number : -1, c.found) << c.typed;
        EXPECT_EQ(m.byName, c.byName) << c.typed;
        EXPECT_EQ(m.ambiguous, c.ambiguous) << c.typed;
        EXPECT_EQ(numbers(m.candidates), c.candidates) << c.typed;
    }
    // Two devices of the very same name: the name cannot tell them apart, the numbers can.
    const std::vector<SoundDevice> twins = {dev(0, "USB Audio"), dev(1, "USB Audio")};
    // The name matches both twins and so picks neither. The number "1" still reaches the second
    // one.
    EXPECT_TRUE(matchSoundDevice(twins, "USB Audio").ambiguous);
    EXPECT_EQ(matchSoundDevice(twins, "1").device->number, 1);
    // An empty list has nothing to offer, even for a name every desktop has.
    EXPECT_TRUE(matchSoundDevice({}, "pulse").candidates.empty());
}

// soundLayer names the layer a user would recognise. Under ALSA, the names "pulse" and "pipewire"
// stand for their sound servers, while any other ALSA device becomes "PortAudio/ALSA". A JACK host
// API wins over the name, so a JACK port called "pulse" stays "JACK". OSS gains the "PortAudio/"
// prefix, and the virtual bench passes through unchanged. With no host API, only the name decides,
// and an unknown name gives "".
TEST(SoundDevices, EachDeviceNamesTheLayerAUserKnows) {
    struct Case {
        SoundDevice device;
        const char* layer;
    } cases[] = {
        {dev(2, "pulse"), "PulseAudio"},
        {dev(3, "pipewire"), "PipeWire"},
        {dev(4, "default"), "PortAudio/ALSA"},
        {dev(0, "HDA Intel PCH: ALC892 Analog (hw:0,0)"), "PortAudio/ALSA"},
        {dev(5, "system", "JACK"), "JACK"},
        {dev(5, "pulse", "JACK"), "JACK"},
        {dev(6, "Virtual Bench 1", "virtual bench"), "virtual bench"},
        {dev(1, "/dev/dsp", "OSS"), "PortAudio/OSS"},
        // Another library that tells only names: what the name shows, nothing more.
        {dev(0, "Virtual Bench 1", ""), "virtual bench"},
        {dev(0, "pulse", ""), "PulseAudio"},
        {dev(0, "Line In", ""), ""},
    };
    // Both the name and the API label a failure, since either one can decide the layer.
    for (const Case& c : cases)
        EXPECT_EQ(soundLayer(c.device), c.layer) << c.device.name << " / " << c.device.hostApi;
}

// parseDeviceDetails reads newline-separated key=value lines in any order, with or without a final
// newline. Only host, channels and rate are taken. A value is dropped whole if it has trailing
// characters ("2x"), is out of range (0, 100000, negative, 1e300) or is NaN. In each case the
// field keeps its default.
TEST(SoundDevices, DetailsTextIsReadSafely) {
    struct Case {
        const char* text;
        const char* api;
        int32_t channels;
        double rate;
    } cases[] = {
        {"host=ALSA\nchannels=32\nrate=44100", "ALSA", 32, 44100},
        {"rate=48000\nhost=virtual bench\nchannels=2\n", "virtual bench", 2, 48000},
        // Unknown keys, lines without "=", numbers out of range or not numbers are skipped.
        {"colour=red\nnonsense\nchannels=0\nrate=nan", "", 0, 0},
        {"channels=100000\nrate=-44100", "", 0, 0},
        {"channels=2x\nrate=1e300", "", 0, 0},
        {"host=JA\x7f\x01"
         "CK",
         "JA??CK", 0, 0},
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh device for each row, so an expected 0 or "" shows that the field was never
        // written.
        SoundDevice d;
        parseDeviceDetails(c.text, d);
        EXPECT_EQ(d.hostApi, c.api) << c.text;
        EXPECT_EQ(d.channels, c.channels) << c.text;
        EXPECT_EQ(d.defaultRate, c.rate) << c.text;
    }
    SoundDevice longName;
    // 1000 characters of host API are cut to 64.
    parseDeviceDetails("host=" + std::string(1000, 'A'), longName);
    // A device's text stays bounded whatever the library sends.
    EXPECT_EQ(longName.hostApi.size(), 64u);
}

// userStatusText removes the "mmsystem: " prefix and, for some codes, adds a hint that depends on
// the layer. 4112 and 4113 blame the server under PulseAudio or JACK, an unplugged or taken device
// under ALSA, and a stall under the bench. Codes 33 and 4096 get the program's own words in place
// of the library's. Any code 0 is "ok", and empty library text becomes "error N". An empty layer
// adds no hint.
TEST(StatusTexts, FrontEndsDropThePrefixAndNameTheLayer) {
    struct Case {
        int32_t code;
        const char* library;
        const char* layer;
        const char* shown;
    } cases[] = {
        {0, "mmsystem: no error", "PulseAudio", "ok"},
        {0, "mmsystem: no error", "", "ok"},
        {4113, "mmsystem: output device stopped taking data", "PulseAudio",
         "output device stopped taking data (PulseAudio server gone?)"},
        {4112, "mmsystem: input device stopped delivering data", "JACK",
         "input device stopped delivering data (JACK server gone?)"},
        {4112, "mmsystem: input device stopped delivering data", "PortAudio/ALSA",
         "input device stopped delivering data (PortAudio/ALSA: device unplugged or taken by "
         "another program?)"},
        {4112, "mmsystem: input device stopped delivering data", "virtual bench",
         "input device stopped delivering data (virtual bench: a stall set in its bench file?)"},
        {4, "mmsystem: device already allocated", "PortAudio/ALSA",
         "device already allocated (PortAudio/ALSA: another program holds the device?)"},
        {32, "mmsystem: format isn't supported", "PipeWire",
         "format isn't supported (PipeWire refused this rate or width)"},
        {4114, "mmsystem: input samples lost (overrun)", "PulseAudio",
         "input samples lost (overrun; PulseAudio fell behind)"},
        {4115, "mmsystem: output ran dry (underrun)", "", "output ran dry (underrun)"},
        {4116, "mmsystem: virtual bench file unusable", "virtual bench",
         "virtual bench file unusable"},
        {1, "mmsystem: unspecified error", "PulseAudio", "unspecified error (PulseAudio)"},
        {33, "mmsystem: unknown error # 0x21", "PortAudio/ALSA",
         "buffer still queued at the device"},
        {4096, "mmsystem: Isound == NIL", "", "the sound library has no input engine"},
        {77, "mmsystem: unknown error # 0x4d", "", "unknown error # 0x4d"},
        // Another library's words stay its own, less a prefix in any capitals.
        {5, "MMSYSTEM: handle gone", "JACK", "handle gone (JACK)"},
        {5, "fake error #5", "", "fake error #5"},
        {9, "", "", "error 9"},
        {0x7001, "Sound IO(DLL) not available", "PulseAudio", "Sound IO(DLL) not available"},
    };
    // The code labels the failing row. Some codes appear in several rows, so the layer also tells
    // them apart.
    for (const Case& c : cases)
        EXPECT_EQ(userStatusText(c.code, c.library, c.layer), c.shown) << c.code;
}

// This sweeps every code from -2 to 4199 against every layer, 25,200 calls in all. Whichever
// branch a code takes, "mmsystem" must not reach the user.
TEST(StatusTexts, NoCodeOrLayerLetsThePrefixThrough) {
    const char* layers[] = {"",         "PortAudio/ALSA", "PulseAudio",
                            "PipeWire", "JACK",           "virtual bench"};
    for (int32_t code = -2; code < 4200; ++code)
        for (const char* layer : layers) {
            const std::string text = userStatusText(code, "mmsystem: text", layer);
            EXPECT_EQ(text.find("mmsystem"), std::string::npos) << code << " " << layer;
        }
}

} // namespace
