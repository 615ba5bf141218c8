// What another sound library answers about its devices, and what a user types to pick one: any
// details text must leave a device description in range, and any typed text must find a listed
// device, several candidates or the whole list.
#include "binding/sound_devices.h"
#include "binding/status_texts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tonalyx::SoundDevice d;
    d.number = 0;
    d.name = std::string(text.substr(0, 32));
    tonalyx::parseDeviceDetails(text, d);
    if (d.channels < 0 || d.channels > 1024 || !(d.defaultRate >= 0 && d.defaultRate <= 10e6) ||
        d.hostApi.size() > 64)
        std::abort();
    for (char c : d.hostApi)
        if (c < ' ' || c > '~') std::abort();
    tonalyx::soundLayer(d);

    std::vector<tonalyx::SoundDevice> list(3, d);
    for (int i = 0; i < 3; ++i)
        list[static_cast<size_t>(i)].number = i;
    list[1].name = "pulse";
    list[2].name = "Virtual Bench 1";
    const tonalyx::DeviceMatch m = tonalyx::matchSoundDevice(list, text);
    if (m.device && (m.device->number < 0 || m.device->number > 2 || m.ambiguous)) std::abort();
    if (m.ambiguous && m.candidates.size() < 2) std::abort();
    if (!m.device && !m.ambiguous && m.candidates.size() != list.size()) std::abort();

    tonalyx::userStatusText(static_cast<int32_t>(size), text, d.hostApi);
    return 0;
}
