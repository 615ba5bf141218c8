// The host's view of the 21 functions every sound library exports. The library is loaded by
// file name and never linked, so these are only pointer types and the names looked up.
// Integer arguments are fixed width; the status word is unsigned.
#pragma once

#include "soundservice/boundary_records.h"
#include "soundservice/varnel_api.h"

#include <cstdint>

namespace tonalyx {

class Tsamplemem;

using SoundNotifyProc = sdapi::NotifyProc;
using SoundSampleHook = sdapi::SampleHookProc;

// One bound library: an address per entry point, all null while nothing is bound. The members
// come from the library's own list of entry points.
struct SoundEntryTable {
#define TONALYX_SOUND_ENTRY_MEMBER(name, member) sdapi::name##_t member = nullptr;
    TONALYX_SOUND_ENTRY_POINTS(TONALYX_SOUND_ENTRY_MEMBER)
#undef TONALYX_SOUND_ENTRY_MEMBER
};

} // namespace tonalyx
