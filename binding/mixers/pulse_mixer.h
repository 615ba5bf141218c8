// The sound server's mixer (PulseAudio, or PipeWire's PulseAudio service) as one mixer device:
// the recording destination is the default source (its ports are the recording sources, chosen
// by a MUX; its volume is the sources' level), the playback destination the default sink (its
// volume is the master, its mute the master mute). Levels are linear in amplitude, like every
// mixer of this program: 50 % is -6.02 dB whatever percent the desktop shows for it.
//
// Threads: the device talks to the server on libpulse's own thread; changes the server reports
// (another program's volume control) are handed to the thread that opened the device through
// its event loop, where the change listener runs. The program's own writes wait for the server
// and are not reported back, so the model keeps the values it found for the release.
#pragma once

#include "soundservice/mixer_device.h"

#include <chrono>

namespace tonalyx {

// Amplitude-linear mixer value (0 .. 65535) to a server volume and back.
uint32_t pulseVolumeOfMixerValue(uint32_t value);
uint32_t mixerValueOfPulseVolume(uint32_t volume);

class PulseMixerSystem final : public mixer::MixerSystem {
  public:
    // One device: the server the environment names (PULSE_SERVER) or the user's own. Whether it
    // answers is known only when the device is opened.
    int deviceCount() const override { return 1; }
    std::unique_ptr<mixer::MixerDevice> open(int n) override;
    // How long opening and each write wait for the server.
    std::chrono::milliseconds timeout{3000};
};

} // namespace tonalyx
