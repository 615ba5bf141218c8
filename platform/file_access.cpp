/*
 * Opens, reads and probes files whose names may point at something other than a regular file. Both
 * open functions open without blocking, then use fstat on the descriptor they got to confirm a
 * regular file, and only after that switch back to blocking mode. The check and the later reads or
 * writes therefore concern the same file. readRegularFile and regularFileHasContent build on
 * openRegularForReading. unwritableTargetReason checks a name without opening it.
 */
#include "platform/file_access.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tonalyx {

namespace {

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

std::string sizeText(size_t bytes) {
    // Whole mebibytes rounded down: 16 << 20 reads "16 MiB", while a bound under 1 MiB reads "0
    // MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

// Drops O_NONBLOCK once the descriptor is known to be a regular file, so reads and writes
// behave as usual.
void makeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails, the descriptor is left non-blocking.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

} // namespace

int openRegularForReading(const std::filesystem::path& path, size_t maxBytes, FileStatus& status,
                          std::string& message) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // ENOTDIR means a path component is a file, so the name cannot exist; both errors count as
        // Missing, which callers treat apart from a file that is present but unusable.
        status = err == ENOENT || err == ENOTDIR ? FileStatus::Missing : FileStatus::Failed;
        message = "cannot open " + quoted(path) + ": " + std::strerror(err);
        return -1;
    }
    struct stat st {};
    // fstat on the open descriptor rather than stat on the name, so a rename between the check and
    // the reads cannot swap in another file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = FileStatus::NotRegular;
        message = quoted(path) + " is not a regular file";
        return -1;
    }
    // The size is taken when the file is opened; readRegularFile checks it again while reading.
    if (maxBytes > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        status = FileStatus::TooLarge;
        message = quoted(path) + " is larger than " + sizeText(maxBytes);
        return -1;
    }
    makeBlocking(fd);
    status = FileStatus::Ok;
    message.clear();
    return fd;
}

FileText readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    FileText result;
    const int fd = openRegularForReading(path, maxBytes, result.status, result.message);
    if (fd < 0) return result;
    // The file may grow while it is read: stop one byte past the bound.
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried, not reported as failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = FileStatus::Failed;
            result.message = "cannot read " + quoted(path) + ": " + std::strerror(errno);
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        // Up to one 64 KiB chunk past the bound may be read before this test fires. Unlike
        // openRegularForReading, a maxBytes of 0 counts here as a real bound, so any non-empty
        // file ends as TooLarge.
        if (text.size() > maxBytes) {
            result.status = FileStatus::TooLarge;
            result.message = quoted(path) + " is larger than " + sizeText(maxBytes);
            ::close(fd);
            return result;
        }
    }
    ::close(fd);
    // Only a complete read reaches this line; the status is still the Ok set by
    // openRegularForReading.
    result.text = std::move(text);
    return result;
}

int openRegularForWriting(const std::filesystem::path& path, bool truncate, bool create,
                          std::string& message) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting; O_TRUNC is left
    // out so nothing is emptied before the kind of file is known.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
        const int err = errno;
        // A write-only, non-blocking open of a FIFO with no reader fails with ENXIO, so that case
        // is reported as not a regular file.
        message = err == ENXIO ? quoted(path) + " is not a regular file"
                               : "cannot open " + quoted(path) + ": " + std::strerror(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        message = quoted(path) + " is not a regular file";
        return -1;
    }
    // Emptied only after the regular-file check, so a device or FIFO is never truncated.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        message = "cannot empty " + quoted(path) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    makeBlocking(fd);
    message.clear();
    return fd;
}

std::string unwritableTargetReason(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as writable; a name that cannot be
    // inspected at all also gives an empty reason.
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return quoted(path) + " is a folder";
    return quoted(path) + " is not a regular file";
}

bool regularFileHasContent(const std::filesystem::path& path, size_t lookBytes) {
    FileStatus status = FileStatus::Failed;
    std::string message;
    // The data-file cap applies whatever lookBytes is: a larger file reports no content.
    const int fd = openRegularForReading(path, kMaxDataFileBytes, status, message);
    if (fd < 0) return false;
    char buffer[4096];
    bool content = false;
    // A lookBytes of 0 skips the loop and gives false; the loop stops at the first non-blank byte.
    for (size_t seen = 0; !content && seen < lookBytes;) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, lookBytes - seen));
        if (n < 0 && errno == EINTR) continue;
        // A read error or the end of the file ends the search with what was found so far.
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && !content; ++i)
            content = !std::isspace(static_cast<unsigned char>(buffer[i]));
        seen += static_cast<size_t>(n);
    }
    ::close(fd);
    return content;
}

} // namespace tonalyx
