#include "platform/replacing_file.h"

#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tonalyx {

namespace {

// A writer locks its temporary file right after creating it and writes only then, so an empty
// temporary file younger than this may belong to a write that has not locked it yet.
constexpr auto kOrphanAge = std::chrono::seconds(2);

// The mode a newly created file gets: 0666 less the umask. The umask is read from the process
// status, because setting it to read it back would race other threads creating files.
mode_t createdFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            char* end = nullptr;
            const long mask = std::strtol(line.c_str() + 6, &end, 8);
            if (end != line.c_str() + 6) return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

// Flushes `fd`; file systems that cannot flush (EINVAL) have nothing to flush.
bool flushToDisk(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL;
}

bool isTemporaryName(const std::string& name, const std::string& base) {
    if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    if (const std::string why = unwritableTargetReason(target_); !why.empty()) {
        message_ = "cannot write " + why;
        return;
    }
    // A unique name: a fixed one could be a FIFO or a link someone placed there.
    std::string name = target_.string() + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail("cannot write", errno);
        return;
    }
    temporary_ = name;
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    struct stat st {};
    const mode_t mode =
        ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : createdFileMode();
    (void)::fchmod(fd_, mode);
}

ReplacingFile::~ReplacingFile() {
    discard();
}

void ReplacingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool ReplacingFile::fail(const std::string& what, int err) {
    if (message_.empty()) message_ = what + " \"" + target_.string() + "\": " + std::strerror(err);
    discard();
    return false;
}

bool ReplacingFile::write(std::string_view bytes) {
    if (!ok()) return false;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write", n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReplacingFile::commit() {
    if (!ok()) return false;
    // Flushed before the rename: after a crash the new name never points at missing data.
    if (!flushToDisk(fd_)) return fail("cannot write", errno);
    // The target may have become something else while the content was written.
    if (const std::string why = unwritableTargetReason(target_); !why.empty()) {
        message_ = "cannot write " + why;
        discard();
        return false;
    }
    // Renamed while the descriptor still holds the lock, so no cleaner takes the file between.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail("cannot write", errno);
    temporary_.clear();
    ::close(fd_);
    fd_ = -1;
    // The rename lives in the folder: flush it too, so the new name survives a power loss.
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)flushToDisk(dir);
        ::close(dir);
    }
    return true;
}

bool writeFileReplacing(const std::filesystem::path& target, std::string_view content,
                        std::string& message) {
    ReplacingFile file(target);
    const bool ok = file.write(content) && file.commit();
    message = ok ? std::string() : file.message();
    return ok;
}

int removeOrphanedTemporaries(const std::filesystem::path& target) {
    const std::string base = target.filename().string();
    if (base.empty()) return 0;
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    int removed = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path p = it->path();
        if (!isTemporaryName(p.filename().string(), base)) continue;
        // Opened without following a link and without blocking on a FIFO; only our own regular
        // files are candidates.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
        const bool settled =
            st.st_size > 0 || std::chrono::system_clock::now() - written > kOrphanAge;
        // A write under way holds the lock until its rename. The name must still be the file
        // looked at, not one put in its place since.
        struct stat named {};
        if (own && settled && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(p.c_str(), &named) == 0 && named.st_ino == st.st_ino &&
            named.st_dev == st.st_dev && ::unlink(p.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

} // namespace tonalyx
