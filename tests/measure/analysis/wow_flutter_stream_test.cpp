// The streaming wow-and-flutter chain against the block analysis of the same blocks: a run of
// overlapping blocks of one recording, as the live FFT hands them over, must read what each
// block reads on its own within 0.001 % W&F, through settings changes, carrier changes and gaps.
#include "dsp/samplemem.h"
#include "measure/analysis/analysis_functions.h"
#include "measure/analysis/wow_flutter_stream.h"
#include "measure/analysis_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

constexpr double kRate = 48000;
constexpr double kPi = std::numbers::pi;

// What the virtual bench's frequency-modulation stage makes of a tone: every frequency f leaves
// as f (1 + dev sin 2 pi rate t), a delay line read at dev / (2 pi rate) cos 2 pi rate t; plus
// white noise at -90 dBFS. Left 4 Hz at 0.1 %, right 20 Hz at 0.05 %.
std::vector<double> recording(int64_t n, double carrier, double rate, double dev, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<double> noise(0, std::pow(10.0, -90.0 / 20));
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double d = dev / (2 * kPi * rate) * std::cos(2 * kPi * rate * t);
        x[size_t(i)] = 0.5 * std::sin(2 * kPi * carrier * (t - d)) + noise(g);
    }
    return x;
}

void block(const std::vector<double>& x, int64_t end, Tsamplemem& m) {
    std::copy(x.begin() + (end - m.samples()), x.begin() + end, m.smpoi());
}

cAnaPara settings(eWuFMess standard, eWuFModi mode, bool bandpass, eWuFfreq carrier = e315khz) {
    cAnaPara ap;
    ap.fsampFreq = kRate;
    ap.WuFeFilter = standard;
    ap.WuFmode = mode;
    ap.WuFBP = bandpass;
    ap.WuFfreq = carrier;
    return ap;
}

// One frame: how far the recording moved (the sound service's position moves as far, unless
// `jump` says otherwise) and what changes before it is analysed.
struct Frame {
    int32_t advance;
    std::function<void(cAnaPara&)> change = nullptr;
    int64_t jump = 0; // added to the reported position only: a gap the data do not show
};

// Runs the frames over one recording: each block analysed on its own and by the stream.
// Returns the largest difference in W&F percent.
double compare(const std::vector<double>& left, const std::vector<double>& right, int32_t n,
               cAnaPara ap, const std::vector<Frame>& frames, const std::string& name,
               int64_t* run = nullptr) {
    WowFlutterStream stream;
    int64_t end = n, reported = 1000 + n;
    double worst = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        end += frames[f].advance;
        reported += frames[f].advance + frames[f].jump;
        if (frames[f].change) frames[f].change(ap);
        Tsamplemem l(n), r(n);
        block(left, end, l);
        block(right, end, r);
        const std::array<double, 2> want = wowFlutterDetectors(&l, &r, ap);
        const std::array<double, 2> got = stream.update(&l, &r, ap, reported & 0x7FFFFFFF);
        for (size_t c = 0; c < 2; ++c) {
            EXPECT_GT(want[c], 0) << name << " frame " << f;
            const double diff = std::fabs(got[c] - want[c]) * 100; // percent W&F
            worst = std::max(worst, diff);
            EXPECT_LT(diff, 0.001) << name << ", frame " << f << ", channel " << c << ": "
                                   << got[c] * 100 << " % against " << want[c] * 100 << " %";
        }
    }
    if (run) *run = stream.samplesRun();
    return worst;
}

} // namespace

TEST(WowFlutterStream, OverlappingBlocksOfTheDefaultSetupReadAsEachBlock) {
    // DIN/IEC with the 4 Hz weighting at 262144 points, frames of 100 ms, one of them odd.
    constexpr int32_t n = 262144;
    const int32_t step = 4800;
    const int frames = 12;
    const auto left = recording(n + frames * step + 1, 3150, 4, 0.001, 1);
    const auto right = recording(n + frames * step + 1, 3150, 20, 0.0005, 2);
    std::vector<Frame> run(frames, Frame{step});
    run[0].advance = 0;
    run[5].advance = step + 1; // an odd count leaves the first sample of a pair waiting
    int64_t samples = 0;
    const double worst =
        compare(left, right, n, settings(eDINIEC, eWuF, true), run, "DIN", &samples);
    // After the first whole block only what is new went through the chain.
    EXPECT_EQ(samples, n + (frames - 1) * step + 1);
    std::printf("DIN 262144: largest difference %.2e %% W&F\n", worst);
}

TEST(WowFlutterStream, EveryStandardAndModeReadsAsTheBlock) {
    constexpr int32_t n = 65536;
    const int32_t step = 4096;
    const int frames = 8;
    const auto left = recording(n + frames * step, 3150, 4, 0.001, 3);
    const auto right = recording(n + frames * step, 3150, 20, 0.0005, 4);
    struct Case {
        const char* name;
        eWuFMess standard;
        eWuFModi mode;
        bool bandpass;
    };
    // Without the weighting the chain passes DC: the block's mean counts.
    const Case cases[] = {
        {"NAB, W&F, weighted", eNab, eWuF, true},
        {"JIS, wow, weighted", eJIS, eWow, true},
        {"DIN, flutter, weighted", eDINIEC, eFlutter, true},
        {"DIN, W&F, unweighted", eDINIEC, eWuF, false},
        {"NAB, wow, unweighted", eNab, eWow, false},
        {"JIS, W&F, unweighted", eJIS, eWuF, false},
        {"2 sigma, W&F", static_cast<eWuFMess>(3), eWuF, true},
    };
    for (const Case& c : cases) {
        std::vector<Frame> run(frames, Frame{step});
        run[0].advance = 0;
        const double worst =
            compare(left, right, n, settings(c.standard, c.mode, c.bandpass), run, c.name);
        std::printf("%-24s largest difference %.2e %% W&F\n", c.name, worst);
    }
}

TEST(WowFlutterStream, SettingsCarrierAndGapsStartFromTheWholeBlock) {
    constexpr int32_t n = 65536;
    const int32_t step = 4096;
    const auto left = recording(n + 3 * n / 2 + 20 * step, 3000, 4, 0.001, 5);
    const auto right = recording(n + 3 * n / 2 + 20 * step, 3000, 20, 0.0005, 6);
    std::vector<Frame> run = {
        {0},
        {step},
        {step, [](cAnaPara& ap) { ap.WuFeFilter = eJIS; }}, // standard
        {step},
        {step, [](cAnaPara& ap) { ap.WuFfreq = e315khz; }}, // carrier (off the tone)
        {step, [](cAnaPara& ap) { ap.WuFfreq = e3khz; }},   // and back
        {step},
        {3 * n / 2}, // longer than a block
        {step},
        {step, nullptr, 1 << 20}, // position jumps
        {step},
        {0},                                            // the same block again
        {step, [](cAnaPara& ap) { ap.WuFBP = false; }}, // weighting
        {step},
    };
    int64_t samples = 0;
    compare(left, right, n, settings(eDINIEC, eWuF, true, e3khz), run, "changes", &samples);
    // Whole blocks at the start, the two carrier changes, the standard, the long step, the jump
    // and the weighting: seven; the other frames only their new samples.
    EXPECT_EQ(samples, 7 * n + 6 * step);
}
