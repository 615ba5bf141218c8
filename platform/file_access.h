// Opening files named by users or settings. A name may point at a FIFO, a device or a huge
// file; opening those the ordinary way blocks or reads without end, so everything that reads
// or writes a settings or data file goes through these checks first.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tonalyx {

// Settings files are a few kilobytes; data files (tables, sample lists) hold at most some
// million lines.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;
inline constexpr size_t kMaxDataFileBytes = size_t{256} << 20;

enum class FileStatus { Ok, Missing, NotRegular, TooLarge, Failed };

struct FileText {
    FileStatus status = FileStatus::Failed;
    std::string text;
    std::string message; // empty when Ok; says what is wrong with which file otherwise
};

// Reads a whole regular file of at most maxBytes. Never blocks, whatever the name points at.
FileText readRegularFile(const std::filesystem::path& path, size_t maxBytes);

// A descriptor (blocking mode, close-on-exec) of a regular file open for reading, or -1 with
// status and message set. maxBytes 0 means no size check.
int openRegularForReading(const std::filesystem::path& path, size_t maxBytes, FileStatus& status,
                          std::string& message);

// True when the regular file holds anything but blanks within its first lookBytes. Never
// blocks; a missing file, a FIFO, a device or one over the data-file cap holds nothing.
bool regularFileHasContent(const std::filesystem::path& path, size_t lookBytes);

// A descriptor (blocking mode, close-on-exec) of a regular file open for writing: created when
// missing (mode 0666 less the umask), emptied when `truncate`, or -1 with a message when the
// name points at anything but a regular file or cannot be opened.
int openRegularForWriting(const std::filesystem::path& path, bool truncate, bool create,
                          std::string& message);

// Empty when the name is free or a regular file; otherwise why it must not be written to.
std::string unwritableTargetReason(const std::filesystem::path& path);

} // namespace tonalyx
