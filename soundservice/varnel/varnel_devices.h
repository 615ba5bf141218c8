// What the library and its dialogs need from the device layer: counts, listed names and format
// queries of one direction. The dialogs take it as an interface so they can be shown over any
// device list.
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>
#include <string>

namespace tonalyx::varnel {

class DeviceAccess {
  public:
    virtual ~DeviceAccess() = default;
    virtual int32_t count(bool input) = 0;
    // Listed name of device n ("no sound card available" when there is none).
    virtual std::u16string name(bool input, int32_t n) = 0;
    // 0 when the device accepts the format, else a result code.
    virtual int32_t query(bool input, int32_t device, const TWAVEFORMATEXTENSIBLE& format) = 0;
    // Host API, channels and rate of device n as "host=...\nchannels=...\nrate=..."; empty when
    // there is no such device or nothing is known of it.
    virtual std::u16string details(bool, int32_t) { return {}; }
};

// The device layer of this library.
DeviceAccess& systemDevices();

inline constexpr const char16_t* kNoSoundCard = u"no sound card available";

} // namespace tonalyx::varnel
