// Generator settings come from the settings file: whatever it holds, reading them and
// synthesising from them must neither crash nor leave full scale.
#include "platform/ini_store.h"
#include "soundservice/engine/out_settings.h"
#include "soundservice/synth/out_synthesis.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    auto doc = IniDocument::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    TrecWaveGO g = defaultGenerator();
    double tail = 0, leadIn = 0;
    readOSound(*doc, g, tail, leadIn);
    if (tail < 0 || tail > 1 || leadIn < 0 || leadIn > 1) __builtin_trap();
    ToutSynth synth;
    synth.seed(size);
    synth.restart();
    synth.vorlaufzeit_sec = tail;
    synth.Nachlaufzeit_sec = leadIn;
    static std::vector<uint8_t> buffer(2880 * 4);
    for (int b = 0; b < 4; ++b)
        synth.FillSpecBuffer(g, 48000, 16, buffer.data(), 2880);
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8);
        if (v == -32768) __builtin_trap(); // saturation stops at -32767
    }
    auto out = IniDocument::fromText("");
    writeOSound(*out, g, tail, leadIn);
    return 0;
}
