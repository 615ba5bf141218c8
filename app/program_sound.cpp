/*
 * Implements the main window's sound calls by forwarding each one to a binding function. The only
 * state kept here is loaded_, which is set from start's result and cleared by deinit.
 */
#include "app/program_sound.h"

#include "binding/mixers/device_mixers.h"
#include "binding/sound_devices.h"

#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"
#include "binding/sound_settings.h"
#include "binding/status_texts.h"

namespace tonalyx {

uint32_t BindingProgramSound::outputRate() {
    return outputSampleRate();
}

bool BindingProgramSound::start(std::string& name) {
    // The service counts as loaded only when startSoundService returns a positive value.
    loaded_ = startSoundService(true, kDefaultRingSamples, name) > 0;
    return loaded_;
}

int32_t BindingProgramSound::deinit() {
    // loaded_ is cleared before the library call, so loaded() is false whatever SDDeInitSound
    // returns.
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

std::string BindingProgramSound::deviceErrorText(bool input, int32_t code) {
    // The direction's record names the device the failed run opened.
    const auto device = currentSoundDevice(input);
    const std::string text = soundStatusText(code, device);
    // With a device record the text is prefixed by its name, as in "name: text"; without one, the
    // bare status text is returned.
    return device ? device->name + ": " + text : text;
}

std::string BindingProgramSound::formatText(bool input) {
    return input ? inputFormatSummary() : outputFormatSummary();
}

std::unique_ptr<mixer::MixerSystem>
BindingProgramSound::mixerSystem(const std::string& deviceName) {
    return mixerSystemFor(deviceName);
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

bool BindingProgramSound::outputIsVirtualBench() {
    const auto device = currentSoundDevice(false);
    // No current output device counts as not the bench.
    return device && isBenchDevice(*device);
}

} // namespace tonalyx
