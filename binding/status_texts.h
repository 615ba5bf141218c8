// The sound library's status texts as the front ends show them. The library's error text keeps
// its historic "mmsystem: " prefix (hosts and the library's contract rely on it); what a user
// reads drops it, says "ok" for success and names the layer that really carries the sound
// ("PortAudio/ALSA", "PulseAudio", "JACK", "virtual bench", ...), with a hint where the code has
// a likely cause there. The command line and the program's status bar both print through here.
#pragma once

#include "binding/sound_devices.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tonalyx {

// `libraryText` is the library's text for `code`; `layer` as soundLayer() gives it (empty:
// no hint).
std::string userStatusText(int32_t code, std::string_view libraryText, std::string_view layer);

// The same with the bound library's text and the layer of `device` (none: no hint).
std::string soundStatusText(int32_t code, const std::optional<SoundDevice>& device);

} // namespace tonalyx
