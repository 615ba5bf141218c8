/*
 * Presents each bench pair as a mixer device with a capture side (a Line/Mic selector and volumes)
 * and a playback side (Master and PCM volume, PCM mute). The values live in one BenchMixerState
 * per pair, shared by every open device of that pair. BenchMixerSystem::open creates a device for
 * a pair index. While alive, the device is listed in a per-pair registry, so a write through one
 * device notifies every other open device of the same pair. Code holding the state reads it
 * through benchMixerState, whose captureGain and playbackGain turn the stored levels into linear
 * factors.
 */
#include "soundservice/device/bench_mixer.h"

#include "soundservice/device/backends.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace tonalyx {

using namespace mixer;

namespace {

// Static and indexed by pair, so values written persist after the last device of a pair closes and
// are seen by the next one opened.
std::array<BenchMixerState, bench_backend::kPairCount> states;

// Control identifiers: fixed per pair, the same for every device of it.
enum Control : uint32_t {
    // value() maps each volume or mute control to an atomic in the pair's state; kCtlMux has no
    // entry there and is stored in source through readList and writeList only.
    kCtlMux = 1,
    kCtlLineVolume,
    kCtlMicVolume,
    kCtlMaster,
    kCtlWaveVolume,
    kCtlWaveMute,
};
enum LineId : uint32_t { kLineRec = 100, kLineLine, kLineMic, kLinePlay, kLineWave };

class BenchMixerDevice;

// Open devices per pair, so that a write reaches the others' listeners.
struct Registry {
    std::mutex m;
    std::vector<BenchMixerDevice*> open[bench_backend::kPairCount];
};
// A function-local static, built on first use, so it exists before the first device registers.
Registry& registry() {
    static Registry r;
    return r;
}

class BenchMixerDevice final : public MixerDevice {
  public:
    // The pair must already be in range, as open() checks, because it indexes states and the
    // registry directly; the destructor's removal keeps the list equal to the live devices.
    explicit BenchMixerDevice(int pair) : pair_(pair), s_(states[static_cast<size_t>(pair)]) {
        std::lock_guard lock(registry().m);
        registry().open[pair_].push_back(this);
    }
    ~BenchMixerDevice() override {
        std::lock_guard lock(registry().m);
        auto& v = registry().open[pair_];
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }

    std::string productName() const override { return bench_backend::pairName(pair_); }
    int destinationCount() const override { return 2; }
    bool destination(int d, LineInfo& line) const override {
        if (d == 0)
            line = {0, 0, kLineRec, kLineActive, kDstWaveIn, 2, 2, "Capture", "Capture"};
        else if (d == 1)
            line = {1, 0, kLinePlay, kLineActive, kDstSpeakers, 2, 1, "Master", "Master"};
        else
            return false;
        return true;
    }
    bool source(int d, int s, LineInfo& line) const override {
        if (d == 0 && s == 0)
            line = {0, 0, kLineLine, 0, 0x1002, 2, 0, "Line", "Line"};
        else if (d == 0 && s == 1)
            line = {0, 1, kLineMic, 0, 0x1003, 2, 0, "Mic", "Mic"};
        else if (d == 1 && s == 0)
            line = {1, 0, kLineWave, 0, kSrcWaveOut, 2, 0, "PCM", "PCM"};
        else
            return false;
        return true;
    }
    bool controls(const LineInfo& line, std::vector<ControlInfo>& out) const override {
        switch (line.id) {
        case kLineRec:
            out = {{kCtlMux, kMux, 2, "Capture Source"}};
            return true;
        case kLineLine:
            out = {{kCtlLineVolume, kVolume, 0, "Line Capture Volume"}};
            return true;
        case kLineMic:
            out = {{kCtlMicVolume, kVolume, 0, "Mic Capture Volume"}};
            return true;
        case kLinePlay:
            out = {{kCtlMaster, kVolume, 0, "Master Volume"}};
            return true;
        case kLineWave:
            out = {{kCtlWaveVolume, kVolume, 0, "PCM Volume"},
                   {kCtlWaveMute, kMute, 0, "PCM Mute"}};
            return true;
        default:
            return false;
        }
    }
    bool read(uint32_t c, uint32_t& v) const override {
        const std::atomic<uint32_t>* a = value(c);
        if (!a) return false;
        v = a->load();
        return true;
    }
    bool write(uint32_t c, uint32_t v) override {
        std::atomic<uint32_t>* a = value(c);
        if (!a) return false;
        // Out-of-range values are clamped rather than refused: a mute write of 5 stores 1, a
        // volume above kFullVolume stores kFullVolume, and listeners are notified even when
        // nothing changed.
        const uint32_t limit = c == kCtlWaveMute ? 1u : kFullVolume;
        a->store(std::min(v, limit));
        changed(c);
        return true;
    }
    bool readList(uint32_t c, std::span<uint32_t> states) const override {
        // Lists longer than the two items are refused; shorter ones are filled for the items they
        // hold. With Mic selected (source 1), a two-item list reads {0, 1}.
        if (c != kCtlMux || states.size() > 2) return false;
        const uint32_t sel = s_.source.load();
        for (size_t i = 0; i < states.size(); ++i)
            states[i] = i == sel ? 1 : 0;
        return true;
    }
    bool writeList(uint32_t c, std::span<const uint32_t> states) override {
        if (c != kCtlMux || states.size() > 2) return false;
        // A single-choice selector: the first set item wins, none set keeps the current one.
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i] != 0) {
                s_.source.store(static_cast<uint32_t>(i));
                changed(c);
                break;
            }
        return true;
    }
    bool itemTexts(uint32_t c, std::vector<std::string>& texts) const override {
        if (c != kCtlMux) return false;
        texts = {"Line", "Mic"};
        return true;
    }

  private:
    std::atomic<uint32_t>* value(uint32_t c) const {
        switch (c) {
        case kCtlLineVolume:
            return &s_.lineVolume;
        case kCtlMicVolume:
            return &s_.micVolume;
        case kCtlMaster:
            return &s_.masterVolume;
        case kCtlWaveVolume:
            return &s_.waveVolume;
        case kCtlWaveMute:
            return &s_.waveMute;
        default:
            return nullptr;
        }
    }
    // The program's own writes are not echoed to itself; other devices of the pair hear them.
    void changed(uint32_t c) {
        // The list is copied under the lock and the listeners run after the lock is released, so a
        // notifyChange that opens or closes a device of the pair does not wait on the same mutex.
        std::vector<BenchMixerDevice*> others;
        {
            std::lock_guard lock(registry().m);
            others = registry().open[pair_];
        }
        for (auto* d : others)
            if (d != this) d->notifyChange(c);
    }

    int pair_;
    BenchMixerState& s_;
};

} // namespace

// Only Line passes sound, scaled by lineVolume; micVolume never enters the gain. A lineVolume of
// half kFullVolume gives 0.5.
double BenchMixerState::captureGain() const {
    // "Mic" has nothing plugged in: silence at any level.
    if (source.load(std::memory_order_relaxed) != 0) return 0.0;
    return lineVolume.load(std::memory_order_relaxed) / double(kFullVolume);
}

// Mute overrides both volumes; otherwise the two fractions multiply, so Master at half and PCM at
// half give 0.25.
double BenchMixerState::playbackGain() const {
    if (waveMute.load(std::memory_order_relaxed) != 0) return 0.0;
    return masterVolume.load(std::memory_order_relaxed) / double(kFullVolume) *
           (waveVolume.load(std::memory_order_relaxed) / double(kFullVolume));
}

// An out-of-range pair is clamped to the nearest one (-1 gives pair 0) rather than indexing past
// the array.
BenchMixerState& benchMixerState(int pair) {
    return states[static_cast<size_t>(std::clamp(pair, 0, bench_backend::kPairCount - 1))];
}

int BenchMixerSystem::deviceCount() const {
    return bench_backend::kPairCount;
}

// Unlike benchMixerState, an out-of-range index gives no device rather than a clamped one.
std::unique_ptr<MixerDevice> BenchMixerSystem::open(int n) {
    if (n < 0 || n >= bench_backend::kPairCount) return nullptr;
    return std::make_unique<BenchMixerDevice>(n);
}

} // namespace tonalyx
