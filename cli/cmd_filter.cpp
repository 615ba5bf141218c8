#include "cli/commands.h"

#include <cstdio>

namespace tonalyx::cli {

int runFilter(const Args&) {
    std::fprintf(stderr, "tonalyx filter: not available in this build yet\n");
    return 1;
}

} // namespace tonalyx::cli
