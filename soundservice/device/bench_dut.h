// The simulated device under test of the virtual bench: its settings as read from the bench
// INI file and the chain of small stages that renders it. Each input channel of a bench runs
// its own chain on what the chosen output channel played; new models (loudspeaker on a shunt,
// amplifier with load, room, wow and flutter, external sources) are further stages.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tonalyx {

class IniDocument;

struct BenchChannelConfig {
    int source = -1;          // 0 left output, 1 right output, -1 nothing (set per side)
    double gainDb = 0.0;      // "GainDb"
    int32_t delaySamples = 0; // "DelaySamples", on top of the bench latency
    double dc = 0.0;          // "DC", full-scale units
    std::vector<double> poly; // "Poly": a1, a2, ... of y = a1*x + a2*x^2 + ...
    double clipAt = 0.0;      // "ClipAt": hard clip at +-ClipAt; 0 = off
    // "DividerDb": gain after the clip (a divider between an amplifier's output and the input),
    // so a gain above 0 dB with a clip models an amplifier's rails
    double dividerDb = 0.0;
    std::vector<std::array<double, 5>> biquads; // "Biquads": b0,b1,b2,a1,a2 (a0 = 1)
    std::optional<std::array<double, 2>> hum;   // "Hum": frequency in Hz, peak level in dBFS
    // "FM": rate in Hz, peak deviation in % (wow and flutter)
    std::optional<std::array<double, 2>> fm;
};

// "[Impedance]": the left input sees V Z / (Z + Rs), the right input V, where V is what the left
// input's chain made of the output (a device under test on a series resistor).
struct BenchImpedanceConfig {
    // Open and Short: no device (the terminals apart) and a wire across them.
    enum class Network { Series, Parallel, Speaker, Open, Short };
    double rs = 8.0;                        // "Rs", ohm
    Network network = Network::Series;      // "Network": series, parallel, speaker, open or short
    double r = 0.0, l = 0.0, c = 0.0;       // "R" ohm, "L" H, "C" F (0: element absent)
    double re = 6.0, le = 0.0;              // "Re" ohm, "Le" H
    double fs = 50.0, qms = 5.0, qes = 0.5; // "Fs" Hz, "Qms", "Qes"
    std::optional<std::array<double, 3>> second; // "Resonance2": fs, Qms, Qes
    // The same driver in its second measurement: a mass on the cone or a closed box behind it.
    // Mms and Sd tie the mechanical side to the electrical Fs, Qms and Qes.
    double mmsGram = 20.0;     // "Mms": moving mass without the added one, g
    double diameterMm = 200.0; // "Diameter": effective cone diameter, mm
    double addedGram = 0.0;    // "AddedMass": g on the cone (0: none)
    double boxLitre = 0.0;     // "BoxLitre": closed box volume, l (0: free air)
};

// Air stiffness rho c^2 in Pa: Vas = rho c^2 Sd^2 Cms.
inline constexpr double kAirStiffnessPa = 1.42e5;

// The resonance the motional branch of a driver shows with its added mass or box: fs, Qms, Qes.
// Mass m: fs' = fs sqrt(Mms / (Mms + m)) and both Q's grow by (Mms + m) / Mms times fs' / fs; box
// Vb: fs' = fs sqrt(1 + Vas / Vb), both Q's grow by fs' / fs (the moving mass stays).
std::array<double, 3> speakerResonance(const BenchImpedanceConfig& z);
// The driver's equivalent volume in litres from Mms, Sd and fs.
double speakerVasLitre(const BenchImpedanceConfig& z);

// "[External]": a source played into both bench inputs whatever the outputs play.
struct BenchExternalConfig {
    std::vector<double> tones; // "Tones": stepped sine frequencies, Hz
    double levelDbfs = -6.0;   // "LevelDbfs": peak level of the tones
    double stepMs = 1000.0;    // "StepMs": duration of each tone; the sequence repeats
    std::string file;          // "File": a sound file (played in a loop) in place of the tones
    // "DiracMs": a single-sample impulse of LevelDbfs every DiracMs (the first after 300 ms or
    // half the period), in place of tones and file; 0 = none.
    double diracMs = 0.0;
};

// "[Room]": the acoustic path to the microphone as an impulse response: the direct sound, discrete
// reflections and a diffuse tail of exponentially decaying noise whose decay time is given per
// octave band (the tail's noise is seeded by the bench's Seed, so every run hears the same room).
struct BenchRoomConfig {
    double directDb = 0.0; // "DirectDb": level of the direct sound
    // "Reflections": "delay ms, level dB" pairs separated by ';', re the direct sound's time
    std::vector<std::array<double, 2>> reflections;
    // "Decay": "band Hz, T s" pairs separated by ';' (the time of a 60 dB decay); bands between
    // the given ones take T interpolated over log frequency, bands outside the nearest one's
    std::vector<std::array<double, 2>> decay;
    double tailDb = -6.0;     // "TailDb": the tail's energy re the direct sound's
    double tailStartMs = 1.0; // "TailStartMs": where the tail begins after the direct sound
    int inputs = 1;           // "Input": bit 0 the left input, bit 1 the right (left, right, both)
};

// The room's impulse response at `rate` (at most 10 s long: the tail is cut where its slowest
// band has decayed by 100 dB).
std::vector<double> roomImpulseResponse(const BenchRoomConfig& room, double rate, uint64_t seed);

struct BenchConfig {
    double latencyMs = 0.0;            // "LatencyMs"
    uint64_t seed = 1;                 // "Seed"
    std::optional<double> noiseDbfs;   // "NoiseDbfs": white noise, RMS re full scale
    std::optional<double> pinkDbfs;    // "PinkDbfs": pink noise, RMS re full scale
    std::optional<double> crosstalkDb; // "CrosstalkDb": each input also hears the other one
    double speedFactor = 1.0;          // "SpeedFactor"
    // The file cannot be simulated (not a regular file, too large, unreadable): opens are refused.
    bool usable = true;
    // Fault injection.
    int32_t openErrorInput = 0;           // "OpenError" / "OpenErrorInput"
    int32_t openErrorOutput = 0;          // "OpenError" / "OpenErrorOutput"
    int64_t stallInputAfterBuffers = -1;  // "StallAfterBuffers"; -1 = never
    int64_t stallOutputAfterBuffers = -1; // "StallOutputAfterBuffers"
    // A started device delivers (input) or takes (output) nothing for this long, as a sound
    // server does before its first block.
    double startDelayMs = 0.0;         // "StartDelayMs"
    std::vector<int64_t> refusedRates; // "RefusedRates": list of Hz
    std::vector<int64_t> refusedBits;  // "RefusedBits": list of valid bits
    std::array<BenchChannelConfig, 2> channel;
    std::optional<BenchImpedanceConfig> impedance;
    std::optional<BenchExternalConfig> external;
    std::optional<BenchRoomConfig> room;
    std::vector<std::string> warnings; // keys that could not be read (ignored)

    BenchConfig();
};

// Reads the bench settings; every bad value is ignored with a warning text. A missing file
// gives the plain wire; a path that is no regular file, a file above kMaxBenchFileBytes or with
// more than kMaxBenchSections sections gives a config that is not `usable`, with the reason.
// Special files are never opened for reading (a FIFO would block).
inline constexpr int64_t kMaxBenchFileBytes = int64_t(1) << 20;
inline constexpr int kMaxBenchSections = 64;
BenchConfig parseBenchConfig(const IniDocument& ini);
BenchConfig loadBenchConfig(const std::filesystem::path& file);
// The two halves of loadBenchConfig. readBenchFile: false when there is no file (empty path or
// none at the path); otherwise the text, or a `problem` that makes the bench refuse to open.
bool readBenchFile(const std::filesystem::path& file, std::string& text, std::string& problem);
// Parses a file's text (`name` for the messages); empty text is the plain wire.
BenchConfig benchConfigFromText(const std::string& text, const std::string& name);
// A config that refuses every open, for the reason given.
BenchConfig refusedConfig(std::string why);
// Tests: called on the thread that reads a bench file, before it parses (null: none).
void setBenchParseObserver(void (*observer)());

// One processing step of a channel, in place. Stages keep their state between blocks and never
// allocate in process().
class DutStage {
  public:
    virtual ~DutStage() = default;
    virtual void process(double* x, size_t n) = 0;
};

class GainStage final : public DutStage {
  public:
    explicit GainStage(double gain) : gain_(gain) {}
    void process(double* x, size_t n) override;

  private:
    double gain_;
};

// Integer delay: the first `delay` samples are 0.
class DelayStage final : public DutStage {
  public:
    explicit DelayStage(size_t delay);
    void process(double* x, size_t n) override;

  private:
    std::vector<double> line_;
    size_t pos_ = 0;
};

// Direct form II transposed sections, y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
class BiquadStage final : public DutStage {
  public:
    explicit BiquadStage(std::vector<std::array<double, 5>> sections);
    void process(double* x, size_t n) override;

  private:
    std::vector<std::array<double, 5>> c_;
    std::vector<std::array<double, 2>> z_;
};

class PolyStage final : public DutStage {
  public:
    explicit PolyStage(std::vector<double> coefficients) : a_(std::move(coefficients)) {}
    void process(double* x, size_t n) override;

  private:
    std::vector<double> a_;
};

class ClipStage final : public DutStage {
  public:
    explicit ClipStage(double limit) : limit_(limit) {}
    void process(double* x, size_t n) override;

  private:
    double limit_;
};

class OffsetStage final : public DutStage {
  public:
    explicit OffsetStage(double dc) : dc_(dc) {}
    void process(double* x, size_t n) override;

  private:
    double dc_;
};

// Adds a sine of the given peak amplitude; the phase runs on from block to block.
class SineAddStage final : public DutStage {
  public:
    SineAddStage(double frequency, double amplitude, double rate);
    void process(double* x, size_t n) override;

  private:
    double amplitude_;
    double step_;
    double phase_ = 0.0;
};

// Adds seeded Gaussian white noise of the given standard deviation.
class NoiseStage final : public DutStage {
  public:
    NoiseStage(double rms, uint64_t seed) : rms_(rms), rng_(seed) {}
    void process(double* x, size_t n) override;

  private:
    double rms_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> dist_{0.0, 1.0};
};

// Adds seeded pink noise (-3 dB per octave) of the given RMS: white Gaussian noise through a
// three-pole pinking filter, scaled by the filter's noise gain.
class PinkNoiseStage final : public DutStage {
  public:
    PinkNoiseStage(double rms, uint64_t seed);
    void process(double* x, size_t n) override;

  private:
    double scale_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> dist_{0.0, 1.0};
    std::array<double, 3> z_{};
};

// Frequency modulation as from a varying transport speed: a delay line read at
// d(t) = D + (dev / (2 pi rate)) cos(2 pi rate t), so every frequency f comes out as
// f (1 + dev sin(2 pi rate t)). D is the swing plus two samples (cubic interpolation needs
// them); the line is sized in the constructor.
class FmStage final : public DutStage {
  public:
    FmStage(double modRate, double peakDeviation, double rate);
    void process(double* x, size_t n) override;
    size_t meanDelay() const { return static_cast<size_t>(mean_); }

  private:
    std::vector<double> line_;
    size_t pos_ = 0;
    double mean_;  // samples
    double swing_; // samples
    double step_;
    double phase_ = 0.0;
};

// The impedance divider Z / (Z + Rs) of the configured network in the sampled domain: an FIR
// of kImpedanceTaps taps, then second-order sections (b0, b1, b2, a1, a2) holding the network's
// poles and zeros at their exact images e^(sT). Its response equals the analogue divider's up to
// 0.4535 of the rate (20 kHz at 44.1 kHz) after a pure delay of `delay` samples, which the
// bench gives the other input too.
inline constexpr size_t kImpedanceTaps = 64;
inline constexpr size_t kImpedanceDelay = 24;
struct ImpedanceFilter {
    std::vector<double> fir;
    std::vector<std::array<double, 5>> sections;
    size_t delay = 0;
    // The response at `f` Hz without the delay (what should equal the analogue divider).
    std::complex<double> response(double f, double rate) const;
};
ImpedanceFilter impedanceFilter(const BenchImpedanceConfig& z, double rate);

// Runs an ImpedanceFilter; the FIR's history is sized in the constructor.
class ImpedanceStage final : public DutStage {
  public:
    explicit ImpedanceStage(ImpedanceFilter f);
    void process(double* x, size_t n) override;

  private:
    std::vector<double> fir_;
    std::vector<double> history_; // the last taps inputs, twice
    size_t pos_ = 0;
    BiquadStage sections_;
};

// The network's impedance at `f` Hz (the analogue truth the bench approximates).
std::complex<double> networkImpedance(const BenchImpedanceConfig& z, double f);

// Adds the external source: the tone sequence (phase-continuous from tone to tone) or the
// samples of a sound file (`samples`, already at the bench rate), both repeating.
class ExternalSourceStage final : public DutStage {
  public:
    ExternalSourceStage(const BenchExternalConfig& cfg, double rate,
                        std::shared_ptr<const std::vector<double>> samples);
    void process(double* x, size_t n) override;

  private:
    std::vector<double> steps_; // phase increment of each tone
    double amplitude_;
    int64_t stepFrames_;
    int64_t frame_ = 0;
    double phase_ = 0.0;
    std::shared_ptr<const std::vector<double>> samples_;
    int64_t diracPeriod_ = 0, diracAt_ = 0;
};

// Convolution with a long impulse response at no added latency: the first kBlock taps directly,
// the rest by uniformly partitioned FFT convolution (overlap-save, blocks of kBlock), whose output
// for a block is ready when the block before it is complete. Every buffer is sized in the
// constructor; its own transform keeps it clear of the shared FFT tables of the GUI thread.
class ConvolutionStage final : public DutStage {
  public:
    static constexpr size_t kBlock = 256;
    explicit ConvolutionStage(const std::vector<double>& h);
    void process(double* x, size_t n) override;

  private:
    void blockDone();
    std::vector<double> head_;    // taps 0 .. kBlock - 1
    std::vector<double> history_; // the last kBlock inputs, twice (a contiguous window)
    size_t hpos_ = 0;
    size_t partitions_ = 0;
    std::vector<std::complex<double>> spectra_; // partitions 1.. of h, 2 kBlock bins each
    std::vector<std::complex<double>> inputs_;  // the last spectra of the input, a ring
    size_t newest_ = 0;
    std::vector<double> block_, previous_; // the block being filled and the one before
    std::vector<double> tail_;             // the partitions' output for the current block
    size_t fill_ = 0;
    std::vector<std::complex<double>> work_, twiddle_;
    std::vector<uint32_t> bitrev_;
};

// The two channels of a sound file for the external source, at `rate` (a file of another rate,
// longer than 10 minutes or unreadable gives none).
std::array<std::shared_ptr<const std::vector<double>>, 2> loadExternalFile(const std::string& file,
                                                                           double rate);

// The stages of one input channel in their fixed order: gain, delay, frequency modulation,
// biquads, polynomial, clip, DC, hum, white noise, pink noise.
class DutChain {
  public:
    DutChain() = default;
    DutChain(const BenchChannelConfig& ch, const BenchConfig& bench, double rate, int side);
    void process(double* x, size_t n);
    size_t stageCount() const { return stages_.size(); }

  private:
    std::vector<std::unique_ptr<DutStage>> stages_;
};

// Both channels of an input: the two chains, then the crosstalk between their results; with an
// impedance model both inputs take the left chain's result V (right: V, left: the divider's
// V Z / (Z + Rs), both after the divider's delay of kImpedanceDelay samples); an external source is
// added to both inputs last.
class StereoDut {
  public:
    StereoDut() = default;
    StereoDut(const BenchConfig& bench, double rate);
    // x and y are the left and right blocks; `scratch` holds at least n values.
    void process(double* left, double* right, double* scratch, size_t n);

  private:
    DutChain chain_[2];
    std::unique_ptr<DutStage> impedance_;   // left input only
    std::unique_ptr<DutStage> sourceDelay_; // right input: the impedance filter's delay
    std::unique_ptr<DutStage> room_[2];     // the acoustic path, after the chains
    std::unique_ptr<DutStage> external_[2]; // after everything else
    double crosstalk_ = 0.0;                // linear; 0 = none
};

} // namespace tonalyx
