// Texts and times derived from the library's records. All read the current records through the
// wrappers, so they answer sensibly (zeros, empty texts) while nothing is bound.
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tonalyx {

uint32_t inputSampleRate();
uint32_t outputSampleRate();

// Valid bits of a format: `samples` for the extensible form, else the container width.
int32_t bitsOf(const Twfs& wfs);
int32_t inputBits();
int32_t outputBits();
bool isExtensible(const Twfs& wfs);
bool inputExtensible();
bool outputExtensible();

// Writes the input rate (and the byte rate that goes with it) back to the library.
void setInputSampleRate(uint32_t rate);

// "48000Hz 24Bit WDM": rate, bits (or "float" beyond 32 bits), and the extensible mark.
std::string formatSummary(const Twfs& wfs);
std::string inputFormatSummary();
std::string outputFormatSummary();

std::string inputDeviceName();
std::string outputDeviceName();

// Names of the library's channels for direction 'I' or 'O'.
std::vector<std::string> channelNames(char direction);

// Error text of the high word of a status word.
std::string statusErrorText(uint32_t status);

// Name, x-axis label and one-shot length of a generator signal kind.
std::string signalKindName(int32_t modeR, TdualF dualTfunc);
std::string signalAxisLabel(int32_t modeR);
double oneShotDuration_ms(const TrecWaveGO& go, int32_t modeR);

// Conversions at the input rate; n counts the samples of both channels.
double samplesToMs(double n);
double samplesToMs(double n, double rate);
int32_t msToSamples(double t);
int32_t msToSamples(double t, double rate);
// The longest recording time the default capture ring allows, or t when shorter.
double longestTime_ms(double t);
double longestTime_ms(double t, double rate);

} // namespace tonalyx
