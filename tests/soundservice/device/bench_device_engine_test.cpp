// The device layer over the virtual bench: device list, format queries, fault injection, the
// loopback from a bench output to the input of the same pair.
#include "soundservice/device/bench_mixer.h"
#include "soundservice/device/wave_device.h"
#include "soundservice/device/wave_device_base.h"

#include "tests/support/bench_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tonalyx {
namespace {

using test::BenchFile;
using test::waitFor;

constexpr auto In = WaveDirection::Input;
constexpr auto Out = WaveDirection::Output;

// Drives one device like an engine: keeps `count` buffers of `frames` frames queued, hands
// every completed input buffer to `consume` and fills every output buffer with `produce`.
class Driver {
  public:
    Driver(WaveDirection dir, const TWAVEFORMATEXTENSIBLE& f, size_t frames, int count = 3)
        : dir_(dir), hdr_(count), mem_(count) {
        opened = openWaveDevice(dir, 0, f, &signal_, dev_);
        if (opened != 0) return;
        const size_t bytes = frames * f.Format.nBlockAlign;
        for (int i = 0; i < count; ++i) {
            mem_[i].assign(bytes, 0);
            hdr_[i].lpData = mem_[i].data();
            hdr_[i].dwBufferLength = static_cast<uint32_t>(bytes);
        }
    }
    ~Driver() { stop(); }

    void run(std::function<void(const uint8_t*, size_t)> consume,
             std::function<void(uint8_t*, size_t)> produce) {
        consume_ = std::move(consume);
        produce_ = std::move(produce);
        for (auto& h : hdr_) {
            if (dir_ == Out) produce_(h.lpData, h.dwBufferLength);
            EXPECT_EQ(dev_->prepareHeader(h), 0);
            EXPECT_EQ(dev_->addBuffer(h), 0);
        }
        EXPECT_EQ(dev_->start(), 0);
        thread_ = std::thread([this] {
            size_t next = 0;
            while (!quit_.load()) {
                signal_.tryAcquireFor(std::chrono::milliseconds(50));
                while (!quit_.load() && hdr_[next].isDone()) {
                    auto& h = hdr_[next];
                    if (dir_ == In)
                        consume_(h.lpData, h.bytesRecorded());
                    else
                        produce_(h.lpData, h.dwBufferLength);
                    EXPECT_EQ(dev_->addBuffer(h), 0);
                    buffers.fetch_add(1);
                    next = (next + 1) % hdr_.size();
                }
            }
        });
    }
    void stop() {
        quit_.store(true);
        if (thread_.joinable()) thread_.join();
        if (dev_) {
            EXPECT_EQ(dev_->reset(), 0);
            EXPECT_EQ(dev_->close(), 0);
            dev_.reset();
        }
    }
    WaveDevice* device() { return dev_.get(); }

    int32_t opened = -1;
    std::atomic<int> buffers{0};

  private:
    WaveDirection dir_;
    CountingSemaphore signal_;
    std::unique_ptr<WaveDevice> dev_;
    std::vector<WaveHeader> hdr_;
    std::vector<std::vector<uint8_t>> mem_;
    std::function<void(const uint8_t*, size_t)> consume_;
    std::function<void(uint8_t*, size_t)> produce_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

std::vector<int16_t> toSamples(const uint8_t* p, size_t bytes) {
    std::vector<int16_t> v(bytes / 2);
    std::memcpy(v.data(), p, v.size() * 2);
    return v;
}

TEST(BenchDevices, ListedInBothDirections) {
    for (auto dir : {In, Out}) {
        ASSERT_EQ(waveDeviceCount(dir), 2);
        EXPECT_EQ(waveDeviceName(dir, 0), "Virtual Bench 1");
        EXPECT_EQ(waveDeviceName(dir, 1), "Virtual Bench 2");
        EXPECT_TRUE(waveDeviceIsBench(dir, 1));
        EXPECT_EQ(waveDeviceName(dir, 2), "");
        EXPECT_EQ(waveDeviceName(dir, -1), "");
    }
}

TEST(BenchDevices, FormatQueriesAndRefusals) {
    BenchFile bench("[Bench]\nRefusedRates=96000\nRefusedBits=24\n");
    EXPECT_EQ(queryWaveFormat(In, 0, makeWaveFormat(44100, 16, false)), 0);
    EXPECT_EQ(queryWaveFormat(In, 0, makeWaveFormat(48000, 32, true)), 0);
    EXPECT_EQ(queryWaveFormat(In, 0, makeWaveFormat(96000, 16, false)), 32);
    EXPECT_EQ(queryWaveFormat(Out, 1, makeWaveFormat(48000, 24, true)), 32);
    EXPECT_EQ(queryWaveFormat(In, 2, makeWaveFormat(44100, 16, false)), 2);
    TWAVEFORMATEXTENSIBLE odd = makeWaveFormat(44100, 12, false);
    EXPECT_EQ(queryWaveFormat(In, 0, odd), 32);
    TWAVEFORMATEXTENSIBLE mono = makeWaveFormat(44100, 16, false);
    mono.Format.nChannels = 1;
    EXPECT_EQ(queryWaveFormat(In, 0, mono), 32);
    std::unique_ptr<WaveDevice> dev;
    EXPECT_EQ(openWaveDevice(In, 0, makeWaveFormat(96000, 16, false), nullptr, dev), 32);
    EXPECT_FALSE(dev);
}

TEST(BenchDevices, OpenErrorsAreInjectedPerDirection) {
    BenchFile bench("[Bench]\nOpenError=4\nOpenErrorOutput=6\n");
    std::unique_ptr<WaveDevice> dev;
    EXPECT_EQ(openWaveDevice(In, 0, makeWaveFormat(44100, 16, false), nullptr, dev), 4);
    EXPECT_EQ(openWaveDevice(Out, 0, makeWaveFormat(44100, 16, false), nullptr, dev), 6);
    EXPECT_FALSE(dev);
}

TEST(BenchDevices, HeaderRulesAndReset) {
    BenchFile bench("[Bench]\nSpeedFactor=1\n");
    CountingSemaphore sig;
    std::unique_ptr<WaveDevice> dev;
    ASSERT_EQ(openWaveDevice(In, 0, makeWaveFormat(44100, 16, false), &sig, dev), 0);
    EXPECT_TRUE(sig.tryAcquire());       // the open signal
    std::vector<uint8_t> mem(44100 * 4); // one second: still filling when reset
    WaveHeader h;
    h.lpData = mem.data();
    h.dwBufferLength = 44101; // not whole frames
    EXPECT_EQ(dev->prepareHeader(h), 11);
    h.dwBufferLength = static_cast<uint32_t>(mem.size());
    EXPECT_EQ(dev->addBuffer(h), 11); // not prepared
    ASSERT_EQ(dev->prepareHeader(h), 0);
    ASSERT_EQ(dev->addBuffer(h), 0);
    EXPECT_EQ(dev->addBuffer(h), 33);
    EXPECT_EQ(dev->unprepareHeader(h), 33);
    ASSERT_EQ(dev->start(), 0);
    EXPECT_TRUE(waitFor([&] { return dev->framesProcessed() > 100; }));
    EXPECT_EQ(dev->close(), 33); // still queued
    ASSERT_EQ(dev->reset(), 0);
    EXPECT_TRUE(h.isDone());
    // A partly filled buffer comes back with the bytes it holds.
    EXPECT_GT(h.bytesRecorded(), 0u);
    EXPECT_LT(h.bytesRecorded(), h.dwBufferLength);
    EXPECT_EQ(h.bytesRecorded() % 4, 0u);
    EXPECT_EQ(dev->unprepareHeader(h), 0);
    EXPECT_EQ(dev->close(), 0);
    EXPECT_EQ(dev->close(), 5);
}

// The input of a pair records exactly what its output plays: unity gain, 16-bit values intact,
// no gap and no repeat over 2 s of audio (at 4 times real time, so that a sanitizer build on a
// busy machine keeps up), with the right channel fed from the left output through a 100-sample
// delay.
TEST(BenchDevices, InputRecordsWhatTheOutputPlays) {
    BenchFile bench("[Bench]\nSpeedFactor=4\nLatencyMs=5\n[Right]\nSource=L\nDelaySamples=100\n");
    const auto fmt = makeWaveFormat(48000, 16, false);
    // 16 x 100 ms of queued audio: 400 ms of real time to refill, so that even a sanitizer
    // build on a busy machine keeps the output fed (a late refill is a true underrun).
    Driver in(In, fmt, 4800, 16), out(Out, fmt, 4800, 16);
    ASSERT_EQ(in.opened, 0);
    ASSERT_EQ(out.opened, 0);
    std::mutex m;
    std::vector<int16_t> rec;
    in.run(
        [&](const uint8_t* p, size_t bytes) {
            auto v = toSamples(p, bytes);
            std::lock_guard lock(m);
            rec.insert(rec.end(), v.begin(), v.end());
        },
        {});
    // Output: a counter 1, 2, 3, ... on the left, its negative on the right.
    int16_t counter = 0;
    out.run({}, [&](uint8_t* p, size_t bytes) {
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            counter = static_cast<int16_t>(counter == 30000 ? 1 : counter + 1);
            int16_t lr[2] = {counter, static_cast<int16_t>(-counter)};
            std::memcpy(p + i, lr, 4);
        }
    });
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        size_t played = 0;
        for (size_t i = 0; i < rec.size(); i += 2)
            played += rec[i] != 0;
        return played > 70000;
    }));
    const uint64_t outXruns = out.device()->xruns(), inXruns = in.device()->xruns();
    out.stop();
    in.stop();
    // The right input is the left one 100 samples later, always: the delay sits in the
    // device under test, which sees every frame the input records.
    int mismatches = 0;
    for (size_t k = 100; k < rec.size() / 2; ++k)
        if (rec[2 * k + 1] != rec[2 * (k - 100)] && mismatches++ == 0)
            ADD_FAILURE() << "right frame " << k << ": " << rec[2 * k + 1];
    for (size_t k = 0; k < 100; ++k)
        EXPECT_EQ(rec[2 * k + 1], 0);
    // The left input carries the counter without a wrong, repeated or skipped value. A late
    // refill on a loaded machine is a true underrun of the output: silence in between, after
    // which the counter goes on where it stopped. Only frames the input itself had to drop
    // (its xruns) may skip values.
    int16_t last = 0;
    size_t played = 0;
    for (size_t k = 0; k < rec.size() / 2; ++k) {
        const int16_t v = rec[2 * k];
        if (v == 0) continue;
        const int16_t expect = static_cast<int16_t>(last == 30000 ? 1 : last + 1);
        if (last != 0 && v != expect && (inXruns == 0 || v <= 0) && mismatches++ == 0)
            ADD_FAILURE() << "left frame " << k << ": " << v << " after " << last << "; xruns out "
                          << outXruns << " in " << inXruns;
        last = v;
        ++played;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(played, 60000u);
}

// A bench output hands its buffers back as soon as they are on the wire, ahead of its clock;
// what it wrote still reaches the input after it closed, as a device plays out its FIFO.
TEST(BenchDevices, OutputTailReachesTheInputAfterClose) {
    BenchFile bench("[Bench]\nSpeedFactor=4\n");
    const auto fmt = makeWaveFormat(48000, 16, false);
    Driver in(In, fmt, 4800, 8);
    ASSERT_EQ(in.opened, 0);
    std::mutex m;
    std::vector<int16_t> rec;
    in.run(
        [&](const uint8_t* p, size_t bytes) {
            auto v = toSamples(p, bytes);
            std::lock_guard lock(m);
            rec.insert(rec.end(), v.begin(), v.end());
        },
        {});
    CountingSemaphore sig;
    std::unique_ptr<WaveDevice> out;
    ASSERT_EQ(openWaveDevice(Out, 0, fmt, &sig, out), 0);
    std::unique_ptr<WaveDevice> second;
    EXPECT_EQ(openWaveDevice(Out, 0, fmt, nullptr, second), 4); // one output per bench
    std::vector<int16_t> burst(2 * 4800, 1000);
    WaveHeader h;
    h.lpData = reinterpret_cast<uint8_t*>(burst.data());
    h.dwBufferLength = 4800 * 4;
    ASSERT_EQ(out->prepareHeader(h), 0);
    ASSERT_EQ(out->addBuffer(h), 0);
    ASSERT_EQ(out->start(), 0);
    ASSERT_TRUE(waitFor([&] { return h.isDone(); }));
    EXPECT_EQ(out->reset(), 0);
    EXPECT_EQ(out->close(), 0);
    auto heard = [&] {
        std::lock_guard lock(m);
        size_t n = 0;
        for (size_t i = 0; i + 1 < rec.size(); i += 2)
            n += rec[i] == 1000 && rec[i + 1] == 1000;
        return std::make_pair(n, rec.size() / 2);
    };
    ASSERT_TRUE(waitFor([&] { return heard().first >= 4800; }));
    // A further 200 ms of audio brings nothing more of it.
    const size_t frames = heard().second;
    ASSERT_TRUE(waitFor([&] { return heard().second > frames + 9600; }));
    in.stop();
    EXPECT_EQ(heard().first, 4800u);
}

// With the output closed the input records silence, plus what the device under test adds.
TEST(BenchDevices, SilenceWithoutAnOutputPlusDc) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nDC=0.25\n[Right]\nDC=-2\n");
    Driver in(In, makeWaveFormat(44100, 16, false), 441);
    ASSERT_EQ(in.opened, 0);
    std::mutex m;
    std::vector<int16_t> rec;
    in.run(
        [&](const uint8_t* p, size_t bytes) {
            auto v = toSamples(p, bytes);
            std::lock_guard lock(m);
            rec.insert(rec.end(), v.begin(), v.end());
        },
        {});
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return rec.size() > 4410;
    }));
    in.stop();
    for (size_t i = 0; i + 1 < rec.size(); i += 2) {
        ASSERT_EQ(rec[i], 8192);
        ASSERT_EQ(rec[i + 1], -32768); // clipped at full scale
    }
}

// The left input's RMS in dB re full scale over 0.2 s of a running input (the first block, which
// may hold the DUT's start, left out).
double recordedLevelDb() {
    Driver in(In, makeWaveFormat(48000, 16, false), 4800);
    EXPECT_EQ(in.opened, 0);
    std::mutex m;
    std::vector<int16_t> rec;
    in.run(
        [&](const uint8_t* p, size_t bytes) {
            auto v = toSamples(p, bytes);
            std::lock_guard lock(m);
            rec.insert(rec.end(), v.begin(), v.end());
        },
        {});
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard lock(m);
        return rec.size() > 6 * 9600;
    }));
    in.stop();
    double sum = 0;
    size_t n = 0;
    for (size_t i = 2 * 9600; i < 6 * 9600; i += 2, ++n)
        sum += (rec[i] / 32768.0) * (rec[i] / 32768.0);
    return 10 * std::log10(sum / n + 1e-30);
}

TEST(BenchMixer, CaptureLevelAndSourceScaleTheInput) {
    BenchFile bench("[Bench]\nSpeedFactor=20\n[Left]\nHum=1000,-6\n");
    BenchMixerSystem system;
    auto dev = system.open(0);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->productName(), "Virtual Bench 1");
    mixer::LineInfo rec, line;
    ASSERT_TRUE(dev->destination(0, rec));
    ASSERT_TRUE(dev->source(0, 0, line));
    std::vector<mixer::ControlInfo> recCtl, lineCtl;
    ASSERT_TRUE(dev->controls(rec, recCtl));
    ASSERT_TRUE(dev->controls(line, lineCtl));
    const uint32_t mux = recCtl.at(0).id, volume = lineCtl.at(0).id;
    std::vector<std::string> items;
    ASSERT_TRUE(dev->itemTexts(mux, items));
    EXPECT_EQ(items, (std::vector<std::string>{"Line", "Mic"}));

    const double full = recordedLevelDb();
    EXPECT_NEAR(full, -9.03, 0.05);         // a -6 dBFS peak sine
    ASSERT_TRUE(dev->write(volume, 32767)); // 50 %
    EXPECT_NEAR(recordedLevelDb() - full, -6.02, 0.05);
    const uint32_t mic[] = {0, 1};
    ASSERT_TRUE(dev->writeList(mux, mic));
    EXPECT_LT(recordedLevelDb(), -100.0);
    const uint32_t lineSel[] = {1, 0};
    dev->writeList(mux, lineSel);
    dev->write(volume, mixer::kFullVolume);
}

TEST(BenchMixer, WritesReachTheOtherDevicesOfThePair) {
    BenchMixerSystem system;
    auto a = system.open(1), b = system.open(1), other = system.open(0);
    std::vector<uint32_t> heardB, heardOther, heardA;
    a->setChangeListener([&](uint32_t c) { heardA.push_back(c); });
    b->setChangeListener([&](uint32_t c) { heardB.push_back(c); });
    other->setChangeListener([&](uint32_t c) { heardOther.push_back(c); });
    mixer::LineInfo play;
    std::vector<mixer::ControlInfo> ctl;
    ASSERT_TRUE(a->destination(1, play));
    ASSERT_TRUE(a->controls(play, ctl));
    const uint32_t master = ctl.at(0).id;
    uint32_t before = 0;
    ASSERT_TRUE(a->read(master, before));
    a->write(master, 1234);
    uint32_t seen = 0;
    ASSERT_TRUE(b->read(master, seen));
    EXPECT_EQ(seen, 1234u);
    EXPECT_EQ(heardB, (std::vector<uint32_t>{master}));
    EXPECT_TRUE(heardA.empty());
    EXPECT_TRUE(heardOther.empty());
    EXPECT_FALSE(a->source(0, 2, play));
    a->write(master, before);
}

TEST(BenchDevices, StallAfterBuffers) {
    BenchFile bench("[Bench]\nSpeedFactor=20\nStallAfterBuffers=3\n");
    Driver in(In, makeWaveFormat(44100, 16, false), 441);
    ASSERT_EQ(in.opened, 0);
    in.run([](const uint8_t*, size_t) {}, {});
    ASSERT_TRUE(waitFor([&] { return in.device()->xruns() > 44100; }));
    EXPECT_EQ(in.buffers.load(), 3);
}

TEST(ContainerConversion, RoundTripAndClipping) {
    struct Case {
        int bytes, bits;
        double in, out;
        bool clipped;
    };
    const Case cases[] = {
        {1, 8, 0.0, 0.0, false},
        {1, 8, -1.0, -1.0, false},
        {1, 8, 1.0, 127 / 128.0, true},
        {2, 16, 0.5, 0.5, false},
        {2, 16, -1.5, -1.0, true},
        {2, 16, 1.0 / 65536, 0.0, false}, // ties to even
        {4, 24, 1.0, 8388607 / 8388608.0, true},
        {4, 32, -1.0, -1.0, false},
    };
    for (const auto& c : cases) {
        uint8_t buf[4] = {};
        EXPECT_EQ(doubleToContainer(c.in, buf, c.bytes, c.bits), c.clipped)
            << c.bits << " " << c.in;
        EXPECT_DOUBLE_EQ(containerToDouble(buf, c.bytes), c.out) << c.bits << " " << c.in;
    }
    uint8_t buf[4];
    doubleToContainer(1.0, buf, 4, 24);
    int32_t s;
    std::memcpy(&s, buf, 4);
    EXPECT_EQ(s, 0x7FFFFF00); // left-justified
}

} // namespace
} // namespace tonalyx
