// The library's device lists as the front ends show them: each device with its number, name and,
// where the library tells, host API, channel count and rate; the sound layer a user knows behind
// it; and finding a device by what a user typed (a number or a name). All calls run on the host's
// thread through the binding; without a bound library the lists are empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

struct SoundDevice {
    int number = -1;
    std::string name;
    std::string hostApi;    // "ALSA", "JACK", "virtual bench", ...; empty when not told
    int32_t channels = 0;   // 0 when not told
    double defaultRate = 0; // Hz; 0 when not told
};

// Bounds the lists: a library answering "exists" for every number stays finite.
inline constexpr int kMaxSoundDevices = 256;

std::vector<SoundDevice> listSoundDevices(bool input);
// Device `number` of one direction, if the library lists it.
std::optional<SoundDevice> soundDevice(bool input, int number);
// The device the library's current format record of that direction names.
std::optional<SoundDevice> currentSoundDevice(bool input);

// Reads the library's answer to a details code ("host=...\nchannels=...\nrate=..."): unknown
// keys, numbers out of range and lines without "=" are skipped, so any text is safe.
void parseDeviceDetails(std::string_view text, SoundDevice& into);

bool isBenchDevice(const SoundDevice& d);
// The layer behind the device in the words a Linux user knows: "virtual bench", "JACK",
// "PulseAudio" or "PipeWire" (ALSA's devices of those servers), "PortAudio/ALSA",
// "PortAudio/OSS"; empty when the library tells nothing that shows it.
std::string soundLayer(const SoundDevice& d);

// A device as typed: a number from the list, or a name: the exact name (any case), else the only
// name it begins, else the only name that contains it (any case). Several matches at one of
// those levels make it ambiguous; `candidates` then holds them, and for no match the whole list.
struct DeviceMatch {
    std::optional<SoundDevice> device;
    bool byName = false;
    bool ambiguous = false;
    std::vector<SoundDevice> candidates;
};
DeviceMatch matchSoundDevice(const std::vector<SoundDevice>& list, std::string_view typed);

} // namespace tonalyx
