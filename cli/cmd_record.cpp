#include "cli/commands.h"

#include <cstdio>

namespace tonalyx::cli {

int runRecord(const Args&) {
    std::fprintf(stderr, "tonalyx record: not available in this build yet\n");
    return 1;
}

} // namespace tonalyx::cli
