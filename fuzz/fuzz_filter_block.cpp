// Filter settings come from settings and preset files: whatever a file holds, loading a block
// must give filters that stay finite on a bounded input, at both limit sets and any rate.
#include "dsp/filter_block.h"
#include "platform/ini_store.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    if (size < 1) return 0;
    setIirLimitSet(data[0] & 1 ? IirLimitSet::DesignWindow : IirLimitSet::StartUp);
    static constexpr double kRates[] = {8000, 44100, 48000, 96000, 192000, 384000};
    setFilterSampleRate(kRates[(data[0] >> 1) % 6]);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto doc = IniDocument::fromText(text);
    auto block = std::make_unique<tFilterBlock>();
    block->LoadfromIniMem(*doc, "Outleft");
    block->bypass = false;
    // Bad coefficients give NaN or infinity within a few samples; a longer run would only spend
    // the time on the comparison tracing of the filter loops.
    for (int i = 0; i < 48; ++i) {
        const double y = block->DoDelay(block->newCycle(i % 7 == 0 ? 1.0 : -0.25));
        if (!std::isfinite(y)) __builtin_trap();
    }
    (void)block->aEq[0].GetParameterStr();
    return 0;
}
