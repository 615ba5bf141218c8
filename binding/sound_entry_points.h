// The host's view of the 21 functions every sound library exports. The library is loaded by
// file name and never linked, so these are only pointer types and the names looked up.
// Integer arguments are fixed width; the status word is unsigned.
#pragma once

#include "soundservice/boundary_records.h"
#include "soundservice/varnel_api.h"

#include <array>
#include <cstdint>

namespace tonalyx {

class Tsamplemem;

using SoundNotifyProc = sdapi::NotifyProc;
using SoundSampleHook = sdapi::SampleHookProc;

// The library's own declarations: one source for both sides of the boundary.
namespace entry {
using SDInitSound = sdapi::SDInitSound_t;
using SDDeInitSound = sdapi::SDDeInitSound_t;
using SDStartSoundOut = sdapi::SDStartSoundOut_t;
using SDgetSoundOutAdr = sdapi::SDgetSoundOutAdr_t;
using SDgetSoundInAdr = sdapi::SDgetSoundInAdr_t;
using SDStartSoundIn = sdapi::SDStartSoundIn_t;
using SDSetCallBack = sdapi::SDSetCallBack_t;
using SDgetSoundStatus = sdapi::SDgetSoundStatus_t;
using SDgetsoundDats = sdapi::SDgetsoundDats_t;
using SDgetwaveFormatIn = sdapi::SDgetwaveFormatIn_t;
using SDgetwaveFormatOut = sdapi::SDgetwaveFormatOut_t;
using SDsetwaveFormatIn = sdapi::SDsetwaveFormatIn_t;
using SDsetwaveFormatOut = sdapi::SDsetwaveFormatOut_t;
using SDSampleFreqValid = sdapi::SDSampleFreqValid_t;
using SDSoundDlg = sdapi::SDSoundDlg_t;
using SDDLLdescription = sdapi::SDDLLdescription_t;
using SDDLLErrorStr = sdapi::SDDLLErrorStr_t;
using SDSetFuturePara = sdapi::SDSetFuturePara_t;
using SDGetFuturePara = sdapi::SDGetFuturePara_t;
using SDgetSoundDatsPropsCH = sdapi::SDgetSoundDatsPropsCH_t;
using SDgetSoundDatsCH = sdapi::SDgetSoundDatsCH_t;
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

static_assert(kSoundEntryNames.size() == sdapi::kEntryPointCount);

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
