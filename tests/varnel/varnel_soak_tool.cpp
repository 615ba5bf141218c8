// A long run through the sound library on the virtual bench (scripts/bench-soak): the generator
// plays a sine, the input records continuously, and every new window the library delivers is
// checked for a break. A window of a pure sine obeys x[n+1] + x[n-1] = 2 cos(w) x[n]; a lost or
// repeated stretch, or silence inside it, leaves a residual far above the 24-bit quantisation
// (a few 1e-7), so a window breaks when its largest residual exceeds 1e-5.
//
//   varnel_soak_tool VARNEL.so SECONDS [RATE] [BITS]
//
// Prints the windows checked, the broken ones, and the status errors seen; exit 1 on a break.
#include "binding/sound_binding.h"
#include "dsp/samplemem.h"
#include "platform/sync.h"
#include "soundservice/shared_fields.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace tonalyx;

namespace {

AutoResetEvent g_data;
void onData(void*, void*) {
    g_data.set();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: varnel_soak_tool VARNEL.so SECONDS [RATE] [BITS]\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const uint32_t rate = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 96000;
    const uint16_t bits = argc > 4 ? static_cast<uint16_t>(std::atoi(argv[4])) : 24;
    SoundLibraryHandle h = nullptr;
    if (!bindSoundLibrary(h, argv[1])) {
        std::fprintf(stderr, "cannot bind %s\n", argv[1]);
        return 1;
    }
    SDInitSound(0x400000, u"/tmp/varnel-soak/soak");
    SDSetCallBack(5, reinterpret_cast<void*>(&onData));
    for (int input = 0; input < 2; ++input) {
        Twfs w = input ? SDgetwaveFormatIn() : SDgetwaveFormatOut();
        w.dDevNum = 0;
        w.Wf = makeWaveFormat(rate, bits, bits > 16);
        w.cpL = w.cpR = w.mono = w.chch = w.DCoffsetAuto = false;
        w.oniL = w.oniR = true;
        if (input)
            SDsetwaveFormatIn(0, w);
        else
            SDsetwaveFormatOut(0, w);
    }
    const double freq = 997.0;
    TrecWaveGO* go = SDgetSoundOutAdr(0);
    storeShared(go->modeL, int32_t{kSignalSine});
    storeShared(go->modeR, int32_t{kSignalSine});
    storeShared(go->GenFreqL, freq);
    storeShared(go->GenFreqR, freq);
    storeShared(go->voldB_L, -6.0);
    storeShared(go->voldB_R, -6.0);
    SDStartSoundOut(1);
    SDStartSoundIn(1);

    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * freq / rate);
    const int32_t frames = 4096;
    Tsamplemem window(2 * frames);
    int64_t checked = 0, broken = 0, errors = 0, lastStamp = 0;
    double worst = 0.0;
    const auto start = std::chrono::steady_clock::now();
    const auto settle = start + std::chrono::seconds(2); // past the generator's fade-in
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        g_data.wait(std::chrono::milliseconds(500));
        const uint32_t status = SDgetSoundStatus();
        if (status & 0x18) {
            ++errors;
            std::printf(
                "status 0x%08x at %.1f s\n", status,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        if (std::chrono::steady_clock::now() < settle) continue;
        int32_t ch = 0, bytes = 0;
        const int32_t stamp = SDgetsoundDats(ch, bytes, &window);
        if (stamp <= 0 || stamp == lastStamp) continue;
        lastStamp = stamp;
        double residual = 0.0;
        for (int side = 0; side < 2; ++side)
            for (int32_t n = 1; n + 1 < frames; ++n) {
                const double r = window.getsmAr(2 * (n + 1) + side) +
                                 window.getsmAr(2 * (n - 1) + side) -
                                 c * window.getsmAr(2 * n + side);
                residual = std::max(residual, std::abs(r));
            }
        ++checked;
        worst = std::max(worst, residual);
        if (residual > 1e-5) ++broken;
    }
    SDStartSoundIn(0);
    SDStartSoundOut(0);
    SDSetCallBack(0, nullptr);
    unbindSoundLibrary(h, "");
    std::printf("%.0f s at %u Hz / %u bit: %lld windows of %d frames checked, %lld broken, "
                "largest residual %.3g, %lld status errors\n",
                seconds, rate, bits, static_cast<long long>(checked), frames,
                static_cast<long long>(broken), worst, static_cast<long long>(errors));
    return broken == 0 && errors == 0 && checked > 0 ? 0 : 1;
}
