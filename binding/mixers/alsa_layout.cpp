/*
 * Turns a card's list of simple-element descriptions into an AlsaLayout: a recording destination
 * whose sources come from an enumerated capture source when there is one, or else from the capture
 * elements themselves with their switches gathered into one list control, and a playback
 * destination built around a master level. Every control is appended to one shared list and lines
 * refer to it by index, so a control's position fixes its identifier. Elements taken as output
 * path are never recording sources and never offered as playback sources.
 */
#include "binding/mixers/alsa_layout.h"

#include "soundservice/mixer_device.h"

#include <algorithm>
#include <array>

namespace tonalyx {

namespace {

// Caps the enumerated items, the recording sources and the playback sources, the same count as
// kMixerMaxItems.
constexpr size_t kMaxItems = 19;

// Returns the new control's index; identifiers are index + 1, so controls may only ever be
// appended, never reordered or removed.
int addControl(AlsaLayout& l, AlsaControl c) {
    l.controls.push_back(std::move(c));
    return static_cast<int>(l.controls.size()) - 1;
}

} // namespace

// Names must match the list exactly, except that any name starting with "IEC958" counts, whatever
// follows.
bool isOutputPathElement(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kOutputs = {
        "Master",     "Master Mono",  "PCM",        "Front",   "Surround",     "Center",
        "LFE",        "Side",         "Headphone",  "Speaker", "Bass Speaker", "Beep",
        "PC Speaker", "Headphone+LO", "Speaker+LO", "Line Out"};
    if (name.starts_with("IEC958")) return true;
    return std::find(kOutputs.begin(), kOutputs.end(), name) != kOutputs.end();
}

AlsaLayout alsaLayout(const std::vector<AlsaElementInfo>& el) {
    AlsaLayout l;
    const int n = static_cast<int>(el.size());
    // The first element with that exact name that also passes `pred`, or -1; a later element of
    // the same name is never found.
    auto named = [&](std::string_view name, auto&& pred) {
        for (int i = 0; i < n; ++i)
            if (el[i].name == name && pred(el[i])) return i;
        return -1;
    };

    // ---- Recording: capture elements, the ADC's own "Capture" level apart.
    std::vector<int> caps;
    int capMaster = -1, enumSource = -1;
    // Only the first enumerated capture element with items becomes the source; elements with
    // neither capture volume nor switch, and output-path elements, are dropped. The first
    // "Capture" element is set apart as the ADC level; a second one counts as an ordinary source.
    for (int i = 0; i < n; ++i) {
        const AlsaElementInfo& e = el[i];
        if (e.captureEnum) {
            if (enumSource < 0 && !e.items.empty()) enumSource = i;
            continue;
        }
        if (!(e.captureVolume || e.captureSwitch) || isOutputPathElement(e.name)) continue;
        if (e.name == "Capture" && capMaster < 0)
            capMaster = i;
        else
            caps.push_back(i);
    }
    // The ADC level can stand in for sources without a level of their own only when it actually
    // has a volume.
    const bool sharedLevel = capMaster >= 0 && el[capMaster].captureVolume;
    if (enumSource >= 0) {
        const AlsaElementInfo& src = el[enumSource];
        l.hasRecord = true;
        l.recordControls.push_back(
            addControl(l, {AlsaControlKind::EnumMux, enumSource, {}, -1, -1, src.name}));
        // Example: items "Mic" and "Line", where only "Mic" has its own capture volume: "Mic" gets
        // that volume, "Line" gets the shared level gated on item 1, so it acts only while "Line"
        // is selected. An item with neither gets a line without controls.
        for (size_t k = 0; k < src.items.size() && k < kMaxItems; ++k) {
            AlsaLine line{src.items[k], 0x1003, {}};
            const int own = named(src.items[k], [](const AlsaElementInfo& e) {
                return e.captureVolume && !e.captureEnum;
            });
            if (own >= 0 && own != capMaster)
                line.controls.push_back(
                    addControl(l, {AlsaControlKind::CaptureVolume, own, {}, -1, -1, el[own].name}));
            else if (sharedLevel)
                line.controls.push_back(addControl(l, {AlsaControlKind::CaptureVolume,
                                                       capMaster,
                                                       {},
                                                       enumSource,
                                                       static_cast<int>(k),
                                                       el[capMaster].name}));
            l.recordSources.push_back(std::move(line));
        }
    } else {
        // Without other capture elements the ADC itself is the one source.
        if (caps.empty() && capMaster >= 0) {
            // Moved out of capMaster so that the gating below does not also borrow it for itself.
            caps.push_back(capMaster);
            capMaster = -1;
        }
        // Truncated before the switch list is built, so its members match the lines that remain.
        if (caps.size() > kMaxItems) caps.resize(kMaxItems);
        std::vector<int> switched;
        for (int i : caps)
            if (el[i].captureSwitch) switched.push_back(i);
        if (!caps.empty()) l.hasRecord = true;
        if (!switched.empty()) {
            // A MUX only when every switched element carries the same exclusive group as the
            // first; a group of -1 or any differing group makes it a MIXER. Its items follow the
            // order of the switched elements within caps.
            const int group = el[switched.front()].captureGroup;
            const bool exclusive =
                group >= 0 && std::all_of(switched.begin(), switched.end(),
                                          [&](int i) { return el[i].captureGroup == group; });
            l.recordControls.push_back(addControl(
                l, {exclusive ? AlsaControlKind::SwitchMux : AlsaControlKind::SwitchMixer, -1,
                    switched, -1, -1, "Capture Switch"}));
        }
        // A source with only a switch borrows the ADC level, gated on its own capture switch (no
        // item), so its level acts only while it is switched on.
        for (int i : caps) {
            AlsaLine line{el[i].name, 0x1003, {}};
            if (el[i].captureVolume)
                line.controls.push_back(
                    addControl(l, {AlsaControlKind::CaptureVolume, i, {}, -1, -1, el[i].name}));
            else if (capMaster >= 0 && el[capMaster].captureVolume && el[i].captureSwitch)
                line.controls.push_back(addControl(
                    l, {AlsaControlKind::CaptureVolume, capMaster, {}, i, -1, el[capMaster].name}));
            l.recordSources.push_back(std::move(line));
        }
    }

    // ---- Playback: the master, the wave output and the inputs heard on the output.
    int master = named("Master", [](const AlsaElementInfo& e) { return e.playbackVolume; });
    if (master < 0)
        master = named("PCM", [](const AlsaElementInfo& e) { return e.playbackVolume; });
    if (master < 0) return l;
    l.hasPlay = true;
    l.playControls.push_back(
        addControl(l, {AlsaControlKind::PlaybackVolume, master, {}, -1, -1, el[master].name}));
    if (el[master].playbackSwitch)
        l.playControls.push_back(
            addControl(l, {AlsaControlKind::PlaybackMute, master, {}, -1, -1, el[master].name}));
    // The line gets whichever of volume and mute the element has, possibly neither.
    auto playLine = [&](int i, uint32_t type) {
        AlsaLine line{el[i].name, type, {}};
        if (el[i].playbackVolume)
            line.controls.push_back(
                addControl(l, {AlsaControlKind::PlaybackVolume, i, {}, -1, -1, el[i].name}));
        if (el[i].playbackSwitch)
            line.controls.push_back(
                addControl(l, {AlsaControlKind::PlaybackMute, i, {}, -1, -1, el[i].name}));
        l.playSources.push_back(std::move(line));
    };
    const int pcm =
        named("PCM", [](const AlsaElementInfo& e) { return e.playbackVolume || e.playbackSwitch; });
    // When PCM is itself the master there is no separate wave-output line.
    if (pcm >= 0 && pcm != master) playLine(pcm, mixer::kSrcWaveOut);
    // An input played through to the output would be measured with the generator: the output
    // set-up mutes these. Only inputs count, so the output path itself is never muted.
    for (int i = 0; i < n && l.playSources.size() < kMaxItems; ++i) {
        const AlsaElementInfo& e = el[i];
        if (i == master || i == pcm || isOutputPathElement(e.name) || e.captureEnum) continue;
        if (!(e.playbackVolume || e.playbackSwitch)) continue;
        // Matched by line name, so with an enumerated source an element counts as an input only
        // when named exactly like one of its items.
        const bool isInput = std::any_of(l.recordSources.begin(), l.recordSources.end(),
                                         [&](const AlsaLine& s) { return s.name == e.name; });
        if (isInput) playLine(i, 0x1003);
    }
    return l;
}

} // namespace tonalyx
