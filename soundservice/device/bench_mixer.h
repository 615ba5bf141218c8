// The virtual bench's mixer: per bench pair a recording path with a MUX of "Line" (what the
// pair's output plays, through the device under test) and "Mic" (silence), each with a capture
// volume, and a playback path with a master volume and the wave output's volume and mute. The
// levels live in atomics the bench devices read once per block, so the audio path takes no lock;
// they persist for the process, like a card's mixer outlives the program's devices.
#pragma once

#include "soundservice/mixer_device.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tonalyx {

struct BenchMixerState {
    std::atomic<uint32_t> source{0}; // 0 "Line", 1 "Mic"
    std::atomic<uint32_t> lineVolume{mixer::kFullVolume};
    std::atomic<uint32_t> micVolume{mixer::kFullVolume};
    std::atomic<uint32_t> masterVolume{mixer::kFullVolume};
    std::atomic<uint32_t> waveVolume{mixer::kFullVolume};
    std::atomic<uint32_t> waveMute{0};

    // Linear factors the bench applies: what the input records and what the output plays.
    double captureGain() const;
    double playbackGain() const;
};

// The state of bench pair `pair` (0 .. bench_backend::kPairCount - 1).
BenchMixerState& benchMixerState(int pair);

// One mixer device per bench pair, named like the pair's wave devices. A write through one
// device is reported to the other open devices of the same pair (another program's mixer).
class BenchMixerSystem final : public mixer::MixerSystem {
  public:
    int deviceCount() const override;
    std::unique_ptr<mixer::MixerDevice> open(int n) override;
};

} // namespace tonalyx
