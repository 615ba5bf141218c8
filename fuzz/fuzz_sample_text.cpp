// Sample text files are outside input: any content and any requested count must give a bounded
// allocation, the requested count (or no change) and never a crash.
#include "dsp/samplemem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/tonalyx_fuzz_smp_" + std::to_string(::getpid());
    if (size < 2) return 0;
    // Two bytes choose the count: mostly small, sometimes outside the allowed range (never a
    // legal huge one: writing millions of lines back would only slow the search down).
    int32_t count = (data[0] | (data[1] << 8)) % 4096;
    if (data[1] == 0xFE) count = -count;
    if (data[1] == 0xFF) count = tonalyx::Tsamplemem::kMaxFileSamples + 1 + data[0];
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 2, 1, size - 2, f);
    std::fclose(f);

    const bool legal = count >= 1 && count <= tonalyx::Tsamplemem::kMaxFileSamples;
    tonalyx::Tsamplemem y(3);
    y.loadFromFile(path, count);
    if (y.samples() != (legal ? count : 3)) __builtin_trap();

    tonalyx::Tsamplemem y2(3);
    tonalyx::Tsamplemem* x = nullptr;
    y2.loadFromFilepX(path, count, x);
    if (legal && (!x || x->samples() != count || y2.samples() != count)) __builtin_trap();
    if (!legal && x) __builtin_trap();
    delete x;

    // Whatever was read writes back and reads again to the same count.
    if (legal) {
        if (y.save2file(path)) return 0;
        tonalyx::Tsamplemem again(1);
        if (!again.loadFromFile(path, count)) __builtin_trap();
    }
    std::remove(path.c_str());
    return 0;
}
