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
    // One synthesiser for every input, brought back to its start state each time: a new one
    // per input spent most of the time clearing its 128 KB sequence buffer. What it keeps (the
    // sequence of the last MLS order) is the same for every input of that order.
    static ToutSynth synth;
    synth.seed(size);
    synth.restart();
    synth.pinkFilter().design(8000);
    synth.vorlaufzeit_sec = tail;
    synth.Nachlaufzeit_sec = leadIn;
    // Three short buffers at 8 kHz: buffer boundaries, ramps and (after the default lead-in of
    // 9 ms) the one-shot signals are reached, while each input costs little synthesis.
    constexpr int32_t kFrames = 192;
    static std::vector<uint8_t> buffer(kFrames * 4);
    for (int b = 0; b < 3; ++b)
        synth.FillSpecBuffer(g, 8000, 16, buffer.data(), kFrames);
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
        const int16_t v = static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8);
        if (v == -32768) __builtin_trap(); // saturation stops at -32767
    }
    auto out = IniDocument::fromText("");
    writeOSound(*out, g, tail, leadIn);
    return 0;
}
