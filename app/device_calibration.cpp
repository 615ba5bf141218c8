#include "app/device_calibration.h"

#include "platform/ini_store.h"

#include <algorithm>

namespace tonalyx {

namespace {
constexpr const char* kCurrentKey = "Current";

// A name that a settings line cannot hold is no device to remember.
bool storable(const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
    });
}

std::string deviceKey(size_t i) {
    return "Device" + std::to_string(i);
}
} // namespace

void DeviceCalibrations::load(const IniDocument& ini) {
    devices_.clear();
    for (size_t i = 0; ini.valueExists(kSection, deviceKey(i)); ++i) {
        std::string name = ini.readString(kSection, deviceKey(i), "");
        // A damaged list keeps its places, so the sections stay paired with their names.
        devices_.push_back(storable(name) ? std::move(name) : std::string());
    }
    current_ = ini.readString(kSection, kCurrentKey, "");
    if (!storable(current_)) current_.clear();
}

size_t DeviceCalibrations::indexOf(const std::string& device) {
    const auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it != devices_.end()) return static_cast<size_t>(it - devices_.begin());
    devices_.push_back(device);
    return devices_.size() - 1;
}

std::string DeviceCalibrations::sectionOf(size_t index) const {
    return "EichDevice" + std::to_string(index);
}

void DeviceCalibrations::take(const std::string& device, MainSettings& s, const IniDocument& ini) {
    const auto it = std::find(devices_.begin(), devices_.end(), device);
    const std::string section = it == devices_.end()
                                    ? std::string()
                                    : sectionOf(static_cast<size_t>(it - devices_.begin()));
    // A device never calibrated starts from the defaults, uncalibrated: another card's numbers
    // would read plausible and be wrong.
    MainSettings fresh;
    s.cal = fresh.cal;
    s.inMixLev4Cal = -1;
    if (!section.empty() && ini.sectionExists(section)) s.loadCalibration(ini, section);
    current_ = device;
}

bool DeviceCalibrations::adopt(const std::string& device, MainSettings& s, IniDocument& ini) {
    if (!storable(device)) return false;
    if (current_.empty() || current_ == device) {
        current_ = device;
        return false;
    }
    // "EICH" holds the values of the device used last time, which is not the one open now.
    save(s, ini);
    take(device, s, ini);
    return true;
}

bool DeviceCalibrations::switchTo(const std::string& device, MainSettings& s, IniDocument& ini) {
    if (!storable(device) || device == current_) return false;
    if (!current_.empty()) save(s, ini);
    take(device, s, ini);
    return true;
}

void DeviceCalibrations::save(const MainSettings& s, IniDocument& ini) {
    if (current_.empty()) return;
    const size_t index = indexOf(current_);
    for (size_t i = 0; i < devices_.size(); ++i)
        ini.writeString(kSection, deviceKey(i), devices_[i]);
    ini.writeString(kSection, kCurrentKey, current_);
    s.saveCalibration(ini, sectionOf(index));
}

} // namespace tonalyx
