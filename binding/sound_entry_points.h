// The host's view of the 21 functions every sound library exports. The library is loaded by
// file name and never linked, so these are only pointer types and the names looked up.
// Integer arguments are fixed width; the status word is unsigned.
#pragma once

#include "soundservice/boundary_records.h"

#include <array>
#include <cstdint>

namespace tonalyx {

class Tsamplemem;

// A notification procedure; the context word carries no meaning.
using SoundNotifyProc = void (*)(void* context, void* sender);
// The output sample hook of callback channel 6.
using SoundSampleHook = void (*)(double* left, double* right);

namespace entry {
using SDInitSound = int32_t (*)(uint32_t ringSize, const char16_t* hostPath);
using SDDeInitSound = int32_t (*)(int32_t noSave);
using SDStartSoundOut = int32_t (*)(int32_t run);
using SDgetSoundOutAdr = TrecWaveGO* (*)(int32_t ignored);
using SDgetSoundInAdr = TrecISample* (*)(int32_t ignored);
using SDStartSoundIn = int32_t (*)(int32_t run);
using SDSetCallBack = intptr_t (*)(int32_t channel, void* proc);
using SDgetSoundStatus = uint32_t (*)();
using SDgetsoundDats = int32_t (*)(int32_t* channels, int32_t* bytesPerValue, Tsamplemem* mem);
using SDgetwaveFormatIn = Twfs (*)();
using SDgetwaveFormatOut = Twfs (*)();
using SDsetwaveFormatIn = int32_t (*)(int32_t tag, Twfs wfs);
using SDsetwaveFormatOut = int32_t (*)(int32_t tag, Twfs wfs);
using SDSampleFreqValid = int32_t (*)(int32_t device, int32_t rate, int32_t bits, int32_t isInput);
using SDSoundDlg = int32_t (*)(uint32_t kind);
using SDDLLdescription = int32_t (*)(char16_t* buffer, int32_t maxLength, uint32_t code);
using SDDLLErrorStr = int32_t (*)(int32_t code, char16_t* buffer, int32_t maxLength);
using SDSetFuturePara = int32_t (*)(int32_t kind, uint32_t value);
using SDGetFuturePara = int32_t (*)(int32_t kind);
using SDgetSoundDatsPropsCH = int32_t (*)(int32_t* inputs, int32_t* outputs);
using SDgetSoundDatsCH = int32_t (*)(Tsamplemem** mems, int32_t highIndex);
} // namespace entry

// The exported names, in the order of the binding table.
inline constexpr std::array<const char*, 21> kSoundEntryNames = {
    "SDInitSound",        "SDDeInitSound",     "SDStartSoundOut",    "SDgetSoundOutAdr",
    "SDgetSoundInAdr",    "SDStartSoundIn",    "SDSetCallBack",      "SDgetSoundStatus",
    "SDgetsoundDats",     "SDgetwaveFormatIn", "SDgetwaveFormatOut", "SDsetwaveFormatIn",
    "SDsetwaveFormatOut", "SDSampleFreqValid", "SDSoundDlg",         "SDDLLdescription",
    "SDDLLErrorStr",      "SDSetFuturePara",   "SDGetFuturePara",    "SDgetSoundDatsPropsCH",
    "SDgetSoundDatsCH",
};

// One bound library: an address per entry point, all null while nothing is bound.
struct SoundEntryTable {
    entry::SDInitSound initSound = nullptr;
    entry::SDDeInitSound deInitSound = nullptr;
    entry::SDStartSoundOut startSoundOut = nullptr;
    entry::SDgetSoundOutAdr getSoundOutAdr = nullptr;
    entry::SDgetSoundInAdr getSoundInAdr = nullptr;
    entry::SDStartSoundIn startSoundIn = nullptr;
    entry::SDSetCallBack setCallBack = nullptr;
    entry::SDgetSoundStatus getSoundStatus = nullptr;
    entry::SDgetsoundDats getsoundDats = nullptr;
    entry::SDgetwaveFormatIn getwaveFormatIn = nullptr;
    entry::SDgetwaveFormatOut getwaveFormatOut = nullptr;
    entry::SDsetwaveFormatIn setwaveFormatIn = nullptr;
    entry::SDsetwaveFormatOut setwaveFormatOut = nullptr;
    entry::SDSampleFreqValid sampleFreqValid = nullptr;
    entry::SDSoundDlg soundDlg = nullptr;
    entry::SDDLLdescription dllDescription = nullptr;
    entry::SDDLLErrorStr dllErrorStr = nullptr;
    entry::SDSetFuturePara setFuturePara = nullptr;
    entry::SDGetFuturePara getFuturePara = nullptr;
    entry::SDgetSoundDatsPropsCH getSoundDatsPropsCH = nullptr;
    entry::SDgetSoundDatsCH getSoundDatsCH = nullptr;
};

} // namespace tonalyx
