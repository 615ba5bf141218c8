// The device-under-test stages of the virtual bench on rendered blocks, against closed forms,
// and the reading of the bench file.
#include "soundservice/device/bench_dut.h"

#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

// Reads a bench config from INI text held in memory, so the key tests need no file on disk and
// skip the file checks that loadBenchConfig makes; the result of fromText is dereferenced without
// a check.
BenchConfig parse(const char* text) {
    return parseBenchConfig(*IniDocument::fromText(text));
}

// Each value is computed as -1 + step * i rather than by adding step repeatedly, so a caller can
// recompute the exact same input; with the default step, 201 values run from -1 to +1.
std::vector<double> ramp(size_t n, double step = 0.01) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = -1.0 + step * static_cast<double>(i);
    return x;
}

// A missing file is not a warning: each side is fed from its own output (left 0, right 1) at
// real-time speed with no latency and no noise, and both chains have no stages.
TEST(BenchConfig, NoFileIsAPlainWire) {
    BenchConfig cfg = loadBenchConfig("/nonexistent/VirtualBench.ini");
    EXPECT_EQ(cfg.channel[0].source, 0);
    EXPECT_EQ(cfg.channel[1].source, 1);
    EXPECT_EQ(cfg.latencyMs, 0.0);
    EXPECT_EQ(cfg.speedFactor, 1.0);
    EXPECT_FALSE(cfg.noiseDbfs);
    EXPECT_TRUE(cfg.warnings.empty());
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(DutChain(cfg.channel[side], cfg, 48000, side).stageCount(), 0u);
}

TEST(BenchConfig, ReadsEveryKey) {
    BenchConfig cfg =
        parse("[Bench]\nLatencyMs=12.5\nSeed=7\nNoiseDbfs=-90\nSpeedFactor=8\nPinkDbfs=-80\n"
              "CrosstalkDb=-60\n"
              "OpenError=4\nOpenErrorOutput=6\nStallAfterBuffers=3\nStartDelayMs=1500\n"
              "RefusedRates=96000, 192000\nRefusedBits=24\n"
              "[Left]\nSource=R\nGainDb=-6\nDelaySamples=10\nDC=0,01\n"
              "Poly=1,0.1\nClipAt=0.9\nBiquads=1,0,0,-0.5,0; 0.5,0.5,0,0,0\n"
              "Hum=50,-60\n[Right]\nSource=none\n");
    // One key of each kind, all valid, so any warning here means a key was not recognised.
    EXPECT_TRUE(cfg.warnings.empty());
    EXPECT_EQ(cfg.latencyMs, 12.5);
    EXPECT_EQ(cfg.seed, 7u);
    EXPECT_EQ(cfg.startDelayMs, 1500.0);
    EXPECT_EQ(*cfg.noiseDbfs, -90.0);
    EXPECT_EQ(cfg.speedFactor, 8.0);
    EXPECT_EQ(*cfg.pinkDbfs, -80.0);
    EXPECT_EQ(*cfg.crosstalkDb, -60.0);
    EXPECT_EQ(cfg.openErrorInput, 4);
    EXPECT_EQ(cfg.openErrorOutput, 6);
    EXPECT_EQ(cfg.stallInputAfterBuffers, 3);
    // The single StallAfterBuffers key in [Bench] sets only the input stall, while the output
    // stall keeps -1, its unset value.
    EXPECT_EQ(cfg.stallOutputAfterBuffers, -1);
    EXPECT_EQ(cfg.refusedRates, (std::vector<int64_t>{96000, 192000}));
    EXPECT_EQ(cfg.refusedBits, (std::vector<int64_t>{24}));
    const auto& l = cfg.channel[0];
    // Source=R maps to index 1, and Source=none on the right maps to -1.
    EXPECT_EQ(l.source, 1);
    EXPECT_EQ(l.gainDb, -6.0);
    EXPECT_EQ(l.delaySamples, 10);
    EXPECT_EQ(l.dc, 0.01); // "," read as decimal point
    EXPECT_EQ(l.poly, (std::vector<double>{1.0, 0.1}));
    EXPECT_EQ(l.clipAt, 0.9);
    ASSERT_EQ(l.biquads.size(), 2u);
    EXPECT_EQ(l.biquads[0][3], -0.5);
    EXPECT_EQ(l.biquads[1][1], 0.5);
    ASSERT_TRUE(l.hum);
    EXPECT_EQ((*l.hum)[0], 50.0);
    EXPECT_EQ(cfg.channel[1].source, -1);
    // Gain, delay, biquads, poly, clip, DC, hum, white and pink noise.
    EXPECT_EQ(DutChain(l, cfg, 48000, 0).stageCount(), 9u);
}

TEST(BenchConfig, BadValuesAreIgnoredWithAWarning) {
    BenchConfig cfg = parse("[Bench]\nLatencyMs=abc\nSpeedFactor=0\nRefusedRates=44100,x\n"
                            "StallAfterBuffers=-5\n[Left]\nSource=middle\nGainDb=1e400\n"
                            "DelaySamples=-1\nPoly=1,,2\nBiquads=1,0,0,0\nHum=50\n"
                            "[Right]\nClipAt=-1\n");
    // One warning per bad value: abc, a zero speed, the x in the rate list, a negative stall,
    // Source=middle, a gain that overflows a double, a negative delay, an empty poly term, a
    // biquad with four of its five coefficients, a hum without a level and a negative clip.
    EXPECT_EQ(cfg.warnings.size(), 11u);
    EXPECT_EQ(cfg.latencyMs, 0.0);
    EXPECT_EQ(cfg.speedFactor, 1.0);
    // A list with one bad item is dropped whole, so the valid 44100 does not survive.
    EXPECT_TRUE(cfg.refusedRates.empty());
    EXPECT_EQ(cfg.stallInputAfterBuffers, -1);
    EXPECT_EQ(cfg.channel[0].source, 0);
    EXPECT_EQ(cfg.channel[0].gainDb, 0.0);
    EXPECT_EQ(cfg.channel[0].delaySamples, 0);
    EXPECT_TRUE(cfg.channel[0].poly.empty());
    EXPECT_TRUE(cfg.channel[0].biquads.empty());
    EXPECT_FALSE(cfg.channel[0].hum);
    EXPECT_EQ(cfg.channel[1].clipAt, 0.0);
}

TEST(BenchConfig, UnknownKeysAreReported) {
    // Keys are checked per section: NoiseDbfs is valid in [Bench] but is reported under [Left].
    // The unknown [Amplifier] section and its key add no warning, as the count of two shows.
    BenchConfig cfg = parse("[Bench]\nLatency=5\n[Left]\nNoiseDbfs=-90\n[Amplifier]\nLoad=1\n");
    ASSERT_EQ(cfg.warnings.size(), 2u);
    EXPECT_NE(cfg.warnings[0].find("[Bench] Latency"), std::string::npos);
    EXPECT_NE(cfg.warnings[1].find("[Left] NoiseDbfs"), std::string::npos);
}

// What cannot be simulated is refused with the reason; a FIFO is never opened for reading.
TEST(BenchConfig, FilesThatCannotBeABenchAreRefused) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tonalyx-bench-refusal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo.ini";
    // Opening a FIFO for reading blocks until a writer appears, so the loader must refuse it from
    // its file type alone.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = dir / "big.ini";
    // The semicolons alone already fill the size limit, and the header and newline push the file
    // past it.
    std::ofstream(big) << "[Bench]\n" << std::string(kMaxBenchFileBytes, ';') << "\n";
    const auto many = dir / "many.ini";
    {
        std::ofstream f(many);
        // The loop runs one step past the limit, so the file holds exactly one section more than
        // is allowed.
        for (int i = 0; i <= kMaxBenchSections; ++i)
            f << "[S" << i << "]\n";
    }
    struct Case {
        std::filesystem::path file;
        const char* reason;
    };
    const Case cases[] = {
        {dir, "not a regular file"},
        {fifo, "not a regular file"},
        {big, "larger than"},
        {many, "sections"},
    };
    for (const auto& c : cases) {
        BenchConfig cfg = loadBenchConfig(c.file);
        // Each refused file is unusable and gives exactly one warning, which names the reason.
        EXPECT_FALSE(cfg.usable) << c.file;
        ASSERT_EQ(cfg.warnings.size(), 1u) << c.file;
        EXPECT_NE(cfg.warnings[0].find(c.reason), std::string::npos) << cfg.warnings[0];
    }
    // Garbage is no bench either, but a plain wire can stand in for it: said, not refused.
    const auto garbage = dir / "garbage.ini";
    // Bytes that form no INI section at all.
    std::ofstream(garbage) << "\x7f"
                           << "ELF binary junk\n\x01\x02";
    BenchConfig cfg = loadBenchConfig(garbage);
    // Unlike the refused files this one stays usable, and it falls back to the plain wire with a
    // warning that there is no [Bench] section.
    EXPECT_TRUE(cfg.usable);
    ASSERT_FALSE(cfg.warnings.empty());
    EXPECT_NE(cfg.warnings.back().find("no [Bench]"), std::string::npos) << cfg.warnings.back();
    std::filesystem::remove_all(dir);
}

TEST(BenchConfig, ExampleFilesReadWithoutWarnings) {
    int files = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(TONALYX_SOURCE_DIR) + "/examples/bench")) {
        if (e.path().extension() != ".ini") continue;
        ++files;
        BenchConfig cfg = loadBenchConfig(e.path());
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // called only when warnings is not empty.
        EXPECT_TRUE(cfg.warnings.empty()) << e.path() << ": " << cfg.warnings.front();
    }
    EXPECT_GE(files, 4);
    BenchConfig filters =
        loadBenchConfig(std::string(TONALYX_SOURCE_DIR) + "/examples/bench/filters.ini");
    // The right channel of the filters example carries a cascade of four sections.
    EXPECT_EQ(filters.channel[1].biquads.size(), 4u);
}

// Memoryless stages: a table of (stage, closed form) on a ramp over -1 .. +1.
TEST(DutStages, MemorylessStagesMatchTheirFormulas) {
    struct Case {
        const char* name;
        std::unique_ptr<DutStage> stage;
        // A plain function pointer, so each captureless lambda below converts to it.
        double (*expect)(double);
    };
    std::vector<Case> cases;
    // The constant is 10^(-6/20), so the stage and the expected value agree to the last bit.
    cases.push_back({"gain -6 dB", std::make_unique<GainStage>(std::pow(10.0, -6.0 / 20.0)),
                     [](double x) { return x * 0.50118723362727224; }});
    cases.push_back({"poly 0.5x + 0.25x^3",
                     std::make_unique<PolyStage>(std::vector{0.5, 0.0, 0.25}),
                     [](double x) { return 0.5 * x + 0.25 * x * x * x; }});
    cases.push_back({"clip 0.3", std::make_unique<ClipStage>(0.3), [](double x) {
                         return x > 0.3 ? 0.3 : x < -0.3 ? -0.3 : x;
                     }});
    cases.push_back(
        {"dc", std::make_unique<OffsetStage>(0.125), [](double x) { return x + 0.125; }});
    for (auto& c : cases) {
        auto x = ramp(201);
        // Stages work in place and overwrite the ramp with their output.
        c.stage->process(x.data(), x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            // Recomputed exactly as ramp() produced it, which allows the 1e-15 tolerance.
            double in = -1.0 + 0.01 * static_cast<double>(i);
            EXPECT_NEAR(x[i], c.expect(in), 1e-15) << c.name << " at " << in;
        }
    }
}

TEST(DutStages, DelayIsExactAcrossBlocks) {
    DelayStage d(5);
    auto x = ramp(64);
    auto y = x;
    d.process(y.data(), 13); // block edges must not matter
    d.process(y.data() + 13, y.size() - 13);
    // The first 5 outputs come from the delay line's initial zeros, and every later output is the
    // input from 5 samples before.
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], i < 5 ? 0.0 : x[i - 5]) << i;
}

// Two first-order sections in cascade: h[n] = (a^(n+1) - b^(n+1)) / (a - b) for poles a, b.
TEST(DutStages, BiquadCascadeImpulseResponseIsClosedForm) {
    const double a = 0.5, b = -0.25;
    // Coefficients are {b0, b1, b2, a1, a2} with denominator 1 + a1 z^-1 + a2 z^-2 (see the H
    // computation below), so a1 = -a puts a pole at a. Worked: h[2] = (0.125 + 0.015625) / 0.75 =
    // 0.1875.
    BiquadStage s({{1, 0, 0, -a, 0}, {1, 0, 0, -b, 0}});
    std::vector<double> x(40, 0.0);
    x[0] = 1.0;
    s.process(x.data(), 17);
    s.process(x.data() + 17, x.size() - 17);
    for (size_t n = 0; n < x.size(); ++n) {
        double h = (std::pow(a, n + 1.0) - std::pow(b, n + 1.0)) / (a - b);
        EXPECT_NEAR(x[n], h, 1e-15) << n;
    }
}

// A resonant second-order section: the steady-state sine gain and phase equal H(e^jw).
TEST(DutStages, BiquadSineResponseMatchesTransferFunction) {
    const double r = 0.9, w0 = 0.3;
    // Poles at r e^(+-j w0): the denominator is 1 - 2r cos(w0) z^-1 + r^2 z^-2.
    const std::array<double, 5> c{0.2, 0.1, -0.05, -2 * r * std::cos(w0), r * r};
    BiquadStage s({c});
    const double w = 0.25;
    const size_t n = 4000;
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(w * static_cast<double>(i));
    s.process(x.data(), n);
    // This z stands for z^-1 = e^(-jw), matching the powers used in the coefficient layout.
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> h =
        (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
    // The transient decays as r^n: after 1000 samples it is below 1e-40.
    for (size_t i = 1000; i < n; ++i) {
        double expect = std::abs(h) * std::sin(w * static_cast<double>(i) + std::arg(h));
        ASSERT_NEAR(x[i], expect, 1e-12) << i;
    }
}

TEST(DutStages, HumAndNoiseHaveTheirLevels) {
    const double rate = 48000;
    BenchConfig cfg;
    // A peak of -20 dBFS is 0.1, so the RMS is 0.1 / sqrt 2.
    cfg.channel[0].hum = std::array<double, 2>{50.0, -20.0};
    DutChain hum(cfg.channel[0], cfg, rate, 0);
    std::vector<double> x(48000, 0.0); // 50 whole periods
    hum.process(x.data(), x.size());
    double peak = 0, sumsq = 0;
    for (double v : x) {
        peak = std::max(peak, std::fabs(v));
        sumsq += v * v;
    }
    EXPECT_NEAR(peak, 0.1, 1e-6);
    EXPECT_NEAR(std::sqrt(sumsq / x.size()), 0.1 / std::numbers::sqrt2, 1e-9);

    cfg = BenchConfig();
    // -40 dBFS RMS is 10^(-40/20) = 0.01.
    cfg.noiseDbfs = -40.0;
    cfg.seed = 42;
    // Left and right from one seed, plus a second left chain to show that the sequence can be
    // repeated.
    DutChain nl(cfg.channel[0], cfg, rate, 0), nr(cfg.channel[1], cfg, rate, 1),
        again(cfg.channel[0], cfg, rate, 0);
    std::vector<double> l(200000, 0.0), r(l), l2(l);
    nl.process(l.data(), l.size());
    nr.process(r.data(), r.size());
    again.process(l2.data(), l2.size());
    double sl = 0, slr = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        sl += l[i] * l[i];
        slr += l[i] * r[i];
    }
    // RMS estimate over 200000 samples: relative standard error about 0.16 %.
    EXPECT_NEAR(std::sqrt(sl / l.size()), 0.01, 0.01 * 0.01);
    // A normalised cross term under 1 % means that the two sides draw distinct sequences.
    EXPECT_LT(std::fabs(slr / sl), 0.01); // the sides are uncorrelated
    EXPECT_EQ(l, l2);                     // the seed fixes the sequence
}

// The FM stage against the instantaneous frequency it promises, f (1 + dev sin(2 pi r t)):
// the frequency of each half period of a 3150 Hz sine, from interpolated zero crossings, swings
// between f (1 - dev) and f (1 + dev) (1e-3 relative: a half period averages the modulation and
// the crossings are found by linear interpolation).
TEST(DutStages, FrequencyModulationSwingsByThePeakDeviation) {
    BenchConfig cfg = parse("[Left]\nFM=4,1\n[Right]\nFM=4,20\n");
    ASSERT_TRUE(cfg.channel[0].fm);
    EXPECT_EQ((*cfg.channel[0].fm)[1], 1.0);
    EXPECT_FALSE(cfg.channel[1].fm);
    // The single warning rejects the right channel's 20, which leaves its FM unset.
    EXPECT_EQ(cfg.warnings.size(), 1u);

    const double rate = 48000, f = 3150, dev = 0.01;
    // With a 1 % deviation the half-period frequency should swing between 3118.5 Hz and 3181.5 Hz.
    FmStage fm(4, dev, rate);
    std::vector<double> x(96000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
    for (size_t at = 0; at < x.size(); at += 512) // in blocks, as the bench runs it
        fm.process(x.data() + at, std::min<size_t>(512, x.size() - at));
    std::vector<double> crossings;
    // The first 1000 samples are skipped before the crossings are collected.
    for (size_t i = 1000; i < x.size(); ++i)
        if ((x[i - 1] < 0) != (x[i] < 0))
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    double lo = 1e9, hi = 0;
    for (size_t k = 1; k < crossings.size(); ++k) {
        // Two crossings are half a period apart. At 3150 Hz that is about 7.62 samples, giving
        // 48000 / 15.24 = 3150 Hz.
        const double inst = rate / (2 * (crossings[k] - crossings[k - 1]));
        lo = std::min(lo, inst);
        hi = std::max(hi, inst);
    }
    EXPECT_NEAR(hi / f, 1 + dev, 1e-3);
    EXPECT_NEAR(lo / f, 1 - dev, 1e-3);
}

TEST(DutStages, ChainRunsGainBeforeClipAndDcAfterIt) {
    BenchConfig cfg;
    cfg.channel[0].gainDb = 20.0;
    cfg.channel[0].clipAt = 0.5;
    cfg.channel[0].dc = 0.25;
    DutChain ch(cfg.channel[0], cfg, 48000, 0);
    std::vector<double> x{0.01, 0.04, 0.2, -0.2};
    // A gain of +20 dB is x10, then a clip at 0.5, then +0.25 DC. For example, 0.2 becomes 2, is
    // clipped to 0.5 and ends at 0.75, while -0.2 becomes -0.5 and ends at -0.25; this order
    // proves that the clip comes after the gain and before the DC.
    ch.process(x.data(), x.size());
    EXPECT_NEAR(x[0], 0.1 + 0.25, 1e-12);
    EXPECT_NEAR(x[1], 0.4 + 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(x[2], 0.75);
    EXPECT_DOUBLE_EQ(x[3], -0.25);
}

TEST(DutStages, DividerFollowsTheRails) {
    // An amplifier of +40 dB with rails at 40 units, then a -40 dB divider before the input.
    auto cfg = parse("[Left]\nGainDb=40\nClipAt=40\nDividerDb=-40\n");
    DutChain ch(cfg.channel[0], cfg, 48000, 0);
    std::vector<double> x{0.1, 0.5, -1.0};
    // A gain of x100, a clip at 40, then x0.01. For example, 0.1 becomes 10 and returns as 0.1,
    // while 0.5 becomes 50, is held at 40 and ends at 0.4.
    ch.process(x.data(), x.size());
    EXPECT_NEAR(x[0], 0.1, 1e-12);
    EXPECT_NEAR(x[1], 0.4, 1e-12);
    EXPECT_NEAR(x[2], -0.4, 1e-12);
}

} // namespace
} // namespace tonalyx
