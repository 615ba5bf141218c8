#include "cli/commands.h"

#include <cstdio>

namespace tonalyx::cli {

int runLoopback(const Args&) {
    std::fprintf(stderr, "tonalyx loopback: not available in this build yet\n");
    return 1;
}

} // namespace tonalyx::cli
