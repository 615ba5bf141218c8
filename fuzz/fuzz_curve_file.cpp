// Curve files and the diagram's settings section are outside input: any content gives a curve of
// the points actually read (or no change), a diagram whose every axis can be drawn, and never a
// crash.
#include "display/curves/curve.h"
#include "display/diagram/diagram.h"
#include "display/diagram/recording_canvas.h"
#include "platform/ini_store.h"
#include "platform/settings_table.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tonalyx;
    static const std::string path = "/tmp/tonalyx_fuzz_cur_" + std::to_string(::getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Tcurve c(5);
    c.setNewPoints(3);
    std::string error;
    const int32_t n = c.loadfromFile(path, &error);
    if (n < 0 || n > Tcurve::kMaxFileSamples) __builtin_trap();
    if (n == 0 && c.points() != 3) __builtin_trap();
    if (n > 0) {
        if (c.points() != n || c.xaxis->samples() != n || c.line != 5) __builtin_trap();
        if (c.Cygroup < 0 || c.Cygroup > 11 || c.Fop1 < 0 || c.Fop1 > 11) __builtin_trap();
        // What was read writes back and reads again to the same count.
        if (!c.savetoFile(path)) {
            Tcurve again(0);
            if (again.loadfromFile(path) != n) __builtin_trap();
        }
    }

    // The same bytes as a diagram section: it loads, lays out, paints and exports.
    auto ini = IniDocument::fromText(std::string(reinterpret_cast<const char*>(data), size));
    TDiagramm dia(std::make_unique<RecordingCanvas>(300, 200));
    for (const auto& s : ini->sections()) {
        dia.LoadfromIni(*ini, s, nullptr);
        // Drawable: finite axes with a span that is itself finite and not zero.
        if (!drawableRange(dia.Fxmin, dia.Fxmax)) __builtin_trap();
        for (const TYAXgroup& g : dia.aYgroup)
            if (!drawableRange(g.Fymin, g.Fymax)) __builtin_trap();
        dia.FTlines = 20;
        (void)dia.getLastDiagrammText();
        break;
    }
    return 0;
}
