/*
 * Implements the library helpers that need no engine or widget: ring-size coercion, the packed
 * status word, result-code texts, two millisecond clocks counted from library load, and the
 * device/format section of the settings file. readTwfs and writeTwfs share the single table
 * kDeviceSettings, so the keys written are the keys read. readTwfs picks the device first, then
 * loads the table, then builds the wave format from rate, width and the extensible flag read
 * together. deviceBufferBytes supplies the buffer size the format dialog shows.
 */
#include "soundservice/varnel/varnel_core.h"

#include "soundservice/varnel_api.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tonalyx::varnel {

uint32_t ringSamplesFromInit(uint32_t argument, uint32_t current) {
    // An argument of 4096 or less keeps the current size. Above that, the low 12 bits are cleared
    // and the result is capped: 0x123456 becomes 0x123000, and 5000 becomes 4096.
    if (argument <= kMinRingSamples) return current;
    return std::min(argument & ~uint32_t(0xFFF), kMaxRingSamples);
}

uint32_t ringSamplesFromPara(uint32_t value) {
    return std::clamp(value, kMinRingSamples, kMaxRingSamples);
}

uint32_t composeStatus(const StatusParts& p) {
    // Running and error bits count only for directions that are present. Overload is read only
    // when an input exists.
    uint32_t s = 0;
    if (p.haveIn && p.inRunning) s += sdapi::kStatusInRunning;
    if (p.haveOut && p.outRunning) s += sdapi::kStatusOutRunning;
    const bool over = p.haveIn && p.overload > 0;
    const bool inError = p.haveIn && p.inError != 0;
    const bool outError = p.haveOut && p.outError != 0;
    if (over) s += sdapi::kStatusOverload;
    if (inError) s += sdapi::kStatusInError;
    if (outError) s += sdapi::kStatusOutError;
    // The high word holds one value, never a sum: the input's error code first (the output's
    // stays for the next read), else the output's, else the overload counts.
    const uint32_t high = inError ? p.inError : outError ? p.outError : over ? p.overload : 0;
    // The chosen value is masked to 16 bits. Overload counts are at most 255 + 256 × 255 = 65535,
    // so they fit whole. The capability bits are added to every word.
    return s + sdapi::statusWithCode(0, high & 0xFFFFu) + sdapi::kStatusCapabilities;
}

std::u16string errorText(int32_t code) {
    const char* text = nullptr;
    // Codes without an entry fall to the default and are shown in hex. For -1 the text is
    // "mmsystem: unknown error # 0xffffffff", which fits the 16-byte buffer.
    switch (code) {
    case 0:
        text = "no error";
        break;
    case 1:
        text = "unspecified error";
        break;
    case 2:
        text = "device ID out of range";
        break;
    case 3:
        text = "driver failed enable";
        break;
    case 4:
        text = "device already allocated";
        break;
    case 5:
        text = "device handle is invalid";
        break;
    case 6:
        text = "no device driver present";
        break;
    case 7:
        text = "memory allocation error";
        break;
    case 8:
        text = "function isn't supported";
        break;
    case 9:
        text = "error value out of range";
        break;
    case 10:
        text = "invalid flag passed";
        break;
    case 11:
        text = "invalid parameter passed";
        break;
    case 12:
        text = "handle in use";
        break;
    case 32:
        text = "format isn't supported";
        break;
    case 4096:
        text = "Isound == NIL";
        break;
    case 4097:
        text = "Osound == NIL";
        break;
    case 4112:
        text = "input device stopped delivering data";
        break;
    case 4113:
        text = "output device stopped taking data";
        break;
    case 4114:
        text = "input samples lost (overrun)";
        break;
    case 4115:
        text = "output ran dry (underrun)";
        break;
    case 4116:
        text = "virtual bench file unusable";
        break;
    default:
        break;
    }
    std::string out = "mmsystem: ";
    if (text) {
        out += text;
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(code));
        out += "unknown error # 0x";
        out += hex;
    }
    return utf8ToUtf16(out);
}

namespace {
// Captured during static initialisation. libraryMilliseconds counts from this point.
const auto loadTime = std::chrono::steady_clock::now();

uint32_t monotonicMs32() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncated to 32 bits, so it wraps like the engine's buffer stamps.
    return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
const uint32_t loadStamp = monotonicMs32();
} // namespace

int32_t stampSinceLoad(int64_t engineStamp) {
    // The unsigned subtraction stays correct across one 32-bit wrap. With loadStamp 0xFFFFFF00 and
    // stamp 0x100, since = 0x200 = 512, and the result is 513.
    const uint32_t since = static_cast<uint32_t>(engineStamp) - loadStamp;
    return static_cast<int32_t>(since % 0x7FFFFFFFu) + 1;
}

int32_t libraryMilliseconds() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - loadTime)
                        .count();
    // 1 .. 2^31 - 1, wrapping after about 24 days; 0 stays free for "no data".
    return static_cast<int32_t>(ms % 0x7FFFFFFFLL) + 1;
}

void setDeviceName(Twfs& w, std::u16string_view name) {
    copyToBuffer(w.sDevName, kDeviceNameCapacity, name);
}

namespace {
bool isModemOrMixer(const std::u16string& name) {
    // Upper-casing makes the substring match case-insensitive.
    const std::string upper = toUpperAscii(utf16ToUtf8(name));
    return upper.find("MODEM") != std::string::npos || upper.find("MIXER") != std::string::npos;
}

bool validWidth(int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}
} // namespace

// Highest rate a settings file may carry; beyond it byte rates of 32-bit stereo would overflow
// and buffer sizes become absurd.
inline constexpr int32_t kMaxRate = 1000000;
// Longest device buffer the format dialog offers.
inline constexpr int32_t kMaxLatency = 2000;
// Largest DC correction of an input, in full scale: a converter's offset is a small fraction of
// it, and a larger figure would shift every sample towards clipping.
inline constexpr double kMaxDCoffset = 0.02;

namespace {

using DeviceSetting = Setting<Twfs>;

// One instance per channel index. Non-finite values are rejected, and the range is set to clamp at
// ±kMaxDCoffset.
template <size_t Channel> constexpr DeviceSetting dcOffset(std::string_view key) {
    return DeviceSetting::with(
               key, SettingForm::Real, 0.0,
               [](Twfs& w, const SettingValue& v) { w.DCoffset[Channel] = v.r; },
               [](const Twfs& w, SettingValue& v) { v.r = w.DCoffset[Channel]; })
        .finite()
        .range(-kMaxDCoffset, kMaxDCoffset, OutOfRange::Clamp);
}

bool isExtensible(const Twfs& w) {
    return w.Wf.Format.wFormatTag == kWaveFormatExtensible;
}

// The device and the format are chosen after loading, from the list and from three keys together.
const DeviceSetting kDevice = DeviceSetting::of<&Twfs::dDevNum>("Device", 0).ignoredOnLoad();
// These three keys have no loader, so loadTable leaves Wf alone. readTwfs reads them explicitly
// and builds the format from all three at once. On writing, the width comes from the valid-bits
// field when the format is extensible.
const DeviceSetting kRate =
    DeviceSetting::with("SampleF", SettingForm::Integer, 44100, nullptr,
                        [](const Twfs& w, SettingValue& v) { v.i = w.Wf.Format.nSamplesPerSec; })
        .range(8000, kMaxRate, OutOfRange::UseDefault);
const DeviceSetting kWidth =
    DeviceSetting::with("DBw", SettingForm::Integer, 16, nullptr,
                        [](const Twfs& w, SettingValue& v) {
                            v.i = isExtensible(w) ? w.Wf.samples : w.Wf.Format.wBitsPerSample;
                        })
        .adjusted([](SettingValue& v, const SettingValue& def) {
            // Any width other than 8, 16, 24 or 32 falls back to the default. For example, 20
            // loads as 16.
            if (!validWidth(static_cast<int32_t>(v.i))) v.i = def.i;
        });
const DeviceSetting kExtensible =
    DeviceSetting::with("wdm", SettingForm::Bool, false, nullptr,
                        [](const Twfs& w, SettingValue& v) { v.i = isExtensible(w); });

const DeviceSetting kDeviceSettings[] = {
    kDevice,
    // The name is the list's; the stored one is for the record.
    DeviceSetting::with("name", SettingForm::String, "", nullptr,
                        [](const Twfs& w, SettingValue& v) {
                            v.s = utf16ToUtf8(fromBuffer(w.sDevName, kDeviceNameCapacity));
                        })
        .writtenOnly(),
    DeviceSetting::of<&Twfs::cpL>("cpL", false),
    DeviceSetting::of<&Twfs::cpR>("cpR", false),
    DeviceSetting::of<&Twfs::oniL>("oniL", true),
    DeviceSetting::of<&Twfs::oniR>("oniR", true),
    DeviceSetting::of<&Twfs::chch>("chch", false),
    DeviceSetting::of<&Twfs::mono>("mono", false),
    DeviceSetting::of<&Twfs::monoOver>("monoover", true),
    DeviceSetting::of<&Twfs::usersf>("userSF", 55200)
        .as(SettingForm::Int64)
        .range(8000, kMaxRate, OutOfRange::UseDefault),
    dcOffset<0>("DCoffs0"),
    dcOffset<1>("DCoffs1"),
    DeviceSetting::of<&Twfs::DCoffsetAuto>("DCoffAuto", false),
    DeviceSetting::of<&Twfs::buffers>("bufs", 2).range(2, std::numeric_limits<double>::infinity(),
                                                       OutOfRange::Clamp),
    DeviceSetting::of<&Twfs::Latency>("latency", 60).range(1, kMaxLatency, OutOfRange::UseDefault),
    kRate,
    kWidth,
    kExtensible,
};

} // namespace

Twfs readTwfs(const IniDocument& ini, std::string_view section, const DeviceList& devices,
              const Twfs& base) {
    Twfs w = base;
    auto dev = static_cast<int32_t>(readSetting(kDevice, ini, section).i);
    // A stored index outside the current list falls back to device 0.
    if (dev < 0 || dev >= devices.count) dev = 0;
    if (devices.name) {
        // Skips modem and mixer entries forward, but never past the last device. With names Modem,
        // Mixer, Speakers the result is 2, and the last device is kept even if it is a mixer.
        while (dev < devices.count - 1 && isModemOrMixer(devices.name(dev)))
            ++dev;
    }
    w.dDevNum = dev;
    // A fixed name is used when the list is empty or gives no names.
    setDeviceName(w, devices.count > 0 && devices.name ? devices.name(dev)
                                                       : u"no sound card available");
    // kDevice is marked ignoredOnLoad, so the table does not overwrite the device chosen above.
    loadTable(kDeviceSettings, ini, section, w);
    const auto rate = static_cast<uint32_t>(readSetting(kRate, ini, section).i);
    const auto bits = static_cast<uint16_t>(readSetting(kWidth, ini, section).i);
    // The format is rebuilt last and replaces whatever base held.
    w.Wf = makeWaveFormat(rate, bits, readSetting(kExtensible, ini, section).i != 0);
    return w;
}

void writeTwfs(IniDocument& ini, std::string_view section, const Twfs& w) {
    saveTable(kDeviceSettings, ini, section, w);
}

int64_t deviceBufferBytes(const Twfs& w) {
    // Widths up to 16 bits are used as they are. Anything wider counts as a 32-bit container.
    const double container = w.Wf.Format.wBitsPerSample <= 16 ? w.Wf.Format.wBitsPerSample : 32;
    const double n = roundHalfEven(container * 2.0 / 8.0 * w.Latency / 1000.0 *
                                       static_cast<double>(w.Wf.Format.nSamplesPerSec) +
                                   8.0);
    // For 16 bits, 60 ms and 44100 Hz: 4 bytes × 0.06 × 44100 = 10584, plus 8 gives 10592, which
    // is already a multiple of 8.
    return static_cast<int64_t>(n) / 8 * 8;
}

} // namespace tonalyx::varnel
