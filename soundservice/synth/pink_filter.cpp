/*
 * Designs the pink-noise cascade. designBiquadStage turns one analogue second-order prototype into
 * digital biquad coefficients by the bilinear transform at prewarped frequencies.
 * TPinkFilter::design fills the stage array with one peaking stage per table frequency below half
 * the rate, then adds the closing high shelf. The gain table is picked by rate. design clears
 * every stage's history, so a running noise stream should only be redesigned when the rate
 * changes.
 */
#include "soundservice/synth/pink_filter.h"

#include <cmath>
#include <numbers>

namespace tonalyx {

namespace {

// Octave-spaced centre frequencies in ascending order. At 44100 Hz the twelve entries up to 20480
// lie below 22050, giving 12 peaking stages plus the shelf. At 192000 Hz all 14 lie below 96000,
// giving 14 plus the shelf, which fills kMaxStages = 15.
constexpr std::array<double, TPinkFilter::kTableStages> kFrequencies = {
    10, 20, 40, 80, 160, 320, 640, 1280, 2560, 5120, 10240, 20480, 40960, 81920};
constexpr std::array<double, TPinkFilter::kTableStages> kGainsHighRate = {
    10, 3, 2, 1.5, -0.5, -1, -3, -4, -6, -6, -8, -10, -4, -2};
constexpr std::array<double, TPinkFilter::kTableStages> kGainsOtherRate = {
    10, 3, 1, 1, -1, -2, -3, -4, -7, -6, -8, -4, -2, -2};

constexpr double kShelfGainDb = -30.0;

} // namespace

BiquadCoefficients designBiquadStage(BiquadKind kind, double f, double q, double gainDb,
                                     double fs) {
    // The default coefficients (b0 = 1, all others 0) pass the input unchanged, so Bypass returns
    // an identity section.
    BiquadCoefficients k;
    if (kind == BiquadKind::Bypass) return k;

    constexpr double pi = std::numbers::pi;
    const double sqrt2 = std::numbers::sqrt2;
    const double T = 1.0 / fs;
    const double T2 = T * T;

    // A is the linear amplitude of the gain magnitude. A2 uses the same exponent divided by sqrt
    // 2. Both are taken from |gainDb|, and the sign of the gain picks the branch below.
    const double A = std::pow(10.0, std::fabs(gainDb) / 20.0);
    const double A2 = std::pow(10.0, std::fabs(gainDb) / (20.0 * sqrt2));
    // Maps an analogue frequency to the one whose bilinear image lands exactly at x.
    auto prewarp = [&](double x) { return std::tan(pi * x / fs) * fs / pi; };
    const double Pf = prewarp(f);
    const double W = 2.0 * pi * Pf;
    const double half = f / (2.0 * q);
    // The lower band edge for quality q. For f = 1000 and q = 1: half = 500, fl = sqrt(500² +
    // 1000²) - 500 ≈ 618.0. K then comes to about 1.0 before prewarping, that is 1 / q.
    const double fl = std::sqrt(half * half + f * f) - half;
    const double Pfl = prewarp(fl);
    const double K = (Pf * Pf / Pfl - Pfl) / Pf;
    // At 0 dB, A = A2 = 1 and the formula would be 0 / 0, so sqrt 2 stands in.
    const double D = gainDb != 0.0 ? std::sqrt((A2 * A2 - 1.0) / (A * A - A2 * A2)) : sqrt2;
    const double W2 = W * W;
    const double sqrtA = std::sqrt(A);

    // Analogue prototype (p2 s² + p1 s + p0) / (q2 s² + q1 s + q0). Boosts put A in the numerator,
    // cuts put it in the denominator.
    double p2 = 0, p1 = 0, p0 = 0, q2 = 1, q1 = 0, q0 = 0;
    switch (kind) {
    case BiquadKind::LowShelf:
        if (gainDb >= 0) {
            p2 = 1, p1 = 2 * sqrtA * W, p0 = A * W2, q2 = 1, q1 = (A + 1) * W / A2, q0 = W2;
        } else {
            p2 = 1, p1 = (A + 1) * W / A2, p0 = W2, q2 = 1, q1 = 2 * sqrtA * W, q0 = A * W2;
        }
        break;
    case BiquadKind::HighShelf:
        if (gainDb >= 0) {
            p2 = A, p1 = 2 * sqrtA * W, p0 = W2, q2 = 1, q1 = (A + 1) * W / A2, q0 = W2;
        } else {
            p2 = 1, p1 = (A + 1) * W / A2, p0 = W2, q2 = A, q1 = 2 * sqrtA * W, q0 = W2;
        }
        break;
    case BiquadKind::Peaking:
        if (gainDb > 0) {
            p2 = 1, p1 = D * K * A * W, p0 = W2, q2 = 1, q1 = D * K * W, q0 = W2;
        } else {
            p2 = 1, p1 = D * K * W, p0 = W2, q2 = 1, q1 = D * K * A * W, q0 = W2;
        }
        break;
    case BiquadKind::LowPass:
        p2 = 0, p1 = 0, p0 = W2, q2 = 1, q1 = sqrt2 * W, q0 = W2;
        break;
    case BiquadKind::HighPass:
        p2 = 1, p1 = 0, p0 = 0, q2 = 1, q1 = sqrt2 * W, q0 = W2;
        break;
    case BiquadKind::BandPass:
        p2 = 0, p1 = K * W, p0 = 0, q2 = 1, q1 = K * W, q0 = W2;
        break;
    case BiquadKind::Notch:
        p2 = 1, p1 = 0, p0 = W2, q2 = 1, q1 = K * W, q0 = W2;
        break;
    case BiquadKind::AllPass:
        p2 = 1, p1 = -2 * W, p0 = W2, q2 = 1, q1 = 2 * W, q0 = W2;
        break;
    case BiquadKind::Bypass:
        return k;
    }

    // Bilinear substitution, normalised by w so that the output term has weight 1. c1 and c2 carry
    // the feedback terms already negated, matching process().
    const double w = T2 * q0 + 2 * T * q1 + 4 * q2;
    k.b0 = (T2 * p0 + 2 * T * p1 + 4 * p2) / w;
    k.b1 = (2 * T2 * p0 - 8 * p2) / w;
    k.b2 = (T2 * p0 - 2 * T * p1 + 4 * p2) / w;
    k.c1 = -(2 * T2 * q0 - 8 * q2) / w;
    k.c2 = -(T2 * q0 - 2 * T * q1 + 4 * q2) / w;
    return k;
}

const std::array<double, TPinkFilter::kTableStages>& TPinkFilter::tableFrequencies() {
    return kFrequencies;
}

const std::array<double, TPinkFilter::kTableStages>& TPinkFilter::tableGains(double fs) {
    // Exact comparisons: only these four rates use the high-rate table, and every other rate uses
    // the other one.
    const bool high = fs == 88200 || fs == 96000 || fs == 176400 || fs == 192000;
    return high ? kGainsHighRate : kGainsOtherRate;
}

void TPinkFilter::design(double fs) {
    stages_ = {};
    count_ = 0;
    designedRate_ = fs;
    // Stages stay cleared and count_ stays 0 when there is no table frequency below fs / 2, so
    // process() returns its input.
    if (!std::isfinite(fs) || fs <= 2 * kFrequencies[0]) return;

    const auto& gains = tableGains(fs);
    // The table is ascending, so the loop stops at the first frequency at or above fs / 2.
    for (int i = 0; i < kTableStages && kFrequencies[i] < fs / 2; ++i) {
        Stage& s = stages_[count_++];
        s.kind = BiquadKind::Peaking;
        s.f = kFrequencies[i];
        s.q = 1;
        s.gainDb = gains[i];
        s.k = designBiquadStage(s.kind, s.f, s.q, s.gainDb, fs);
    }
    // The shelf has a slot of its own, so the gain tables never change.
    Stage& shelf = stages_[count_++];
    shelf.kind = BiquadKind::HighShelf;
    // For example, 44100 / 2.4 = 18375 Hz and 48000 / 2.4 = 20000 Hz.
    shelf.f = std::nearbyint(fs / 2.4);
    shelf.q = 1;
    shelf.gainDb = kShelfGainDb;
    shelf.k = designBiquadStage(shelf.kind, shelf.f, shelf.q, shelf.gainDb, fs);
}

} // namespace tonalyx
