/*
 * Turns --in and --out text into a DeviceOption during validation, resolves it against the device
 * list while acting, and reports the chosen devices as a text line or as JSON members.
 * readDeviceOption checks only the form of the text. chooseDevice does the lookup through
 * matchSoundDevice, announces a name that matched, and turns a failed lookup into either an error
 * text or an ActingArgumentError. jsonFields is the single ordering behind both JSON forms, so
 * writeJson and jsonMembers give the same keys. benchFallbackNote decides whether the user is told
 * that the virtual bench stands in.
 */
#include "cli/device_choice.h"

#include "platform/numbers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tonalyx::cli {

namespace {

// Only digits after trimming count as a number. A sign, a decimal point or inner blanks make the
// text a name, so "-1" and "2.0" go to name matching rather than to the range check.
bool typedAsNumber(const std::string& text) {
    const std::string_view t = trimBlanks(text);
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string deviceList(const std::vector<SoundDevice>& list) {
    std::string s;
    for (const auto& d : list)
        s += "\n  " + std::to_string(d.number) + "  " + d.name;
    return s;
}

// An empty hostApi counts as unknown, so it is written as null rather than as an empty string.
std::optional<std::string> hostApiOf(const std::optional<SoundDevice>& d) {
    if (!d || d->hostApi.empty()) return std::nullopt;
    return d->hostApi;
}

// The members in the order both JSON forms write them; nullopt is null.
std::vector<std::pair<const char*, std::optional<std::string>>> jsonFields(const ChosenDevices& c) {
    std::vector<std::pair<const char*, std::optional<std::string>>> fields;
    auto name = [](const std::optional<SoundDevice>& d) {
        return d ? std::optional<std::string>(d->name) : std::nullopt;
    };
    fields.emplace_back("input_device", name(c.input));
    fields.emplace_back("output_device", name(c.output));
    // host_api follows the input when there is one. output_host_api is added only when both
    // directions exist and their APIs differ, and two unknowns count as equal. Example: an input
    // and no output give three keys, with output_device null.
    const auto in = hostApiOf(c.input), out = hostApiOf(c.output);
    fields.emplace_back("host_api", c.input ? in : out);
    if (c.input && c.output && in != out) fields.emplace_back("output_host_api", out);
    return fields;
}

} // namespace

std::string describeDevice(const SoundDevice& d) {
    std::string s = std::to_string(d.number) + " '" + d.name + "'";
    const std::string layer = soundLayer(d);
    if (!layer.empty()) s += " (" + layer + ")";
    return s;
}

// A number is checked through line.integer, which reads the option again and records any range
// error. Its parsed value is discarded because the trimmed text is what gets stored and matched
// later. Text of blanks only is rejected; any other non-numeric text passes as a name.
bool readDeviceOption(CommandLine& line, const std::string& option, DeviceOption& into) {
    const auto text = line.get(option);
    if (!text) return true;
    if (typedAsNumber(*text)) {
        int64_t n = 0;
        if (!line.integer(option, 0, kMaxSoundDevices - 1, n)) return false;
    } else if (trimBlanks(*text).empty()) {
        return line.reject(option + " needs a device number or name");
    }
    into.text = std::string(trimBlanks(*text));
    into.given = true;
    return true;
}

std::string ChosenDevices::line() const {
    std::string s = "devices:";
    if (input) s += " input " + describeDevice(*input);
    if (input && output) s += ",";
    if (output) s += " output " + describeDevice(*output);
    return s;
}

void ChosenDevices::writeJson(JsonWriter& json) const {
    for (const auto& [key, value] : jsonFields(*this)) {
        json.key(key);
        if (value)
            json.string(*value);
        else
            json.null();
    }
}

std::string ChosenDevices::jsonMembers() const {
    std::string s;
    for (const auto& [key, value] : jsonFields(*this)) {
        if (!s.empty()) s += ", ";
        s += jsonString(key) + ": " + (value ? jsonString(*value) : "null");
    }
    return s;
}

// The outcome follows how matchSoundDevice classed the text. A found device is returned and
// announced on stderr only when found by name. A number without a device yields nullopt and
// `error`, leaving the decision to the caller. A name without a match, or with several, throws,
// which runCommand turns into status 2 without the usage.
std::optional<SoundDevice> chooseDevice(const std::vector<SoundDevice>& list,
                                        const DeviceOption& option, bool input,
                                        const std::string& command, std::string& error) {
    const char* direction = input ? "input" : "output";
    const std::string flag = input ? "--in" : "--out";
    const DeviceMatch m = matchSoundDevice(list, option.text);
    if (m.device) {
        if (m.byName)
            std::fprintf(stderr, "tonalyx %s: %s '%s' is %s device %s\n", command.c_str(),
                         flag.c_str(), option.text.c_str(), direction,
                         describeDevice(*m.device).c_str());
        return m.device;
    }
    // The match's candidates are listed, and " none" stands in when the device list itself is
    // empty.
    const std::string devices = list.empty() ? std::string(" none") : deviceList(m.candidates);
    if (!m.byName) {
        error = "no " + std::string(direction) + " device " + option.text + "; the " + direction +
                " devices are:" + devices;
        return std::nullopt;
    }
    if (m.ambiguous)
        throw ActingArgumentError(flag + " '" + option.text + "' matches " +
                                  std::to_string(m.candidates.size()) + " " + direction +
                                  " devices; give more of the name, or the number:" + devices);
    throw ActingArgumentError(flag + " '" + option.text + "' matches no " + direction +
                              " device; the " + direction + " devices are:" + devices);
}

// Each early return is a case where the note would be no news: real devices were listed,
// TONALYX_AUDIO is "bench", or a direction was given by name.
std::string benchFallbackNote(const ChosenDevices& chosen, const DeviceOption* input,
                              const DeviceOption* output, bool realDevicesListed) {
    if (realDevicesListed) return {};
    const char* mode = std::getenv("TONALYX_AUDIO");
    if (mode && std::strcmp(mode, "bench") == 0) return {};
    // A bench asked for by name is no surprise.
    if ((input && input->given && !typedAsNumber(input->text)) ||
        (output && output->given && !typedAsNumber(output->text)))
        return {};
    // The input is checked first, then the output when there is no input; only a bench device
    // there produces the note.
    const std::optional<SoundDevice>& d = chosen.input ? chosen.input : chosen.output;
    if (!d || !isBenchDevice(*d)) return {};
    return "no sound device found: measuring the virtual bench '" + d->name + "'";
}

} // namespace tonalyx::cli
