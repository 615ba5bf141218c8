// What the main window asks of the sound service beyond a measurement's needs: starting and
// ending it, the status and error callbacks, texts for the status panels and the generator
// settings. The program forwards to the binding (BindingProgramSound); the controller's tests
// script a fake that records every call.
#pragma once

#include "measure/core/binding_sound_port.h"
#include "measure/core/sinks.h"
#include "soundservice/mixer_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tonalyx {

class IniDocument;

class ProgramSound : public virtual SoundPort {
  public:
    // Finds, binds and initialises the library `name` (the binding may choose another one and
    // writes its name back). False when there is none: the program ends.
    virtual bool start(std::string& name) = 0;
    virtual int32_t deinit() = 0;
    virtual bool loaded() const = 0;
    virtual void setCallBack(int32_t channel, void* proc) = 0;
    // The status word for the error panel of one direction (a device error is kept until
    // this read, whatever other status reads happened meanwhile).
    virtual uint32_t panelStatus(bool input) = 0;
    virtual std::string errorText(int32_t code) = 0;
    // A device error of one direction as its status panel shows it: the device's name and the
    // error in the user's words, without the library's historic prefix
    // ("pulse: output device stopped taking data (PulseAudio server gone?)").
    virtual std::string deviceErrorText(bool input, int32_t code) = 0;
    // "<format> | <device>" of one direction.
    virtual std::string formatText(bool input) = 0;
    virtual std::string deviceText(bool input) = 0;
    virtual void loadSettings(IniDocument& ini) = 0;
    virtual bool saveSettings(IniDocument& ini) = 0;
    // The output sample rate (the generator's frequency limit).
    virtual uint32_t outputRate() = 0;
    // The service's device and format dialogs (0 input device, 1 input format, 2 output device,
    // 3 output format, +10 linked); the result says whether it was accepted.
    virtual int32_t soundDialog(uint32_t kind) = 0;
    // The output plays into the virtual bench, not a real card.
    virtual bool outputIsVirtualBench() { return false; }
    // The mixer of the sound device `deviceName` (as deviceText names it): a system in which
    // the mixer device whose product name contains that name is the one serving it. None where
    // the program cannot drive the device's mixer (the mixer controls stay hidden).
    virtual std::unique_ptr<mixer::MixerSystem> mixerSystem(const std::string& /*deviceName*/) {
        return nullptr;
    }
};

// The measurement's half is the command line's port; this adds the main window's calls.
class BindingProgramSound final : public ProgramSound, public BindingSoundPort {
  public:
    explicit BindingProgramSound(void* dataProc) : BindingSoundPort(dataProc) {}

    bool start(std::string& name) override;
    int32_t deinit() override;
    bool loaded() const override { return loaded_; }
    void setCallBack(int32_t channel, void* proc) override;
    uint32_t panelStatus(bool input) override;
    std::string errorText(int32_t code) override;
    std::string deviceErrorText(bool input, int32_t code) override;
    std::string formatText(bool input) override;
    std::string deviceText(bool input) override;
    void loadSettings(IniDocument& ini) override;
    bool saveSettings(IniDocument& ini) override;
    uint32_t outputRate() override;
    int32_t soundDialog(uint32_t kind) override;
    bool outputIsVirtualBench() override;

  private:
    bool loaded_ = false;
};

} // namespace tonalyx
