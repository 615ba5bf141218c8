// How an ALSA card's simple mixer elements become the lines and controls of a mixer device. Kept
// apart from alsa-lib so the rules can be checked on made-up cards: a machine under test rarely
// has the card that shows a rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

// What the rules need to know of one element (alsa-lib's snd_mixer_selem_* answers).
struct AlsaElementInfo {
    std::string name;
    bool captureVolume = false;
    bool captureSwitch = false;
    bool playbackVolume = false;
    bool playbackSwitch = false;
    bool captureEnum = false;       // an enumerated capture source ("Capture Source")
    int captureGroup = -1;          // exclusive capture group, -1 for none
    std::vector<std::string> items; // of an enumerated element
};

enum class AlsaControlKind {
    CaptureVolume,
    PlaybackVolume,
    PlaybackMute, // the playback switch, inverted: 1 = muted
    EnumMux,      // the items of an enumerated capture source
    SwitchMux,    // capture switches of one exclusive group: one on at a time
    SwitchMixer,  // capture switches, any number on
};

struct AlsaControl {
    AlsaControlKind kind = AlsaControlKind::CaptureVolume;
    int element = -1;         // the element of a volume, a switch or an enumerated source
    std::vector<int> members; // the elements of a switch MUX or MIXER, one per item
    // A capture volume several sources share acts only while its source is the chosen one: item
    // `gateItem` of the enumerated source `gateElement`, or, without an item, the capture switch
    // of `gateElement` is on. Otherwise a write is kept for the release and reaches nothing.
    int gateElement = -1;
    int gateItem = -1;
    std::string name;
};

struct AlsaLine {
    std::string name;
    uint32_t componentType = 0;
    std::vector<int> controls; // indexes into AlsaLayout::controls
};

struct AlsaLayout {
    std::vector<AlsaControl> controls; // a control's identifier is its index + 1
    bool hasRecord = false;
    std::vector<int> recordControls;
    std::vector<AlsaLine> recordSources;
    bool hasPlay = false;
    std::vector<int> playControls;
    std::vector<AlsaLine> playSources;
};

// Elements on the way to the loudspeakers, never recording sources.
bool isOutputPathElement(std::string_view name);

AlsaLayout alsaLayout(const std::vector<AlsaElementInfo>& elements);

} // namespace tonalyx
