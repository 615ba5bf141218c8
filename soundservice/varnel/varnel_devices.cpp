/*
 * Implements DeviceAccess over the wave-device layer. Each call maps the boolean direction to
 * WaveDirection and forwards to that layer. systemDevices hands out one function-local static
 * instance, created on first use.
 */
#include "soundservice/varnel/varnel_devices.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "soundservice/device/wave_device.h"

namespace tonalyx::varnel {

namespace {
WaveDirection dirOf(bool input) {
    return input ? WaveDirection::Input : WaveDirection::Output;
}

// The generation code of this platform family; names get a direction suffix only above 9.
constexpr int kGenerationCode = 0;

class SystemDevices final : public DeviceAccess {
  public:
    int32_t count(bool input) override { return waveDeviceCount(dirOf(input)); }

    std::u16string name(bool input, int32_t n) override {
        // Out-of-range indices give kNoSoundCard. Because kGenerationCode is 0, the suffix branch
        // below never runs.
        if (n < 0 || n >= count(input)) return kNoSoundCard;
        std::u16string listed = utf8ToUtf16(waveDeviceName(dirOf(input), n));
        if (kGenerationCode > 9) {
            listed += input ? u"_i#" : u"_o#";
            listed += utf8ToUtf16(std::to_string(n));
        }
        return listed;
    }

    int32_t query(bool input, int32_t device, const TWAVEFORMATEXTENSIBLE& format) override {
        return queryWaveFormat(dirOf(input), device, format);
    }

    std::u16string details(bool input, int32_t n) override {
        // Lines are joined with newlines. The rate is formatted in its shortest form.
        if (n < 0 || n >= count(input)) return {};
        const WaveDeviceInfo info = waveDeviceInfo(dirOf(input), n);
        return utf8ToUtf16("host=" + info.hostApi + "\nchannels=" + std::to_string(info.channels) +
                           "\nrate=" + formatShortest(info.defaultRate));
    }
};
} // namespace

DeviceAccess& systemDevices() {
    static SystemDevices devices;
    return devices;
}

} // namespace tonalyx::varnel
