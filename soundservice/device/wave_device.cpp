/*
 * Builds, once per process, one device list per direction and routes each numbered call to the
 * backend that owns the entry. Real PortAudio devices come first unless TONALYX_AUDIO is "bench",
 * followed by the bench pairs. Each public function looks the number up with find and then either
 * answers from the entry or, after checkWaveFormat passes, forwards the entry's backend index.
 * benchFilePath prefers TONALYX_BENCH over the folder that setBenchDataFolder stores under
 * benchFolderMutex.
 */
#include "soundservice/device/wave_device.h"

#include "soundservice/device/backends.h"
#include "soundservice/device/wave_device_base.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tonalyx {

namespace {

struct ListedDevice {
    bool bench;
    // Only meaningful to the backend that bench selects, so the same index can appear twice in one
    // list.
    int index; // PortAudio index or bench pair
    std::string name;
    WaveDeviceInfo info;
};

struct DeviceList {
    std::once_flag once;
    std::vector<ListedDevice> devices[2];
};

DeviceList& deviceList() {
    static DeviceList list;
    // Concurrent first callers wait for one build, and TONALYX_AUDIO is read only here, so later
    // changes to it have no effect.
    std::call_once(list.once, [] {
        const char* mode = std::getenv("TONALYX_AUDIO");
        const bool benchOnly = mode && std::strcmp(mode, "bench") == 0;
        for (int d = 0; d < 2; ++d) {
            auto dir = static_cast<WaveDirection>(d);
            if (!benchOnly) {
                for (auto& r : portaudio_backend::listDevices(dir))
                    list.devices[d].push_back({false, r.index, r.name, r.info});
            }
            // Pairs follow the real devices, e.g. with 3 real inputs Virtual Bench 1 is input 3
            // and Virtual Bench 2 is input 4.
            for (int p = 0; p < bench_backend::kPairCount; ++p)
                list.devices[d].push_back(
                    {true, p, bench_backend::pairName(p), bench_backend::pairInfo()});
        }
    });
    return list;
}

const ListedDevice* find(WaveDirection dir, int32_t device) {
    auto& v = deviceList().devices[static_cast<int>(dir)];
    // Null here becomes an empty name or info, false, or kWaveErrBadDeviceId in the callers.
    if (device < 0 || static_cast<size_t>(device) >= v.size()) return nullptr;
    return &v[static_cast<size_t>(device)];
}

std::mutex benchFolderMutex;
std::filesystem::path benchFolder;

} // namespace

int32_t waveDeviceCount(WaveDirection dir) {
    return static_cast<int32_t>(deviceList().devices[static_cast<int>(dir)].size());
}

std::string waveDeviceName(WaveDirection dir, int32_t device) {
    const ListedDevice* d = find(dir, device);
    return d ? d->name : std::string();
}

bool waveDeviceIsBench(WaveDirection dir, int32_t device) {
    const ListedDevice* d = find(dir, device);
    return d && d->bench;
}

WaveDeviceInfo waveDeviceInfo(WaveDirection dir, int32_t device) {
    const ListedDevice* d = find(dir, device);
    return d ? d->info : WaveDeviceInfo{};
}

int32_t queryWaveFormat(WaveDirection dir, int32_t device, const TWAVEFORMATEXTENSIBLE& format) {
    const ListedDevice* d = find(dir, device);
    if (!d) return kWaveErrBadDeviceId;
    if (int32_t r = checkWaveFormat(format)) return r;
    return d->bench ? bench_backend::queryFormat(d->index, dir, format)
                    : portaudio_backend::queryFormat(d->index, dir, format);
}

int32_t openWaveDevice(WaveDirection dir, int32_t device, const TWAVEFORMATEXTENSIBLE& format,
                       CountingSemaphore* signal, std::unique_ptr<WaveDevice>& out) {
    // Cleared first so every failure path leaves `out` empty.
    out.reset();
    const ListedDevice* d = find(dir, device);
    if (!d) return kWaveErrBadDeviceId;
    if (int32_t r = checkWaveFormat(format)) return r;
    return d->bench ? bench_backend::open(d->index, dir, format, signal, out)
                    : portaudio_backend::open(d->index, dir, format, signal, out);
}

void endWaveDevices() {
    portaudio_backend::end();
}

void prepareWaveDevice(WaveDirection dir, int32_t device) {
    const ListedDevice* d = find(dir, device);
    if (d && d->bench) bench_backend::prepare();
}

void setBenchDataFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(benchFolderMutex);
    benchFolder = folder;
}

std::filesystem::path benchFilePath() {
    // An empty TONALYX_BENCH counts as unset and falls through to the folder.
    if (const char* env = std::getenv("TONALYX_BENCH"); env && *env) return env;
    std::lock_guard lock(benchFolderMutex);
    // With no folder set, callers get an empty path.
    if (benchFolder.empty()) return {};
    return benchFolder / "VirtualBench.ini";
}

} // namespace tonalyx
