#include "binding/mixers/alsa_mixer.h"

namespace tonalyx {

std::string alsaMixerMatch(int card) {
    return "(hw:" + std::to_string(card) + ")";
}

int AlsaMixerSystem::deviceCount() const {
    return 0;
}

std::unique_ptr<mixer::MixerDevice> AlsaMixerSystem::open(int) {
    return nullptr;
}

} // namespace tonalyx
