// Which sound devices a command measures with, the same way for every command that opens one:
// `--in` and `--out` take a number from 'tonalyx devices' or a name (the exact name, a unique
// beginning or a unique part of it, any case); the devices are named in the results (one text
// line, or the JSON keys "input_device", "output_device" and "host_api"); standard error says
// which number a name stood for, and says so when the default devices are the virtual bench
// only because no sound device was found.
#pragma once

#include "binding/sound_devices.h"
#include "cli/command_line.h"

#include <optional>
#include <string>
#include <vector>

namespace tonalyx::cli {

// "2 'pulse' (PulseAudio)": the number, the name and the layer, for messages.
std::string describeDevice(const SoundDevice& d);

// --in / --out as typed.
struct DeviceOption {
    std::string text = "0";
    bool given = false;
};

// Validation: a number must lie in 0..255, a name must not be empty. Absent leaves device 0.
bool readDeviceOption(CommandLine& line, const std::string& option, DeviceOption& into);

// What a command measured with; a direction it does not use stays empty.
struct ChosenDevices {
    std::optional<SoundDevice> input, output;

    // "devices: input 2 'pulse' (PulseAudio), output 2 'pulse' (PulseAudio)"
    std::string line() const;
    // "input_device", "output_device" (null when unused) and "host_api" (the input's, or the
    // output's without an input; null when the library does not tell), plus "output_host_api"
    // when the output's differs.
    void writeJson(JsonWriter& json) const;
    // The same members as text, for a command that builds its JSON by hand:
    // "\"input_device\": \"pulse\", ..." without braces.
    std::string jsonMembers() const;
};

// Finds the device `option` names in `list` (one direction). A name that matches no device or
// several throws ActingArgumentError listing the candidates; a number the list lacks gives
// nullopt with `error` (the list changes with the machine, so that is no typing error). A name
// that matched is reported on standard error with its number.
std::optional<SoundDevice> chooseDevice(const std::vector<SoundDevice>& list,
                                        const DeviceOption& option, bool input,
                                        const std::string& command, std::string& error);

// The note for default devices that are the virtual bench because the list holds nothing else,
// when TONALYX_AUDIO=bench did not ask for it (empty when none is due).
std::string benchFallbackNote(const ChosenDevices& chosen, const DeviceOption* input,
                              const DeviceOption* output, bool realDevicesListed);

} // namespace tonalyx::cli
