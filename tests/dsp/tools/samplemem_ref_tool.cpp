// Writes what our correction tables and sample memories compute, for the Python reference
// checks (tests/dsp/corr_reference.py):
//   samplemem_ref_tool corr <table file> <query file> <mode>   -> one value per query line
//   samplemem_ref_tool pcm <sample text file> <count> <raw out>
#include "dsp/correction.h"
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

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "corr" && argc == 5) return corr(argv[2], argv[3], std::atoi(argv[4]));
    if (cmd == "pcm" && argc == 5) return pcm(argv[2], std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: samplemem_ref_tool corr|pcm ...\n");
    return 2;
}
