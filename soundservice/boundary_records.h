// Records shared by the sound library and its hosts. Their layout is a binary interface:
// the host writes the live generator and input request records inside the library directly.
//
// The historic layout held 32-bit string references. Here each such field stays as a zeroed
// 32-bit reserved word at its offset and the text lives in a fixed buffer appended to the end of
// the record that owns it, so records are trivially copyable and no string is owned across the
// boundary. Because Twfs grows by its name buffer, fields placed after an embedded Twfs sit
// kTwfsTextBytes further on than in the historic layout; everything else keeps its offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tonalyx {

// Notification procedure of the callback channels: the host's context word and the sending
// engine (or worker). The library calls it on its own threads; a receiver only posts a message.
using NotifyProc = void (*)(void* context, void* sender);

// Text capacities in characters, terminator included.
inline constexpr size_t kDeviceNameCapacity = 128;   // UTF-16
inline constexpr size_t kFormulaCapacity = 1024;     // UTF-16
inline constexpr size_t kVariableTextCapacity = 256; // UTF-16
inline constexpr size_t kFilePathCapacity = 4096;    // UTF-8 bytes

#pragma pack(push, 1)
struct tWAVEFORMATEX {
    uint16_t wFormatTag;      // 1 = PCM, 0xFFFE = extensible
    uint16_t nChannels;       // always 2
    uint32_t nSamplesPerSec;  // Hz
    uint32_t nAvgBytesPerSec; // nSamplesPerSec * nBlockAlign
    uint16_t nBlockAlign;     // bytes per stereo frame
    uint16_t wBitsPerSample;  // container bits: 8, 16 or 32
    uint16_t cbSize;          // 0 for PCM, 22 for extensible
};
#pragma pack(pop)

struct TGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

struct TWAVEFORMATEXTENSIBLE {
    tWAVEFORMATEX Format;
    uint16_t samples;       // valid bits per sample: 8, 16, 24 or 32
    uint32_t dwChannelMask; // always 0
    TGUID SubFormat;        // zero for PCM, KSDATAFORMAT_SUBTYPE_PCM for extensible
};

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr TGUID kKsDataFormatSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Device and format settings of one direction.
struct Twfs {
    int32_t dDevNum;      // device number in the device list
    uint32_t sDevNameRef; // reserved, zero; the name is in sDevName
    bool cpL;             // invert left
    bool cpR;             // invert right
    bool oniL;            // left on
    bool oniR;            // right on
    bool mono;            // deliver the input as mono
    bool chch;            // swap left and right
    uint8_t reserved14[2];
    uint32_t usersf; // user sample rate, Hz
    uint8_t reserved20[4];
    double DCoffset[2]; // input DC offset left, right
    bool DCoffsetAuto;  // remove the input DC offset automatically
    uint8_t reserved41[3];
    int32_t buffers; // number of device buffers
    int32_t Latency; // length of one device buffer, ms
    bool monoOver;   // mono mode: overloads counted after the mono conversion
    uint8_t reserved53[3];
    TWAVEFORMATEXTENSIBLE Wf;               // the device format
    char16_t sDevName[kDeviceNameCapacity]; // device name as listed, terminated
};

// Input engine request record.
struct TrecISample {
    int32_t OneShotTime_Samps; // one-shot length in single samples of both channels together
    uint32_t dummy;            // zero
    int32_t Mode;              // 1 = continuous, 0 = one-shot
    uint8_t reserved12[4];
    Twfs wfs; // input device settings
};

// How the two tones of the dual-sine signal are combined. NO plays like ADD.
enum TdualF : uint8_t { NO = 0, ADD = 1, MULTI = 2, RL = 3 };

// Formula synthesis.
struct TrecWaf {
    uint32_t functionStrRef; // reserved, zero
    uint32_t VnameStrRef;    // reserved, zero
    uint32_t VvalueStrRef;   // reserved, zero
    bool New;                // the formula changed and must be prepared again
    bool Valid;              // the formula was checked and is usable
    uint8_t reserved14[2];
    char16_t functionStr[kFormulaCapacity];
    char16_t VnameStr[kVariableTextCapacity];
    char16_t VvalueStr[kVariableTextCapacity];
};

// Generator settings.
struct TrecWaveGO {
    double GenFreqR;      // right (main) frequency, Hz
    double GenFreqL;      // left frequency, Hz
    double voldB_L;       // left level, dB re full scale
    double voldB_R;       // right level, dB
    double secfreqR;      // second tone, right, Hz
    double secfreqL;      // second tone, left, Hz
    double secvoldB_L;    // second tone level, left, dB
    double secvoldB_R;    // second tone level, right, dB
    double SecPhase;      // phase of the second tone
    int32_t phaseL;       // left phase setting
    int32_t phaseR;       // right phase setting
    int32_t MLSsize;      // order of the maximum-length sequence
    int32_t OShotsamples; // samples of a one-shot pulse
    int32_t AnzWave;      // periods per burst
    int32_t repTime_ms;   // burst repetition time, ms
    int32_t Conti;        // 1 = repeat one-shot signals continuously
    int32_t modeL;        // signal kind, left
    int32_t modeR;        // signal kind, right (11 selects sound-file playback)
    uint32_t ufnameRef;   // reserved, zero; the name is in ufname
    double outdB_L;       // output level, left, dB
    double outdB_R;       // output level, right, dB
    bool wPlaysnd;        // play the user sound
    uint8_t reserved129[3];
    int32_t AnaVol;   // analogue volume, percent
    TdualF dualTfunc; // dual-tone combination
    uint8_t reserved137[3];
    int32_t ToneDura_ms;  // tone duration, ms; -1 = endless
    int32_t BuffLenSamps; // buffer length in samples
    uint8_t reserved148[4];
    Twfs wfs;                       // output device settings
    TrecWaf WaF;                    // formula synthesis
    char ufname[kFilePathCapacity]; // user wave or sound file name, UTF-8, terminated
};

// Signal kinds of TrecWaveGO::modeL / modeR.
enum SignalKind : int32_t {
    kSignalSine = 0,
    kSignalSquare = 1,
    kSignalWhiteNoise = 2,
    kSignalPinkNoise = 3,
    kSignalUserWave = 4,
    kSignalDirac = 5,
    kSignalMls = 6,
    kSignalBurst = 7,
    kSignalTriangle = 8,
    kSignalRaw = 9,
    kSignalDualSine = 10,
    kSignalSoundFile = 11,
    kSignalSynthesis = 12,
};

inline constexpr size_t kTwfsTextBytes = sizeof(char16_t) * kDeviceNameCapacity;

static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(offsetof(tWAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(tWAVEFORMATEX, nAvgBytesPerSec) == 8);
static_assert(offsetof(tWAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(tWAVEFORMATEX, wBitsPerSample) == 14);
static_assert(offsetof(tWAVEFORMATEX, cbSize) == 16);
static_assert(sizeof(TGUID) == 16);
static_assert(sizeof(TWAVEFORMATEXTENSIBLE) == 40);
static_assert(offsetof(TWAVEFORMATEXTENSIBLE, samples) == 18);
static_assert(offsetof(TWAVEFORMATEXTENSIBLE, dwChannelMask) == 20);
static_assert(offsetof(TWAVEFORMATEXTENSIBLE, SubFormat) == 24);

static_assert(offsetof(Twfs, sDevNameRef) == 4);
static_assert(offsetof(Twfs, cpL) == 8 && offsetof(Twfs, chch) == 13);
static_assert(offsetof(Twfs, usersf) == 16);
static_assert(offsetof(Twfs, DCoffset) == 24);
static_assert(offsetof(Twfs, DCoffsetAuto) == 40);
static_assert(offsetof(Twfs, buffers) == 44);
static_assert(offsetof(Twfs, Latency) == 48);
static_assert(offsetof(Twfs, monoOver) == 52);
static_assert(offsetof(Twfs, Wf) == 56);
static_assert(offsetof(Twfs, sDevName) == 96);
static_assert(sizeof(Twfs) == 96 + kTwfsTextBytes);

static_assert(offsetof(TrecISample, Mode) == 8);
static_assert(offsetof(TrecISample, wfs) == 16);
static_assert(sizeof(TrecISample) == 112 + kTwfsTextBytes);

static_assert(offsetof(TrecWaf, New) == 12 && offsetof(TrecWaf, Valid) == 13);
static_assert(offsetof(TrecWaf, functionStr) == 16);

static_assert(offsetof(TrecWaveGO, SecPhase) == 64);
static_assert(offsetof(TrecWaveGO, phaseL) == 72);
static_assert(offsetof(TrecWaveGO, MLSsize) == 80);
static_assert(offsetof(TrecWaveGO, Conti) == 96);
static_assert(offsetof(TrecWaveGO, modeL) == 100 && offsetof(TrecWaveGO, modeR) == 104);
static_assert(offsetof(TrecWaveGO, ufnameRef) == 108);
static_assert(offsetof(TrecWaveGO, outdB_L) == 112);
static_assert(offsetof(TrecWaveGO, wPlaysnd) == 128);
static_assert(offsetof(TrecWaveGO, AnaVol) == 132);
static_assert(offsetof(TrecWaveGO, dualTfunc) == 136);
static_assert(offsetof(TrecWaveGO, ToneDura_ms) == 140);
static_assert(offsetof(TrecWaveGO, BuffLenSamps) == 144);
static_assert(offsetof(TrecWaveGO, wfs) == 152);
static_assert(offsetof(TrecWaveGO, WaF) == 248 + kTwfsTextBytes);

static_assert(std::is_standard_layout_v<TrecWaveGO> && std::is_trivially_copyable_v<TrecWaveGO>);
static_assert(std::is_standard_layout_v<TrecISample> && std::is_trivially_copyable_v<TrecISample>);

// Stereo format for a rate and word width. 24-bit audio travels in 32-bit containers.
constexpr TWAVEFORMATEXTENSIBLE makeWaveFormat(uint32_t rate, uint16_t bits, bool extensible) {
    TWAVEFORMATEXTENSIBLE f{};
    const uint16_t container = bits <= 16 ? bits : 32;
    f.Format.wFormatTag = kWaveFormatPcm;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = rate;
    f.Format.wBitsPerSample = container;
    f.Format.nBlockAlign = static_cast<uint16_t>(2 * container / 8);
    f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
    f.Format.cbSize = 0;
    f.samples = bits;
    f.dwChannelMask = 0;
    if (extensible) {
        f.Format.wFormatTag = kWaveFormatExtensible;
        f.Format.cbSize = 22;
        f.SubFormat = kKsDataFormatSubtypePcm;
    }
    return f;
}

// Settings of a newly created engine.
constexpr Twfs defaultTwfs() {
    Twfs w{};
    w.dDevNum = 0;
    w.sDevName[0] = u'?';
    w.sDevName[1] = u'?';
    w.sDevName[2] = u'?';
    w.oniL = true;
    w.oniR = true;
    w.usersf = 55200;
    w.buffers = 2;
    w.Latency = 60;
    w.monoOver = true;
    w.Wf = makeWaveFormat(44100, 16, false);
    return w;
}

} // namespace tonalyx
