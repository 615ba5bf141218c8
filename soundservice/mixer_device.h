// A sound card's mixer as the program drives it: devices with destinations (the recording and
// the playback path), their source lines and typed controls read and written by identifier. Each
// back-end (sound server, ALSA card, virtual bench) answers these calls; the program's mixer
// model (binding/mixer.h) runs the same rules over all of them. Header only: the sound library's
// bench implements it as well as the program side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tonalyx::mixer {

// Line component types.
inline constexpr uint32_t kDstSpeakers = 4;
inline constexpr uint32_t kDstWaveIn = 7;
inline constexpr uint32_t kSrcWaveOut = 0x1008;
inline constexpr uint32_t kLineActive = 1;

// Control types.
inline constexpr uint32_t kMux = 0x70010001;
inline constexpr uint32_t kMixer = 0x71010001;
inline constexpr uint32_t kVolume = 0x50030001;
inline constexpr uint32_t kFader = 0x50030000;
inline constexpr uint32_t kBass = 0x50030002;
inline constexpr uint32_t kTreble = 0x50030003;
inline constexpr uint32_t kEqualizer = 0x50030004;
inline constexpr uint32_t kMute = 0x20010002;

// Volume-like controls run 0 .. 65535; the middle of a tone control is 0x8000.
inline constexpr uint32_t kFullVolume = 65535;
inline constexpr uint32_t kToneMiddle = 0x8000;

struct LineInfo {
    uint32_t destination = 0;
    uint32_t source = 0;
    uint32_t id = 0;
    uint32_t flags = 0;
    uint32_t componentType = 0;
    uint32_t channels = 1;
    uint32_t connections = 0; // source lines of a destination
    std::string shortName;
    std::string name;
};

struct ControlInfo {
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t items = 0; // list items of a MUX or MIXER control
    std::string name;
};

// One opened device. Every call may fail (false or empty); the model then keeps its state.
class MixerDevice {
  public:
    virtual ~MixerDevice() = default;
    virtual std::string productName() const = 0;
    virtual int destinationCount() const = 0;
    virtual bool destination(int d, LineInfo& line) const = 0;
    virtual bool source(int d, int s, LineInfo& line) const = 0;
    virtual bool controls(const LineInfo& line, std::vector<ControlInfo>& out) const = 0;
    // Single-value controls (a mute switch reads 1 when muted).
    virtual bool read(uint32_t control, uint32_t& value) const = 0;
    virtual bool write(uint32_t control, uint32_t value) = 0;
    // List controls: one state per item (non-zero = selected) and the items' texts.
    virtual bool readList(uint32_t control, std::span<uint32_t> states) const = 0;
    virtual bool writeList(uint32_t control, std::span<const uint32_t> states) = 0;
    virtual bool itemTexts(uint32_t control, std::vector<std::string>& texts) const = 0;
    // Called with a control's identifier whenever its value changed (also by this program); the
    // back-end calls it on the thread that owns the model.
    void setChangeListener(std::function<void(uint32_t)> listener) {
        listener_ = std::move(listener);
    }

  protected:
    void notifyChange(uint32_t control) const {
        if (listener_) listener_(control);
    }

  private:
    std::function<void(uint32_t)> listener_;
};

// The devices a back-end offers, by number.
class MixerSystem {
  public:
    virtual ~MixerSystem() = default;
    virtual int deviceCount() const = 0;
    virtual std::unique_ptr<MixerDevice> open(int n) = 0;
};

// The sound library's own devices (the bench) have their mixer inside the library, which exports
// its entry points and nothing else. So the host offers one C function by this name, which the
// library looks up in the process when it starts (dlsym of RTLD_DEFAULT): `offered` 1 hands the
// host the library's mixer system, 0 takes that same system back when the library shuts down.
// The library is never unloaded, so devices opened from the system stay valid after that; the
// host only stops opening new ones. Called on the thread that starts and stops the library.
inline constexpr char kHostMixerEntry[] = "tonalyxLibraryMixers";
using HostMixerEntry = void (*)(MixerSystem* system, int32_t offered);

} // namespace tonalyx::mixer
