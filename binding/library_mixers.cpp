#include "binding/library_mixers.h"

#include <atomic>
#include <type_traits>

namespace {

std::atomic<tonalyx::mixer::MixerSystem*> offeredSystem{nullptr};

} // namespace

// Exported from the program (see the link options of this target) so the library finds it.
extern "C" __attribute__((visibility("default"))) void
tonalyxLibraryMixers(tonalyx::mixer::MixerSystem* system, int32_t offered) {
    if (offered != 0) {
        offeredSystem.store(system);
        return;
    }
    // Only the library that offered may take back; probing another one leaves this as it is.
    tonalyx::mixer::MixerSystem* expected = system;
    offeredSystem.compare_exchange_strong(expected, nullptr);
}

// The entry's type and name are those the library looks up.
static_assert(std::is_same_v<decltype(&tonalyxLibraryMixers), tonalyx::mixer::HostMixerEntry>);

namespace tonalyx {

mixer::MixerSystem* libraryMixerSystem() {
    return offeredSystem.load();
}

} // namespace tonalyx
