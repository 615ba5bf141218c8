// The arithmetic of the impulse measurement against closed forms: shot lengths, MLS recognition,
// spectral deconvolution, windows, group delay, the log sweep's linear and harmonic responses,
// reverberation times of synthetic decays, and the export files.
#include "measure/impulse/impulse_dsp.h"
#include "measure/impulse/log_sweep.h"
#include "measure/impulse/response_files.h"
#include "measure/impulse/reverb_time.h"

#include "dsp/fft.h"
#include "soundservice/boundary_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <random>

using namespace tonalyx;

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h, size_t n) {
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < h.size() && i + k < n; ++k)
            y[i + k] += x[i] * h[k];
    return y;
}

std::unique_ptr<Tsamplemem> memOf(const std::vector<double>& v) {
    auto m = std::make_unique<Tsamplemem>(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), m->smpoi());
    return m;
}

double dB(double v) {
    return 20 * std::log10(v);
}

} // namespace

TEST(ImpulseDsp, RecordLengthPerExcitation) {
    struct Case {
        int32_t kind, order, samplesFFT;
        bool view3d;
        int32_t want;
    } cases[] = {
        {kSignalDirac, 12, 4096, false, 9600 + 8192},
        {kSignalMls, 12, 4096, false, 9600 + 8192 + 8192},
        {kSignalMls, 14, 4096, false, 9600 + 8192 + 32768},
        // 10 periods of 1 kHz: 480 samples.
        {kSignalBurst, 12, 4096, false, 9600 + 8192 + 480},
        // Other kinds add nothing, not even the FFT length.
        {kSignalSine, 12, 4096, false, 9600},
        // 40 bands of 1 ms, twice: 3840 samples.
        {kSignalDirac, 12, 4096, true, 9600 + 8192 + 3840},
    };
    for (const Case& c : cases) {
        IpsRecordInput in;
        in.signalKind = c.kind;
        in.mlsOrder = c.order;
        in.samplesFFT = c.samplesFFT;
        in.burstPeriods = 10;
        in.view3d = c.view3d;
        in.zBands = 40;
        EXPECT_EQ(ipsRecordLength(in), c.want) << "kind " << c.kind;
        EXPECT_EQ(ipsRecordLength(in) % 8, 0);
    }
}

TEST(ImpulseDsp, BurstLengthMapsToMlsOrder) {
    const std::pair<double, int32_t> cases[] = {{50, 0},   {60, 0},   {250, 12},  {300, 12},
                                                {500, 14}, {900, 15}, {1500, 16}, {NAN, 0}};
    for (const auto& [ms, order] : cases)
        EXPECT_EQ(mlsOrderOfBurst(ms), order) << ms << " ms";
}

TEST(ImpulseDsp, SpectralDeconvolutionRecoversTheResponseOfAnMls) {
    const int32_t order = 10, L = 1 << order;
    auto ref = mlsReference(order, 4 * L);
    ASSERT_NE(ref, nullptr);
    const std::vector<double> r(ref->smpoi(), ref->smpoi() + L);
    // A short decaying response, delayed by 17 samples.
    std::vector<double> h(64, 0.0);
    for (size_t k = 0; k < 40; ++k)
        h[17 + k] = std::exp(-0.2 * k) * (k % 2 ? -0.5 : 1.0);
    auto xm = memOf(convolve(r, h, 3 * L));
    Tsamplemem& x = *xm;
    ASSERT_TRUE(deconvolveSpectral(x, *ref));
    // The DC bin is cleared: the result carries an offset of -sum(h) / M.
    double sum = 0;
    for (double v : h)
        sum += v;
    const double offset = -sum / 4096;
    for (size_t k = 0; k < h.size(); ++k)
        EXPECT_NEAR(x.getsmAr(static_cast<int32_t>(k)), h[k] + offset, 1e-9) << k;
}

TEST(ImpulseDsp, DeconvolutionRefusesAReferenceWithoutSpectrumAndKeepsTheSignal) {
    auto x = memOf({1, 2, 3, 4});
    EXPECT_FALSE(deconvolveSpectral(*x, *memOf({0, 0, 0, 0})));
    EXPECT_EQ(x->getsmAr(2), 3);
    // A recorded reference shorter than two periods gives none.
    EXPECT_EQ(recordedReference(*memOf(std::vector<double>(2047, 0.5)), 10, 0.1), nullptr);
}

TEST(ImpulseDsp, CutKeepsThePreTriggerSamplesAndEchoEndStaysBehindTheStart) {
    std::vector<double> v(1000, 0.0);
    v[300] = 0.9;
    const auto xm = memOf(v);
    const Tsamplemem& x = *xm;
    const CutPoint c = cutBefore(x, 0.5, 100);
    EXPECT_EQ(c.cut, 200);
    EXPECT_EQ(c.before, 100);
    // Not enough before the impulse: nothing is kept ahead of it.
    const CutPoint d = cutBefore(x, 0.5, 400);
    EXPECT_EQ(d.cut, 300);
    EXPECT_EQ(d.before, 0);
    // -1: the largest sample.
    EXPECT_EQ(impulseIndex(x, -1), 300);
    EXPECT_EQ(echoEnd(1000, 100, -1, 48000), 999);
    // An echo time before the start still analyses two samples.
    EXPECT_EQ(echoEnd(1000, 100, 1, 48000), 101);
    EXPECT_EQ(echoEnd(1000, 100, 1e9, 48000), 999);
}

TEST(ImpulseDsp, ShortWindowIsPaddedAndItsUnresolvedBinsCleared) {
    ASSERT_TRUE(makeFFTwindow(0, 1024));
    std::vector<double> v(2000, 0.0);
    v[10] = 1;
    const auto xm = memOf(v);
    const Tsamplemem& x = *xm;
    // 256 samples analysed in a 1024-point transform: bins below 1024 / 256 = 4 are empty.
    auto s = windowedSpectrum(x, 10, 265, 1024, 48000, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->firstBin, 4);
    EXPECT_EQ(s->magnitude[3], 0);
    // A unit impulse at the window's start: |X| / n with the constant window of 0.5.
    EXPECT_NEAR(s->magnitude[100], 0.5 / 1024, 1e-15);
    EXPECT_NEAR(s->phase[100], 0, 1e-12);
    EXPECT_FALSE(windowedSpectrum(x, 5000, -1, 1024, 48000, 0));
    EXPECT_FALSE(windowedSpectrum(x, 0, -1, 1000, 48000, 0));
}

TEST(ImpulseDsp, GroupDelayOfAPureDelay) {
    std::vector<double> f, ph;
    for (int k = 1; k < 200; ++k) {
        f.push_back(k * 50.0);
        ph.push_back(std::remainder(-2 * kPi * k * 50.0 * 0.0025, 2 * kPi));
    }
    for (double gd : groupDelay_ms(ph, f))
        EXPECT_NEAR(gd, 2.5, 1e-9);
}

TEST(LogSweep, LinearAndHarmonicResponsesOfAKnownNonlinearity) {
    LogSweepParams p;
    p.seconds = 1;
    p.level_dB = -6;
    const double A = std::pow(10.0, p.level_dB / 20);
    const std::vector<double> x = renderLogSweep(p);
    ASSERT_EQ(x.size(), 48000u);
    // y = h * (u + a2 u^2 + a3 u^3): a two-tap filter after the polynomial, delayed by 1000.
    const double a2 = 0.05, a3 = 0.02;
    std::vector<double> u(x.size() + 40000, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        u[i + 1000] = x[i] + a2 * x[i] * x[i] + a3 * x[i] * x[i] * x[i];
    const std::vector<double> h{0.7, 0.3};
    const std::vector<double> y = convolve(u, h, u.size());
    auto r = deconvolveSweep(y, x, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->delay, 1000);
    const int32_t pre = 480;
    const std::vector<double> freqs{200, 1000, 3000};
    // Half way to the second harmonic, which arrives 0.1 s ahead.
    const auto seg1 = harmonicSegment(*r, p, 1, 2400, 24000);
    const auto h1 = responseAt(seg1, 2400, 48000, freqs);
    for (size_t j = 0; j < freqs.size(); ++j) {
        const std::complex<double> H =
            0.7 + 0.3 * std::exp(std::complex<double>(0, -2 * kPi * freqs[j] / 48000));
        // The cubic term adds 3/4 a3 A^2 to the fundamental.
        const double want = std::abs(H) * (1 + 0.75 * a3 * A * A);
        EXPECT_NEAR(dB(h1[j].gain), dB(want), 0.05) << freqs[j];
    }
    // Harmonic k of an input at f sounds at k f: a2 A / 2 and a3 A^2 / 4 re the excitation.
    for (int32_t k : {2, 3}) {
        const auto seg = harmonicSegment(*r, p, k, pre, 24000);
        std::vector<double> fk;
        for (double f : freqs)
            fk.push_back(k * f);
        const auto hk = responseAt(seg, pre, 48000, fk);
        for (size_t j = 0; j < freqs.size(); ++j) {
            const std::complex<double> H =
                0.7 + 0.3 * std::exp(std::complex<double>(0, -2 * kPi * fk[j] / 48000));
            const double c = k == 2 ? a2 * A / 2 : a3 * A * A / 4;
            EXPECT_NEAR(dB(hk[j].gain), dB(c * std::abs(H)), 0.3) << "H" << k << " " << freqs[j];
        }
    }
}

TEST(ReverbTime, DecaysPerBandAboveANoiseFloor) {
    // One exponentially decaying tone per octave band with its own T (1.2 s at 125 Hz, 0.5 s at
    // 500 Hz): a decay whose truth is exact (band noise of one record fluctuates by 10 % and
    // more at low frequencies), with white noise 60 dB below the start that the integration
    // must take out.
    const double rate = 48000;
    const int32_t n = 3 * 48000;
    const std::map<double, double> T{{63, 1.4},   {125, 1.2},   {250, 0.8}, {500, 0.5},
                                     {1000, 0.4}, {2000, 0.35}, {4000, 0.3}};
    std::vector<double> ir(static_cast<size_t>(n), 0.0);
    for (const auto& [fc, t] : T)
        for (int32_t i = 0; i < n; ++i)
            ir[size_t(i)] += std::cos(2 * kPi * fc * i / rate + fc) *
                             std::exp(-3 * std::log(10.0) * i / rate / t);
    std::mt19937 rng(3);
    std::normal_distribution<double> g;
    for (double& v : ir)
        v += 1e-3 * g(rng);
    const auto bands = reverberationTimes(ir, rate);
    ASSERT_EQ(bands.size(), 8u);
    for (const BandDecay& b : bands) {
        if (b.band_hz == 8000) {
            // Nothing but the floor: no times.
            EXPECT_FALSE(b.t30_s || b.t20_s || b.edt_s);
            continue;
        }
        const double want = T.at(b.band_hz);
        ASSERT_TRUE(b.edt_s && b.t20_s && b.t30_s) << b.band_hz;
        EXPECT_NEAR(*b.edt_s, want, 0.05 * want) << b.band_hz << " Hz EDT";
        EXPECT_NEAR(*b.t20_s, want, 0.05 * want) << b.band_hz << " Hz T20";
        EXPECT_NEAR(*b.t30_s, want, 0.05 * want) << b.band_hz << " Hz T30";
    }
}

TEST(ResponseFiles, FloatWavHoldsTheSamplesAndTextColumnsAscend) {
    const std::vector<std::vector<double>> ch{{0.5, -0.25, 1e-8}, {1, 0, -1}};
    const std::string w = floatWavBytes(ch, 48000);
    ASSERT_EQ(w.size(), 58u + 6 * 4);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    uint16_t format = 0;
    std::memcpy(&format, w.data() + 20, 2);
    EXPECT_EQ(format, 3);
    float v[6];
    std::memcpy(v, w.data() + 58, sizeof v);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[4], 1e-8f);
    const std::string t =
        threeColumnText("c", {20, 30, 30, 10, 40, 50}, {1, 2, 3, 4, NAN, -192}, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t, "* c\n20.0000 1.00000 0.0000\n30.0000 2.00000 0.0000\n");
}
