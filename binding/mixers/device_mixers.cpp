#include "binding/mixers/device_mixers.h"

#include "binding/library_mixers.h"
#include "binding/mixers/alsa_mixer.h"
#include "binding/mixers/pulse_mixer.h"

namespace tonalyx {

DeviceMixers::DeviceMixers() = default;
DeviceMixers::~DeviceMixers() = default;

std::string DeviceMixers::select(std::string_view deviceName) {
    choice_ = mixerBackendFor(deviceName);
    switch (choice_.kind) {
    case MixerBackendKind::Bench:
        // The bench's mixer names its devices like the bench pairs.
        return std::string(deviceName);
    case MixerBackendKind::Alsa:
        if (!alsa_) alsa_ = std::make_unique<AlsaMixerSystem>();
        return alsaMixerMatch(choice_.index);
    case MixerBackendKind::Pulse:
        if (!pulse_) pulse_ = std::make_unique<PulseMixerSystem>();
        return {}; // the server has one mixer: device 0
    case MixerBackendKind::None:
        break;
    }
    return {};
}

mixer::MixerSystem* DeviceMixers::current() const {
    switch (choice_.kind) {
    case MixerBackendKind::Bench:
        return libraryMixerSystem();
    case MixerBackendKind::Alsa:
        return alsa_.get();
    case MixerBackendKind::Pulse:
        return pulse_.get();
    case MixerBackendKind::None:
        break;
    }
    return nullptr;
}

int DeviceMixers::deviceCount() const {
    mixer::MixerSystem* s = current();
    return s ? s->deviceCount() : 0;
}

std::unique_ptr<mixer::MixerDevice> DeviceMixers::open(int n) {
    mixer::MixerSystem* s = current();
    return s ? s->open(n) : nullptr;
}

} // namespace tonalyx
