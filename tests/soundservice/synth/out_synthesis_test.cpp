// Output synthesis against closed forms: tones, ramps, noise statistics, one-shot cycles,
// channel handling and the sample containers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/mls.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx {
namespace {

constexpr double kPi = std::numbers::pi;

// Starts from the default generator and gives both channels the same signal kind, in a format of
// the given rate and container width; each test then overrides only the fields it checks.
TrecWaveGO generator(int32_t kind, uint32_t rate, uint16_t bits) {
    TrecWaveGO g = defaultGenerator();
    g.wfs.Wf = makeWaveFormat(rate, bits, false);
    g.modeL = g.modeR = kind;
    return g;
}

// Frames in one output buffer: the buffer's bytes over the bytes of a stereo frame, two channels
// of bits/8 each. At 16 bits a frame is 4 bytes, so an 11520-byte buffer would hold 2880 frames.
int32_t bufferFrames(const TrecWaveGO& g) {
    return outputBufferBytes(g.wfs) / (2 * g.wfs.Wf.Format.wBitsPerSample / 8);
}

// Interleaved samples of the given container width, read back as integers.
std::vector<int64_t> fill(ToutSynth& s, const TrecWaveGO& g, int32_t frames,
                          TsynthStatus* status = nullptr,
                          const std::atomic<TProcOut>* hook = nullptr) {
    const uint16_t bits = g.wfs.Wf.Format.wBitsPerSample;
    // The byte count follows the container width: two channels of bits/8 per frame.
    std::vector<uint8_t> raw(static_cast<size_t>(frames) * 2 * bits / 8);
    // The synth fills one buffer at the format's own rate. Its status and the optional sample hook
    // pass through, so tests can check the prepare, error and cycle flags.
    const TsynthStatus st =
        s.FillSpecBuffer(g, g.wfs.Wf.Format.nSamplesPerSec, bits, raw.data(), frames, hook);
    if (status) *status = st;
    std::vector<int64_t> v(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < v.size(); ++i) {
        // 8-bit containers stay unsigned, so silence reads 128 and full scale reads 255 or 1, as
        // the container test below expects.
        if (bits == 8) v[i] = raw[i];
        if (bits == 16) {
            int16_t x;
            // memcpy reads each sample from the byte vector with no alignment requirement on raw.
            std::memcpy(&x, &raw[2 * i], 2);
            v[i] = x;
        }
        if (bits == 32) {
            int32_t x;
            std::memcpy(&x, &raw[4 * i], 4);
            v[i] = x;
        }
    }
    return v;
}

std::vector<int64_t> render(const TrecWaveGO& g, int64_t frames, int64_t* played = nullptr,
                            uint64_t seed = 7) {
    // Every render uses a fresh synth, seeded before restart, so the noise kinds give the same
    // samples for the same seed.
    ToutSynth s;
    s.seed(seed);
    s.restart();
    const uint16_t bits = g.wfs.Wf.Format.wBitsPerSample;
    std::vector<uint8_t> raw(static_cast<size_t>(frames) * 2 * bits / 8);
    // renderGenerator returns how many frames were played, which the one-shot tests compare
    // against a length rounded up to whole buffers.
    const int64_t p = renderGenerator(s, g, frames, raw.data());
    if (played) *played = p;
    std::vector<int64_t> v(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < v.size(); ++i) {
        // Render is used here only with 16- and 32-bit containers; any other width is read back as
        // 32-bit.
        if (bits == 16) {
            int16_t x;
            std::memcpy(&x, &raw[2 * i], 2);
            v[i] = x;
        } else {
            int32_t x;
            std::memcpy(&x, &raw[4 * i], 4);
            v[i] = x;
        }
    }
    return v;
}

TEST(OutputSynthesis, SineFollowsTheClosedFormAfterTheFadeIn) {
    struct Case {
        uint32_t rate;
        double freq;
        double levelDb;
    };
    // Three cases: an integer number of frames per period, a 997 Hz tone at 44.1 kHz, and a
    // non-integer frequency above 12 kHz. At -6.02 dB the amplitude is 10^(-6.02/20), close to
    // 0.5.
    for (const Case c : {Case{48000, 1000, 0}, Case{44100, 997, -6.02}, Case{96000, 12345.6, -1}}) {
        SCOPED_TRACE(c.freq);
        TrecWaveGO g = generator(kSignalSine, c.rate, 16);
        g.GenFreqL = g.GenFreqR = c.freq;
        g.voldB_L = g.voldB_R = c.levelDb;
        const int32_t n = bufferFrames(g);
        // Six buffers: one fade-in buffer and five at the steady level, rendered in one call.
        const auto v = render(g, 6 * n);
        const double amp = std::pow(10.0, c.levelDb / 20);
        int worst = 0;
        for (int64_t j = 0; j < 6 * n; ++j) {
            // The first buffer after a start rises linearly from silence to the level.
            const double env = j < n ? amp * static_cast<double>(j + 1) / n : amp;
            // Expected samples use 32767 as the 16-bit full scale and round to nearest. Both
            // channels must stay within one LSB, which leaves room for the engine's own sine
            // rounding.
            const double want =
                std::nearbyint(32767 * env * std::sin(2 * kPi * c.freq * j / c.rate));
            worst = std::max(worst, static_cast<int>(std::abs(v[2 * j] - want)));
            worst = std::max(worst, static_cast<int>(std::abs(v[2 * j + 1] - want)));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(OutputSynthesis, LevelChangeRampsAcrossExactlyOneBuffer) {
    // The 32-bit container is divided by 2147483392, the full-scale value the container test pins,
    // so the 1e-6 tolerance sits far above one LSB.
    TrecWaveGO g = generator(kSignalSine, 48000, 32);
    g.GenFreqL = g.GenFreqR = 1000;
    ToutSynth s;
    s.restart();
    const int32_t n = bufferFrames(g);
    // Two buffers play first, so the start-up fade-in is over and the next change ramps from the
    // steady 0 dB level.
    fill(s, g, n);
    fill(s, g, n);
    g.voldB_L = -6;
    const auto v = fill(s, g, n);
    const auto after = fill(s, g, n);
    const double gl = std::pow(10.0, -6.0 / 20);
    for (int32_t k = 1; k <= n; ++k) {
        // j is the absolute frame index: two buffers have already played and k counts from 1, so
        // the sine phase continues from frame 2n.
        const int64_t j = 2 * n + k - 1;
        const double x = std::sin(2 * kPi * 1000 * j / 48000);
        // The left gain moves linearly from 1 to gl and reaches gl exactly at k = n. With gl about
        // 0.501, frame n/2 carries about 0.75 of full scale.
        const double envL = 1.0 + k * (gl - 1.0) / n;
        ASSERT_NEAR(v[2 * (k - 1)] / 2147483392.0, envL * x, 1e-6) << k;
        // The right channel's level did not change, so it must show no ramp.
        ASSERT_NEAR(v[2 * (k - 1) + 1] / 2147483392.0, x, 1e-6) << k;
        const double x2 = std::sin(2 * kPi * 1000 * (j + n) / 48000);
        // The following buffer holds gl flat, which shows the ramp spans exactly one buffer.
        ASSERT_NEAR(after[2 * (k - 1)] / 2147483392.0, gl * x2, 1e-6) << k;
    }
}

TEST(OutputSynthesis, WhiteNoiseIsUniformAndPhaseNegatesTheRightChannel) {
    TrecWaveGO g = generator(kSignalWhiteNoise, 48000, 32);
    g.ToneDura_ms = 0; // no fade-in: every sample at full level
    // Ten seconds at 48 kHz. With a standard deviation of 0.577 per sample, the mean's standard
    // error is about 0.577/693 = 0.0008, so 0.004 allows five of them.
    const int64_t frames = 480000;
    auto v = render(g, frames);
    double sum = 0, sq = 0;
    for (int64_t j = 0; j < frames; ++j) {
        const double x = v[2 * j] / 2147483392.0;
        sum += x;
        sq += x * x;
        // Both channels carry the same noise sample, frame by frame.
        ASSERT_EQ(v[2 * j], v[2 * j + 1]);
    }
    // Uniform on [-1, 1): mean 0 (standard error 0.0008), RMS 1/sqrt(3) (standard error 0.04 %).
    EXPECT_NEAR(sum / frames, 0.0, 0.004);
    EXPECT_NEAR(std::sqrt(sq / frames), 1 / std::sqrt(3.0), 0.003);

    // A 180-degree right phase must negate each noise sample exactly rather than shift it in time.
    g.phaseR = 180;
    v = render(g, 10000);
    for (int64_t j = 0; j < 10000; ++j)
        ASSERT_EQ(v[2 * j], -v[2 * j + 1]);
}

TEST(OutputSynthesis, ContainersSaturateAtFullScaleAndMapNonFiniteToZero) {
    struct Case {
        double x;
        int b8;
        int b16;
        int64_t b32;
    };
    // The 8-bit container is offset binary around 128 and symmetric, so -1 maps to 1, not 0. The
    // 16-bit and 32-bit containers scale by 32767 and 2147483392.
    const Case cases[] = {
        {0.0, 128, 0, 0},
        {1.0, 255, 32767, 2147483392},
        {-1.0, 1, -32767, -2147483392},
        {0.5, 192, 16384, 1073741696}, // 63.5 and 16383.5 round to even
        {1.5, 255, 32767, 2147483392}, // saturates instead of wrapping
        {-7.0, 1, -32767, -2147483392},
        {NAN, 128, 0, 0},
        {INFINITY, 128, 0, 0}, // no full-scale DC from a division by zero
        {-INFINITY, 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(toContainer8(c.x), c.b8);
        EXPECT_EQ(toContainer16(c.x), c.b16);
        EXPECT_EQ(toContainer32(c.x), c.b32);
    }
    // A +6 dB full-scale sine clips at full scale.
    TrecWaveGO g = generator(kSignalSine, 48000, 16);
    g.GenFreqL = g.GenFreqR = 1000;
    g.voldB_L = g.voldB_R = 6;
    const int32_t n = bufferFrames(g);
    // Two buffers are rendered, and only the second is scanned, after the fade-in. There the gain
    // of 10^(6/20), about 2, drives the peaks past full scale.
    const auto v = render(g, 2 * n);
    int64_t lo = 0, hi = 0;
    for (int64_t j = n; j < 2 * n; ++j)
        lo = std::min(lo, v[2 * j]), hi = std::max(hi, v[2 * j]);
    // Clipping is symmetric: the negative side stops at -32767, matching the -1.0 container case.
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, -32767);
}

TEST(OutputSynthesis, EightBitFramesCarryTheOffset) {
    // At 8 kHz a 1000 Hz square has 8 frames per period, 45 degrees apart, so eight frames from a
    // 10-degree start cover exactly one period.
    TrecWaveGO g = generator(kSignalSquare, 8000, 8);
    g.GenFreqL = g.GenFreqR = 1000;
    // No fade-in, so the first frame is already at full level.
    g.ToneDura_ms = 0;
    g.phaseL = g.phaseR = 10;
    ToutSynth s;
    s.restart();
    const auto v = fill(s, g, 8);
    // 10, 55, 100, 145 degrees high (+1 -> 255), 190 .. 325 degrees low (-1 -> 1).
    const int want[8] = {255, 255, 255, 255, 1, 1, 1, 1};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(v[2 * k], want[k]) << k;
}

TEST(OutputSynthesis, StreamReadsInAnyPiecesGiveTheSameSignal) {
    // Pink noise on the left and a repeating burst on the right cover a random kind and a timed
    // kind; both must carry their state across reads.
    TrecWaveGO g = generator(kSignalPinkNoise, 44100, 16);
    g.modeR = kSignalBurst;
    g.Conti = 1;
    g.repTime_ms = 30;
    const int64_t total = 20000;
    std::vector<uint8_t> whole(total * 4), pieces(total * 4);
    ToutSynth a, b;
    // Both synths get the same seed and a restart, so any difference can only come from how the
    // stream splits the reads.
    a.seed(3), b.seed(3);
    a.restart(), b.restart();
    renderGenerator(a, g, total, whole.data());
    TrenderStream stream(b, g);
    int64_t done = 0;
    for (int64_t step : {1, 2647, 2, 5000, 3}) {
        for (; done + step <= total / 2; done += step)
            stream.read(pieces.data() + done * 4, step);
    }
    // Reads whatever the loop left in one piece, so both buffers hold the same 20000 frames of 4
    // bytes each (16-bit stereo).
    stream.read(pieces.data() + done * 4, total - done);
    EXPECT_EQ(whole, pieces);
}

TEST(OutputSynthesis, DiracRepeatsAfterTheLeadIn) {
    // Conti 1 repeats the impulse every repTime_ms, and -6 dB sets its height.
    TrecWaveGO g = generator(kSignalDirac, 48000, 16);
    g.Conti = 1;
    g.repTime_ms = 100;
    g.voldB_L = g.voldB_R = -6;
    int64_t played = 0;
    const auto v = render(g, 48000, &played);
    // A repeating kind never ends by itself, so all 48000 requested frames count as played.
    EXPECT_EQ(played, 48000);
    std::vector<int64_t> at;
    for (int64_t j = 0; j < 48000; ++j) {
        ASSERT_EQ(v[2 * j], v[2 * j + 1]);
        if (v[2 * j] != 0) at.push_back(j);
    }
    // Lead-in 0.05 s = 2400 samples; period 100 ms plus one sample.
    ASSERT_EQ(at.size(), 10u);
    // Ten pulses fit: the tenth starts at 2400 + 9 * 4801 = 45609, and an eleventh would start at
    // 50410, past the end.
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ(at[i], 2400 + static_cast<int64_t>(i) * 4801);
    // The pulse height is the -6 dB gain applied to the 16-bit full scale, rounded to nearest.
    EXPECT_EQ(v[2 * at[0]], std::nearbyint(32767 * std::pow(10.0, -6.0 / 20)));
}

TEST(OutputSynthesis, OneShotMlsPlaysOnePeriodBetweenSilences) {
    TrecWaveGO g = generator(kSignalMls, 44100, 16);
    // Order 12 gives a sequence of 2^12 - 1 = 4095 cells, played once here.
    g.MLSsize = 12;
    int64_t played = 0;
    const auto v = render(g, 44100, &played);
    std::vector<int8_t> cells(2 << 12);
    // The expected samples scale each cell by 32767, so every cell is a full-scale sample of
    // either sign.
    ASSERT_TRUE(MLSgenerate(12, cells.data()));
    // Lead-in and tail are 50 ms each at 44.1 kHz, which is 2205 frames.
    const int64_t lead = 2205, len = 4095, tail = 2205;
    for (int64_t j = 0; j < 44100; ++j) {
        const int64_t want = j >= lead && j < lead + len ? 32767 * cells[j - lead] : 0;
        ASSERT_EQ(v[2 * j], want) << j;
        ASSERT_EQ(v[2 * j + 1], want) << j;
    }
    // The engine stops at the end of the buffer in which the cycle ended.
    const int64_t n = bufferFrames(g);
    // played rounds lead + len + tail = 8505 frames up to a whole number of buffers.
    EXPECT_EQ(played, ((lead + len + tail + n - 1) / n) * n);
}

TEST(OutputSynthesis, UnplayableOneShotsGiveSilenceAndEnd) {
    struct Case {
        int32_t kind;
        int32_t mlsOrder;
        double freq;
        int32_t expectError;
    };
    // MLS orders 1 and 17 are rejected with kSynthInvalidParameter. Bursts with a zero, negative
    // or NaN frequency play nothing but report no error.
    for (const Case c :
         {Case{kSignalMls, 1, 1000, kSynthInvalidParameter},
          Case{kSignalMls, 17, 1000, kSynthInvalidParameter}, Case{kSignalBurst, 12, 0, 0},
          Case{kSignalBurst, 12, -50, 0}, Case{kSignalBurst, 12, NAN, 0}}) {
        // The trace label packs kind and order into one number for the failure message.
        SCOPED_TRACE(c.kind * 100 + c.mlsOrder);
        TrecWaveGO g = generator(c.kind, 48000, 16);
        g.MLSsize = c.mlsOrder;
        g.GenFreqL = g.GenFreqR = c.freq;
        ToutSynth s;
        s.restart();
        const int32_t n = bufferFrames(g);
        TsynthStatus st;
        bool ended = false;
        int32_t error = 0;
        // Lead-in and tail of 50 ms each: the cycle ends within the second 60 ms buffer.
        for (int b = 0; b < 2; ++b) {
            const auto v = fill(s, g, n, &st);
            for (int64_t x : v)
                ASSERT_EQ(x, 0);
            // cycleEnded may arrive in either buffer, so it is accumulated across both.
            ended = ended || st.cycleEnded;
            // Only the first nonzero error is kept, so a later clean status cannot hide it.
            error = error ? error : st.error;
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(error, c.expectError);
    }
}

TEST(OutputSynthesis, BurstStartsAtItsPhaseAndLastsItsPeriods) {
    TrecWaveGO g = generator(kSignalBurst, 48000, 32);
    g.GenFreqL = g.GenFreqR = 1000;
    // Ten periods of 1000 Hz at 48 kHz last 480 frames, and they follow a 50 ms lead-in of 2400
    // frames.
    g.AnzWave = 10;
    // A 90-degree left phase turns the left burst into a cosine; the right keeps phase 0 and
    // starts as a sine.
    g.phaseL = 90;
    const auto v = render(g, 9600);
    for (int64_t j = 0; j < 9600; ++j) {
        // k counts frames from the start of the burst; outside 0..479 both channels must be
        // silent.
        const int64_t k = j - 2400;
        const bool on = k >= 0 && k < 480;
        const double r = on ? std::sin(2 * kPi * 1000 * k / 48000) : 0.0;
        const double l = on ? std::cos(2 * kPi * 1000 * k / 48000) : 0.0;
        ASSERT_NEAR(v[2 * j] / 2147483392.0, l, 1e-6) << j;
        ASSERT_NEAR(v[2 * j + 1] / 2147483392.0, r, 1e-6) << j;
    }
}

TEST(OutputSynthesis, DualToneCombinations) {
    // Tone a uses the left frequency and level; tone b uses secfreqR and secvoldB_R.
    const double fa = 1000, fb = 60, ga = std::pow(10.0, -6.0 / 20),
                 gb = std::pow(10.0, -12.0 / 20);
    struct Case {
        TdualF mode;
        int which; // 0 sum on both, 1 product on both, 2 split
    };
    // ADD and NO both give the sum on both channels, MULTI gives the product, and RL puts tone a
    // on the left and tone b on the right.
    for (const Case c : {Case{ADD, 0}, Case{NO, 0}, Case{MULTI, 1}, Case{RL, 2}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TrecWaveGO g = generator(kSignalDualSine, 48000, 32);
        g.GenFreqL = fa;
        g.GenFreqR = 5555; // not used: both channels dual take the second tone's frequency
        g.secfreqR = fb;
        g.voldB_L = -6;
        g.voldB_R = 0; // not used: the second tone's level applies
        g.secvoldB_R = -12;
        g.dualTfunc = c.mode;
        const auto v = render(g, 4000);
        for (int64_t j = 0; j < 4000; ++j) {
            const double a = ga * std::sin(2 * kPi * fa * j / 48000);
            const double b = gb * std::sin(2 * kPi * fb * j / 48000);
            const double l = c.which == 0 ? a + b : c.which == 1 ? a * b : a;
            const double r = c.which == 0 ? a + b : c.which == 1 ? a * b : b;
            ASSERT_NEAR(v[2 * j] / 2147483392.0, l, 1e-6) << j;
            ASSERT_NEAR(v[2 * j + 1] / 2147483392.0, r, 1e-6) << j;
        }
    }
}

std::atomic<int> gHookCalls{0};
// Test hook: counts its calls, then swaps the channels and halves both, so its effect shows in
// every sample.
void halveAndSwap(double* l, double* r) {
    gHookCalls.fetch_add(1);
    const double t = *l;
    *l = *r / 2;
    *r = t / 2;
}

// Checks the order mono mix, then hook, then polarity inversion, then muting, by replaying that
// same order on the expected values.
TEST(OutputSynthesis, MonoHookInversionAndMutingInThatOrder) {
    // Left sine 1000 Hz at 0 dB, right sine 3000 Hz at -6 dB; constant level (no fade).
    auto base = [] {
        TrecWaveGO g = generator(kSignalSine, 48000, 32);
        g.GenFreqL = 1000;
        g.GenFreqR = 3000;
        g.voldB_R = -6;
        g.ToneDura_ms = 0;
        return g;
    };
    const double gr = std::pow(10.0, -6.0 / 20);
    struct Case {
        bool mono, hook, cpL, cpR, oniL, oniR;
    };
    // The last case mutes the left after the hook has run, and the hook is still called for every
    // frame.
    const Case cases[] = {
        {false, false, false, false, true, true}, {true, false, false, false, true, true},
        {false, true, false, false, true, true},  {true, true, true, false, true, true},
        {false, false, true, true, true, false},  {false, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        TrecWaveGO g = base();
        g.wfs.mono = c.mono;
        g.wfs.cpL = c.cpL;
        g.wfs.cpR = c.cpR;
        g.wfs.oniL = c.oniL;
        g.wfs.oniR = c.oniR;
        // A null hook pointer means no call at all, which the call count checks.
        std::atomic<TProcOut> hook{c.hook ? &halveAndSwap : nullptr};
        ToutSynth s;
        s.restart();
        gHookCalls = 0;
        const auto v = fill(s, g, 500, nullptr, &hook);
        EXPECT_EQ(gHookCalls.load(), c.hook ? 500 : 0);
        for (int64_t j = 0; j < 500; ++j) {
            double l = std::sin(2 * kPi * 1000 * j / 48000);
            double r = gr * std::sin(2 * kPi * 3000 * j / 48000);
            if (c.mono) l = r = (l + r) / 2;
            if (c.hook) {
                const double t = l;
                l = r / 2;
                r = t / 2;
            }
            if (c.cpL) l = -l;
            if (c.cpR) r = -r;
            if (!c.oniL) l = 0;
            if (!c.oniR) r = 0;
            ASSERT_NEAR(v[2 * j] / 2147483392.0, l, 1e-6) << j;
            ASSERT_NEAR(v[2 * j + 1] / 2147483392.0, r, 1e-6) << j;
        }
    }
}

TEST(OutputSynthesis, KindsWithoutSynthesisHereAreSilent) {
    // Kind 12 stays silent here because no formula synth is attached, even with New and Valid set;
    // kinds 13 and -1 must also give silence.
    for (int32_t kind : {int32_t{kSignalUserWave}, int32_t{kSignalRaw}, int32_t{kSignalSoundFile},
                         int32_t{kSignalSynthesis}, 13, -1}) {
        SCOPED_TRACE(kind);
        TrecWaveGO g = generator(kind, 48000, 16);
        g.WaF.New = true;
        g.WaF.Valid = true;
        const auto v = render(g, 10000);
        for (int64_t x : v)
            ASSERT_EQ(x, 0);
    }
}

// A formula that counts its frames: shows where kind 12 plugs in.
struct RampFormula final : TformulaSynth {
    // Counts prepare calls, so the test can see that preparation happens only when New is set.
    int prepared = 0;
    bool prepare(const TrecWaf&, double) override {
        ++prepared;
        return true;
    }
    // The value is the frame number over 1000. The test reads 0.010 at buffer index 9, so the
    // frame numbers passed in start at 1.
    double next(int32_t frame) override { return frame / 1000.0; }
};

TEST(OutputSynthesis, FormulaSeamPreparesOnNewAndFeedsBothChannels) {
    TrecWaveGO g = generator(kSignalSynthesis, 48000, 32);
    g.ToneDura_ms = 0;
    g.WaF.New = true;
    g.WaF.Valid = true;
    RampFormula f;
    ToutSynth s;
    s.setFormulaSynth(&f);
    s.restart();
    TsynthStatus st;
    auto v = fill(s, g, 100, &st);
    EXPECT_TRUE(st.formulaPrepared);
    EXPECT_EQ(f.prepared, 1);
    // Index 9 is the tenth frame, giving 10/1000 = 0.010, and the right channel must carry the
    // same value.
    EXPECT_NEAR(v[2 * 9] / 2147483392.0, 0.010, 1e-6);
    EXPECT_EQ(v[2 * 9], v[2 * 9 + 1]);
    // With New cleared, the second buffer must not prepare again, and the count stays at 1.
    g.WaF.New = false;
    fill(s, g, 100, &st);
    EXPECT_FALSE(st.formulaPrepared);
    EXPECT_EQ(f.prepared, 1);
}

TEST(OutputSynthesis, ChangingTheRightKindRestartsBothPhases) {
    TrecWaveGO g = generator(kSignalSine, 48000, 32);
    g.GenFreqL = g.GenFreqR = 1000;
    g.ToneDura_ms = 0;
    ToutSynth s;
    s.restart();
    // 1000 frames of a 1000 Hz tone move the left phase well past 0.1 radians before the kind
    // changes.
    fill(s, g, 1000);
    EXPECT_GT(s.phiL, 0.1);
    g.modeR = kSignalSquare;
    const auto v = fill(s, g, 10);
    EXPECT_EQ(v[0], 0);           // left sine from phase 0
    EXPECT_EQ(v[1], -2147483392); // square: sin(0) is not positive
}

TEST(OutputSynthesis, RunawayFrequenciesKeepThePhaseBounded) {
    // Frequencies that a plain phase step cannot handle: huge, negative, NaN and infinite.
    for (double f : {1e12, -997.0, double{NAN}, double{INFINITY}}) {
        SCOPED_TRACE(f);
        TrecWaveGO g = generator(kSignalSine, 48000, 16);
        g.GenFreqL = g.GenFreqR = f;
        ToutSynth s;
        s.restart();
        for (int b = 0; b < 3; ++b)
            fill(s, g, 2880);
        // Whatever came in, the left phase must stay within 0..2pi. Both comparisons are false for
        // NaN, so this also rules out a NaN phase.
        EXPECT_TRUE(s.phiL >= 0 && s.phiL <= 2 * kPi) << s.phiL;
        g.GenFreqL = g.GenFreqR = 1000;
        const auto v = fill(s, g, 2880);
        int64_t peak = 0;
        // Scanning starts at sample 1440 (frame 720) and needs a peak above 30000 of 32767 once a
        // normal frequency returns.
        for (size_t i = 1440; i < v.size(); ++i)
            peak = std::max(peak, std::abs(v[i]));
        EXPECT_GT(peak, 30000); // back to a full tone
    }
}

// The per-frame generator for the steady kinds written out plainly, with the scalar sine: the
// run-at-a-time synthesis must give its samples (up to a rounding flip where a sine's last
// place meets a half LSB), its hook inputs and its phases.
struct SteadyToneModel {
    // Phase accumulators and the previous buffer's gains, carried across calls like the synth's
    // own state.
    double phiL = 0, phiR = 0, oldL = 0, oldR = 0;

    // Sample value for a phase x: a sine; a square that is +1 only where sin x is positive; or a
    // triangle built from 9 odd harmonics with alternating signs and 1/n^2 weights, scaled by
    // 8/pi^2 so its peak is near 1.
    static double value(int32_t kind, double x) {
        switch (kind) {
        case kSignalSine:
            return std::sin(x);
        case kSignalSquare:
            return std::sin(x) > 0 ? 1.0 : -1.0;
        case kSignalTriangle: {
            double sum = 0;
            for (int h = 0; h < 9; ++h)
                sum += (h % 2 ? -1 : 1) * std::sin((2 * h + 1) * x) / ((2 * h + 1) * (2 * h + 1));
            return sum * 8 / (kPi * kPi);
        }
        default:
            return 0.0;
        }
    }

    // One buffer: interleaved container values; hookIn gets what the hook should see.
    std::vector<int64_t> buffer(const TrecWaveGO& g, int32_t frames, TProcOut hook,
                                std::vector<double>* hookIn) {
        const double rate = g.wfs.Wf.Format.nSamplesPerSec;
        const bool dualL = g.modeL == kSignalDualSine, dualR = g.modeR == kSignalDualSine;
        const double dL = 2 * kPi * g.GenFreqL / rate;
        // The right step uses secfreqR only when both channels are dual; a dual left beside a
        // plain right keeps GenFreqR.
        const double dR = 2 * kPi * (dualL && dualR ? g.secfreqR : g.GenFreqR) / rate;
        const double gL = std::pow(10.0, g.voldB_L / 20);
        // The right gain uses secvoldB_R whenever the left channel is dual.
        const double gR = std::pow(10.0, (dualL ? g.secvoldB_R : g.voldB_R) / 20);
        // Degrees become radians, and SecPhase adds to the right channel's offset.
        const double fL = g.phaseL * kPi / 180, fR = (g.phaseR + g.SecPhase) * kPi / 180;
        // Any ToneDura_ms other than -1 sets the old gains to the new ones, so there is no ramp.
        // With -1, each buffer ramps from the last buffer's gains, which start at 0 and so give
        // the fade-in.
        if (g.ToneDura_ms != -1) oldL = gL, oldR = gR;
        std::vector<int64_t> v;
        for (int32_t k = 1; k <= frames; ++k) {
            const double xL = phiL + fL, xR = phiR + fR;
            // A linear ramp that reaches the new gain at k = frames: from old 0 to new 1 over 4
            // frames it gives 0.25, 0.5, 0.75 and 1.
            double l = (oldL + k * (gL - oldL) / frames) * value(g.modeL, xL);
            double r = (oldR + k * (gR - oldR) / frames) * value(g.modeR, xR);
            // Dual tones use the full gains, so they do not ramp.
            const double a = gL * std::sin(xL), b = gR * std::sin(xR);
            // Only MULTI multiplies; every other mode, NO included, sums.
            const double both = g.dualTfunc == MULTI ? a * b : a + b;
            if (dualL) l = g.dualTfunc == RL ? a : both;
            if (dualR) r = g.dualTfunc == RL ? b : both;
            // Same order as the engine: mono mix, hook, inversion, muting.
            if (g.wfs.mono) l = r = (l + r) / 2;
            if (hook) {
                hookIn->insert(hookIn->end(), {l, r});
                hook(&l, &r);
            }
            if (g.wfs.cpL) l = -l;
            if (g.wfs.cpR) r = -r;
            if (!g.wfs.oniL) l = 0;
            if (!g.wfs.oniR) r = 0;
            for (double x : {l, r}) {
                const uint16_t bits = g.wfs.Wf.Format.wBitsPerSample;
                v.push_back(bits == 8    ? toContainer8(x)
                            : bits == 16 ? toContainer16(x)
                                         : toContainer32(x));
            }
            // Each phase wraps with one subtraction once it passes 2pi, and the test compares
            // these accumulators with the synth's for exact equality.
            phiL += dL;
            phiR += dR;
            if (phiL > 2 * kPi) phiL -= 2 * kPi;
            if (phiR > 2 * kPi) phiR -= 2 * kPi;
        }
        // The gains reached at the end of this buffer become the start of the next buffer's ramp.
        oldL = gL;
        oldR = gR;
        return v;
    }
};

// Global record of the hook's inputs, cleared before each buffer; both the synth and the model
// call this hook.
std::vector<double> gHookSeen;
void recordAndMix(double* l, double* r) {
    gHookSeen.insert(gHookSeen.end(), {*l, *r});
    const double t = *l;
    *l = 0.5 * *l + 0.25 * *r;
    *r = -0.75 * t;
}

// Compares the run-at-a-time synth with the per-frame model over 13 cases of six buffers each.
TEST(OutputSynthesis, SteadyTonesMatchThePerFrameGenerator) {
    struct Case {
        const char* name;
        int32_t modeL, modeR;
        double freqL, freqR, phaseR;
        TdualF dual;
        uint16_t bits;
        bool mono = false, hook = false, invertR = false, muteL = false, noFade = false;
    };
    // Buffer lengths that end runs anywhere, and a level change before every buffer.
    const int32_t lengths[] = {2885, 1000, 3, 4096, 129, 2880};
    const double levels[] = {0, -6.02, -0.5, -20, -3, 0};
    const Case cases[] = {
        {"stereo sine, shared phases", kSignalSine, kSignalSine, 1000, 1000, 0, ADD, 16},
        {"sines apart", kSignalSine, kSignalSine, 997, 3001.5, 90, ADD, 32},
        {"same frequency, offset", kSignalSine, kSignalSine, 440, 440, -45, ADD, 32},
        {"square and sine", kSignalSquare, kSignalSine, 1234.5, 50, 0, ADD, 16},
        {"triangle", kSignalTriangle, kSignalTriangle, 1000, 1000, 0, ADD, 32},
        {"sine and silence", kSignalSine, kSignalUserWave, 12345.6, 0, 0, ADD, 16},
        {"dual sum", kSignalDualSine, kSignalDualSine, 1000, 0, 30, ADD, 32},
        {"dual product", kSignalDualSine, kSignalDualSine, 1000, 0, 0, MULTI, 32},
        {"dual split", kSignalDualSine, kSignalDualSine, 19000, 0, 0, RL, 16},
        {"dual beside a sine", kSignalDualSine, kSignalSine, 700, 900, 0, ADD, 32},
        {"mono, hook, inversion", kSignalSine, kSignalSine, 1000, 3000, 0, ADD, 32, true, true,
         true},
        {"hook, muted left", kSignalSquare, kSignalSine, 500, 500, 0, ADD, 16, false, true, false,
         true},
        {"no fade, 8 bits", kSignalSine, kSignalTriangle, 2000, 60, 0, ADD, 8, false, false, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrecWaveGO g = generator(c.modeL, 48000, c.bits);
        g.modeR = c.modeR;
        g.GenFreqL = c.freqL;
        g.GenFreqR = c.freqR;
        // The second tone is fixed at 60 Hz for the cases where both channels are dual.
        g.secfreqR = 60;
        g.phaseR = c.phaseR;
        g.dualTfunc = c.dual;
        g.wfs.mono = c.mono;
        g.wfs.cpR = c.invertR;
        g.wfs.oniL = !c.muteL;
        if (c.noFade) g.ToneDura_ms = 0;
        std::atomic<TProcOut> hook{c.hook ? &recordAndMix : nullptr};
        ToutSynth s;
        s.restart();
        SteadyToneModel model;
        int64_t samples = 0, flips = 0, worst = 0;
        for (size_t b = 0; b < std::size(lengths); ++b) {
            g.voldB_L = levels[b];
            g.voldB_R = g.secvoldB_R = levels[b] - 6;
            gHookSeen.clear();
            std::vector<double> hookWant;
            const auto got = fill(s, g, lengths[b], nullptr, &hook);
            // Copied before the model runs, because the model calls the same hook and would append
            // its own inputs to gHookSeen.
            const std::vector<double> hookSeen = gHookSeen;
            const auto want = model.buffer(g, lengths[b], hook.load(), &hookWant);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                const int64_t d = std::abs(got[i] - want[i]);
                // A flip is any sample that differs at all; worst keeps the largest difference.
                flips += d != 0;
                worst = std::max(worst, d);
            }
            samples += static_cast<int64_t>(got.size());
            // The hook must see the same frames in the same order, within 1e-14.
            ASSERT_EQ(hookSeen.size(), hookWant.size());
            for (size_t i = 0; i < hookWant.size(); ++i)
                ASSERT_NEAR(hookSeen[i], hookWant[i], 1e-14) << i;
            // The accumulators ran exactly as the per-frame loop's.
            EXPECT_EQ(s.phiL, model.phiL);
            EXPECT_EQ(s.phiR, model.phiR);
        }
        // At most one LSB of difference, in at most one sample per thousand. With 10993 frames, or
        // 21986 samples, per case, that allows 21 flips.
        EXPECT_LE(worst, 1);
        EXPECT_LE(flips, samples / 1000) << flips << " of " << samples;
    }
}

} // namespace
} // namespace tonalyx
