// The oscilloscope's settings: the record the dialog edits and sends whole (`TOsziData`), the
// screen colours, the scales and time bases, and the section "oszi" that keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tonalyx {

class IniDocument;

struct TOsziData {
    int32_t PegCha1Idx = 11, PegCha2Idx = 11; // into kScopeVoltsPerDiv
    int32_t timeBidx = 8;                     // into kScopeTimeBase
    bool Cha1On = true, Cha2On = true;
    bool Cha1gnd = false, Cha2gnd = false;
    bool Cha1inv = false, Cha2inv = false;
    double Cha1pos = 0.25, Cha2pos = 0.75; // 0 .. 1 of the screen height
    bool Add12 = false;
    int32_t VperDia = 512; // points on the screen, recomputed every frame
    bool triggAuto = true;
    bool triggSlopeP = true;
    bool triggCha1 = true;
    double triggLev = 0.5; // 0 .. 1, 0.5 = the channel's zero line
    bool x10Mag = false;
    int32_t LineWidth = 1;
    double XposBegRel = 0.5;
    bool SinScr = true; // scale texts on the screen
    double Triggdelaytime_s = 0;
    bool TriggDelayStore = false;
    bool TriggSingle = false;
    bool AutoSampleRate = false;

    bool operator==(const TOsziData&) const = default;
};

// Colours 0x00BBGGRR.
struct ScopeColours {
    uint32_t ColCur = 0x808080; // trigger mark
    uint32_t ColText = 0x808080;
    uint32_t ColDia = 0xFFFF00;   // background
    uint32_t ColLine1 = 0xFF0000; // channel 1
    uint32_t ColLine2 = 0x0000FF; // channel 2
    uint32_t ColGrid = 0x808080;
    uint32_t ColInfText = 0x000000; // texts and cursor lines

    bool operator==(const ScopeColours&) const = default;
};

struct ScopeSettings {
    TOsziData data;
    ScopeColours colours;
};

inline constexpr int32_t kScopeScaleCount = 14;
inline constexpr std::array<double, kScopeScaleCount> kScopeVoltsPerDiv{
    0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2};
inline constexpr std::array<std::string_view, kScopeScaleCount> kScopeVoltsPerDivText{
    "100uV", "200uV", "500uV", "1mV",   "2mV",   "5mV", "10mV",
    "20mV",  "50mV",  "100mV", "200mV", "500mV", "1V",  "2V"};
// Seconds per division; index 0 is the X/Y mode.
inline constexpr double kScopeXYMode = -1;
inline constexpr std::array<double, kScopeScaleCount> kScopeTimeBase{
    kScopeXYMode, 20e-6, 50e-6, 0.1e-3, 0.2e-3, 0.5e-3, 1e-3,
    2e-3,         5e-3,  10e-3, 20e-3,  50e-3,  0.1,    0.2};
inline constexpr std::array<std::string_view, kScopeScaleCount> kScopeTimeBaseText{
    "X-Y", "20us", "50us", "100us", "200us", "500us", "1ms",
    "2ms", "5ms",  "10ms", "20ms",  "50ms",  "100ms", "200ms"};
// The rates the automatic choice tries.
inline constexpr std::array<uint32_t, 9> kScopeRates{8000,  11025, 22050, 32000, 44100,
                                                     48000, 55200, 96000, 192000};

void loadOsziSettings(const IniDocument& ini, ScopeSettings& s);
// Writes the section; the caller writes the file.
void saveOsziSettings(IniDocument& ini, const ScopeSettings& s);

} // namespace tonalyx
