// Reading a text file line by line with every bound checked while reading: only a regular file
// of at most maxFileBytes is opened (a FIFO would block, a device would never end), and a line
// longer than maxLineBytes ends the reading as soon as it is that long, so neither a file
// without line breaks nor one that grows while it is read costs more memory than the bounds.
//
// One object per file, used by one thread.
#pragma once

#include "platform/file_access.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tonalyx {

// Lines of curve, table and settings files are short; a megabyte is far beyond any of them.
inline constexpr size_t kMaxTextLineBytes = size_t{1} << 20;

class LineReader {
  public:
    LineReader(const std::filesystem::path& path, size_t maxFileBytes,
               size_t maxLineBytes = kMaxTextLineBytes);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The file was opened (its message says why not).
    bool isOpen() const { return opened_; }
    // Ok while nothing went wrong; after next() returned false, Ok means the end was reached.
    FileStatus status() const { return status_; }
    // What went wrong, naming the file (and the line); empty while all is well.
    const std::string& message() const { return message_; }

    // The next line without its "\n" (a "\r" before it is kept, as std::getline keeps it);
    // false at the end of the file or on an error (see status()).
    bool next(std::string& line);
    // Number of the line next() returned last, counted from 1.
    int64_t lineNumber() const { return lines_; }

  private:
    bool fill();
    bool stop(FileStatus status, std::string message);

    std::filesystem::path path_;
    size_t maxFileBytes_;
    size_t maxLineBytes_;
    int fd_ = -1;
    bool opened_ = false;
    FileStatus status_ = FileStatus::Failed;
    std::string message_;
    std::string buffer_;
    size_t pos_ = 0;
    size_t total_ = 0;
    bool eof_ = false;
    int64_t lines_ = 0;
};

} // namespace tonalyx
