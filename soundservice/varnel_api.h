// The sound library's entry points as a host binds them after dlopen: function pointer types
// named after the exported symbols, the callback channels and the bits of the status word.
// Header only; hosts never link the library.
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>
#include <iterator>

namespace tonalyx {
class Tsamplemem;
}

namespace tonalyx::sdapi {

// Notification procedures: a context word without meaning and the sending engine or worker.
using tonalyx::NotifyProc;
// Output sample hook (channel 6): left and right value of one frame, changed in place.
using SampleHookProc = void (*)(double* left, double* right);
// Help procedure registered on channel 200: the library's dialogs call it with their help topic
// (114 device choice, 115 output format, 116 input format) from the host's interface thread.
using HelpProc = void (*)(int32_t topic);

using SDInitSound_t = int32_t (*)(uint32_t ringSamples, const char16_t* hostPath);
using SDDeInitSound_t = int32_t (*)(int32_t noSave);
using SDStartSoundOut_t = int32_t (*)(int32_t run);
using SDStartSoundIn_t = int32_t (*)(int32_t run);
using SDgetSoundStatus_t = uint32_t (*)();
using SDgetSoundOutAdr_t = TrecWaveGO* (*)(int32_t ignored);
using SDgetSoundInAdr_t = TrecISample* (*)(int32_t ignored);
using SDgetsoundDats_t = int32_t (*)(int32_t* channels, int32_t* bytesPerValue, Tsamplemem* smem);
// `blocks` points to the first element of an array whose highest index is `highIndex`;
// elements 0 (left) and 1 (right) are filled in place.
using SDgetSoundDatsCH_t = int32_t (*)(Tsamplemem* const* blocks, int32_t highIndex);
using SDgetSoundDatsPropsCH_t = int32_t (*)(int32_t* inputChannels, int32_t* outputChannels);
using SDgetwaveFormatIn_t = Twfs (*)();
using SDgetwaveFormatOut_t = Twfs (*)();
using SDsetwaveFormatIn_t = int32_t (*)(int32_t tag, Twfs wfs);
using SDsetwaveFormatOut_t = int32_t (*)(int32_t tag, Twfs wfs);
using SDSampleFreqValid_t = int32_t (*)(int32_t device, int32_t rate, int32_t bits,
                                        int32_t isInput);
using SDSoundDlg_t = int32_t (*)(uint32_t kind);
// Text out-parameters: capacity in characters, terminator included; never written past it.
using SDDLLdescription_t = int32_t (*)(char16_t* buffer, int32_t capacity, uint32_t code);
using SDDLLErrorStr_t = int32_t (*)(int32_t code, char16_t* buffer, int32_t capacity);
using SDSetFuturePara_t = int32_t (*)(int32_t kind, uint32_t value);
using SDGetFuturePara_t = int32_t (*)(int32_t kind);
using SDSetCallBack_t = intptr_t (*)(int32_t channel, void* procedure);

// Every entry point once: the exported name (its pointer type is <name>_t) and the member that
// holds its address in a host's binding table. The name list below, the program's binding table
// and the library's check of its exports are all derived from this one list.
#define TONALYX_SOUND_ENTRY_POINTS(X)                                                              \
    X(SDInitSound, initSound)                                                                      \
    X(SDDeInitSound, deInitSound)                                                                  \
    X(SDStartSoundOut, startSoundOut)                                                              \
    X(SDStartSoundIn, startSoundIn)                                                                \
    X(SDgetSoundStatus, getSoundStatus)                                                            \
    X(SDgetSoundOutAdr, getSoundOutAdr)                                                            \
    X(SDgetSoundInAdr, getSoundInAdr)                                                              \
    X(SDgetsoundDats, getsoundDats)                                                                \
    X(SDgetSoundDatsCH, getSoundDatsCH)                                                            \
    X(SDgetSoundDatsPropsCH, getSoundDatsPropsCH)                                                  \
    X(SDgetwaveFormatIn, getwaveFormatIn)                                                          \
    X(SDgetwaveFormatOut, getwaveFormatOut)                                                        \
    X(SDsetwaveFormatIn, setwaveFormatIn)                                                          \
    X(SDsetwaveFormatOut, setwaveFormatOut)                                                        \
    X(SDSampleFreqValid, sampleFreqValid)                                                          \
    X(SDSoundDlg, soundDlg)                                                                        \
    X(SDDLLdescription, dllDescription)                                                            \
    X(SDDLLErrorStr, dllErrorStr)                                                                  \
    X(SDSetFuturePara, setFuturePara)                                                              \
    X(SDGetFuturePara, getFuturePara)                                                              \
    X(SDSetCallBack, setCallBack)

#define TONALYX_SOUND_ENTRY_NAME(name, member) #name,
inline constexpr const char* kEntryPointNames[] = {
    TONALYX_SOUND_ENTRY_POINTS(TONALYX_SOUND_ENTRY_NAME)};
#undef TONALYX_SOUND_ENTRY_NAME
inline constexpr int kEntryPointCount = static_cast<int>(std::size(kEntryPointNames));

// SDDLLdescription codes beyond the classic ones: the high word 11 (input) or 12 (output) with
// the device number in the low word answers "host=<API>\nchannels=<n>\nrate=<Hz>" with result
// 1, or result 0 and no text past the end of the list. A library without them answers as for
// any unknown code (416, no text), so a host shows names only.
inline constexpr uint32_t kDescInputDetails = 11u << 16;
inline constexpr uint32_t kDescOutputDetails = 12u << 16;

// Interface version reported by SDDLLdescription; hosts refuse less.
inline constexpr int32_t kInterfaceVersion = 416;

// Callback channels of SDSetCallBack.
enum Channel : int32_t {
    kChannelAll = 0,           // every slot gets the address (normally null)
    kChannelInRun = 1,         // input run state
    kChannelOutRun = 2,        // output run state
    kChannelInError = 3,       // input error / read the status
    kChannelOutError = 4,      // output error / read the status
    kChannelInData = 5,        // new input data, one-shot completion
    kChannelOutHook = 6,       // output sample hook (SampleHookProc)
    kChannelHelpApp = 200,     // help application object for the dialogs
    kChannelQueryBase = 100,   // 101..106 return the slot of channel 1..6
    kChannelHostFolder = 1000, // the host's search folder (UTF-16 text); not kept here
};

// Status word of SDgetSoundStatus (decode unsigned).
inline constexpr uint32_t kStatusInRunning = 1;
inline constexpr uint32_t kStatusOutRunning = 2;
inline constexpr uint32_t kStatusOverload = 4;  // high word: left + 256 * right overloads
inline constexpr uint32_t kStatusInError = 8;   // high word: input device result
inline constexpr uint32_t kStatusOutError = 16; // high word: output device result
inline constexpr uint32_t kStatusCapabilities = 0xF000;

// A flag of the status word with a result code in its high word; also the result of a failed
// input start (kStatusInError with the device result).
constexpr uint32_t statusWithCode(uint32_t flag, uint32_t code) {
    return flag + code * 65536u;
}
constexpr int32_t inputStartFailure(int32_t code) {
    return static_cast<int32_t>(statusWithCode(kStatusInError, static_cast<uint32_t>(code)));
}
// The result code in the high word of a status word or start result.
constexpr uint32_t resultCode(uint32_t status) {
    return status / 65536u;
}

// Result codes beyond the device layer's own.
inline constexpr int32_t kNoInputEngine = 4096;
inline constexpr int32_t kNoOutputEngine = 4097;
// Samples lost on the way (overrun, underrun): the library goes on, the host decides what they
// mean for its result.
inline constexpr int32_t kInputSamplesLost = 4114;
inline constexpr int32_t kOutputSamplesLost = 4115;
// Input result 33 (buffer still queued) is no error for a host.
inline constexpr int32_t kStillQueued = 33;

} // namespace tonalyx::sdapi
