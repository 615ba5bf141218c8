// The device options as typed, the choice with its refusals, the devices in the results (the
// text line and both JSON forms) and the note when the bench stands in.
#include "cli/device_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace tonalyx;
using namespace tonalyx::cli;

namespace {

// Builds a device with just its number, name and host API.
SoundDevice dev(int number, std::string name, std::string api) {
    SoundDevice d;
    d.number = number;
    d.name = std::move(name);
    d.hostApi = std::move(api);
    return d;
}

const SoundDevice kPulse = dev(0, "pulse", "ALSA");
const SoundDevice kSystem = dev(1, "system", "JACK");
const SoundDevice kBench1 = dev(2, "Virtual Bench 1", "virtual bench");
const SoundDevice kBench2 = dev(3, "Virtual Bench 2", "virtual bench");
// Each device's number matches its position in kList.
const std::vector<SoundDevice> kList = {kPulse, kSystem, kBench1, kBench2};

// An absent option defaults to "0" with given false. Numbers are trimmed and must lie in 0–255,
// names are kept whole, and empty or blank text is refused.
TEST(DeviceChoice, OptionsAreNumbersInRangeOrNames) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string text, error;
    } cases[] = {
        {{}, true, "0", ""},
        {{"--in", "pulse"}, true, "pulse", ""},
        {{"--in", " 3 "}, true, "3", ""},
        {{"--in", "Virtual Bench 1"}, true, "Virtual Bench 1", ""},
        {{"--in", "255"}, true, "255", ""},
        {{"--in", "256"}, false, "", "--in must be a whole number from 0 to 255 (got '256')"},
        {{"--in", ""}, false, "", "--in needs a device number or name"},
        {{"--in", " \t"}, false, "", "--in needs a device number or name"},
    };
    // --in is declared as taking a value, so parse always succeeds here and only readDeviceOption
    // can refuse.
    const CommandDef def{"test", "", {"--in"}, {}};
    for (const Case& c : cases) {
        CommandLine line;
        ASSERT_TRUE(line.parse(def, c.args));
        DeviceOption option;
        EXPECT_EQ(readDeviceOption(line, "--in", option), c.ok) << testing::PrintToString(c.args);
        EXPECT_EQ(line.error(), c.error);
        if (c.ok) {
            EXPECT_EQ(option.text, c.text);
            // given is true only when the option was typed.
            EXPECT_EQ(option.given, !c.args.empty());
        }
    }
}

// The third argument picks input or output, which sets both the option named in messages (--in or
// --out) and the device words used. Ambiguous or unknown names throw ActingArgumentError listing
// the candidates as "  number  name". A number missing from the list returns nothing and explains
// why through error instead.
TEST(DeviceChoice, BadNamesAreRefusedWithTheCandidatesAndMissingNumbersFail) {
    std::string error;
    // "syst" is a part only "system" has, so it selects device 1.
    EXPECT_EQ(chooseDevice(kList, {"syst", true}, true, "test", error)->number, 1);
    EXPECT_EQ(chooseDevice(kList, {"3", true}, false, "test", error)->name, "Virtual Bench 2");
    try {
        chooseDevice(kList, {"bench", true}, true, "test", error);
        ADD_FAILURE() << "an ambiguous name was taken";
    } catch (const ActingArgumentError& e) {
        EXPECT_STREQ(e.what(), "--in 'bench' matches 2 input devices; give more of the name, or "
                               "the number:\n  2  Virtual Bench 1\n  3  Virtual Bench 2");
    }
    try {
        chooseDevice(kList, {"hw:1", true}, false, "test", error);
        ADD_FAILURE() << "an unknown name was taken";
    } catch (const ActingArgumentError& e) {
        EXPECT_STREQ(e.what(), "--out 'hw:1' matches no output device; the output devices are:\n"
                               "  0  pulse\n  1  system\n  2  Virtual Bench 1\n"
                               "  3  Virtual Bench 2");
    }
    // A number the list lacks: the machine changed, not the typing.
    EXPECT_FALSE(chooseDevice(kList, {"9", true}, true, "test", error));
    EXPECT_EQ(error, "no input device 9; the input devices are:\n  0  pulse\n  1  system\n"
                     "  2  Virtual Bench 1\n  3  Virtual Bench 2");
}

// line() shows each device's soundLayer, so "pulse" under ALSA appears as PulseAudio, while the
// JSON keeps the raw host API. output_host_api is added only when the output's API differs from
// the input's. A missing output is null. An empty host API drops the parentheses and makes
// host_api null. Quotes are escaped in JSON only.
TEST(DeviceChoice, ResultsNameTheDevicesInTextAndBothJsonForms) {
    struct Case {
        ChosenDevices chosen;
        std::string line, json;
    } cases[] = {
        {{kPulse, kPulse},
         "devices: input 0 'pulse' (PulseAudio), output 0 'pulse' (PulseAudio)",
         R"("input_device": "pulse", "output_device": "pulse", "host_api": "ALSA")"},
        {{kBench1, std::nullopt},
         "devices: input 2 'Virtual Bench 1' (virtual bench)",
         R"("input_device": "Virtual Bench 1", "output_device": null, "host_api": "virtual bench")"},
        {{kPulse, kSystem},
         "devices: input 0 'pulse' (PulseAudio), output 1 'system' (JACK)",
         R"("input_device": "pulse", "output_device": "system", "host_api": "ALSA", )"
         R"("output_host_api": "JACK")"},
        // A library that names its devices only.
        {{dev(0, "Line \"1\"", ""), std::nullopt},
         "devices: input 0 'Line \"1\"'",
         R"("input_device": "Line \"1\"", "output_device": null, "host_api": null)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.chosen.line(), c.line);
        EXPECT_EQ(c.chosen.jsonMembers(), c.json);
        // writeJson, called inside an object, must give the same members as jsonMembers.
        JsonWriter json;
        json.beginObject();
        c.chosen.writeJson(json);
        json.end();
        EXPECT_EQ(json.text(), "{" + c.json + "}");
    }
}

// The note is given only when the bench was chosen, no option named the device (a number such as
// "0" does not count), the last argument is false and TONALYX_AUDIO is unset. A null option counts
// like a default one.
TEST(DeviceChoice, TheBenchStandingInForMissingDevicesIsSaidUnlessAskedFor) {
    const std::string note = "no sound device found: measuring the virtual bench 'Virtual Bench 1'";
    const ChosenDevices bench{kBench1, kBench1};
    const DeviceOption byDefault, byNumber{"0", true}, byName{"Virtual Bench 1", true};
    ::unsetenv("TONALYX_AUDIO");
    EXPECT_EQ(benchFallbackNote(bench, &byDefault, &byDefault, false), note);
    EXPECT_EQ(benchFallbackNote(bench, &byNumber, nullptr, false), note);
    EXPECT_EQ(benchFallbackNote(bench, &byName, &byDefault, false), "");
    EXPECT_EQ(benchFallbackNote(bench, &byDefault, &byDefault, true), "");
    EXPECT_EQ(benchFallbackNote({kPulse, kPulse}, &byDefault, &byDefault, false), "");
    ::setenv("TONALYX_AUDIO", "bench", 1);
    EXPECT_EQ(benchFallbackNote(bench, &byDefault, &byDefault, false), "");
}

} // namespace
