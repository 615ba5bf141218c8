/*
 * Dispatches the first argument to the matching entry of kCommands, passes it the remaining
 * arguments, and prints the overall usage from the same table. plot and scope are in the table
 * only when built with TONALYX_CLI_PLOT.
 */
#include "cli/commands.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

struct Command {
    const char* name;
    int (*run)(const tonalyx::cli::Args&);
    // Printed only in the overall usage, after "tonalyx ".
    const char* synopsis;
};

const Command kCommands[] = {
    {"devices", tonalyx::cli::runDevices, "devices [--json]"},
    {"loopback", tonalyx::cli::runLoopback,
     "loopback [--in DEV] [--out DEV] [--freq HZ] [--level DBFS] [--rate HZ] [--bits 16|24|32] "
     "[--seconds S] [--json]"},
    {"record", tonalyx::cli::runRecord,
     "record [--in DEV] [--rate HZ] [--bits B] --seconds S --out FILE.wav"},
    {"generate", tonalyx::cli::runGenerate,
     "generate --signal KIND [--freq HZ] [--level DBFS] ... --seconds S --out FILE.wav"},
    {"filter", tonalyx::cli::runFilter,
     "filter --type N --char N --order N --freq HZ --rate HZ [--response N] [--json]"},
    {"analyze", tonalyx::cli::runAnalyze,
     "analyze FILE.wav [--fft N] [--window K] [--analyses LIST] [--unit UNIT] ... [--json]"},
    {"measure", tonalyx::cli::runMeasure,
     "measure fft|sweep|ir|power|ts [OPTIONS] ('tonalyx measure --help' lists the kinds)"},
#ifdef TONALYX_CLI_PLOT
    {"plot", tonalyx::cli::runPlot,
     "plot FILE.cur|FILE.txt [FILE ...] [--log-x] [--out FILE.png] [--size WxH] [--title TEXT]"},
    {"scope", tonalyx::cli::runScope,
     "scope [--timebase MS] [--vdiv V] [--trigger left|right --level X --slope up|down]\n"
     "        [--seconds S] --png FILE [--size WxH] [--json]"},
#endif
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: tonalyx COMMAND [OPTIONS]\n\ncommands:\n");
    for (const auto& c : kCommands)
        std::fprintf(to, "  tonalyx %s\n", c.synopsis);
    std::fprintf(to, "\n'tonalyx COMMAND --help' describes a command.\n");
}

} // namespace

int main(int argc, char** argv) {
    // Running with no command is an error, so the usage goes to stderr with status 2, while asking
    // for help prints it to stdout with status 0. Only the first argument is checked, so "tonalyx
    // record --help" reaches the command.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // Excludes both the program name and the command name.
    tonalyx::cli::Args args(argv + 2, argv + argc);
    for (const auto& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            try {
                return c.run(args);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tonalyx %s: %s\n", c.name, e.what());
                return 1;
            }
        }
    }
    // A misspelled command gets the usage on stderr and status 2, like other bad arguments.
    std::fprintf(stderr, "tonalyx: unknown command '%s'\n\n", argv[1]);
    usage(stderr);
    return 2;
}
