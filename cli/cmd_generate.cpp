#include "cli/commands.h"

#include <cstdio>

namespace tonalyx::cli {

int runGenerate(const Args&) {
    std::fprintf(stderr, "tonalyx generate: not available in this build yet\n");
    return 1;
}

} // namespace tonalyx::cli
