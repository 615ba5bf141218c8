// Writes what our correction tables and sample memories compute, for the Python reference
// checks (tests/dsp/corr_reference.py):
//   samplemem_ref_tool corr <table file> <query file> <mode>   -> one value per query line
//   samplemem_ref_tool pcm <sample text file> <count> <raw out>
//   samplemem_ref_tool eqrl                                    -> sections, input, output
#include "dsp/correction.h"
#include "dsp/filter_block.h"
#include "dsp/iir_filter.h"
#include "dsp/samplemem.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tonalyx;

namespace {

int corr(const char* table, const char* queries, int mode) {
    Tcorri c;
    if (!c.makeCorrArr(table, ';')) {
        std::fprintf(stderr, "table not built\n");
        return 1;
    }
    c.setMode(mode);
    std::ifstream in(queries);
    double f;
    while (in >> f)
        std::printf("%.17g\n", c.getCorVal(f));
    return 0;
}

int pcm(const char* values, int count, const char* out) {
    Tsamplemem m(1);
    if (!m.loadFromFile(values, count)) {
        std::fprintf(stderr, "values not read\n");
        return 1;
    }
    return m.writeTo16bitPCMFile(out) ? 1 : 0;
}

// Stereo filtering through two blocks: prints every digital section of the applied slots
// ("L b0 b1 b2 a0 a1" / "R ..."), then the input and output frames ("X l r", "Y l r").
int eqrl() {
    tFilterBlock left, right;
    left.bypass = false;
    right.bypass = false;
    left.aEq[0].SetParam(iirPeak, 2, 1000, 6, 2, -3.1, 1, charButterworth);
    left.aEq[3].SetParam(iirHighpass, 4, 50, 0, 1, -3.1, 1, charButterworth);
    left.aEq[7].SetParam(iirLowpass, 6, 8000, 0, 1, -1, 1, charChebyshev);
    right.aEq[1].SetParam(iirShelvingLow, 2, 200, -6, 1, -3.1, 1, charButterworth);
    right.aEq[19].SetParam(iirBandpass, 4, 1000, 0, 1, -3.1, 1, charBessel3dB);
    setFilterSampleRate(48000);
    for (auto* b : {&left, &right})
        for (auto& f : b->aEq)
            f.ParamUpdate();
    const char names[2] = {'L', 'R'};
    int side = 0;
    for (auto* b : {&left, &right}) {
        for (const auto& f : b->aEq) {
            if (f.Typ() == iirFlat) continue;
            for (int k = 0; k < f.Biquads(); ++k) {
                const auto& s = f.digitalSections()[k];
                std::printf("%c %.17g %.17g %.17g %.17g %.17g\n", names[side], s.b[0], s.b[1],
                            s.b[2], s.a[0], s.a[1]);
            }
        }
        ++side;
    }
    const int frames = 4096;
    Tsamplemem m(2 * frames);
    unsigned state = 12345;
    for (int i = 0; i < 2 * frames; ++i) {
        state = state * 1103515245u + 12345u;
        m.setsmAr(i, (static_cast<double>(state >> 8) / (1u << 24)) * 2 - 1);
    }
    for (int i = 0; i < frames; ++i)
        std::printf("X %.17g %.17g\n", m.getsmAr(2 * i), m.getsmAr(2 * i + 1));
    m.timeDomainFilterEQRL(48000, left, right);
    for (int i = 0; i < frames; ++i)
        std::printf("Y %.17g %.17g\n", m.getsmAr(2 * i), m.getsmAr(2 * i + 1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "corr" && argc == 5) return corr(argv[2], argv[3], std::atoi(argv[4]));
    if (cmd == "eqrl") return eqrl();
    if (cmd == "pcm" && argc == 5) return pcm(argv[2], std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: samplemem_ref_tool corr|pcm|eqrl ...\n");
    return 2;
}
