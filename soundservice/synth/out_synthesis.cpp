#include "soundservice/synth/out_synthesis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/mls.h"
#include "dsp/vector_math.h"
#include "platform/numbers.h"
#include "soundservice/sample_containers.h"

namespace tonalyx {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// 8 / pi^2: scales the odd-harmonic series to a unit-peak triangle.
constexpr double kTriangleScale = 0.8105694691387022;
// Longest one-shot signal in samples (about 240 days at 48 kHz); keeps the cycle sums finite.
constexpr int64_t kMaxSignalSamples = int64_t{1} << 40;

double levelFromDb(double dB) {
    const double g = std::pow(10.0, dB / 20.0);
    return std::isnan(g) ? 0.0 : g;
}

double wrapPhase(double phi) {
    if (phi > kTwoPi) phi -= kTwoPi;
    if (phi >= 0.0 && phi <= kTwoPi) return phi;
    // Steps beyond one turn, negative frequencies, NaN: bring the accumulator back.
    if (!std::isfinite(phi)) return 0.0;
    phi = std::fmod(phi, kTwoPi);
    return phi < 0.0 ? phi + kTwoPi : phi;
}

double triangle(double x) {
    return (std::sin(x) - std::sin(3 * x) / 9 + std::sin(5 * x) / 25 - std::sin(7 * x) / 49 +
            std::sin(9 * x) / 81 - std::sin(11 * x) / 121 + std::sin(13 * x) / 169 -
            std::sin(15 * x) / 225 + std::sin(17 * x) / 289) *
           kTriangleScale;
}

// A non-finite value is no sample: an infinity would play as full-scale DC. Every comparison is
// made, then selected from, so that a loop of it takes vector instructions.
double saturate(double x) {
    const bool finite = std::isfinite(x);
    const bool low = x < -1.0;
    const bool high = x > 1.0;
    const double clamped = low ? -1.0 : (high ? 1.0 : x);
    return finite ? clamped : 0.0;
}

// toInt32 for a saturated sample, |x| <= 2^31, inline: rounding half to even without a library
// call. Adding 1.5 * 2^52 leaves no fraction bits, so the addition rounds in the current mode
// (to nearest, never changed here); the subtraction is exact.
int32_t nearestInt(double x) {
    constexpr double kShift = 0x1.8p52;
    return static_cast<int32_t>((x + kShift) - kShift);
}

// The containers of a saturated value (|x| <= 1). Kept apart from saturate(): a loop of each
// takes vector instructions, a loop of both together does not.
uint8_t saturatedTo8(double x) {
    return static_cast<uint8_t>((nearestInt(127.0 * x) - 128) & 0xFF);
}
int16_t saturatedTo16(double x) {
    return static_cast<int16_t>(nearestInt(32767.0 * x));
}
int32_t saturatedTo32(double x) {
    return nearestInt(kEngineFullScale32 * x);
}

int64_t samplesFor(double seconds, double rate) {
    const int64_t n = toInt64(seconds * rate);
    return std::clamp<int64_t>(n, 0, kMaxSignalSamples);
}

uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The channel handling after each channel's value, the same for every frame of a buffer.
struct FrameOutput {
    uint16_t containerBits;
    bool mono;
    double signL, signR; // -1 inverts the channel
    bool onL, onR;
    const std::atomic<TProcOut>* hook;
};

// Non-finite values to silence, mono mix, the host's hook, inversion, muting, the container.
int32_t finishFrame(const FrameOutput& o, double vL, double vR, uint8_t* out) {
    // A formula or a level can give an infinity or NaN; the hook (the host's filters)
    // would carry it into its state for good, so it becomes silence here.
    if (!std::isfinite(vL)) vL = 0.0;
    if (!std::isfinite(vR)) vR = 0.0;
    if (o.mono) vL = vR = (vL + vR) / 2.0;
    if (o.hook) {
        if (const TProcOut proc = o.hook->load(std::memory_order_acquire)) proc(&vL, &vR);
    }
    vL *= o.signL;
    vR *= o.signR;
    if (!o.onL) vL = 0.0;
    if (!o.onR) vR = 0.0;
    return writeFrame(out, o.containerBits, vL, vR);
}

// Kinds whose value is the phase's sine or follows from it.
bool usesSine(int32_t kind) {
    return kind == kSignalSine || kind == kSignalSquare || kind == kSignalDualSine;
}

// One channel of the tone loop.
struct ToneChannel {
    int32_t kind;
    double& phi;   // the synth's phase accumulator, advanced here
    double step;   // phase step per frame
    double offset; // phase offset
    double gain;   // dual tones: the tone's level, no ramp
    double from;   // other kinds: the level ramp's start and its step per frame
    double rampStep;
};

// Frames per run of the tone loop. Every pass but the phase accumulator and the hook covers a
// whole run (the tail of the last one padded with phase 0), so the compiler can use vector
// instructions without a remainder loop; the arrays stay on the stack (about 15 KiB).
constexpr int32_t kToneRun = 128;
using RunArray = double[kToneRun];

// Values of a kind other than the dual tone over a run, from its phases x and their sines.
void toneValues(int32_t kind, const RunArray& x, const RunArray& sines, RunArray& u) {
    switch (kind) {
    case kSignalSine:
        std::copy_n(sines, kToneRun, u);
        break;
    case kSignalSquare:
        for (int32_t i = 0; i < kToneRun; ++i)
            u[i] = sines[i] > 0 ? 1.0 : -1.0;
        break;
    case kSignalTriangle: {
        // The harmonics of triangle(), added in the same order (local arrays: no aliasing, so
        // the sums take vector instructions).
        RunArray sum, harmonic;
        sinBlock(x, sum, kToneRun);
        constexpr int kHarmonics = 9;
        for (int h = 1; h < kHarmonics; ++h) {
            const double m = 2 * h + 1;
            const double weight = m * m;
            for (int32_t i = 0; i < kToneRun; ++i)
                harmonic[i] = m * x[i];
            sinBlock(harmonic, harmonic, kToneRun);
            const double sign = h % 2 == 1 ? -1.0 : 1.0;
            for (int32_t i = 0; i < kToneRun; ++i)
                sum[i] += sign * (harmonic[i] / weight);
        }
        for (int32_t i = 0; i < kToneRun; ++i)
            u[i] = sum[i] * kTriangleScale;
        break;
    }
    default: // kinds without synthesis here
        std::fill_n(u, kToneRun, 0.0);
        break;
    }
}

// Levels over a run starting at frame k0 of the buffer: dual tones carry theirs already, the
// other kinds ramp.
void levelRun(const ToneChannel& c, int32_t k0, RunArray& v) {
    if (c.kind == kSignalDualSine) return;
    for (int32_t i = 0; i < kToneRun; ++i)
        v[i] *= (k0 + i + 1) * c.rampStep + c.from;
}

// The container of a run, interleaved, into `pcm`; its frames' bytes (0 for an unknown width,
// which writeFrame does not write either).
template <typename Sample, Sample (*fromSaturated)(double)>
int32_t containerRun(const RunArray& vL, const RunArray& vR, uint8_t* pcm) {
    double frames[2 * kToneRun];
    for (int32_t i = 0; i < kToneRun; ++i) {
        frames[2 * i] = saturate(vL[i]);
        frames[2 * i + 1] = saturate(vR[i]);
    }
    Sample v[2 * kToneRun];
    for (int32_t i = 0; i < 2 * kToneRun; ++i)
        v[i] = fromSaturated(frames[i]);
    std::memcpy(pcm, v, sizeof v);
    return 2 * sizeof(Sample);
}

// Steady tones on both channels (sine, square, triangle, dual tone, silence): the phases of a run
// of frames first, then all their sines in one go, then each step of finishFrame over the whole
// run; the hook is still loaded and called frame by frame, in order. Gives the values of the
// general loop in FillSpecBuffer up to the last place of the sines.
void fillTones(ToneChannel& L, ToneChannel& R, TdualF dual, const FrameOutput& o, uint8_t* out,
               int32_t frames) {
    RunArray xL, xR, sinL, sinR, vL, vR;
    uint8_t pcm[2 * kToneRun * sizeof(int32_t)];
    const bool anyDual = L.kind == kSignalDualSine || R.kind == kSignalDualSine;
    const bool needSinL = anyDual || usesSine(L.kind);
    const bool needSinR = anyDual || usesSine(R.kind);
    for (int32_t k0 = 0; k0 < frames; k0 += kToneRun) {
        const int32_t n = std::min(kToneRun, frames - k0);
        // Equal accumulators, steps and offsets stay equal: the right channel takes the left's
        // phases, sines and values (the usual stereo tone).
        const bool samePhases = L.phi == R.phi && L.step == R.step && L.offset == R.offset;
        double phiL = L.phi, phiR = R.phi;
        if (samePhases) {
            for (int32_t i = 0; i < n; ++i) {
                xL[i] = phiL + L.offset;
                phiL = wrapPhase(phiL + L.step);
            }
            phiR = phiL;
        } else {
            // Both accumulators in one loop: each waits on its own additions only.
            for (int32_t i = 0; i < n; ++i) {
                xL[i] = phiL + L.offset;
                xR[i] = phiR + R.offset;
                phiL = wrapPhase(phiL + L.step);
                phiR = wrapPhase(phiR + R.step);
            }
            std::fill(xR + n, xR + kToneRun, 0.0);
        }
        L.phi = phiL;
        R.phi = phiR;
        std::fill(xL + n, xL + kToneRun, 0.0);
        const RunArray& phasesR = samePhases ? xL : xR;

        if (needSinL) sinBlock(xL, sinL, kToneRun);
        const bool shareSines = samePhases && needSinL;
        if (needSinR && !shareSines) sinBlock(phasesR, sinR, kToneRun);
        const RunArray& sR = shareSines ? sinL : sinR;

        if (L.kind != kSignalDualSine) toneValues(L.kind, xL, sinL, vL);
        if (R.kind != kSignalDualSine) {
            if (samePhases && R.kind == L.kind)
                std::copy_n(vL, kToneRun, vR);
            else
                toneValues(R.kind, phasesR, sR, vR);
        }
        if (anyDual) {
            // Each tone at its level on its own channel, or their product, or their sum.
            RunArray a, b;
            for (int32_t i = 0; i < kToneRun; ++i) {
                a[i] = L.gain * sinL[i];
                b[i] = R.gain * sR[i];
            }
            if (dual == MULTI) {
                for (int32_t i = 0; i < kToneRun; ++i)
                    a[i] = b[i] = L.gain * R.gain * sinL[i] * sR[i];
            } else if (dual != RL) {
                for (int32_t i = 0; i < kToneRun; ++i)
                    a[i] = b[i] = a[i] + b[i];
            }
            if (L.kind == kSignalDualSine) std::copy_n(a, kToneRun, vL);
            if (R.kind == kSignalDualSine) std::copy_n(b, kToneRun, vR);
        }
        levelRun(L, k0, vL);
        levelRun(R, k0, vR);

        for (int32_t i = 0; i < kToneRun; ++i) {
            vL[i] = std::isfinite(vL[i]) ? vL[i] : 0.0;
            vR[i] = std::isfinite(vR[i]) ? vR[i] : 0.0;
        }
        if (o.mono) {
            for (int32_t i = 0; i < kToneRun; ++i)
                vL[i] = vR[i] = (vL[i] + vR[i]) / 2.0;
        }
        if (o.hook) {
            for (int32_t i = 0; i < n; ++i) {
                if (const TProcOut proc = o.hook->load(std::memory_order_acquire))
                    proc(&vL[i], &vR[i]);
            }
        }
        const double gainL = o.onL ? o.signL : 0.0;
        const double gainR = o.onR ? o.signR : 0.0;
        for (int32_t i = 0; i < kToneRun; ++i) {
            // Muting after a hook's infinity: 0 * inf is NaN, and the container writes 0.
            vL[i] *= gainL;
            vR[i] *= gainR;
        }
        int32_t frameBytes = 0;
        switch (o.containerBits) {
        case 8:
            frameBytes = containerRun<uint8_t, saturatedTo8>(vL, vR, pcm);
            break;
        case 16:
            frameBytes = containerRun<int16_t, saturatedTo16>(vL, vR, pcm);
            break;
        case 32:
            frameBytes = containerRun<int32_t, saturatedTo32>(vL, vR, pcm);
            break;
        default:
            break;
        }
        std::memcpy(out, pcm, static_cast<size_t>(n) * frameBytes);
        out += static_cast<size_t>(n) * frameBytes;
    }
}

} // namespace

int64_t oneShotSamples(const TrecWaveGO& s, double rate) {
    switch (s.modeR) {
    case kSignalDirac:
        return std::clamp<int64_t>(s.OShotsamples, 0, kMaxSignalSamples);
    case kSignalMls:
        if (s.MLSsize < kMlsMinOrder || s.MLSsize > kMlsMaxOrder) return 0;
        return (int64_t{1} << s.MLSsize) - 1;
    case kSignalBurst:
        // No frequency or no periods: an empty burst.
        if (!(s.GenFreqR > 0.0) || s.AnzWave <= 0) return 0;
        return samplesFor(s.AnzWave / s.GenFreqR, rate);
    default:
        return 0;
    }
}

TrecWaveGO defaultGenerator() {
    TrecWaveGO g{};
    g.wfs = defaultTwfs();
    g.modeL = g.modeR = kSignalSine;
    g.GenFreqL = g.GenFreqR = 440;
    g.voldB_L = g.voldB_R = 0;
    g.secfreqL = g.secfreqR = 60;
    g.secvoldB_L = g.secvoldB_R = -6;
    g.outdB_L = g.outdB_R = -1;
    g.dualTfunc = NO;
    g.phaseL = g.phaseR = 0;
    g.MLSsize = 12;
    g.OShotsamples = 1;
    g.AnzWave = 10;
    g.repTime_ms = 500;
    g.Conti = 0;
    g.ToneDura_ms = -1;
    g.AnaVol = 100;
    return g;
}

int32_t outputBufferBytes(const Twfs& w) {
    const double container = w.Wf.Format.wBitsPerSample;
    const double latency = std::clamp(w.Latency, 1, 2000);
    const int64_t n = toInt64(container * 2 / 8 * latency / 1000 * w.Wf.Format.nSamplesPerSec + 8);
    return static_cast<int32_t>(std::clamp<int64_t>(n / 8 * 8, 8, int64_t{1} << 30));
}

int32_t outputBufferCount(const Twfs& w) {
    return std::clamp(w.buffers, 2, 3);
}

uint8_t toContainer8(double x) {
    return saturatedTo8(saturate(x));
}

int16_t toContainer16(double x) {
    return saturatedTo16(saturate(x));
}

int32_t toContainer32(double x) {
    return saturatedTo32(saturate(x));
}

int32_t writeFrame(uint8_t* out, uint16_t containerBits, double left, double right) {
    switch (containerBits) {
    case 8:
        out[0] = toContainer8(left);
        out[1] = toContainer8(right);
        return 2;
    case 16: {
        const int16_t v[2] = {toContainer16(left), toContainer16(right)};
        std::memcpy(out, v, sizeof v);
        return 4;
    }
    case 32: {
        const int32_t v[2] = {toContainer32(left), toContainer32(right)};
        std::memcpy(out, v, sizeof v);
        return 8;
    }
    default:
        return 0;
    }
}

bool isOneShotKind(int32_t kind) {
    return kind == kSignalDirac || kind == kSignalMls || kind == kSignalBurst;
}

ToutSynth::ToutSynth() : pMLS(new int8_t[kMlsCells]()) {
    seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    init();
}

void ToutSynth::seed(uint64_t s) {
    for (auto& w : rng_)
        w = splitmix(s);
}

double ToutSynth::uniform() {
    // xoshiro256+: the top 53 bits give a uniform value in [0, 1).
    const uint64_t result = rng_[0] + rng_[3];
    const uint64_t t = rng_[1] << 17;
    rng_[2] ^= rng_[0];
    rng_[3] ^= rng_[1];
    rng_[1] ^= rng_[2];
    rng_[0] ^= rng_[3];
    rng_[2] ^= t;
    rng_[3] = (rng_[3] << 45) | (rng_[3] >> 19);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
}

void ToutSynth::init() {
    cycL = Cycle{};
    cycR = Cycle{};
}

void ToutSynth::restart() {
    init();
    OldVolL = OldVolR = 0;
    phiL = phiR = 0;
    SampsOut = 0;
    lastModeR_ = -1;
}

void ToutSynth::setBufflength(const TrecWaveGO& s, double rate) {
    const double d = rate > 0 ? static_cast<double>(oneShotSamples(s, rate)) / rate : 0.0;
    BufflenTime_sec = d + vorlaufzeit_sec + Nachlaufzeit_sec;
    BegNachlaufzeit_sec = d + vorlaufzeit_sec;
}

void ToutSynth::startCycle(Cycle& c, int32_t kind, const TrecWaveGO& s, double rate, double& phase,
                           TsynthStatus& status) {
    setBufflength(s, rate);
    c.pos = 0;
    c.leadIn = samplesFor(Nachlaufzeit_sec, rate);
    c.signal = oneShotSamples(s, rate);
    c.length = c.leadIn + c.signal + samplesFor(vorlaufzeit_sec, rate);
    c.repLeft = 1 + samplesFor(s.repTime_ms / 1000.0, rate);
    c.MLSind = 0;
    c.zyk = false;
    phase = 0;
    if (kind == kSignalMls) {
        if (s.MLSsize >= kMlsMinOrder && s.MLSsize <= kMlsMaxOrder) {
            // The sequence depends on the order only: generated again only when it changes.
            if (mlsOrder_ != s.MLSsize && MLSgenerate(s.MLSsize, pMLS.get())) mlsOrder_ = s.MLSsize;
        } else {
            mlsOrder_ = 0;
            status.error = kSynthInvalidParameter;
        }
    }
}

bool ToutSynth::DOipsmlsbu(Cycle& c, int32_t kind, const TrecWaveGO& s, double rate, double& phase,
                           double phaseOffset, double& u, TsynthStatus& status) {
    if (c.zyk) startCycle(c, kind, s, rate, phase, status);
    const bool active = c.pos >= c.leadIn && c.pos < c.leadIn + c.signal;
    u = 0.0;
    if (active) {
        switch (kind) {
        case kSignalDirac:
            u = 1.0;
            break;
        case kSignalMls:
            if (mlsOrder_ > 0 && c.MLSind < (2 << mlsOrder_)) u = pMLS[c.MLSind++];
            break;
        default: // burst
            u = std::sin(phase + phaseOffset);
            break;
        }
    }
    ++c.pos;
    --c.repLeft;
    if (s.Conti > 0) {
        if (c.repLeft <= 0) c.zyk = true;
    } else if (c.pos >= c.length) {
        status.cycleEnded = true;
    }
    return active;
}

TsynthStatus ToutSynth::FillSpecBuffer(const TrecWaveGO& s, uint32_t rate, uint16_t containerBits,
                                       uint8_t* out, int32_t frames,
                                       const std::atomic<TProcOut>* hook) {
    TsynthStatus status;
    if (frames <= 0) return status;
    const int32_t modeL = s.modeL;
    const int32_t modeR = s.modeR;
    if (modeR != lastModeR_) {
        phiL = phiR = 0;
        lastModeR_ = modeR;
    }
    const double R = rate;
    if (rate == 0) {
        for (int32_t k = 0; k < frames; ++k)
            out += writeFrame(out, containerBits, 0.0, 0.0);
        return status;
    }

    double dL = kTwoPi * s.GenFreqL / R;
    double dR = kTwoPi * s.GenFreqR / R;
    if (modeL == kSignalDualSine && modeR == kSignalDualSine) dR = kTwoPi * s.secfreqR / R;
    const double gL = levelFromDb(s.voldB_L);
    const double gR = levelFromDb(modeL == kSignalDualSine ? s.secvoldB_R : s.voldB_R);
    const double fL = s.phaseL / 180.0 * std::numbers::pi;
    const double fR = (s.phaseR + s.SecPhase) / 180.0 * std::numbers::pi;
    const bool negateRight = fR != fL;

    const bool whiteAny = modeL == kSignalWhiteNoise || modeR == kSignalWhiteNoise;
    const bool pinkAny = modeL == kSignalPinkNoise || modeR == kSignalPinkNoise;
    if (pinkAny) pink_.ensureRate(R);

    // A finite tone duration is played at its level at once, without a fade.
    const bool ramp = s.ToneDura_ms == -1;
    double oldL = std::isfinite(OldVolL) ? OldVolL : 0.0;
    double oldR = std::isfinite(OldVolR) ? OldVolR : 0.0;
    if (!ramp) {
        oldL = gL;
        oldR = gR;
    }
    const double rL = (gL - oldL) / frames;
    const double rR = (gR - oldR) / frames;

    if (modeR == kSignalSynthesis && s.WaF.New) {
        formulaValid_ = formula_ != nullptr && formula_->prepare(s.WaF, R);
        status.formulaPrepared = true;
        // A checked formula the engine cannot use plays silence, and the host hears why.
        if (formula_ != nullptr && !formulaValid_ && s.WaF.Valid)
            status.error = kSynthInvalidParameter;
    }
    const bool formulaOn = formula_ != nullptr && formulaValid_ && s.WaF.Valid;

    const FrameOutput o{
        containerBits, s.wfs.mono, s.wfs.cpL ? -1.0 : 1.0, s.wfs.cpR ? -1.0 : 1.0, s.wfs.oniL,
        s.wfs.oniR,    hook};
    const bool oneShotL = isOneShotKind(modeL);
    const bool oneShotR = isOneShotKind(modeR);
    // Anything but MULTI and RL combines the tones by adding them.
    const TdualF dual = s.dualTfunc == MULTI || s.dualTfunc == RL ? s.dualTfunc : ADD;

    if (!oneShotL && !oneShotR && !whiteAny && !pinkAny && modeL != kSignalSynthesis &&
        modeR != kSignalSynthesis) {
        ToneChannel left{modeL, phiL, dL, fL, gL, oldL, rL};
        ToneChannel right{modeR, phiR, dR, fR, gR, oldR, rR};
        fillTones(left, right, dual, o, out, frames);
        OldVolL = gL;
        OldVolR = gR;
        SampsOut += frames;
        return status;
    }

    double uL = 0.0, uR = 0.0;
    for (int32_t k = 1; k <= frames; ++k) {
        const double xL = phiL + fL;
        const double xR = phiR + fR;
        switch (modeL) {
        case kSignalSine:
            uL = std::sin(xL);
            break;
        case kSignalSquare:
            uL = std::sin(xL) > 0 ? 1.0 : -1.0;
            break;
        case kSignalTriangle:
            uL = triangle(xL);
            break;
        default:
            break;
        }
        switch (modeR) {
        case kSignalSine:
            uR = std::sin(xR);
            break;
        case kSignalSquare:
            uR = std::sin(xR) > 0 ? 1.0 : -1.0;
            break;
        case kSignalTriangle:
            uR = triangle(xR);
            break;
        default:
            break;
        }
        if (modeL == kSignalDualSine || modeR == kSignalDualSine) {
            const double a = gL * std::sin(xL);
            const double b = gR * std::sin(xR);
            const double both = dual == MULTI ? gL * gR * std::sin(xL) * std::sin(xR) : a + b;
            if (modeL == kSignalDualSine) uL = dual == RL ? a : both;
            if (modeR == kSignalDualSine) uR = dual == RL ? b : both;
        }
        if (modeL == kSignalSynthesis) uL = formulaOn ? formula_->next(k) : 0.0;
        if (modeR == kSignalSynthesis) uR = uL;
        if (whiteAny || pinkAny) {
            double n = 2.0 * uniform() - 1.0;
            if (modeL == kSignalWhiteNoise) uL = n;
            if (modeR == kSignalWhiteNoise) uR = negateRight ? -n : n;
            if (pinkAny) {
                n = pink_.process(n);
                if (modeL == kSignalPinkNoise) uL = n;
                if (modeR == kSignalPinkNoise) uR = negateRight ? -n : n;
            }
        }
        bool activeL = true, activeR = true;
        if (oneShotL) activeL = DOipsmlsbu(cycL, modeL, s, R, phiL, fL, uL, status);
        if (oneShotR) activeR = DOipsmlsbu(cycR, modeR, s, R, phiR, fR, uR, status);
        const bool active = oneShotR ? activeR : (oneShotL ? activeL : true);

        double vL, vR;
        if (oneShotL)
            vL = uL * gL;
        else if (modeL == kSignalDualSine)
            vL = uL;
        else
            vL = (k * rL + oldL) * uL;
        if (oneShotR)
            vR = uR * gR;
        else if (modeR == kSignalDualSine)
            vR = uR;
        else
            vR = (k * rR + oldR) * uR;

        out += finishFrame(o, vL, vR, out);

        if (active && modeR != kSignalSynthesis) {
            phiR = wrapPhase(phiR + dR);
            phiL = wrapPhase(phiL + dL);
        }
    }
    OldVolL = gL;
    OldVolR = gR;
    SampsOut += frames;
    return status;
}

TrenderStream::TrenderStream(ToutSynth& synth, const TrecWaveGO& s)
    : synth_(synth), s_(new TrecWaveGO(s)), frameBytes_(2 * s.wfs.Wf.Format.wBitsPerSample / 8),
      bufferFrames_(frameBytes_ > 0 ? outputBufferBytes(s.wfs) / frameBytes_ : 0),
      buffer_(new uint8_t[static_cast<size_t>(std::max(bufferFrames_, 1)) *
                          static_cast<size_t>(std::max(frameBytes_, 1))]),
      used_(bufferFrames_) {}

void TrenderStream::read(uint8_t* out, int64_t frames) {
    const TrecWaveGO& s = *s_;
    const uint16_t bits = s.wfs.Wf.Format.wBitsPerSample;
    while (frames > 0 && bufferFrames_ > 0) {
        if (used_ == bufferFrames_) {
            if (stopped_) {
                for (int32_t k = 0; k < bufferFrames_; ++k)
                    writeFrame(buffer_.get() + static_cast<size_t>(k) * frameBytes_, bits, 0.0,
                               0.0);
            } else {
                const TsynthStatus st = synth_.FillSpecBuffer(s, s.wfs.Wf.Format.nSamplesPerSec,
                                                              bits, buffer_.get(), bufferFrames_);
                // As the engine does with the live record: a prepared formula is no longer new.
                if (st.formulaPrepared) s_->WaF.New = false;
                if (st.cycleEnded) {
                    stopped_ = true;
                    stopAt_ = position_ + bufferFrames_;
                }
            }
            used_ = 0;
        }
        const int64_t take = std::min<int64_t>(frames, bufferFrames_ - used_);
        std::memcpy(out, buffer_.get() + static_cast<size_t>(used_) * frameBytes_,
                    static_cast<size_t>(take) * frameBytes_);
        out += take * frameBytes_;
        used_ += static_cast<int32_t>(take);
        position_ += take;
        frames -= take;
    }
}

int64_t renderGenerator(ToutSynth& synth, const TrecWaveGO& s, int64_t frames, uint8_t* out) {
    if (frames <= 0) return 0;
    TrenderStream stream(synth, s);
    stream.read(out, frames);
    return std::min(frames, stream.playedFrames());
}

} // namespace tonalyx
