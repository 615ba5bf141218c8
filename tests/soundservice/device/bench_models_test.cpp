// The impedance divider and the external source of the bench, against closed forms.
#include "platform/ini_store.h"
#include "soundservice/device/bench_dut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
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

cd sectionsResponse(const std::vector<std::array<double, 5>>& sec, double f) {
    const cd z = std::polar(1.0, 2 * kPi * f / kRate);
    cd h = 1;
    for (const auto& c : sec)
        h *= (c[0] + c[1] / z + c[2] / (z * z)) / (1.0 + c[3] / z + c[4] / (z * z));
    return h;
}

// The divider's truth at the digital frequency f: the analogue network at the frequency the
// bilinear transform maps f to.
cd dividerTruth(const BenchImpedanceConfig& z, double f) {
    const double fa = kRate / kPi * std::tan(kPi * f / kRate);
    const cd zz = networkImpedance(z, fa);
    return zz / (zz + z.rs);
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

TEST(BenchImpedance, DigitalDividerFollowsTheNetwork) {
    const std::vector<std::string> nets{
        "R=4\n",
        "R=8\nL=0.0012732395447351627\n",
        "R=2\nL=0.01\nC=0.0001\n",
        "Network=parallel\nR=20\nL=0.002\nC=0.00005\n",
        "Network=speaker\nRe=6\nLe=0.0005\nFs=45\nQms=4\nQes=0.5\n",
        "Network=speaker\nRe=6.2\nLe=0.0003\nFs=38\nQms=3\nQes=0.4\nResonance2=80,2,0.6\n"};
    for (const auto& n : nets) {
        auto z = parse("[Impedance]\nRs=8\n" + n).impedance;
        ASSERT_TRUE(z) << n;
        const auto sec = impedanceSections(*z, kRate);
        for (double f : {10.0, 45.0, 100.0, 1000.0, 5000.0, 20000.0}) {
            const cd d = sectionsResponse(sec, f), t = dividerTruth(*z, f);
            EXPECT_NEAR(std::abs(d / t), 1.0, 1e-6) << n << f;
            EXPECT_NEAR(std::arg(d / t), 0.0, 1e-6) << n << f;
        }
    }
}

TEST(BenchImpedance, InputsSeeDividerAndSource) {
    auto cfg = parse("[Impedance]\nRs=8\nR=8\n");
    StereoDut dut(cfg, kRate);
    std::vector<double> l(64, 0.5), r(64, 0.0), s(64);
    dut.process(l.data(), r.data(), s.data(), l.size());
    EXPECT_DOUBLE_EQ(r[10], 0.5);    // V
    EXPECT_NEAR(l[10], 0.25, 1e-12); // V Z / (Z + Rs)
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
