// Calibration values belong to the input they were measured on: a full-scale voltage or a
// microphone sensitivity found on one card is wrong on the next. The settings file keeps the
// values of every input device calibrated so far, each in a section of its own with the keys of
// "EICH", and "EICH" itself stays the values of the device in use, so a file read by an older
// build means the same. Switching the input device stores the values in use under the old
// device and takes those of the new one, or the defaults (marked uncalibrated) for a device
// never calibrated.
#pragma once

#include "app/main_settings.h"

#include <string>
#include <vector>

namespace tonalyx {

class IniDocument;

class DeviceCalibrations {
  public:
    static constexpr const char* kSection = "EichDevices";

    // The device list and the device "EICH" belongs to.
    void load(const IniDocument& ini);
    // The values in use (`s`) belong to `device`. When "EICH" was written for another device,
    // its values are kept under that one and `device`'s own are taken. True when `s` changed.
    bool adopt(const std::string& device, MainSettings& s, IniDocument& ini);
    // The input device changed to `device`: the values in use are kept under the old one, the
    // new one's (or the defaults) taken. True when `s` changed.
    bool switchTo(const std::string& device, MainSettings& s, IniDocument& ini);
    // Writes the values in use under the current device, and the list.
    void save(const MainSettings& s, IniDocument& ini);
    const std::string& current() const { return current_; }
    const std::vector<std::string>& devices() const { return devices_; }

  private:
    size_t indexOf(const std::string& device); // adds an unknown device
    std::string sectionOf(size_t index) const;
    void take(const std::string& device, MainSettings& s, const IniDocument& ini);

    std::vector<std::string> devices_;
    std::string current_;
};

} // namespace tonalyx
