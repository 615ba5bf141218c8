#include "binding/mixers/pulse_mixer.h"

namespace tonalyx {

uint32_t pulseVolumeOfMixerValue(uint32_t value) {
    return value;
}
uint32_t mixerValueOfPulseVolume(uint32_t volume) {
    return volume;
}

std::unique_ptr<mixer::MixerDevice> PulseMixerSystem::open(int) {
    return nullptr;
}

} // namespace tonalyx
