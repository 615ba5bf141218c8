// Sample text files are outside input: any content and any requested count must give a bounded
// allocation, the requested count (or no change) and never a crash.
#include "dsp/samplemem.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An in-memory file: writing a disk file for every input made the kernel the bottleneck.
    static const int fd = ::memfd_create("tonalyx_fuzz_smp", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) return 0;
    if (size < 2) return 0;
    // Two bytes choose the count: small (the reader's paths do not depend on it beyond "more
    // or fewer than the lines there are"), sometimes outside the allowed range, never a legal
    // huge one: writing thousands of lines back would only slow the search down.
    int32_t count = (data[0] | (data[1] << 8)) % 64;
    if (data[1] == 0xFE) count = -count;
    if (data[1] == 0xFF) count = tonalyx::Tsamplemem::kMaxFileSamples + 1 + data[0];
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data + 2, size - 2, 0) != static_cast<ssize_t>(size - 2))
        return 0;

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
    return 0;
}
