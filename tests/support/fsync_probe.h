// Records every fsync of the test program (what the descriptor named at that moment, whether it
// was a folder, its size) and passes the call on to the C library. A file flushed before its
// rename shows under its temporary name; one flushed after shows under the target's.
// Include in exactly one source file of a test program: it replaces fsync for the whole program.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tonalyx::test {

struct SyncRecord {
    std::filesystem::path path;
    bool folder = false;
    int64_t bytes = 0;
};

inline std::vector<SyncRecord>& syncLog() {
    static std::vector<SyncRecord> log;
    return log;
}

} // namespace tonalyx::test

extern "C" int fsync(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::error_code ec;
    tonalyx::test::SyncRecord r;
    r.path = std::filesystem::read_symlink(link, ec);
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        r.folder = S_ISDIR(st.st_mode);
        r.bytes = static_cast<int64_t>(st.st_size);
    }
    tonalyx::test::syncLog().push_back(r);
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
