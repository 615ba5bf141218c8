// The mixer system behind the program's sound device: the bench's (handed over by the loaded
// library), an ALSA card's for a "(hw:C,D)" device, or the sound server's for "pulse" and
// "default". The program's two mixer models each keep one of these and point it at their device
// before binding, so the model's name matching runs unchanged over every back-end. GUI thread.
#pragma once

#include "binding/mixer.h"
#include "soundservice/mixer_device.h"

#include <memory>
#include <string>
#include <string_view>

namespace tonalyx {

class DeviceMixers final : public mixer::MixerSystem {
  public:
    DeviceMixers();
    ~DeviceMixers() override;

    // Points this at the mixer of the named sound device and returns the name the model's
    // iniMixer matches the mixer's product name with. With no mixer for the device the system
    // lists no devices, so the model switches itself off.
    std::string select(std::string_view deviceName);
    MixerBackendKind kind() const { return choice_.kind; }

    int deviceCount() const override;
    std::unique_ptr<mixer::MixerDevice> open(int n) override;

  private:
    mixer::MixerSystem* current() const;

    MixerBackendChoice choice_;
    std::unique_ptr<mixer::MixerSystem> alsa_;
    std::unique_ptr<mixer::MixerSystem> pulse_;
};

// A system whose one device is the mixer serving the sound device `deviceName`, shown under that
// name, so a model bound with iniMixer(bits, deviceName) finds it; null when no back-end serves
// the device. Each call has its own back-end: one per mixer model.
std::unique_ptr<mixer::MixerSystem> mixerSystemFor(std::string_view deviceName);

} // namespace tonalyx
