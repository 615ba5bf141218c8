/*
 * Writes a sound file to a temporary sibling of the target and moves it into place only at commit,
 * so a failed run leaves the target untouched. open creates the temporary with mkostemp, gives it
 * the mode an ordinary create would, and hands the descriptor to libsndfile without letting the
 * library close it. commit closes the sound file, syncs and closes the descriptor, checks the
 * target again and renames. discard, also run by the destructor, closes whatever is open and
 * removes the temporary.
 */
#include "cli/pending_sound_file.h"

#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace tonalyx::cli {

namespace {

// The mode a file created with 0666 would get. Read from /proc so the process-wide umask is
// never changed, not even for a moment.
mode_t createdFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Example: "Umask:\t0022" gives mask 022, since strtoul in base 8 skips the tab, so the
        // mode is 0644. Without that line or the file, 0644 is returned.
        if (line.rfind("Umask:", 0) == 0) {
            const unsigned long mask = std::strtoul(line.c_str() + 6, nullptr, 8);
            return static_cast<mode_t>(0666 & ~mask);
        }
    }
    return 0644;
}

} // namespace

PendingSoundFile::~PendingSoundFile() {
    discard();
}

void PendingSoundFile::discard() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool PendingSoundFile::open(const std::string& target, SF_INFO& info, std::string& error) {
    discard();
    if (const std::string why = unwritableTargetReason(target); !why.empty()) {
        error = "cannot write " + target + ": " + why;
        return false;
    }
    target_ = target;
    std::string name = target + ".XXXXXX";
    // mkostemp replaces the X's in `name`, so temporary_ records the real path. O_CLOEXEC keeps
    // the descriptor out of child processes. The temporary lies in the target's directory, so the
    // final rename stays within one file system.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    temporary_ = name;
    fd_ = fd;
    (void)::fchmod(fd, createdFileMode());
    // The descriptor stays ours, so it is closed exactly once whatever the library does.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        error = "cannot write " + target + ": " + sf_strerror(nullptr);
        discard();
        return false;
    }
    return true;
}

bool PendingSoundFile::commit(std::string& error) {
    if (!file_) {
        error = "nothing to write";
        return false;
    }
    const int closed = sf_close(file_);
    file_ = nullptr;
    // EINVAL means the descriptor cannot be synced, which is not treated as a write failure.
    const bool flushed = ::fsync(fd_) == 0 || errno == EINVAL;
    const bool shut = ::close(fd_) == 0;
    fd_ = -1;
    if (closed != 0 || !flushed || !shut) {
        error = "writing " + target_ + " failed: " +
                (closed != 0 ? std::string(sf_error_number(closed)) : std::strerror(errno));
        discard();
        return false;
    }
    // The target may have become something else while the command ran.
    if (const std::string why = unwritableTargetReason(target_); !why.empty()) {
        error = "cannot write " + target_ + ": " + why;
        discard();
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + target_ + ": " + std::strerror(errno);
        discard();
        return false;
    }
    // Cleared so the destructor's discard finds no temporary to unlink.
    temporary_.clear();
    return true;
}

} // namespace tonalyx::cli
