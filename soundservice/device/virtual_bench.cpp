// The virtual bench: loopback device pairs paced by the steady clock. A running output writes
// what it plays into its pair's wire, stamped with the frame's play position on the pair's
// clock; the input of the pair reads the wire LatencyMs later, runs it through the device
// under test and quantises it to its container. Each open device has its own pacing thread.
#include "soundservice/device/backends.h"
#include "soundservice/device/bench_dut.h"
#include "soundservice/device/bench_mixer.h"
#include "soundservice/device/wave_device_base.h"

#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace tonalyx {

namespace {

using Clock = std::chrono::steady_clock;

// Wire slots: a per-slot sequence check, so a reader never takes a half-written frame and a
// slot left from an earlier pass of the ring reads as silence.
struct WireSlot {
    std::atomic<uint64_t> stamp{~uint64_t(0)};
    std::atomic<double> l{0.0};
    std::atomic<double> r{0.0};
};

constexpr size_t kWireFrames = size_t(1) << 18;
constexpr int64_t kMaxWireLead = 1 << 16; // frames; latency and output lead stay below this
constexpr size_t kBlockFrames = 1024;
constexpr uint64_t kNoStamp = ~uint64_t(0);

uint64_t stampOf(uint32_t rate, int64_t frame) {
    return (uint64_t(rate) << 44) | (uint64_t(frame) & ((uint64_t(1) << 44) - 1));
}

struct BenchPair {
    std::mutex m; // open bookkeeping only
    int openCount = 0;
    Clock::time_point epoch;
    double speed = 1.0;
    std::unique_ptr<WireSlot[]> wire;
    bool open[2] = {false, false};       // a device per direction and pair
    std::atomic<uint32_t> outputRate{0}; // rate of the session's last output, 0 = none
    // While the output runs: the wire is complete (played or silent) below this output frame.
    std::atomic<bool> outputRunning{false};
    std::atomic<int64_t> outputWritten{0};
};

std::array<BenchPair, bench_backend::kPairCount> pairs;

class BenchDevice final : public QueuedWaveDevice {
  public:
    BenchDevice(int pair, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& f, CountingSemaphore* s,
                const BenchConfig& cfg)
        : QueuedWaveDevice(dir, f, s), pair_(pairs[static_cast<size_t>(pair)]),
          mixer_(benchMixerState(pair)), rate_(f.Format.nSamplesPerSec), bytes_(containerBytes(f)),
          bits_(validBits(f)), scratch_(kBlockFrames * frameBytes_), left_(kBlockFrames),
          right_(kBlockFrames), tmp_(kBlockFrames) {
        {
            std::lock_guard lock(pair_.m);
            if (pair_.openCount++ == 0) {
                // A new session of the pair: its clock and speed come from this open.
                if (!pair_.wire) pair_.wire = std::make_unique<WireSlot[]>(kWireFrames);
                for (size_t i = 0; i < kWireFrames; ++i)
                    pair_.wire[i].stamp.store(kNoStamp, std::memory_order_relaxed);
                pair_.epoch = Clock::now();
                pair_.speed = cfg.speedFactor;
                pair_.outputRate.store(0);
            }
            epoch_ = pair_.epoch;
            speed_ = pair_.speed;
            wire_ = pair_.wire.get();
            if (dir == WaveDirection::Output) pair_.outputRate.store(rate_);
        }
        latencyFrames_ = std::min<int64_t>(
            static_cast<int64_t>(std::llrint(cfg.latencyMs * rate_ / 1000.0)), kMaxWireLead);
        const double framesPerSecond = rate_ * speed_;
        // Ticks of at least 10 ms of audio and at least 2 ms of real time.
        chunkFrames_ = std::max<int64_t>(static_cast<int64_t>(rate_ / 100),
                                         static_cast<int64_t>(framesPerSecond * 0.002));
        chunkFrames_ = std::max<int64_t>(chunkFrames_, 1);
        // The output plays ahead of its clock, and the input keeps a FIFO of the same size, so
        // that scheduling delays of the pacing and engine threads do not become gaps: 250 ms of
        // audio, or 100 ms of real time when faster.
        leadFrames_ = std::min<int64_t>(
            std::max<int64_t>(rate_ / 4, static_cast<int64_t>(framesPerSecond * 0.1)),
            kMaxWireLead);
        fifoFrames_ = leadFrames_;
        startDelay_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(cfg.startDelayMs));
        if (dir == WaveDirection::Input) {
            for (int side = 0; side < 2; ++side)
                source_[side] = cfg.channel[side].source;
            dut_ = StereoDut(cfg, rate_);
            setCompletionLimit(cfg.stallInputAfterBuffers);
        } else {
            setCompletionLimit(cfg.stallOutputAfterBuffers);
        }
        thread_ = std::thread([this] { run(); });
        signal();
    }

    ~BenchDevice() override {
        if (!closed_) {
            reset();
            close();
        }
    }

    int32_t addBuffer(WaveHeader& hdr) override {
        int32_t r = QueuedWaveDevice::addBuffer(hdr);
        // The pacing thread may be waiting for room (input) or data (output).
        cv_.notify_all();
        return r;
    }

    int32_t start() override {
        std::lock_guard lock(m_);
        if (closed_) return kWaveErrInvalidHandle;
        if (!running_) {
            running_ = true;
            startAt_ = Clock::now() + startDelay_;
            delaying_ = startDelay_.count() > 0;
            if (!delaying_) beginClock();
        }
        cv_.notify_all();
        return kWaveOk;
    }

    int32_t reset() override {
        std::lock_guard lock(m_);
        if (closed_) return kWaveErrInvalidHandle;
        running_ = false;
        if (dir_ == WaveDirection::Output) pair_.outputRunning.store(false);
        returnAll();
        cv_.notify_all();
        return kWaveOk;
    }

    int32_t close() override {
        {
            std::lock_guard lock(m_);
            if (closed_) return kWaveErrInvalidHandle;
            if (!queueEmpty()) return kWaveErrStillPlaying;
            closed_ = true;
            running_ = false;
            if (dir_ == WaveDirection::Output) pair_.outputRunning.store(false);
            cv_.notify_all();
        }
        thread_.join();
        {
            std::lock_guard lock(pair_.m);
            // The output's rate stays: what it wrote ahead of its clock still reaches the input,
            // as a device plays out its FIFO after the last buffer came back.
            pair_.open[static_cast<int>(dir_)] = false;
            --pair_.openCount;
        }
        signal();
        return kWaveOk;
    }

  private:
    // The device's clock starts running (now, or once the start delay has passed).
    void beginClock() {
        pos_ = clockFrame(Clock::now());
        if (dir_ == WaveDirection::Output) {
            pair_.outputWritten.store(pos_);
            pair_.outputRunning.store(true);
        }
    }

    int64_t clockFrame(Clock::time_point t) const {
        double s = std::chrono::duration<double>(t - epoch_).count();
        return static_cast<int64_t>(std::floor(s * speed_ * rate_));
    }
    Clock::time_point frameTime(int64_t frame) const {
        return epoch_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(frame / (speed_ * rate_)));
    }

    void run() {
        std::unique_lock lock(m_);
        while (!closed_) {
            if (!running_) {
                cv_.wait(lock);
                continue;
            }
            if (delaying_) {
                if (Clock::now() < startAt_) {
                    cv_.wait_until(lock, startAt_);
                    continue;
                }
                delaying_ = false;
                beginClock();
            }
            const int64_t now = clockFrame(Clock::now());
            if (dir_ == WaveDirection::Input)
                produceInput(now);
            else
                playOutput(now);
            cv_.wait_until(lock, frameTime(now + chunkFrames_));
        }
    }

    // Output: moves queued buffers onto the wire, from the clock's frame `now` at the earliest
    // and up to the lead ahead of it, as far as buffers are queued.
    void playOutput(int64_t now) {
        if (pos_ < now) {
            // Nothing was queued for these frames: they played as silence.
            addXruns(static_cast<uint64_t>(now - pos_));
            pos_ = now;
        }
        const int64_t until = now + leadFrames_;
        while (pos_ < until) {
            size_t want = static_cast<size_t>(std::min<int64_t>(until - pos_, kBlockFrames));
            size_t n = fetchQueued(scratch_.data(), want);
            const double gain = mixer_.playbackGain();
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* p = scratch_.data() + i * frameBytes_;
                const int64_t frame = pos_ + static_cast<int64_t>(i);
                WireSlot& s = wire_[static_cast<size_t>(frame) % kWireFrames];
                // Release on the values: a reader that sees a new value also sees the slot
                // marked invalid before it.
                s.stamp.store(kNoStamp, std::memory_order_relaxed);
                s.l.store(gain * containerToDouble(p, bytes_), std::memory_order_release);
                s.r.store(gain * containerToDouble(p + bytes_, bytes_), std::memory_order_release);
                s.stamp.store(stampOf(rate_, frame), std::memory_order_release);
            }
            pos_ += static_cast<int64_t>(n);
            pair_.outputWritten.store(pos_, std::memory_order_release);
            if (n < want) break;
        }
        pair_.outputWritten.store(pos_, std::memory_order_release);
    }

    // Input: records the frames up to `until` (exclusive).
    void produceInput(int64_t until) {
        // Frames wait for a queued buffer in the device's FIFO; what overflows it is lost.
        if (until - pos_ > fifoFrames_) {
            addXruns(static_cast<uint64_t>(until - fifoFrames_ - pos_));
            pos_ = until - fifoFrames_;
        }
        const uint32_t outRate = pair_.outputRate.load(std::memory_order_acquire);
        if (outRate != 0 && pair_.outputRunning.load(std::memory_order_acquire)) {
            // The output thread may still be writing what this input should hear now: wait
            // for it (the frames stay in the FIFO), unless it is later than the FIFO is long.
            const int64_t written = pair_.outputWritten.load(std::memory_order_acquire);
            const int64_t ready =
                (outRate == rate_ ? written : written * int64_t(rate_) / outRate) + latencyFrames_;
            if (until - ready < fifoFrames_) until = std::min(until, ready);
        }
        while (pos_ < until) {
            size_t n = static_cast<size_t>(std::min<int64_t>(until - pos_, kBlockFrames));
            n = std::min(n, queuedFrames());
            if (n == 0) break;
            for (size_t i = 0; i < n; ++i) {
                double l = 0.0, r = 0.0;
                const int64_t m = pos_ + static_cast<int64_t>(i) - latencyFrames_;
                if (outRate != 0 && m >= 0) {
                    const int64_t w = outRate == rate_ ? m : m * int64_t(outRate) / rate_;
                    const WireSlot& s = wire_[static_cast<size_t>(w) % kWireFrames];
                    const uint64_t want = stampOf(outRate, w);
                    if (s.stamp.load(std::memory_order_acquire) == want) {
                        double a = s.l.load(std::memory_order_acquire);
                        double b = s.r.load(std::memory_order_acquire);
                        if (s.stamp.load(std::memory_order_relaxed) == want) {
                            l = a;
                            r = b;
                        }
                    }
                }
                left_[i] = source_[0] == 0 ? l : source_[0] == 1 ? r : 0.0;
                right_[i] = source_[1] == 0 ? l : source_[1] == 1 ? r : 0.0;
            }
            dut_.process(left_.data(), right_.data(), tmp_.data(), n);
            // The capture level acts after the device under test, before the converter.
            const double gain = mixer_.captureGain();
            for (size_t i = 0; i < n; ++i) {
                uint8_t* p = scratch_.data() + i * frameBytes_;
                doubleToContainer(gain * left_[i], p, bytes_, bits_);
                doubleToContainer(gain * right_[i], p + bytes_, bytes_, bits_);
            }
            deliverInput(scratch_.data(), n);
            pos_ += static_cast<int64_t>(n);
        }
    }

    BenchPair& pair_;
    const BenchMixerState& mixer_;
    const uint32_t rate_;
    const int bytes_;
    const int bits_;
    Clock::time_point epoch_;
    double speed_ = 1.0;
    WireSlot* wire_ = nullptr;
    int64_t latencyFrames_ = 0;
    int64_t chunkFrames_ = 1;
    int64_t leadFrames_ = 0;
    int64_t fifoFrames_ = 0;
    int source_[2] = {0, 1};
    StereoDut dut_;
    std::vector<uint8_t> scratch_;
    std::vector<double> left_, right_, tmp_;

    std::mutex m_;
    std::condition_variable cv_;
    bool running_ = false;
    bool closed_ = false;
    Clock::duration startDelay_{};
    Clock::time_point startAt_;
    bool delaying_ = false;
    int64_t pos_ = 0; // next frame on the pair's clock (pacing thread, under m_)
    std::thread thread_;
};

bool refused(const BenchConfig& cfg, const TWAVEFORMATEXTENSIBLE& f) {
    auto has = [](const std::vector<int64_t>& v, int64_t x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    return has(cfg.refusedRates, f.Format.nSamplesPerSec) || has(cfg.refusedBits, validBits(f));
}

// The bench settings of the current file, parsed once per version of its text (a bench file is
// small: reading it is cheap, parsing is what the engines' workers must not do). Parsing happens
// under the lock, so concurrent opens wait for one parse.
struct BenchCache {
    std::mutex m;
    bool valid = false;
    std::filesystem::path path;
    bool exists = false;
    std::string text, problem;
    std::shared_ptr<const BenchConfig> cfg;
    bool reported = false;
};

BenchCache& benchCache() {
    static BenchCache cache;
    return cache;
}

std::shared_ptr<const BenchConfig> currentConfig(bool report) {
    const std::filesystem::path path = benchFilePath();
    std::string text, problem;
    const bool exists = readBenchFile(path, text, problem);
    BenchCache& c = benchCache();
    std::unique_lock lock(c.m);
    if (!c.valid || c.path != path || c.exists != exists || c.text != text ||
        c.problem != problem) {
        auto cfg = std::make_shared<BenchConfig>(
            problem.empty() ? benchConfigFromText(text, path.string()) : refusedConfig(problem));
        const char* env = std::getenv("TONALYX_BENCH");
        if (!exists && env && *env)
            cfg->warnings.push_back("TONALYX_BENCH names " + path.string() +
                                    ", which does not exist (plain wire)");
        c.valid = true;
        c.path = path;
        c.exists = exists;
        c.text = std::move(text);
        c.problem = std::move(problem);
        c.cfg = std::move(cfg);
        c.reported = false;
    }
    std::shared_ptr<const BenchConfig> cfg = c.cfg;
    const bool first = report && !c.reported;
    if (report) c.reported = true;
    lock.unlock();
    std::vector<std::string> notes = cfg->warnings;
    // Timed measurements read wrong on a clock that runs fast, and a host that cannot keep up
    // loses buffers: a fast bench is for the library's own tests, so it is never silent.
    if (cfg->usable && cfg->speedFactor != 1.0)
        notes.push_back("SpeedFactor " + formatGeneral(cfg->speedFactor) +
                        ": the bench clock does not run at real time; timed measurements read "
                        "wrong, and buffers the engines cannot keep up with are reported as lost");
    if (first && !notes.empty()) {
        std::string message = "Virtual bench file " + path.string() + ":";
        for (const auto& w : notes)
            message += "\n  " + w;
        notifier().warning(message, "Virtual Bench");
    }
    return cfg;
}

} // namespace

namespace bench_backend {

std::string pairName(int pair) {
    return "Virtual Bench " + std::to_string(pair + 1);
}

WaveDeviceInfo pairInfo() {
    // The bench runs at any rate the format asks for; 48 kHz is what the front ends default to.
    return {"virtual bench", 2, 48000.0};
}

int32_t queryFormat(int, WaveDirection, const TWAVEFORMATEXTENSIBLE& format) {
    const auto cfg = currentConfig(true);
    if (!cfg->usable) return kWaveErrBenchFile;
    return refused(*cfg, format) ? kWaveErrBadFormat : kWaveOk;
}

void prepare() {
    currentConfig(true);
}

int32_t open(int pair, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
             CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out) {
    if (pair < 0 || pair >= kPairCount) return kWaveErrBadDeviceId;
    // Normally ready: the engines prepare on the host's thread before they ask their worker.
    const auto shared = currentConfig(false);
    const BenchConfig& cfg = *shared;
    if (!cfg.usable) return kWaveErrBenchFile;
    int32_t err = dir == WaveDirection::Input ? cfg.openErrorInput : cfg.openErrorOutput;
    if (err != 0) return err;
    if (refused(cfg, format)) return kWaveErrBadFormat;
    BenchPair& p = pairs[static_cast<size_t>(pair)];
    {
        // One device per direction and pair, as on a card whose driver does not mix.
        std::lock_guard lock(p.m);
        if (p.open[static_cast<int>(dir)]) return kWaveErrAllocated;
        p.open[static_cast<int>(dir)] = true;
    }
    try {
        out = std::make_unique<BenchDevice>(pair, dir, format, signal, cfg);
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(p.m);
        p.open[static_cast<int>(dir)] = false;
        return kWaveErrNoMemory;
    }
    return kWaveOk;
}

} // namespace bench_backend

} // namespace tonalyx
