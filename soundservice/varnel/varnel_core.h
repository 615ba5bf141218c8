// Pieces of the sound library that need neither engines nor widgets: the status word, ring
// sizes, result texts, descriptions and the device/format sections of "Varnel.ini".
#pragma once

#include "soundservice/boundary_records.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tonalyx {
class IniDocument;
}

namespace tonalyx::varnel {

// Ring sizes in samples. Each sample is later held as 8 bytes and the engine keeps the ring size
// in a signed 32-bit byte count, so the sample count stays below 2^31 / 8.
inline constexpr uint32_t kDefaultRingSamples = 0x400000;
inline constexpr uint32_t kMinRingSamples = 4096;
inline constexpr uint32_t kMaxRingSamples = 0x0FFFF000;

// SDInitSound: a value above 4096 becomes the ring size with its low 12 bits dropped (callers put
// flag bits there); anything else keeps the current size.
uint32_t ringSamplesFromInit(uint32_t argument, uint32_t current);
// SDSetFuturePara kind 2: at least 4096, at most kMaxRingSamples.
uint32_t ringSamplesFromPara(uint32_t value);

// What the status word is made of.
struct StatusParts {
    bool haveIn = false;
    bool haveOut = false;
    bool inRunning = false;
    bool outRunning = false;
    uint32_t overload = 0; // min(left, 255) + 256 * min(right, 255)
    uint32_t inError = 0;
    uint32_t outError = 0;
};
// Unsigned throughout, so right-channel overloads of 128 and more keep the word positive. The
// high word carries one value: the input's error code when bit 3 is set, else the output's when
// bit 4 is set, else the overload counts when bit 2 is set.
uint32_t composeStatus(const StatusParts& p);

// "mmsystem: " followed by the text of the code.
std::u16string errorText(int32_t code);

// Millisecond clock counted from library load, always within 1 .. 2^31 - 1.
int32_t libraryMilliseconds();
// The input engine stamps buffers with the system's monotonic milliseconds modulo 2^32; hosts
// get them counted from library load, within 1 .. 2^31 - 1, so they never turn negative.
int32_t stampSinceLoad(int64_t engineStamp);

// The device list of one direction as the settings reader needs it.
struct DeviceList {
    int32_t count = 0;
    std::function<std::u16string(int32_t)> name; // listed name of device n < count
};

// Reads a Twfs section with every coercion; `base` supplies the fields the file does not hold.
Twfs readTwfs(const IniDocument& ini, std::string_view section, const DeviceList& devices,
              const Twfs& base);
void writeTwfs(IniDocument& ini, std::string_view section, const Twfs& w);

// Copies a text into a UTF-16 name field of a record (always terminated).
void setDeviceName(Twfs& w, std::u16string_view name);

// Device buffer size in bytes for a record and its Latency (multiple of 8).
int64_t deviceBufferBytes(const Twfs& w);

} // namespace tonalyx::varnel
