// The results of one analysed block per channel, and the result lines shown below the diagram
// (and printed by the command line).
#pragma once

#include "measure/analysis/analysis_functions.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

class AnalysisFilterCache;
class WowFlutterStream;

// Receives the calibrated, unweighted band levels of both channels once per analysed block (the
// level meter beside the diagram). Implemented by the display.
class ResultLevelSink {
  public:
    virtual ~ResultLevelSink() = default;
    virtual void bandLevels(double left, double right) = 0;
};

// The two generator tones the intermodulation and modulation distortion need: f1 the main
// frequency, f2 the second one.
struct GeneratorTones {
    double f1 = 0;
    double f2 = 0;
};

// What the analysis reads besides the analysis settings (the program's current objects).
struct AnalysisContext {
    cFFTdat* fft = nullptr;                 // unit factors, window, FFT length, loudness table
    const CalibrationValues* cal = nullptr; // null: uncalibrated levels
    std::optional<GeneratorTones> tones;    // IMD and modulation distortion need them
    ResultLevelSink* meter = nullptr;       // optional
    AnalysisFilterCache* filters = nullptr; // the weighting of the settings; null: none
    char separator = ';';                   // text separator of the user weighting file
    // Per channel, the power average of the same blocks as RMS magnitudes in the spectrum's
    // scale (null: the spectrum itself). Distortion, THD+N and S/N read it: the mean of
    // magnitudes the display shows reads noise low by up to 1.05 dB.
    std::array<const Tsamplemem*, 2> powerSpectra{};
    // Per channel, binPowers of the spectrum in the unit (null: each analysis converts the bins).
    std::array<const std::vector<double>*, 2> binPowers{};
    // Wow and flutter of a live stream: the blocks end at stream position `blockEnd` (the sound
    // service's count, 0 unknown) and the stream runs only what is new since its last block.
    // Null: each block on its own.
    WowFlutterStream* flutterStream = nullptr;
    int64_t blockEnd = 0;
};

// Every number of one channel; NoValue_dB (-192) where nothing could be measured.
struct ChannelResults {
    bool present = false;
    double level = NoValue_dB; // calibrated, weighted band level in the unit
    double fundamental = 0;    // Hz, 0 none
    double distortion = NoValue_dB;
    DistortionSums sums;
    double snr = NoValue_dB;
    double imd = NoValue_dB;
    double modDist = std::pow(10.0, NoValue_dB / 20); // linear ratio
    double wowFlutter = NoValue_dB;                   // dB re 100 %
    double drift = 100;                               // %
};

// Runs the enabled analyses of the settings on one channel (spectrum in the analysis scale of
// `unit`, time block for wow and flutter). Results go also to the result fields of ap.
// `flutterDetector`: the wow-and-flutter detector reading of `time`, when already computed.
ChannelResults analyseChannel(const Tsamplemem* spectra, const Tsamplemem* time, int32_t channel,
                              edBModi unit, cAnaPara& ap, const AnalysisContext& ctx,
                              std::optional<double> flutterDetector = std::nullopt);

// Both channels (a null spectrum: that channel is absent) with the same results as
// analyseChannel on the left, then on the right; a manual fundamental holds for both.
std::array<ChannelResults, 2> analyseChannels(std::array<const Tsamplemem*, 2> spectra,
                                              std::array<const Tsamplemem*, 2> time, edBModi unit,
                                              cAnaPara& ap, const AnalysisContext& ctx);

// The result lines of both channels (a channel is shown when its spectrum exists and its result
// text is switched on). Sends the unweighted levels to the meter first.
std::vector<std::string> buildResultTexts(const Tsamplemem* specL, const Tsamplemem* specR,
                                          const Tsamplemem* timeL, const std::string& unitName,
                                          edBModi unit, cAnaPara& ap, const Tsamplemem* timeR,
                                          const AnalysisContext& ctx);

// The same lines from results already computed.
std::vector<std::string> formatResultTexts(const std::array<ChannelResults, 2>& r,
                                           const std::string& unitName, edBModi unit,
                                           const cAnaPara& ap, bool withTones);

// Whether any bin of the spectrum lies within the band lfvon .. lfbis of `ap` (rate and FFT
// length from `ap`). A band without bins sums nothing: its level, distortion, S/N and IMD are not
// measured, however the "no value" they come out as would read.
bool bandHoldsBin(const cAnaPara& ap);

// Why no fundamental was found, as the result lines say it.
std::string noFundamentalText(const cAnaPara& ap);
// The distortion line's detail: the harmonics summed ("THD", "H2+H3", "+N", " S/N"), with the
// reason when there is no fundamental. Empty without detailed result texts and with a fundamental.
std::string harmonicsText(const cAnaPara& ap, bool noFundamental);

// "%1.4f"-ready percentage of a dB ratio: 10^(dB / 20) * 100.
double percentOf(double dB);

} // namespace tonalyx
