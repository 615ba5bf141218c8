// The command line's hold on the sound library found beside the program: bound through the
// program's binding, initialised without touching the user's library settings, released at
// the end. Errors come back as clear texts, never as boxes.
#pragma once

#include "binding/sound_binding.h"
#include "binding/sound_devices.h"
#include "cli/device_choice.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx::cli {

class SoundSession {
  public:
    SoundSession() = default;
    ~SoundSession();
    SoundSession(const SoundSession&) = delete;
    SoundSession& operator=(const SoundSession&) = delete;

    // Finds and binds the library; false with `error` set when none is usable.
    bool bind(std::string& error);
    // Initialises the engines (after bind).
    bool init(std::string& error);

    std::vector<SoundDevice> inputs() const { return listSoundDevices(true); }
    std::vector<SoundDevice> outputs() const { return listSoundDevices(false); }

    // Finds the devices a command measures with (after bind): the input when `input` is given,
    // the output when `output` is (see device_choice.h; a bad name throws ActingArgumentError).
    // False with `error` when a number is not listed. Prints the note when the virtual bench
    // stands in for missing sound devices.
    bool chooseDevices(const std::string& command, const DeviceOption* input,
                       const DeviceOption* output, std::string& error);
    const ChosenDevices& devices() const { return devices_; }

    // Chooses the devices and the stereo format of both directions. `latencyMs` (buffer length)
    // 0 keeps the library's setting.
    void selectInput(int number, uint32_t rate, uint16_t bits, int32_t latencyMs = 0);
    void selectOutput(int number, uint32_t rate, uint16_t bits, int32_t latencyMs = 0);

    // Records `samples` single samples (both channels) in one shot; the output keeps playing if
    // it was started. Returns false with `error` on a device error or time-out. Samples lost
    // meanwhile (either direction) do not fail it: droppedDuringRecording() tells.
    bool recordOneShot(int32_t samples, std::chrono::milliseconds timeout, Tsamplemem& into,
                       std::string& error);
    // Starts the generator; false with `error` when the device refuses.
    bool startOutput(std::string& error);
    // Waits, watching the status word for device errors.
    bool watch(std::chrono::milliseconds duration, std::string& error);
    // The user's text of the last status word's error code ("ok" without one).
    std::string statusText() const { return statusText_; }
    // A device error of a status word in the user's words, naming the device:
    // "output device 2 'pulse': output device stopped taking data (PulseAudio server gone?)".
    std::string deviceErrorText(uint32_t status) const;
    // Whether the last recording lost samples on the way (input overrun or output underrun),
    // and the library's text for it.
    bool droppedDuringRecording() const { return dropped_; }
    std::string droppedText() const { return droppedText_; }

  private:
    bool checkStatus(std::string& error);
    bool checkStatus(uint32_t status, std::string& error);

    ChosenDevices devices_;
    bool bound_ = false;
    bool initialised_ = false;
    bool inputStarted_ = false;
    bool outputStarted_ = false;
    std::string statusText_;
    bool dropped_ = false;
    std::string droppedText_;
};

} // namespace tonalyx::cli
