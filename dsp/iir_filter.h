// TIIRObj: one configurable IIR filter of up to seven biquad sections. A parameter change
// redesigns it at once: prototype poles -> analog second-order sections -> bilinear transform
// with pre-warping -> digital sections, which then filter one sample at a time.
//
// The unit is split by concern: parameters and the module-wide facade (iir_filter.cpp), design
// (iir_design.cpp), running (iir_running.cpp), response (iir_response.cpp), coefficient export
// and INI persistence (iir_export.cpp). Complex arithmetic inside is std::complex<double>;
// TComplex appears only where the historic interface hands a response out.
//
// Rate and limits: a filter built with TIIRObj(rate, limits) designs at its own rate and checks
// values against its own limit set; new code builds filters that way. A default-built filter
// follows the module-wide rate and limit set, the facade the historic interface needs.
//
// Threads: a filter is designed and run by one thread at a time. The module-wide sampling rate
// and limit set are atomics so another thread may read them; a filter that follows the module
// and finds its rate changed since the last design redesigns itself before it runs or answers
// a response. The audio thread never runs a TIIRObj: it runs immutable coefficient sets compiled
// from them (dsp/output_filter_hook.h).
#pragma once

#include "dsp/complex.h"

#include <array>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;

// Analog section H(s) = (a[0] + a[1]s + a[2]s^2) / (b[0] + b[1]s + b[2]s^2).
struct TACoeff {
    double a[3] = {1, 0, 0};
    double b[3] = {1, 0, 0};
};

// Digital section. The feedback coefficients carry the sign with which they are added:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a0 y[n-1] + a1 y[n-2].
struct TDCoeff {
    double a[2] = {0, 0};
    double b[3] = {1, 0, 0};
};

inline constexpr int kMaxBiquads = 7;
using TBIQ = std::array<TACoeff, kMaxBiquads>;
using TIIR = std::array<TDCoeff, kMaxBiquads>;

// What Hz() answers.
enum TSubject { Betrag, Phase, Gruppe, Phlaufzeit, Realteil, ImaginaerTeil, Kartesisch };

// Filter types (Ftyp).
enum TIIRType : uint8_t {
    iirFlat = 0,
    iirShelvingLow = 1,
    iirShelvingHigh = 2,
    iirPeak = 3,
    iirLowpass = 4,
    iirHighpass = 5,
    iirBandpass = 6,
    iirBandstop = 7,
    iirAllpass = 8,
    iirLeadLow = 9,   // LDL
    iirLagLow = 10,   // LGL
    iirLeadHigh = 11, // LDH
    iirLagHigh = 12,  // LGH
    iirAllpassFromLowpass = 13,
};
inline constexpr int kIirTypeCount = 14;

// Prototype characteristics (FFilterChar).
enum TIIRChar : uint8_t {
    charButterworth = 0,
    charBessel = 1,      // unit group delay at DC
    charBessel3dB = 2,   // -3 dB at the corner
    charChebyshev = 3,   // type I, ripple |Famax|
    charCritical = 4,    // n real poles at -1
    charCritical3dB = 5, // n real poles placed for -3 dB at the corner
    charFreeDamping = 6, // identical sections with damping FAtt
};
inline constexpr int kIirCharCount = 7;
inline constexpr int kBesselMaxOrder = 10;

// Short type names as the parameter text writes them (index = type).
std::string_view iirTypeShortName(int typ);
// Characteristic texts as the parameter text writes them ("Butterworth, ").
std::string_view iirCharText(int chr);

// Parameter limits. The start-up set applies until the filter design window switches to the
// wider set; the sound library keeps the start-up set.
struct IirLimits {
    double freqMin, freqMax;
    double gainMin, gainMax;
    double qMin, qMax;
    double amaxMin, amaxMax;
    double ratioMin, ratioMax;
    double attMin, attMax;
};
enum class IirLimitSet { StartUp, DesignWindow };
void setIirLimitSet(IirLimitSet set);
IirLimitSet iirLimitSet();
// The module-wide set, or a given one.
const IirLimits& iirLimits();
const IirLimits& iirLimits(IirLimitSet set);

// Replacement values for parameters out of range.
inline constexpr double kIirFreqReplacement = 1000;
inline constexpr double kIirGainReplacement = 0;
inline constexpr double kIirQReplacement = 1;
inline constexpr double kIirAmaxReplacement = -3.1;
inline constexpr double kIirRatioReplacement = 1.4142135623730951;
inline constexpr double kIirAttReplacement = 1;

// Module-wide sampling rate of the filter unit (initially 48000 Hz). Non-finite or
// non-positive values are ignored.
void setFilterSampleRate(double fs);
double filterSampleRate();

class TIIRObj {
  public:
    // Follows the module-wide rate and limit set.
    TIIRObj();
    // Designs at `rate` (ignored unless finite and positive: then the module rate at this moment)
    // and checks values against `limits`, whatever the module-wide settings are.
    explicit TIIRObj(double rate, IirLimitSet limits = IirLimitSet::StartUp);
    // Copies parameters, design and state.
    TIIRObj(const TIIRObj& other) = default;
    TIIRObj& operator=(const TIIRObj& other) = default;
    virtual ~TIIRObj() = default;

    // Sets every parameter at once; out-of-range values get their replacements, the order is
    // passed through GetValidOrder. True only when everything was taken unchanged.
    bool SetParam(int typ, int grad, double freq, double gain, double q, double amax, double att,
                  int chr);

    // Property writers: an invalid value is ignored (returns false); otherwise the filter is
    // redesigned.
    bool setTyp(int typ);
    bool setGrad(int grad);
    bool setFilterChar(int chr);
    bool setFreq(double f);
    bool setGain(double g);
    bool setQ(double q);
    bool setRatio(double r);
    bool setAmax(double a);
    bool setAtt(double d);
    void setBypassed(bool b);
    bool setHWBiquads(int n); // 1 .. 7

    int Typ() const { return Ftyp; }
    int Grad() const { return FGrad; }
    int FilterChar() const { return FFilterChar; }
    double Freq() const { return Ffreq; }
    double Gain() const { return Fgain; }
    double Q() const { return Fq; }
    double Ratio() const { return FRatio; }
    double Amax() const { return Famax; }
    double Att() const { return FAtt; }
    bool Bypassed() const { return FBypassed; }
    int HWBiquads() const { return FHWbiquads; }
    int Biquads() const { return FBiquads; }
    int maxSWbiquads() const { return maxSWbiquadsVg; }

    // Derived design values (after ParamUpdate).
    int prototypeOrder() const { return FNtp; }
    double prewarpedOmega() const { return FWtr; }
    double prewarpedBandwidth() const { return FGtr; }
    double gainSplit() const { return FA0split; }
    const std::array<std::complex<double>, 14>& poles() const { return Fpol; }
    const TBIQ& analogSections() const { return BIQ; }
    const TIIR& digitalSections() const { return IIR; }
    // Sampling rate of the current design.
    double designRate() const { return FRate; }
    // True when NewCycle would change the signal (type not Flat and not bypassed).
    bool isActive() const { return Ftyp != iirFlat && !FBypassed; }

    // The order this filter would accept for the given type, order and characteristic.
    int GetValidOrder(int typ, int grad, int chr) const;

    // Redesigns at the filter's rate (its own or the module-wide one), or at an explicit rate,
    // which a filter with its own rate keeps from then on. The filter state is kept.
    void ParamUpdate();
    void ParamUpdateAt(double fs);
    // The limit set values are checked against (its own or the module-wide one).
    const IirLimits& limits() const;

    // One sample through the cascade. No allocation, division or transcendental function
    // unless the module rate changed since the last design (then it redesigns first).
    double NewCycle(double sample);
    // One sample through every active filter of `filters` in order: the bits of NewCycle of
    // each, in one call (a filter block runs its slots this way for every sample).
    static double newCycleActive(std::span<TIIRObj> filters, double sample);
    // n samples in place, with the same results as n calls of NewCycle; the rate is checked
    // once for the block.
    void filterBlock(double* x, int32_t n);
    // Four filters over four series of n samples each, as filterBlock on each would; filters of
    // one design run side by side in vector lanes.
    static void filterBlock4(std::array<TIIRObj, 4>& f, const std::array<double*, 4>& x, int32_t n);
    // The same for two filters, e.g. the left and the right channel through one design.
    static void filterBlock2(std::array<TIIRObj, 2>& f, const std::array<double*, 2>& x, int32_t n);
    // The stages of `chain` one after the other over two series (each stage one design for both),
    // fused into one cascade so that short stages do not each wait on their own recursion: the
    // bits of filterBlock2 stage by stage. Stages that do not fit (more than kMaxChainSections
    // sections in all, two designs in a stage, or a joint where the next stage's input history
    // is not the previous stage's output history) run stage by stage.
    static constexpr int kMaxChainSections = 16;
    static void filterChain2(std::span<std::array<TIIRObj, 2>> chain,
                             const std::array<double*, 2>& x, int32_t n);
    void ClearData();

    // Copies the parameters (not the state, not the design); callers run ParamUpdate.
    void CopyFrom(const TIIRObj& source);

    // Response of the digital cascade at a frequency in hertz.
    double Hz(double frequenz, TSubject subject);
    TComplex Hz_Complex(double frequenz);

    std::string GetParameterStr() const;

    // Coefficient export (per section, digital values).
    std::vector<float> GetCoeff_Single() const;              // b0 b1 b2 a0 a1
    double GetCoeff_4_Single(std::vector<float>& out) const; // a0 a1 b1/b0 b2/b0; scaler
    double GetCoeff_4_Scaler() const;
    bool TestCoeff_32(double norm) const;
    // Fractions value/norm as signed 32-bit: b1 b0 b2 a0 a1; empty unless TestCoeff_32(norm).
    std::vector<int32_t> GetCoeff_32(double norm) const;
    // The same in the order a0 b0 a1 b1 b2.
    std::vector<int32_t> GetCoeff_32_i(double norm) const;

    // Persistence under section Section + "_" + Id. Loading validates every value, then
    // redesigns.
    void SaveToIniMem(IniDocument& ini, std::string_view section, std::string_view id) const;
    void LoadFromIniMem(const IniDocument& ini, std::string_view section, std::string_view id);
    bool SaveToIni(const std::filesystem::path& file, std::string_view section,
                   std::string_view id) const;
    void LoadFromIni(const std::filesystem::path& file, std::string_view section,
                     std::string_view id);

  private:
    friend struct IirSettings;
    template <size_t N>
    static void filterBlockLanes(std::array<TIIRObj, N>& f, const std::array<double*, N>& x,
                                 int32_t n);
    double rate() const;
    void ensureRate();
    void design(double fs);
    void computePoles();
    void lowHighSections(double W, double A);
    void bandSections(double W, double B, double A);

    uint8_t Ftyp = iirFlat;
    double Ffreq = 1000;
    double Fgain = 0;
    double Fq = 1;
    uint8_t FGrad = 2;
    double Famax = kIirAmaxReplacement;
    double FAtt = 1;
    uint8_t FFilterChar = charButterworth;
    bool FBypassed = false;
    uint8_t FNtp = 0;
    double FWtr = 0;
    double FGtr = 0;
    double FA0split = 1;
    double FRatio = kIirRatioReplacement;
    std::array<std::complex<double>, 14> Fpol{};
    uint8_t FBiquads = 1;
    uint8_t FHWbiquads = 6;
    std::array<double, 3 * (kMaxBiquads + 1)> FData{};
    TBIQ BIQ{};
    TIIR IIR{};
    int32_t maxSWbiquadsVg = kMaxBiquads;
    double FRate = 0;
    // Zero while the filter follows the module-wide rate.
    double ownRate_ = 0;
    // Negative while the filter follows the module-wide limit set.
    int8_t ownLimits_ = -1;
};

} // namespace tonalyx
