// The library-wide state behind the exported entry points and the operations on it. Everything
// here runs in the caller's thread; the engines run their own workers.
#pragma once

#include "soundservice/boundary_records.h"
#include "soundservice/varnel_api.h"

#include <cstdint>

namespace tonalyx {
class Tsamplemem;
}

namespace tonalyx::varnel {

using sdapi::kInterfaceVersion;
using sdapi::kNoInputEngine;
using sdapi::kNoOutputEngine;

int32_t initSound(uint32_t ringSamples, const char16_t* hostPath);
int32_t deInitSound(int32_t noSave);
int32_t startSoundOut(int32_t run);
int32_t startSoundIn(int32_t run);
uint32_t soundStatus();
TrecWaveGO* soundOutAdr();
TrecISample* soundInAdr();
int32_t getSoundDats(int32_t* channels, int32_t* bytesPerValue, Tsamplemem* smem);
int32_t getSoundDatsCH(Tsamplemem* const* blocks, int32_t highIndex);
Twfs waveFormat(bool input);
int32_t setWaveFormat(bool input, int32_t tag, const Twfs& wfs);
int32_t sampleFreqValid(int32_t device, int32_t rate, int32_t bits, int32_t isInput);
int32_t soundDlg(uint32_t kind);
int32_t description(char16_t* buffer, int32_t capacity, uint32_t code);
int32_t errorString(int32_t code, char16_t* buffer, int32_t capacity);
int32_t setFuturePara(int32_t kind, uint32_t value);
int32_t getFuturePara(int32_t kind);
intptr_t setCallBack(int32_t channel, void* procedure);
// Unloading: releases the engines without writing settings, then the library state, and ends
// the connection to the sound system.
void unloadLibrary();

} // namespace tonalyx::varnel
