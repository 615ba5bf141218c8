#include "cli/commands.h"

#include <cstdio>

namespace tonalyx::cli {

int runDevices(const Args&) {
    std::fprintf(stderr, "tonalyx devices: not available in this build yet\n");
    return 1;
}

} // namespace tonalyx::cli
