// Numbers from one analysed block: band level, distortion (THD, selected harmonics, THD+N),
// signal-to-noise ratio, intermodulation, difference-frequency (modulation) distortion, and wow
// and flutter with drift.
//
// Spectrum convention: a Tsamplemem of N/2 bins (N = cAnaPara::lsampFFTPoints), bin k at
// k * fsampFreq / N. In the logarithmic units the bins hold 20 lg of the FFTbetrag magnitude
// (-192 for no value); in the linear units (Pa, mV) they hold the magnitude itself. Every
// function takes the unit so that it reads the bins right: the linear ones are converted to dB
// first, and weighting corrections act on them as factors.
//
// Everything runs on the thread that runs the analysis (FM demodulation and the IIR filters
// use module-wide state of dsp/).
#pragma once

#include "measure/analysis_params.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx {

class Tcorri;
class Tsamplemem;

// The level meaning "no value".
inline constexpr double NoValue_dB = -192.0;

// 20 lg x, floored at -192 (also for x <= 0 and NaN).
double calcLevdB(double x);

// True for the units whose spectra hold linear magnitudes (Pa, mV).
bool isLinearUnit(edBModi unit);

// The level factor of a window kind (0 .. 8): K / RMS of the window table, with K = 0.762 the
// value the rounded historic table (1.524, 1.325, ...) approximates. Times the band RMS of the
// magnitude spectrum it gives the RMS of the signal over 2 sqrt(2) / K (see FFTLevelOffset_dB).
// An unknown kind counts as kind 0.
double windowLevelFactor(int32_t win);

// Fundamental frequency in Hz (0: none), also stored in ap.fresultFundamental: the first bin
// of the highest level above the threshold 20 lg fFundlow (bin level + FFTLevelOffset_dB) with
// a frequency above GTfreq; bins 0 and 1 never count. Sets ap.fstep.
double findFundamental(const Tsamplemem& spectra, cAnaPara& ap, edBModi unit = dBMode_dbFS);

// Level of the band lfvon .. lfbis in `unit`. With `cal` the level factors of the unit are
// computed (into fd) and applied for `channel` (0 left, 1 right); without, the uncalibrated
// scale (offset 0, factor 1). `weighting` (may be null or inactive) is added in dB per bin.
// Stores the band RMS in ap.fresultFS. In sone the left channel is mapped through fd.SoneCor
// (-192 when that table is not loaded). -192 for an empty band.
// `powers`, when given, holds binPowers of these spectra in this unit; it stands in for the
// per-bin conversion when no weighting applies (the result is the same to the last bit).
double bandLevel(const Tsamplemem& spectra, cAnaPara& ap, cFFTdat& fd, const CalibrationValues* cal,
                 int32_t channel, const Tcorri* weighting, edBModi unit,
                 const std::vector<double>* powers = nullptr);

// The power of every bin of `spectra` in `unit` as the band sums add it: (10^(dB/20))^2, 0 for
// an empty bin (a level at or below -192 dB). A live spectrum goes through several analyses at
// every frame; converting its bins once spares one exponential per bin and analysis.
void binPowers(const Tsamplemem& spectra, edBModi unit, std::vector<double>& out);

// The power sums of the distortion analysis (squared bin magnitudes, weighted).
struct DistortionSums {
    double f0 = 0;                  // fundamental, Hz (0: none, nothing else is set)
    double T = 0;                   // total power of the spectrum
    double H = 0;                   // selected harmonics
    double N = 0;                   // noise: band bins outside the fundamental and harmonics
    std::array<double, 10> Hn{};    // each harmonic n = 2 .. 9 that was in range
    std::array<bool, 10> inRange{}; // harmonic n lies below half the rate
};

// Sums for the settings (runs the fundamental search when bFundAuto, after setting GTfreq to 0).
// The noise is summed whatever bit 0 of Hx says.
// `powers` as for bandLevel.
DistortionSums distortionSums(const Tsamplemem& spectra, cAnaPara& ap, const Tcorri* weighting,
                              edBModi unit = dBMode_dbFS,
                              const std::vector<double>* powers = nullptr);

// Ratio in dB of the selected harmonics plus, with bit 0 of Hx, the noise, to the total:
// 10 lg((H + N) / T) (a power sum). -192 without fundamental or without anything selected.
// Writes fresultLevel (T/2), fresultTHD and fresultNoise (N/2). With `debug` one line of the
// sums is appended.
double distortionRatio(const Tsamplemem& spectra, cAnaPara& ap, const Tcorri* weighting,
                       std::string* debug = nullptr, edBModi unit = dBMode_dbFS);

// The same from sums already computed for these settings.
double distortionRatio(const DistortionSums& s, cAnaPara& ap, std::string* debug = nullptr);

// Signal-to-noise ratio in dB: the negated noise-only distortion ratio of a copy of the
// settings (-192 without fundamental).
// `unweighted`: distortionSums of the same spectrum and settings without weighting, if already
// taken; when the weighting corrects nothing they hold every sum the ratio needs.
double signalToNoise(const Tsamplemem& spectra, const cAnaPara& ap, const Tcorri* weighting,
                     edBModi unit = dBMode_dbFS, const DistortionSums* unweighted = nullptr);

// Intermodulation in dB: products at f1 -+ f2 and f1 -+ 2 f2 against the tone f1 (the main
// generator frequency; f2 the second one). -192 when the tone is missing or below the threshold
// of the fundamental search, or there are no products.
double imdRatio(const Tsamplemem& spectra, const cAnaPara& ap, double f2, double f1,
                edBModi unit = dBMode_dbFS);

// Difference-frequency distortion as a linear ratio: the products at |f2 - f1| and 2 f1 - f2
// against the two tones. No tone power at all gives the "no value" ratio 10^(-192/20).
double modDistRatio(const Tsamplemem& spectra, const cAnaPara& ap, double f2, double f1,
                    edBModi unit = dBMode_dbFS);

// Wow and flutter of a mono time signal (a copy is filtered) in dB re 100 %: band-pass round the
// nominal carrier, FM demodulation, weighting, mode filter, detector of the standard. Writes
// fresultWufDrift (% of the nominal carrier; 100 without carrier) and fresultFundamental (the
// nominal carrier). Without carrier the result is 0.
// `detector`: the detector reading of `time` when wowFlutterDetectors already gave it.
double wowFlutter(const Tsamplemem& spectra, const Tsamplemem& time, cAnaPara& ap,
                  std::optional<double> detector = std::nullopt);

// The detector readings of the wow-and-flutter chain over the time blocks of both channels (a
// null or too short block reads 0): the two channels share every filter design and run through
// it side by side, with the values each would get alone.
std::array<double, 2> wowFlutterDetectors(const Tsamplemem* timeL, const Tsamplemem* timeR,
                                          const cAnaPara& ap);

// The nominal carrier of the settings (3000 or 3150 Hz).
double wowFlutterCarrier(const cAnaPara& ap);

// Applies the analysis weighting to a displayed spectrum (in dB, x axis in Hz) when bFilterFFT.
void applyAnalysisFilterToDiagram(Tsamplemem& spectra, const Tsamplemem& xaxis, const cAnaPara& ap,
                                  const Tcorri* weighting);

// Applies a display correction (an active table with direction 1) to a displayed spectrum.
void applyDisplayCorrection(Tsamplemem& spectra, const Tsamplemem& xaxis, const Tcorri* cor);

} // namespace tonalyx
