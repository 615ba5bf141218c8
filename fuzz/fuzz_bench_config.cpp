// Bench files are outside input: any text must read into a usable device under test.
#include "soundservice/device/bench_dut.h"

#include "platform/ini_store.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = tonalyx::IniDocument::fromText(text);
    tonalyx::BenchConfig cfg = tonalyx::parseBenchConfig(*doc);
    if (!(cfg.speedFactor > 0) || cfg.latencyMs < 0) __builtin_trap();
    std::vector<double> block(64, 0.25);
    for (int side = 0; side < 2; ++side) {
        tonalyx::DutChain chain(cfg.channel[side], cfg, 48000, side);
        chain.process(block.data(), block.size());
    }
    return 0;
}
