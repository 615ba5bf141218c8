// The command line's hold on the sound library found beside the program: bound through the
// program's binding, initialised without touching the user's library settings, released at
// the end. Errors come back as clear texts, never as boxes.
#pragma once

#include "binding/sound_binding.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tonalyx::cli {

struct DeviceEntry {
    int number;
    std::string name;
};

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

    std::vector<DeviceEntry> inputs() const;
    std::vector<DeviceEntry> outputs() const;
    bool inputExists(int number) const;
    bool outputExists(int number) const;

    // Chooses the devices and the stereo format of both directions.
    void selectInput(int number, uint32_t rate, uint16_t bits);
    void selectOutput(int number, uint32_t rate, uint16_t bits);

    // Records `samples` single samples (both channels) in one shot; the output keeps playing if
    // it was started. Returns false with `error` on a device error or time-out. Samples lost
    // meanwhile (either direction) do not fail it: droppedDuringRecording() tells.
    bool recordOneShot(int32_t samples, std::chrono::milliseconds timeout, Tsamplemem& into,
                       std::string& error);
    // Starts the generator; false with `error` when the device refuses.
    bool startOutput(std::string& error);
    // Waits, watching the status word for device errors.
    bool watch(std::chrono::milliseconds duration, std::string& error);
    // Text of the last status word's error code (or of "no error").
    std::string statusText() const { return statusText_; }
    // Whether the last recording lost samples on the way (input overrun or output underrun),
    // and the library's text for it.
    bool droppedDuringRecording() const { return dropped_; }
    std::string droppedText() const { return droppedText_; }

  private:
    bool checkStatus(std::string& error);
    bool checkStatus(uint32_t status, std::string& error);

    bool bound_ = false;
    bool initialised_ = false;
    bool inputStarted_ = false;
    bool outputStarted_ = false;
    std::string statusText_;
    bool dropped_ = false;
    std::string droppedText_;
};

// Parses "--name value" options; flags (listed in `flags`) take no value.
struct Options {
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> flags;
    std::optional<std::string> get(const std::string& name) const;
    bool has(const std::string& flag) const;
};
// Fills `out`; false with `error` for an unknown option or a missing value.
bool parseOptions(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                  const std::vector<std::string>& flags, Options& out, std::string& error);

// Reads a checked number option; false with `error` when present but not a number in range.
bool numberOption(const Options& o, const std::string& name, double lo, double hi, double& value,
                  std::string& error);
bool integerOption(const Options& o, const std::string& name, int64_t lo, int64_t hi,
                   int64_t& value, std::string& error);

std::string jsonString(std::string_view text);

} // namespace tonalyx::cli
