/*
 * Builds device records for one direction by asking the bound library for description texts by
 * code, one number at a time. An optional details text fills in the host API, channel count and
 * rate. The lists end at the first number the library does not answer with 1, so a gap in the
 * numbering ends them. soundLayer and matchSoundDevice work only on these records: the first names
 * the sound layer from the host API and the name, the second resolves typed text to one device, to
 * several candidates or to the whole list.
 */
#include "binding/sound_devices.h"

#include "binding/sound_binding.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<SoundDevice> describe(bool input, int number) {
    // Numbers outside the range give nothing without asking the library.
    if (number < 0 || number >= kMaxSoundDevices) return std::nullopt;
    const auto n = static_cast<uint32_t>(number);
    int32_t result = 0;
    SoundDevice d;
    d.number = number;
    d.name = soundDescription((input ? kDescInputDevice : kDescOutputDevice) + n, &result);
    // A device exists only when its name query answers exactly 1, and without a library the
    // substitute code never does.
    if (result != 1) return std::nullopt;
    // Libraries without the details code answer 416 and write nothing.
    const std::string details = soundDescription(
        (input ? sdapi::kDescInputDetails : sdapi::kDescOutputDetails) + n, &result);
    // Without details the fields keep their "not told" defaults.
    if (result == 1) parseDeviceDetails(details, d);
    return d;
}

std::optional<int> typedNumber(std::string_view t) {
    // Only decimal digits are accepted, with no sign or blank: "12a" gives nothing.
    if (t.empty()) return std::nullopt;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        // Any number past the list is as good as another.
        v = std::min(v * 10 + (c - '0'), kMaxSoundDevices);
    }
    return v;
}

} // namespace

std::vector<SoundDevice> listSoundDevices(bool input) {
    std::vector<SoundDevice> list;
    for (int n = 0; n < kMaxSoundDevices; ++n) {
        auto d = describe(input, n);
        // The first number that is not answered ends the list, even if higher numbers would
        // answer.
        if (!d) break;
        list.push_back(std::move(*d));
    }
    return list;
}

std::optional<SoundDevice> soundDevice(bool input, int number) {
    return describe(input, number);
}

std::optional<SoundDevice> currentSoundDevice(bool input) {
    // Without a library the format record is zeroed, so device 0 is asked for and the result is
    // empty.
    return describe(input, input ? SDgetwaveFormatIn().dDevNum : SDgetwaveFormatOut().dDevNum);
}

void parseDeviceDetails(std::string_view text, SoundDevice& into) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, and the text then becomes empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t eq = line.find('=');
        // Keys are compared untrimmed, so " host=x" counts as an unknown key.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = trimBlanks(line.substr(eq + 1));
        if (key == "host") {
            // A name for a screen line: printable ASCII, bounded.
            std::string api;
            for (char c : value.substr(0, 64))
                api += c >= ' ' && c <= '~' ? c : '?';
            into.hostApi = api;
        } else if (key == "channels") {
            const auto v = parseInteger(value);
            if (v && *v > 0 && *v <= 1024) into.channels = static_cast<int32_t>(*v);
        } else if (key == "rate") {
            const auto v = parseReal(value);
            if (v && std::isfinite(*v) && *v > 0 && *v <= 10e6) into.defaultRate = *v;
        }
    }
}

bool isBenchDevice(const SoundDevice& d) {
    // A host API that was told decides alone; the case-sensitive name prefix counts only when none
    // was told.
    if (!d.hostApi.empty()) return d.hostApi == "virtual bench";
    return d.name.rfind("Virtual Bench", 0) == 0;
}

std::string soundLayer(const SoundDevice& d) {
    if (isBenchDevice(d)) return "virtual bench";
    const std::string api = lowerAscii(d.hostApi);
    if (api.rfind("jack", 0) == 0) return "JACK";
    // ALSA's devices of the sound servers carry the server's name; other ALSA devices (hardware,
    // "default") are what PortAudio opens through ALSA itself.
    const std::string name = lowerAscii(d.name);
    if (api == "alsa" || api.empty()) {
        // A name that starts with "pulse", such as "pulse_monitor", also counts as PulseAudio.
        if (name == "pulse" || name.rfind("pulse", 0) == 0) return "PulseAudio";
        if (name == "pipewire" || name.rfind("pipewire", 0) == 0) return "PipeWire";
        if (api == "alsa") return "PortAudio/ALSA";
        // No host API and a name that does not belong to a server: nothing to tell.
        return "";
    }
    // Any other host API is shown as it stands: "OSS" gives "PortAudio/OSS".
    return "PortAudio/" + d.hostApi;
}

DeviceMatch matchSoundDevice(const std::vector<SoundDevice>& list, std::string_view typed) {
    DeviceMatch m;
    const std::string_view t = trimBlanks(typed);
    // A number without a listed device gives the whole list as candidates, with byName still
    // false.
    if (const auto number = typedNumber(t)) {
        for (const auto& d : list)
            if (d.number == *number) m.device = d;
        if (!m.device) m.candidates = list;
        return m;
    }
    m.byName = true;
    const std::string want = lowerAscii(t);
    // Exact names first, then beginnings, then any part: "pulse" is never ambiguous with
    // "pulse_monitor", nor "Virtual Bench 1" with a "Virtual Bench 12".
    const auto levels = {
        +[](const std::string& name, const std::string& w) { return name == w; },
        +[](const std::string& name, const std::string& w) { return name.rfind(w, 0) == 0; },
        +[](const std::string& name, const std::string& w) {
            return name.find(w) != std::string::npos;
        }};
    for (auto matches : levels) {
        std::vector<SoundDevice> hits;
        // An empty name matches nothing at any level, so the whole list becomes the candidates.
        if (!want.empty())
            std::copy_if(list.begin(), list.end(), std::back_inserter(hits),
                         [&](const SoundDevice& d) { return matches(lowerAscii(d.name), want); });
        if (hits.size() == 1) {
            m.device = hits.front();
            return m;
        }
        // "bench" typed against "Virtual Bench 1" and "Virtual Bench 2" fails the exact and
        // beginning levels and matches both as a part, so the result is ambiguous with both as
        // candidates.
        if (hits.size() > 1) {
            m.ambiguous = true;
            m.candidates = std::move(hits);
            return m;
        }
    }
    m.candidates = list;
    return m;
}

} // namespace tonalyx
