#include "app/program_sound.h"

#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"
#include "binding/sound_settings.h"
#include "measure/core/binding_sound_port.h"

namespace tonalyx {

uint32_t BindingProgramSound::inputRate() {
    return inputSampleRate();
}

uint32_t BindingProgramSound::outputRate() {
    return outputSampleRate();
}

bool BindingProgramSound::channelCounts(int32_t& inputs, int32_t& outputs) {
    return BindingSoundPort().channelCounts(inputs, outputs);
}

std::vector<std::string> BindingProgramSound::inputChannelNames() {
    return channelNames('I');
}

int32_t BindingProgramSound::startInput(bool run) {
    return SDStartSoundIn(run ? 1 : 0);
}

int32_t BindingProgramSound::startOutput(bool run) {
    return SDStartSoundOut(run ? 1 : 0);
}

uint32_t BindingProgramSound::status() {
    return SDgetSoundStatus();
}

void BindingProgramSound::setDataNotification(bool on) {
    SDSetCallBack(sdapi::kChannelInData, on ? dataProc_ : nullptr);
}

int32_t BindingProgramSound::setFuturePara(int32_t kind, uint32_t value) {
    return SDSetFuturePara(kind, value);
}

int32_t BindingProgramSound::getFuturePara(int32_t kind) {
    return SDGetFuturePara(kind);
}

int64_t BindingProgramSound::fetchNewest(Tsamplemem* const* mems, int32_t highIndex) {
    return BindingSoundPort().fetchNewest(mems, highIndex);
}

TrecISample* BindingProgramSound::inputRequest() {
    return SDgetSoundInAdr(1);
}

TrecWaveGO* BindingProgramSound::generator() {
    return SDgetSoundOutAdr(1);
}

bool BindingProgramSound::start(std::string& name) {
    loaded_ = startSoundService(true, kDefaultRingSamples, name) > 0;
    return loaded_;
}

int32_t BindingProgramSound::deinit() {
    loaded_ = false;
    return SDDeInitSound(0);
}

void BindingProgramSound::setCallBack(int32_t channel, void* proc) {
    SDSetCallBack(channel, proc);
}

uint32_t BindingProgramSound::panelStatus(bool input) {
    return takeDeviceStatus(input);
}

std::string BindingProgramSound::errorText(int32_t code) {
    return soundErrorString(code);
}

std::string BindingProgramSound::formatText(bool input) {
    return input ? inputFormatSummary() : outputFormatSummary();
}

std::string BindingProgramSound::deviceText(bool input) {
    return input ? inputDeviceName() : outputDeviceName();
}

void BindingProgramSound::loadSettings(IniDocument& ini) {
    LoadSoundSettings(ini);
}

bool BindingProgramSound::saveSettings(IniDocument& ini) {
    return SaveSoundSettings(ini);
}

int32_t BindingProgramSound::soundDialog(uint32_t kind) {
    return SDSoundDlg(kind);
}

} // namespace tonalyx
