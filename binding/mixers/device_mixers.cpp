/*
 * Picks the mixer back-end that serves a named sound device and presents it as a system with
 * exactly one device. DeviceMixers::select asks mixerBackendFor for the back-end kind. It creates
 * the ALSA or sound-server system on first use and returns the text that a device's product name
 * must contain. current() then routes deviceCount and open to whichever system was chosen.
 * OneDeviceMixers calls select once, when it is built, then scans the back-end's devices for that
 * text and wraps the match in RenamedDevice so it shows under the sound device's name.
 * mixerSystemFor gives null when select found no back-end.
 */
#include "binding/mixers/device_mixers.h"

#include "binding/library_mixers.h"
#include "binding/mixers/alsa_mixer.h"
#include "binding/mixers/pulse_mixer.h"

#include <algorithm>

namespace tonalyx {

namespace {

// A back-end's device under the sound device's name; everything else passes through.
class RenamedDevice final : public mixer::MixerDevice {
  public:
    RenamedDevice(std::unique_ptr<mixer::MixerDevice> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)) {
        // Forwards the inner device's change reports as this device's own, so listeners set on the
        // wrapper hear them; the captured this stays valid as long as inner_, which this object
        // owns.
        inner_->setChangeListener([this](uint32_t c) { notifyChange(c); });
    }
    std::string productName() const override { return name_; }
    int destinationCount() const override { return inner_->destinationCount(); }
    bool destination(int d, mixer::LineInfo& l) const override { return inner_->destination(d, l); }
    bool source(int d, int s, mixer::LineInfo& l) const override { return inner_->source(d, s, l); }
    bool controls(const mixer::LineInfo& l, std::vector<mixer::ControlInfo>& out) const override {
        return inner_->controls(l, out);
    }
    bool read(uint32_t c, uint32_t& v) const override { return inner_->read(c, v); }
    bool write(uint32_t c, uint32_t v) override { return inner_->write(c, v); }
    bool readList(uint32_t c, std::span<uint32_t> s) const override {
        return inner_->readList(c, s);
    }
    bool writeList(uint32_t c, std::span<const uint32_t> s) override {
        return inner_->writeList(c, s);
    }
    bool itemTexts(uint32_t c, std::vector<std::string>& t) const override {
        return inner_->itemTexts(c, t);
    }

  private:
    std::unique_ptr<mixer::MixerDevice> inner_;
    std::string name_;
};

class OneDeviceMixers final : public mixer::MixerSystem {
  public:
    explicit OneDeviceMixers(std::string_view deviceName) : name_(deviceName) {
        match_ = mixers_.select(deviceName);
    }
    // False only when select found no back-end; mixerSystemFor then returns null instead of a
    // system with nothing behind it.
    bool served() const { return mixers_.kind() != MixerBackendKind::None; }
    int deviceCount() const override { return 1; }
    std::unique_ptr<mixer::MixerDevice> open(int n) override {
        if (n != 0) return nullptr;
        // As the model does by name: the last matching device of the back-end.
        std::unique_ptr<mixer::MixerDevice> found;
        // Only the first 16 devices of the back-end are tried.
        const int count = std::min(mixers_.deviceCount(), 16);
        for (int k = 0; k < count; ++k) {
            auto dev = mixers_.open(k);
            // Devices that fail to open, or whose product name lacks match_, are skipped; an empty
            // match_ is found in every name, so any device that opens qualifies.
            if (!dev || dev->productName().find(match_) == std::string::npos) continue;
            found = std::move(dev);
            // With a non-empty match the loop keeps going, so a later match replaces an earlier
            // one: if devices 0 and 2 both match, device 2 is used. An empty match takes the first
            // device that opens.
            if (match_.empty()) break;
        }
        if (!found) return nullptr;
        return std::make_unique<RenamedDevice>(std::move(found), name_);
    }

  private:
    DeviceMixers mixers_;
    std::string name_;
    std::string match_;
};

} // namespace

std::unique_ptr<mixer::MixerSystem> mixerSystemFor(std::string_view deviceName) {
    auto system = std::make_unique<OneDeviceMixers>(deviceName);
    if (!system->served()) return nullptr;
    return system;
}

DeviceMixers::DeviceMixers() = default;
DeviceMixers::~DeviceMixers() = default;

std::string DeviceMixers::select(std::string_view deviceName) {
    choice_ = mixerBackendFor(deviceName);
    switch (choice_.kind) {
    case MixerBackendKind::Bench:
        // The bench's mixer names its devices like the bench pairs.
        return std::string(deviceName);
    case MixerBackendKind::Alsa:
        // Created on the first selection of this kind and kept, so selecting the same kind again
        // reuses the system.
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
        // The library's system is handed out as is; it is not owned here.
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
    // With no back-end chosen the system lists no devices.
    return s ? s->deviceCount() : 0;
}

std::unique_ptr<mixer::MixerDevice> DeviceMixers::open(int n) {
    mixer::MixerSystem* s = current();
    return s ? s->open(n) : nullptr;
}

} // namespace tonalyx
