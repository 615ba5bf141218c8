// The impedance divider, the external source and the room of the bench, against closed forms.
#include "platform/ini_store.h"
#include "soundservice/device/bench_dut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tonalyx {
namespace {

using cd = std::complex<double>;
constexpr double kRate = 48000;
constexpr double kPi = std::numbers::pi;

BenchConfig parse(const std::string& text) {
    return parseBenchConfig(*IniDocument::fromText(text));
}

// The impedance a measurement reads from the two inputs: Rs V_left / (V_right - V_left).
cd readImpedance(cd divider, double rs) {
    return rs * divider / (1.0 - divider);
}

TEST(BenchImpedance, NetworksHaveTheirClosedFormImpedance) {
    auto rl = parse("[Impedance]\nNetwork=series\nR=8\nL=0.0012732395447351627\n").impedance;
    ASSERT_TRUE(rl);
    const cd z1k = networkImpedance(*rl, 1000);
    EXPECT_NEAR(z1k.real(), 8.0, 1e-9);
    EXPECT_NEAR(z1k.imag(), 8.0, 1e-9);

    // Series R-L-C: |Z| = R at 1 / (2 pi sqrt(LC)).
    auto rlc = parse("[Impedance]\nR=2\nL=0.01\nC=0.0001\n").impedance;
    ASSERT_TRUE(rlc);
    const double f0 = 1 / (2 * kPi * std::sqrt(0.01 * 0.0001));
    EXPECT_NEAR(std::abs(networkImpedance(*rlc, f0)), 2.0, 1e-9);

    // Loudspeaker: Re (1 + Qms / Qes) at fs when Le is 0.
    auto spk = parse("[Impedance]\nNetwork=speaker\nRe=6\nFs=45\nQms=4\nQes=0.5\n").impedance;
    ASSERT_TRUE(spk);
    EXPECT_NEAR(std::abs(networkImpedance(*spk, 45)), 6 * (1 + 4 / 0.5), 1e-9);
}

// The driver with a mass on its cone or in a closed box, against the mechanical circuit it
// stands for: Zmot = Bl^2 / (Rms + jw(Mms + m) + 1/(jw Cms) + 1/(jw Cab)), Cab = Vb / (rho c^2
// Sd^2), with Bl^2 = ws Mms Re / Qes, Rms = ws Mms / Qms, Cms = 1 / (ws^2 Mms).
TEST(BenchImpedance, SpeakerWithAddedMassOrBoxIsTheSameDriver) {
    const std::string driver = "[Impedance]\nNetwork=speaker\nRe=6.4\nFs=50\nQms=5\nQes=0.5\n"
                               "Mms=20\nDiameter=200\n";
    const double ws = 2 * kPi * 50, mms = 0.02, sd = kPi * 0.1 * 0.1;
    const double bl2 = ws * mms * 6.4 / 0.5, rms = ws * mms / 5, cms = 1 / (ws * ws * mms);
    auto free = parse(driver).impedance;
    ASSERT_TRUE(free);
    EXPECT_NEAR(speakerVasLitre(*free), kAirStiffnessPa * sd * sd * cms * 1e3, 1e-9);
    EXPECT_NEAR(speakerVasLitre(*free), 71.0, 0.05);
    struct Case {
        const char* keys;
        double addedKg, boxM3;
    };
    for (const Case& c :
         {Case{"", 0, 0}, Case{"AddedMass=20\n", 0.02, 0}, Case{"BoxLitre=60\n", 0, 0.06}}) {
        SCOPED_TRACE(c.keys);
        auto z = parse(driver + c.keys).impedance;
        ASSERT_TRUE(z);
        for (double f : {10.0, 30.0, 35.36, 50.0, 73.0, 200.0}) {
            const cd jw(0, 2 * kPi * f);
            cd zm = rms + jw * (mms + c.addedKg) + 1.0 / (jw * cms);
            if (c.boxM3 > 0) zm += 1.0 / (jw * (c.boxM3 / (kAirStiffnessPa * sd * sd)));
            const cd truth = 6.4 + bl2 / zm;
            EXPECT_NEAR(std::abs(networkImpedance(*z, f) / truth - 1.0), 0, 1e-9) << f;
        }
    }
    const auto both = parse(driver + "AddedMass=20\nBoxLitre=60\n");
    ASSERT_TRUE(both.impedance);
    EXPECT_EQ(both.impedance->boxLitre, 0);
    EXPECT_FALSE(both.warnings.empty());
}

// The networks the checks use: series R-L-C (Z rises to 1.3 kohm at 20 kHz, where a bilinear
// map read +185 %), R-L, parallel R-L-C, loudspeakers with one and two resonances.
const std::vector<std::string> kNetworks{
    "R=4\n",
    "R=8\nL=0.0012732395447351627\n",
    "R=2\nL=0.01\nC=0.0001\n",
    "Network=parallel\nR=20\nL=0.002\nC=0.00005\n",
    "Network=speaker\nRe=6\nLe=0.0005\nFs=45\nQms=4\nQes=0.5\n",
    "Network=speaker\nRe=6.2\nLe=0.0003\nFs=38\nQms=3\nQes=0.4\nResonance2=80,2,0.6\n"};

// The sampled divider against the analogue closed form, as the impedance it makes a measurement
// read: within 0.5 % and 0.5 deg from 10 Hz to 20 kHz (0.4535 of the rate at 44.1 kHz). The
// design reaches about 0.02 % and 0.02 deg; the tolerance is the accuracy the bench promises.
TEST(BenchImpedance, SampledDividerReadsTheAnalogueImpedance) {
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& n : kNetworks) {
            auto z = parse("[Impedance]\nRs=8\n" + n).impedance;
            ASSERT_TRUE(z) << n;
            const ImpedanceFilter filter = impedanceFilter(*z, rate);
            double worstMag = 0, worstDeg = 0;
            for (double f = 10; f <= 20000 * 1.0001; f *= std::pow(2.0, 1.0 / 12)) {
                const cd ratio = readImpedance(filter.response(f, rate), z->rs) /
                                 networkImpedance(*z, std::min(f, 20000.0));
                worstMag = std::max(worstMag, std::abs(std::abs(ratio) - 1));
                worstDeg = std::max(worstDeg, std::abs(std::arg(ratio)) * 180 / kPi);
            }
            EXPECT_LT(worstMag, 0.005) << n << " at " << rate;
            EXPECT_LT(worstDeg, 0.5) << n << " at " << rate;
        }
}

// End to end through the inputs: a tone at f, the two inputs correlated with it over whole
// periods after the start has died away, Rs L / (R - L) against the closed form.
TEST(BenchImpedance, InputsCarryTheAnalogueImpedanceTo20kHz) {
    for (const std::string& n : {kNetworks[2], kNetworks[4]}) {
        auto cfg = parse("[Impedance]\nRs=8\n" + n);
        ASSERT_TRUE(cfg.impedance);
        for (double f : {20.0, 45.0, 1000.0, 5000.0, 12000.0, 20000.0}) {
            StereoDut dut(cfg, kRate);
            const size_t total = 96000;
            std::vector<double> l(total), r(total), s(total);
            for (size_t i = 0; i < total; ++i)
                l[i] = r[i] = 0.5 * std::sin(2 * kPi * f * static_cast<double>(i) / kRate);
            dut.process(l.data(), r.data(), s.data(), total);
            // The last whole number of periods that fits into 1 s.
            const auto periods = static_cast<size_t>(f * 1.0);
            const auto len = static_cast<size_t>(std::llround(periods * kRate / f));
            cd yl = 0, yr = 0;
            for (size_t i = total - len; i < total; ++i) {
                const cd e = std::polar(1.0, -2 * kPi * f * static_cast<double>(i) / kRate);
                yl += l[i] * e;
                yr += r[i] * e;
            }
            const cd ratio = readImpedance(yl / yr, 8.0) / networkImpedance(*cfg.impedance, f);
            EXPECT_NEAR(std::abs(ratio), 1.0, 0.005) << n << " at " << f;
            EXPECT_NEAR(std::arg(ratio) * 180 / kPi, 0.0, 0.5) << n << " at " << f;
        }
    }
}

TEST(BenchImpedance, InputsSeeDividerAndSource) {
    auto cfg = parse("[Impedance]\nRs=8\nR=8\n");
    StereoDut dut(cfg, kRate);
    std::vector<double> l(64, 0.5), r(64, 0.0), s(64);
    dut.process(l.data(), r.data(), s.data(), l.size());
    // Both after the divider's delay.
    EXPECT_EQ(r[kImpedanceDelay - 1], 0.0);
    EXPECT_DOUBLE_EQ(r[kImpedanceDelay], 0.5); // V
    EXPECT_NEAR(l[63], 0.25, 1e-6);            // V Z / (Z + Rs)
}

TEST(BenchExternal, ToneSequenceStepsThroughItsTones) {
    auto cfg = parse("[External]\nTones=1000,3000\nLevelDbfs=-6\nStepMs=10\n[Left]\nSource=none\n"
                     "[Right]\nSource=none\n");
    ASSERT_TRUE(cfg.external);
    StereoDut dut(cfg, kRate);
    std::vector<double> l(960, 0.0), r(960, 0.0), s(960);
    dut.process(l.data(), r.data(), s.data(), l.size());
    const double a = std::pow(10.0, -6 / 20.0);
    // First tone for 480 frames, then the second, phase-continuous.
    double phase = 0;
    for (size_t i = 0; i < 960; ++i) {
        EXPECT_NEAR(l[i], a * std::sin(phase), 1e-9) << i;
        EXPECT_DOUBLE_EQ(r[i], l[i]);
        phase += 2 * kPi * (i < 480 ? 1000.0 : 3000.0) / kRate;
    }
}

TEST(BenchModels, BadKeysAreReportedAndIgnored) {
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"[Impedance]\nNetwork=coil\nR=8\n", "Network"},
        {"[Impedance]\nR=-3\nL=0.1\n", "R"},
        {"[Impedance]\nNetwork=speaker\nResonance2=80,2\n", "Resonance2"},
        {"[Impedance]\nRs=8\n", "R"},
        {"[Impedance]\nWoofer=1\nR=8\n", "Woofer"},
        {"[External]\nTones=1000,abc\n", "Tones"},
        {"[External]\nFile=/no/such/file.wav\n", "File"},
    };
    for (const auto& c : cases) {
        const auto cfg = parse(c.text);
        bool found = false;
        for (const auto& w : cfg.warnings)
            found = found || w.find(std::string(c.key) + ":") != std::string::npos;
        EXPECT_TRUE(found) << c.text;
    }
    EXPECT_FALSE(parse("[Impedance]\nRs=8\n").impedance);
    EXPECT_FALSE(parse("[External]\nTones=x\n").external);
}

} // namespace
} // namespace tonalyx

namespace tonalyx {
namespace {

// The room's partitioned convolution against the plain sum, fed in blocks of odd sizes that
// straddle its partitions.
TEST(BenchRoom, ConvolutionEqualsTheDirectSum) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (size_t taps : {size_t{1}, size_t{300}, size_t{3000}}) {
        std::vector<double> h(taps), x(8000);
        for (auto& v : h)
            v = g(rng);
        for (auto& v : x)
            v = g(rng);
        ConvolutionStage stage(h);
        std::vector<double> y(x);
        for (size_t at = 0, step = 1; at < y.size(); at += step, step = step * 7 % 1001 + 1)
            stage.process(y.data() + at, std::min(step, y.size() - at));
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            double want = 0;
            for (size_t t = 0; t < taps && t <= i; ++t)
                want += h[t] * x[i - t];
            worst = std::max(worst, std::abs(y[i] - want));
        }
        EXPECT_LT(worst, 1e-9) << taps << " taps";
    }
}

TEST(BenchRoom, ImpulseResponseHoldsDirectSoundReflectionsAndTail) {
    auto room = parse("[Room]\nDirectDb=-3\nReflections=5,-6; 12.5, -10\nDecay=125,1.2;500,0.5\n"
                      "TailDb=-10\nTailStartMs=20\n")
                    .room;
    ASSERT_TRUE(room);
    const std::vector<double> h = roomImpulseResponse(*room, kRate, 1);
    const double direct = std::pow(10.0, -3 / 20.0);
    EXPECT_DOUBLE_EQ(h[0], direct);
    EXPECT_DOUBLE_EQ(h[240], direct * std::pow(10.0, -6 / 20.0));
    EXPECT_DOUBLE_EQ(h[600], direct * std::pow(10.0, -10 / 20.0));
    double before = 0, tail = 0;
    for (size_t i = 1; i < 960; ++i)
        before += i == 240 || i == 600 ? 0 : std::abs(h[i]);
    for (size_t i = 960; i < h.size(); ++i)
        tail += h[i] * h[i];
    EXPECT_EQ(before, 0) << "nothing ahead of the tail but the reflections";
    EXPECT_NEAR(10 * std::log10(tail / (direct * direct)), -10, 1e-9);
    // 80 dB of the slowest band's decay.
    EXPECT_NEAR(static_cast<double>(h.size()) / kRate, 0.02 + 1.2 * 80 / 60, 1e-3);
    // The same seed gives the same room, another seed another tail.
    EXPECT_EQ(roomImpulseResponse(*room, kRate, 1), h);
    EXPECT_NE(roomImpulseResponse(*room, kRate, 2)[2000], h[2000]);
}

TEST(BenchRoom, BadValuesAreIgnoredWithAWarning) {
    for (const char* text :
         {"[Room]\nReflections=5\n", "[Room]\nReflections=-1,-6\n", "[Room]\nDecay=500,0\n",
          "[Room]\nDecay=500;1\n", "[Room]\nInput=middle\n", "[Room]\nDelay=5\n"}) {
        const BenchConfig cfg = parse(text);
        EXPECT_EQ(cfg.warnings.size(), 1u) << text;
        ASSERT_TRUE(cfg.room) << text;
        EXPECT_TRUE(cfg.room->reflections.empty() && cfg.room->decay.empty()) << text;
    }
}

} // namespace
} // namespace tonalyx
