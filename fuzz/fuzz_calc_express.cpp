// Formulas, variable names and values are typed by users: any text must either parse into a
// program that evaluates without reading outside its arguments, or be refused with an error.
// Input: names, values and formula separated by the bytes 0x00.
#include "dsp/calc_express.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tonalyx::TCalcExpress e;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (int i = 0; i < 2; ++i) {
        const size_t cut = in.find('\0');
        if (cut == std::string_view::npos) break;
        parts[i] = in.substr(0, cut);
        in.remove_prefix(cut + 1);
    }
    parts[2] = in;
    e.parseVariString(parts[0]);
    e.parseValueString(parts[1]);
    double args[tonalyx::kCalcMaxArgs] = {};
    const int ok = e.prepareFreqArgs(args, parts[2], 48000);
    if (ok != 1 && ok != 0) __builtin_trap();
    if (ok == 1 && !e.valid()) __builtin_trap();
    // Evaluate either way: a refused formula must give 0.
    for (int k = 0; k < 4; ++k) {
        const double v = e.calc(args);
        if (!e.valid() && v != 0.0) __builtin_trap();
        e.doFreqInc(args);
    }
    // The formula alone, against an argument array shorter than the names.
    if (e.init(parts[2]) != e.valid()) __builtin_trap();
    e.calc(std::span<const double>(args, 1));
    return 0;
}
