// Pink-noise shaping: a cascade of second-order sections that tilts uniform white noise by about
// -3 dB per octave. One peaking section per octave from 10 Hz up to the band edge, closed by a
// -30 dB high shelf just below half the rate. Sections are designed as analogue prototypes and
// mapped to digital biquads with the prewarped bilinear transform.
#pragma once

#include <array>
#include <cstdint>

namespace tonalyx {

// Kinds of a designed section.
enum class BiquadKind : int32_t {
    Bypass = 0,
    LowShelf = 1,
    HighShelf = 2,
    Peaking = 3,
    LowPass = 4,
    HighPass = 5,
    BandPass = 6,
    Notch = 7,
    AllPass = 8,
};

// y0 = b0 x0 + b1 x1 + b2 x2 + c1 y1 + c2 y2 (c1, c2 are the negated feedback coefficients).
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
};

// One section of the given kind at frequency f (Hz), quality q and gain (dB), for rate fs.
// f must lie below fs / 2.
BiquadCoefficients designBiquadStage(BiquadKind kind, double f, double q, double gainDb, double fs);

class TPinkFilter {
  public:
    static constexpr int kMaxStages = 15;
    static constexpr int kTableStages = 14;

    // Designs the cascade for rate fs and clears the filter state. Rates without any stage
    // below fs / 2 (or not finite) leave an empty cascade that passes the input through.
    void design(double fs);
    // Designs again only when fs differs from the rate of the current design; the state of a
    // running noise stream is kept across device buffers otherwise.
    void ensureRate(double fs) {
        if (fs != designedRate_) design(fs);
    }
    double designedRate() const { return designedRate_; }

    double process(double x) {
        for (int i = 0; i < count_; ++i) {
            Stage& s = stages_[i];
            s.x2 = s.x1;
            s.x1 = s.x0;
            s.y2 = s.y1;
            s.y1 = s.y0;
            s.x0 = x;
            s.y0 = s.k.b0 * s.x0 + s.k.b1 * s.x1 + s.k.b2 * s.x2 + s.k.c1 * s.y1 + s.k.c2 * s.y2;
            x = s.y0;
        }
        return x;
    }

    int stageCount() const { return count_; }
    BiquadKind stageKind(int i) const { return stages_[i].kind; }
    double stageFrequency(int i) const { return stages_[i].f; }
    double stageGain(int i) const { return stages_[i].gainDb; }
    const BiquadCoefficients& coefficients(int i) const { return stages_[i].k; }

    // Centre frequencies and gains (dB) of the peaking stages; the high-rate table serves
    // 88200, 96000, 176400 and 192000 Hz.
    static const std::array<double, kTableStages>& tableFrequencies();
    static const std::array<double, kTableStages>& tableGains(double fs);

  private:
    struct Stage {
        BiquadKind kind = BiquadKind::Bypass;
        double f = 0, q = 1, gainDb = 0;
        BiquadCoefficients k;
        double x0 = 0, x1 = 0, x2 = 0, y0 = 0, y1 = 0, y2 = 0;
    };
    std::array<Stage, kMaxStages> stages_{};
    int count_ = 0;
    double designedRate_ = 0;
};

} // namespace tonalyx
