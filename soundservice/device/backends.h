// Internal to the device layer: the two backends behind wave_device.h.
#pragma once

#include "soundservice/device/wave_device.h"

#include <string>
#include <vector>

namespace tonalyx {

struct RealDeviceInfo {
    int index; // PortAudio device index
    std::string name;
    WaveDeviceInfo info;
};

namespace portaudio_backend {
// Initialises PortAudio on first use (quietly); the devices with two channels in `dir`.
std::vector<RealDeviceInfo> listDevices(WaveDirection dir);
int32_t queryFormat(int paIndex, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format);
int32_t open(int paIndex, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
             CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out);
// Terminates PortAudio if it was initialised; it is not initialised again.
void end();
} // namespace portaudio_backend

namespace bench_backend {
inline constexpr int kPairCount = 2;
std::string pairName(int pair);
WaveDeviceInfo pairInfo();
int32_t queryFormat(int pair, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format);
// Brings the cached bench settings up to date and reports the file's problems (once per version).
void prepare();
int32_t open(int pair, WaveDirection dir, const TWAVEFORMATEXTENSIBLE& format,
             CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out);
} // namespace bench_backend

} // namespace tonalyx
