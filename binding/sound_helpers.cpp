/*
 * Reads the library's current input and output format records and turns them into rates, widths,
 * summary texts, device and channel names, and time and sample conversions. Each accessor reads
 * the record again on every call, so its result follows whatever format the library holds at that
 * moment. setInputSampleRate is the only function here that writes a record back.
 */
#include "binding/sound_helpers.h"

#include "binding/sound_binding.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

uint32_t inputSampleRate() {
    return SDgetwaveFormatIn().Wf.Format.nSamplesPerSec;
}
uint32_t outputSampleRate() {
    return SDgetwaveFormatOut().Wf.Format.nSamplesPerSec;
}

int32_t bitsOf(const Twfs& wfs) {
    return isExtensible(wfs) ? wfs.Wf.samples : wfs.Wf.Format.wBitsPerSample;
}
int32_t inputBits() {
    return bitsOf(SDgetwaveFormatIn());
}
int32_t outputBits() {
    return bitsOf(SDgetwaveFormatOut());
}
bool isExtensible(const Twfs& wfs) {
    return wfs.Wf.Format.wFormatTag == kWaveFormatExtensible;
}
bool inputExtensible() {
    return isExtensible(SDgetwaveFormatIn());
}
bool outputExtensible() {
    return isExtensible(SDgetwaveFormatOut());
}

void setInputSampleRate(uint32_t rate) {
    Twfs wfs = SDgetwaveFormatIn();
    wfs.Wf.Format.nSamplesPerSec = rate;
    // The byte rate is kept consistent with the new rate: at 48000 Hz with a 4-byte block it
    // becomes 192000.
    wfs.Wf.Format.nAvgBytesPerSec = rate * wfs.Wf.Format.nBlockAlign;
    SDsetwaveFormatIn(0, wfs);
}

std::string formatSummary(const Twfs& wfs) {
    const int32_t bits = bitsOf(wfs);
    std::string s = std::to_string(wfs.Wf.Format.nSamplesPerSec) + "Hz ";
    // Widths above 32 bits print as "float"; a width of 16 prints as "16Bit".
    s += bits > 32 ? std::string("float") : std::to_string(bits) + "Bit";
    s += " ";
    if (isExtensible(wfs)) s += "WDM";
    return s;
}
std::string inputFormatSummary() {
    return formatSummary(SDgetwaveFormatIn());
}
std::string outputFormatSummary() {
    return formatSummary(SDgetwaveFormatOut());
}

std::string inputDeviceName() {
    return soundDescription(kDescInputDevice + static_cast<uint16_t>(SDgetwaveFormatIn().dDevNum));
}
std::string outputDeviceName() {
    return soundDescription(kDescOutputDevice +
                            static_cast<uint16_t>(SDgetwaveFormatOut().dDevNum));
}

std::vector<std::string> channelNames(char direction) {
    int32_t inputs = 0, outputs = 0;
    std::vector<std::string> names;
    // An unavailable library gives an empty list, and the channel counts are not used.
    if (SDgetSoundDatsPropsCH(inputs, outputs) == kSoundNotAvailable) return names;
    const bool in = direction == 'I' || direction == 'i';
    // The clamp turns a negative count from the library into no names and caps the list at 16.
    const int32_t count = std::clamp(in ? inputs : outputs, 0, 16);
    const uint32_t base = in ? 100 : 200;
    // The library answers codes base .. base+count-1; a text beginning with "a" is an
    // available one.
    for (int32_t i = 0; static_cast<int32_t>(names.size()) < count && i < count; ++i) {
        // The code goes into the high 16 bits of the request, so input channel 3 asks for (100 +
        // 3) << 16. The leading "a" is dropped from the stored name.
        const std::string text = soundDescription((base + static_cast<uint32_t>(i)) << 16);
        if (!text.empty() && text[0] == 'a') names.push_back(text.substr(1));
    }
    return names;
}

std::string statusErrorText(uint32_t status) {
    return soundErrorString(static_cast<int32_t>(sdapi::resultCode(status)));
}

std::string signalKindName(int32_t modeR, TdualF dualTfunc) {
    switch (modeR) {
    case 0:
        return "sine";
    case 1:
        return "square";
    case 2:
        return "white noise";
    case 3:
        return "pink noise";
    case 4:
        return "user wave";
    case 5:
        return "dirac";
    case 6:
        return "MLS";
    case 7:
        return "Burst";
    case 8:
        return "triangle";
    case 9:
        return "raw";
    case 10:
        if (dualTfunc == MULTI) return "dual ~ multi";
        if (dualTfunc == RL) return "dual ~ RL";
        return "dual ~ add";
    case 11:
        return "sound file";
    case 12:
        return "synthesis";
    default:
        return "unknown";
    }
}

std::string signalAxisLabel(int32_t modeR) {
    switch (modeR) {
    case 0:
    case 1:
    case 7:
    case 8:
    case 10:
        return "Freq. (Hz)";
    case 5:
        return "samples";
    case 6:
        return "order";
    default:
        return "";
    }
}

double oneShotDuration_ms(const TrecWaveGO& go, int32_t modeR) {
    const double rate = go.wfs.Wf.Format.nSamplesPerSec;
    switch (modeR) {
    case 5:
        return go.OShotsamples / rate * 1000.0;
    case 6:
        // An MLS of order n is 2^n - 1 samples long: order 12 at 48000 Hz gives 4095 samples,
        // about 85.3 ms.
        return (std::ldexp(1.0, go.MLSsize) - 1.0) * 1000.0 / rate;
    case 7:
        // A burst lasts AnzWave periods of the right tone: 10 waves at 1000 Hz give 10 ms.
        return go.AnzWave / go.GenFreqR * 1000.0;
    default:
        return 0.0;
    }
}

double samplesToMs(double n, double rate) {
    // Halving n turns a count over both channels into frames: 96000 samples at 48000 Hz are 1000
    // ms.
    return n / 2.0 / rate * 1000.0;
}
double samplesToMs(double n) {
    return samplesToMs(n, inputSampleRate());
}

int32_t msToSamples(double t, double rate) {
    // This is the inverse, rounded through toInt32: 1000 ms at 48000 Hz give 96000 samples.
    return toInt32(rate * t / 1000.0 * 2.0);
}
int32_t msToSamples(double t) {
    return msToSamples(t, inputSampleRate());
}

double longestTime_ms(double t, double rate) {
    // The limit is four times the default ring's time, cut to whole milliseconds.
    const double limit = 4.0 * std::trunc(samplesToMs(kDefaultRingSamples, rate));
    return std::min(t, limit);
}
double longestTime_ms(double t) {
    return longestTime_ms(t, inputSampleRate());
}

} // namespace tonalyx
