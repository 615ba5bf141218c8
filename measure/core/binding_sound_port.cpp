/*
 * Implements each SoundPort call by forwarding it to the bound sound library's SD functions.
 * Boolean run flags become 1 or 0, and success is judged from the values read back. The data
 * notification registers the stored procedure only while switched on.
 */
#include "measure/core/binding_sound_port.h"

#include "binding/sound_binding.h"
#include "binding/sound_helpers.h"

namespace tonalyx {

uint32_t BindingSoundPort::inputRate() {
    return inputSampleRate();
}

bool BindingSoundPort::channelCounts(int32_t& inputs, int32_t& outputs) {
    inputs = 0;
    outputs = 0;
    // Both counts start at zero, so a call that writes nothing reports no channels and returns
    // false.
    SDgetSoundDatsPropsCH(inputs, outputs);
    return inputs > 0 || outputs > 0;
}

std::vector<std::string> BindingSoundPort::inputChannelNames() {
    return channelNames('I');
}

bool BindingSoundPort::setInputRate(uint32_t rate) {
    setInputSampleRate(rate);
    // The rate is read back, so a rate the device does not take returns false.
    return inputSampleRate() == rate;
}

int32_t BindingSoundPort::startInput(bool run) {
    return SDStartSoundIn(run ? 1 : 0);
}

int32_t BindingSoundPort::startOutput(bool run) {
    return SDStartSoundOut(run ? 1 : 0);
}

uint32_t BindingSoundPort::status() {
    return SDgetSoundStatus();
}

void BindingSoundPort::setDataNotification(bool on) {
    // Registering null on the data channel stops the notifications.
    SDSetCallBack(sdapi::kChannelInData, on ? dataProc_ : nullptr);
}

int32_t BindingSoundPort::setFuturePara(int32_t kind, uint32_t value) {
    return SDSetFuturePara(kind, value);
}

int32_t BindingSoundPort::getFuturePara(int32_t kind) {
    return SDGetFuturePara(kind);
}

int64_t BindingSoundPort::fetchNewest(Tsamplemem* const* mems, int32_t highIndex) {
    // Without a library the wrapper's substitute status word would read as a time stamp.
    if (!soundAvailable) return -1;
    // The cast only drops const from the array of pointers so the library's signature accepts it.
    return SDgetSoundDatsCH(const_cast<Tsamplemem**>(mems), highIndex);
}

TrecISample* BindingSoundPort::inputRequest() {
    return SDgetSoundInAdr(1);
}

TrecWaveGO* BindingSoundPort::generator() {
    return SDgetSoundOutAdr(1);
}

} // namespace tonalyx
