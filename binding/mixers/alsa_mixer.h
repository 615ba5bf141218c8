// ALSA cards' mixers (alsa-lib's simple mixer elements) as mixer devices: capture elements are
// the recording sources, an enumerated capture source or an exclusive capture group becomes the
// MUX, plain capture switches the MIXER; playback elements give the master and the wave output.
// Output-path elements (Front, Headphone, Speaker) are never recording sources. Changes made by
// other programs arrive through the mixer's poll descriptors, watched on the thread that opened
// the device. GUI thread.
#pragma once

#include "soundservice/mixer_device.h"

#include <string>

namespace tonalyx {

// The text a card's mixer name ends with, so the model finds card `card` by name: "(hw:C)".
std::string alsaMixerMatch(int card);

// The mixer of an ALSA control device by name ("hw:0", or a plugin's, such as the sound server's
// "pulse"), with `product` as its name; null when it cannot be opened.
std::unique_ptr<mixer::MixerDevice> openAlsaMixer(const std::string& ctl,
                                                  const std::string& product);

// One device per card present, in card order.
class AlsaMixerSystem final : public mixer::MixerSystem {
  public:
    int deviceCount() const override;
    std::unique_ptr<mixer::MixerDevice> open(int n) override;
};

} // namespace tonalyx
