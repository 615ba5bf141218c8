// The progress of a stepped measurement (a sweep, a power series) as the panel beside the start
// button shows it: the step under way, its x value and the two channels' read-outs, a hook called
// after every step, and the run's log where the measurement keeps one. A measurement offers it
// through tMeasureObj::stepProgress(), so that a panel follows any stepped measurement without
// knowing its type.
//
// Thread contract: as tMeasureObj (one thread makes every call; the hooks run on it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tonalyx {

// What the x read-out of a step is.
enum class StepQuantity : uint8_t { Frequency_Hz, Power_W, Voltage_mV };
// What the two channel read-outs are.
enum class ChannelQuantity : uint8_t { LevelFS, DistortionPercent, DistortionDb };

struct StepReadout {
    // The step under way, from 1, of `steps`; an open-ended series (an external source's
    // sweep, which grows with every tone) has no total.
    int32_t step = 0;
    int32_t steps = 0;
    bool openEnded = false;
    StepQuantity xQuantity = StepQuantity::Frequency_Hz;
    double x = 0;
    // Seconds still to wait before an automatic restart; while it is not 0, x is stale.
    double pause_s = 0;
    // Why the step's point is doubtful ("open", ...); empty when it is not.
    std::vector<std::string> doubts;
    ChannelQuantity channelQuantity = ChannelQuantity::LevelFS;
    // Left [0] and right [1], and whether each was overdriven.
    std::array<double, 2> channel{};
    std::array<bool, 2> overload{};
    // Why the last run ended early; empty while a run is on or when it ended as planned.
    std::string failure;
};

class StepProgressSource {
  public:
    // `first`: the line starts the log (a new run, or the log was cleared).
    using LogObserver = std::function<void(const std::string& line, bool first)>;

    virtual ~StepProgressSource() = default;

    virtual StepReadout readout() const = 0;
    // Called after every step and when the run starts or stops. One observer at a time: a new
    // one replaces the former, an empty one removes it. Whoever sets one removes it before it
    // dies; the source never outlives its measurement.
    virtual void setProgressObserver(std::function<void()> observer) = 0;

    // The run's log, for sources that keep one; the others leave these as they are.
    // Whether the user asked to watch the log as it is written.
    virtual bool logWanted() const { return false; }
    // Called with every line added to the log; the same rules as the progress observer.
    virtual void setLogObserver(LogObserver observer) { (void)observer; }
    virtual void clearLog() {}
};

} // namespace tonalyx
