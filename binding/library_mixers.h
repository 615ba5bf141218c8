// The mixer of the loaded sound library's own devices (the virtual bench). The library hands it
// over through the host entry named in soundservice/mixer_device.h when it starts and takes it
// back when it shuts down; every program linking this library exports that entry.
#pragma once

#include "soundservice/mixer_device.h"

namespace tonalyx {

// The library's mixer system, or null while no library that has one is started. GUI thread.
mixer::MixerSystem* libraryMixerSystem();

} // namespace tonalyx
