// Formula synthesis (signal kind 12) in the output synthesis: the rendered samples against the
// closed form, preparation on the New flag only, silence and an error code for a checked
// formula the engine cannot use, and the engine's own evaluator as its default.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/text.h"
#include "soundservice/synth/formula_synth.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx {
namespace {

constexpr double kPi = std::numbers::pi;

TrecWaveGO formulaGenerator(const char* formula, const char* names, const char* values,
                            uint32_t rate = 48000) {
    TrecWaveGO g = defaultGenerator();
    g.wfs.Wf = makeWaveFormat(rate, 32, false);
    g.modeL = g.modeR = kSignalSynthesis;
    copyToBuffer(g.WaF.functionStr, kFormulaCapacity, utf8ToUtf16(formula));
    copyToBuffer(g.WaF.VnameStr, kVariableTextCapacity, utf8ToUtf16(names));
    copyToBuffer(g.WaF.VvalueStr, kVariableTextCapacity, utf8ToUtf16(values));
    g.WaF.New = true;
    g.WaF.Valid = true;
    return g;
}

int32_t bufferFrames(const TrecWaveGO& g) {
    return outputBufferBytes(g.wfs) / (2 * g.wfs.Wf.Format.wBitsPerSample / 8);
}

// Left and right samples of one buffer, as full-scale fractions.
struct Buffer {
    std::vector<double> left, right;
    TsynthStatus status;
};
Buffer fill(ToutSynth& s, const TrecWaveGO& g, int32_t frames) {
    std::vector<uint8_t> raw(static_cast<size_t>(frames) * 8);
    Buffer b;
    b.status = s.FillSpecBuffer(g, g.wfs.Wf.Format.nSamplesPerSec, 32, raw.data(), frames);
    for (int32_t k = 0; k < frames; ++k) {
        int32_t l, r;
        std::memcpy(&l, &raw[8 * k], 4);
        std::memcpy(&r, &raw[8 * k + 4], 4);
        b.left.push_back(l / 2147483392.0);
        b.right.push_back(r / 2147483392.0);
    }
    return b;
}

TEST(FormulaSynthesis, RendersTheFormulaAfterTheFadeIn) {
    TrecWaveGO g = formulaGenerator("A*sin(F1)+B*sin(F2)", "A;F1;B;F2", "0.5;1000;0,25;3000");
    TformulaSynthesis formula;
    ToutSynth s;
    s.setFormulaSynth(&formula);
    s.restart();
    const int32_t n = bufferFrames(g);
    const Buffer first = fill(s, g, n);
    EXPECT_TRUE(first.status.formulaPrepared);
    EXPECT_EQ(first.status.error, 0);
    g.WaF.New = false; // as the engine clears it in the live record
    const Buffer second = fill(s, g, n);
    EXPECT_FALSE(second.status.formulaPrepared);
    // The first buffer fades in linearly: frame k (from 1) carries k/n of the level. The phase
    // keeps running across buffers. One LSB of the 32-bit container is 4.7e-10.
    double worst = 0;
    for (int32_t k = 0; k < 2 * n; ++k) {
        const double t = 2 * kPi * k / 48000.0;
        const double u = 0.5 * std::sin(1000 * t) + 0.25 * std::sin(3000 * t);
        const double want = k < n ? u * (k + 1) / n : u;
        const double got = k < n ? first.left[k] : second.left[k - n];
        worst = std::max(worst, std::fabs(got - want));
        ASSERT_EQ(got, k < n ? first.right[k] : second.right[k - n]) << k;
    }
    EXPECT_LT(worst, 2 / 2147483392.0);
}

TEST(FormulaSynthesis, NewFlagRestartsThePhases) {
    TrecWaveGO g = formulaGenerator("sin(F1)", "F1", "440");
    TformulaSynthesis formula;
    ToutSynth s;
    s.setFormulaSynth(&formula);
    s.restart();
    const int32_t n = bufferFrames(g);
    fill(s, g, n);
    g.WaF.New = false;
    fill(s, g, n);
    g.WaF.New = true; // the host changed the formula (here: the same one again)
    const Buffer again = fill(s, g, n);
    EXPECT_TRUE(again.status.formulaPrepared);
    EXPECT_EQ(again.left[0], 0.0);
    EXPECT_NEAR(again.left[1], std::sin(2 * kPi * 440 / 48000), 1e-9);
}

TEST(FormulaSynthesis, UnusableFormulaPlaysSilenceAndReportsChecked) {
    struct Case {
        const char* formula;
        const char* names;
        const char* values;
        bool valid;
        int32_t error;
    } const cases[] = {
        {"sin(F1", "F1", "1000", true, kSynthInvalidParameter},        // unbalanced
        {"a", "a;b", "1", true, kSynthInvalidParameter},               // counts differ
        {"a", "a", "x", true, kSynthInvalidParameter},                 // not a number
        {"sin(F1)\u00e4", "F1", "1000", true, kSynthInvalidParameter}, // non-ASCII
        {"sin(F1)", "F1", "1000", false, 0},                           // not checked: silence only
    };
    for (const auto& c : cases) {
        TrecWaveGO g = formulaGenerator(c.formula, c.names, c.values);
        g.WaF.Valid = c.valid;
        TformulaSynthesis formula;
        ToutSynth s;
        s.setFormulaSynth(&formula);
        s.restart();
        const Buffer b = fill(s, g, bufferFrames(g));
        EXPECT_EQ(b.status.error, c.error) << c.formula;
        EXPECT_TRUE(b.status.formulaPrepared) << c.formula;
        for (double v : b.left)
            ASSERT_EQ(v, 0.0) << c.formula;
    }
}

std::atomic<int> gNonFiniteSeen{0};
void countNonFinite(double* l, double* r) {
    if (!std::isfinite(*l) || !std::isfinite(*r)) gNonFiniteSeen.fetch_add(1);
}

TEST(FormulaSynthesis, NonFiniteValuesBecomeSilenceBeforeTheHook) {
    // A NaN or an infinity is no sample: it must neither play as full-scale DC nor reach the
    // host's filters through the sample hook.
    struct Case {
        const char* formula;
        const char* names;
        const char* values;
    } const cases[] = {
        {"sqrt(a)", "a", "-1"},      // NaN
        {"1/a", "a", "0"},           // +infinity
        {"ln(a)", "a", "0"},         // -infinity
        {"1/(F1-F1)", "F1", "1000"}, // a frequency variable minus itself
        {"3^a", "a", "1e9"},         // overflow
    };
    const std::atomic<TProcOut> hook{&countNonFinite};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        TrecWaveGO g = formulaGenerator(c.formula, c.names, c.values);
        g.voldB_L = g.voldB_R = 0;
        TformulaSynthesis formula;
        ToutSynth s;
        s.setFormulaSynth(&formula);
        s.restart();
        const int32_t n = bufferFrames(g);
        gNonFiniteSeen = 0;
        std::vector<uint8_t> raw(static_cast<size_t>(n) * 8);
        for (int round = 0; round < 2; ++round) {
            s.FillSpecBuffer(g, 48000, 32, raw.data(), n, &hook);
            g.WaF.New = false;
        }
        EXPECT_EQ(gNonFiniteSeen.load(), 0);
        for (double v : fill(s, g, n).left)
            ASSERT_EQ(v, 0.0);
    }
}

} // namespace
} // namespace tonalyx
