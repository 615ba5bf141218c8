// tonalyx measure KIND: runs one measuring mode headless. Each kind is a row of the table; the
// kind's own file parses, validates, runs and prints.
#include "cli/commands.h"

#include <cstdio>
#include <cstring>

namespace tonalyx::cli {

namespace {

// One measuring kind: its name is matched against the first argument, run receives the remaining
// arguments, and synopsis is used only for the usage text.
struct MeasureKind {
    const char* name;
    int (*run)(const Args&);
    const char* synopsis;
};

// Rows are matched and printed in this order.
const MeasureKind kKinds[] = {
    {"fft", runMeasureFFT,
     "fft [--seconds S] [--fft N] [--window K] [--average M] [--in DEV] [--out DEV] [--rate HZ]\n"
     "        [--signal sine --freq HZ --level DBFS | --no-generator] [--unit U]\n"
     "        [--spectrum FILE.txt] [--json]"},
    {"sweep", runMeasureSweep,
     "sweep --mode response|impedance|thd [--from HZ] [--to HZ] [--steps N] [--linear] ..."},
    {"power", runMeasurePower,
     "power [--mode power|voltage] [--from X --to X] [--steps N] [--load OHM] [--gain-check DBFS] "
     "..."},
    {"ir", runMeasureIR,
     "ir [--method dirac|mls|burst|logsweep] [--ref right] [--window-ms A,B] [--rt60] ..."},
    {"ts", runMeasureTs,
     "ts [--rs OHM] [--from HZ --to HZ --steps N] [--diameter MM]\n"
     "        [--added-mass G | --box-litre L] [--rdc OHM] [--first F] [--second F] [--json]"},
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: tonalyx measure KIND [OPTIONS]\n\nkinds:\n");
    for (const auto& k : kKinds)
        std::fprintf(to, "  tonalyx measure %s\n", k.synopsis);
    std::fprintf(to, "\n'tonalyx measure KIND --help' describes a kind.\n");
}

} // namespace

int runMeasure(const Args& args) {
    // With no arguments, the usage goes to stderr and the exit status is 2. With --help or -h, it
    // goes to stdout and the status is 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        usage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    for (const auto& k : kKinds)
        if (args[0] == k.name) return k.run(Args(args.begin() + 1, args.end()));
    // An unknown kind prints the usage to stderr and exits with status 2.
    std::fprintf(stderr, "tonalyx measure: unknown kind '%s'\n\n", args[0].c_str());
    usage(stderr);
    return 2;
}

} // namespace tonalyx::cli
