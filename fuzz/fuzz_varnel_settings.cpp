// The sound library's device sections of its settings file are outside input: whatever they
// hold, the record read from them must describe a usable format.
#include "platform/ini_store.h"
#include "soundservice/varnel/varnel_core.h"

#include <cstdint>
#include <string_view>

using namespace tonalyx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = IniDocument::fromText(text);
    varnel::DeviceList devices{
        3, [](int32_t n) { return n == 0 ? std::u16string(u"modem") : u"Card"; }};
    const Twfs w = varnel::readTwfs(*doc, "wgsIn", devices, defaultTwfs());
    const auto& f = w.Wf.Format;
    const bool ok = w.dDevNum >= 0 && w.dDevNum < 3 && w.buffers >= 2 && w.Latency >= 1 &&
                    w.Latency <= 2000 && f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 1000000 &&
                    w.usersf >= 8000 &&
                    (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 32) &&
                    varnel::deviceBufferBytes(w) > 0 && w.sDevName[kDeviceNameCapacity - 1] == 0;
    if (!ok) __builtin_trap();
    auto out = IniDocument::fromText("");
    varnel::writeTwfs(*out, "wgsIn", w);
    return 0;
}
