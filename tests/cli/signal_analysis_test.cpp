#include "cli/signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx::cli;

namespace {

std::vector<double> sine(double amplitude, double freq, double rate, double seconds,
                         double phase = 0.3) {
    std::vector<double> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2 * std::numbers::pi * freq * i / rate + phase);
    return x;
}

} // namespace

// The level of a sine is exact up to the partial period at the end: well below 0.001 dB for
// these lengths. The frequency is the maximum of the windowed spectrum: for a lone tone that
// is the tone itself to far better than the 0.5 Hz the loopback check allows.
TEST(SignalAnalysisTest, SineLevelAndFrequency) {
    struct Case {
        double amplitude, freq, rate, seconds, freqTol;
    };
    const Case cases[] = {
        {0.5, 1000, 48000, 2, 1e-4},    {1.0, 1000.37, 48000, 2, 1e-3},
        {0.5, 997.3, 44100, 0.1, 0.02}, {0.001, 18000.9, 96000, 0.5, 1e-3},
        {0.25, 52.1, 8000, 1, 1e-3},
    };
    for (const auto& c : cases) {
        const auto x = sine(c.amplitude, c.freq, c.rate, c.seconds);
        // The part period at the end shifts the mean square by at most 1/(2 pi periods).
        const double periods = c.freq * c.seconds;
        const double levelTol = 20 * std::log10(1 + 1 / (2 * std::numbers::pi * periods));
        EXPECT_NEAR(levelDbfs(x), 20 * std::log10(c.amplitude), levelTol) << c.freq;
        EXPECT_NEAR(peakFrequency(x, c.rate), c.freq, c.freqTol) << c.freq;
    }
}

TEST(SignalAnalysisTest, StrongestComponentWinsOverHarmonicsAndNoise) {
    auto x = sine(0.5, 1000, 48000, 1);
    const auto h2 = sine(0.05, 2000, 48000, 1, 1.0);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.01);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += h2[i] + noise(rng);
    EXPECT_NEAR(peakFrequency(x, 48000), 1000, 0.01);
}

TEST(SignalAnalysisTest, SilenceAndOverloads) {
    const std::vector<double> silence(4800, 0.0);
    EXPECT_EQ(levelDbfs(silence), -192.0);
    EXPECT_EQ(peakFrequency(silence, 48000), 0.0);
    EXPECT_EQ(overloadCount(silence), 0);
    EXPECT_EQ(levelDbfs({}), -192.0);

    // A sine driven 6 dB past full scale and clipped: two thirds of its samples sit at the rails.
    auto x = sine(2.0, 997.3, 48000, 1, 0);
    for (double& v : x)
        v = std::clamp(v, -1.0, 1.0);
    EXPECT_NEAR(static_cast<double>(overloadCount(x)) / x.size(), 2.0 / 3.0, 0.01);
    EXPECT_EQ(overloadCount(std::vector<double>{0.99996, -0.99998, 32767.0 / 32768.0}), 2);
}
