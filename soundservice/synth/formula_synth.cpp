#include "soundservice/synth/formula_synth.h"

#include <cmath>
#include <string_view>

namespace tonalyx {

namespace {

// The formula alphabet is ASCII; any other character becomes one the parser rejects, so a
// non-ASCII formula fails instead of being misread. Converted without allocating.
template <size_t N> std::string_view toAscii(const char16_t (&src)[N], char (&dst)[N]) {
    size_t n = 0;
    while (n < N && src[n] != u'\0') {
        dst[n] = src[n] < 0x80 ? static_cast<char>(src[n]) : '\x01';
        ++n;
    }
    return {dst, n};
}

} // namespace

bool TformulaSynthesis::prepare(const TrecWaf& formula, double rate) {
    char names[kVariableTextCapacity], values[kVariableTextCapacity];
    char text[kFormulaCapacity];
    const int sfi = std::isfinite(rate) && rate >= 1 && rate <= 1e7 ? static_cast<int>(rate) : 0;
    CalcExpress_.parseValueString(toAscii(formula.VvalueStr, values));
    CalcExpress_.parseVariString(toAscii(formula.VnameStr, names));
    prepared_ = CalcExpress_.prepareFreqArgs(args, toAscii(formula.functionStr, text), sfi) == 1;
    return prepared_;
}

double TformulaSynthesis::next(int32_t /*frame*/) {
    if (!prepared_) return 0.0;
    const double v = CalcExpress_.calc(args);
    CalcExpress_.doFreqInc(args);
    return v;
}

} // namespace tonalyx
