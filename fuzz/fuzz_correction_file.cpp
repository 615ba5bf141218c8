// Correction files are outside input: the reader must turn any file into either a valid table
// (strictly ascending, finite points, evaluable in every mode) or an inactive one with a notice.
#include "dsp/correction.h"
#include "platform/notifier.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {
class SilentNotifier final : public tonalyx::Notifier {
  public:
    void notify(tonalyx::NoticeKind, std::string_view, std::string_view) override {}
    bool ask(std::string_view, std::string_view, bool d) override { return d; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentNotifier silent;
    // An in-memory file: writing a disk file for every input made the kernel the bottleneck.
    static const int fd = ::memfd_create("tonalyx_fuzz_corr", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) return 0;
    tonalyx::setNotifier(&silent);
    if (size == 0) return 0;
    // First byte picks the separator the settings would hold.
    const char seps[] = {';', ',', ' ', '\t', static_cast<char>(data[0])};
    const char sep = seps[data[0] % 5];
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        return 0;

    tonalyx::Tcorri c;
    const bool active = c.makeCorrArr(path, sep);
    if (active != c.getaktiv()) __builtin_trap();
    if (active) {
        if (c.getPaare() < 2) __builtin_trap();
        double px = 0, py = 0;
        for (int32_t k = 1; k <= c.getPaare(); ++k) {
            double x, y;
            if (!c.readXYfromCor(k, x, y)) __builtin_trap();
            if (!std::isfinite(x) || !std::isfinite(y)) __builtin_trap();
            if (k > 1 && !(x > px)) __builtin_trap();
            px = x;
            py = y;
        }
        (void)py;
        double x1, y1;
        c.readXYfromCor(1, x1, y1);
        for (int mode : {0, 2, 3}) {
            c.setMode(mode);
            for (double f0 : {x1, px, (x1 + px) / 2, x1 - 1, px + 1})
                (void)c.corri(0, f0, 0);
        }
    }
    return 0;
}
