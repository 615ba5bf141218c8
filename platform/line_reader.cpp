#include "platform/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tonalyx {

namespace {
constexpr size_t kChunk = 65536;
} // namespace

LineReader::LineReader(const std::filesystem::path& path, size_t maxFileBytes, size_t maxLineBytes)
    : path_(path), maxFileBytes_(maxFileBytes), maxLineBytes_(maxLineBytes) {
    fd_ = openRegularForReading(path, maxFileBytes, status_, message_);
    opened_ = fd_ >= 0;
}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineReader::stop(FileStatus status, std::string message) {
    status_ = status;
    message_ = std::move(message);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
}

// Appends the next chunk to the buffer; false at the end of the file or on an error.
bool LineReader::fill() {
    if (eof_ || fd_ < 0) return false;
    // What was handed out already is dropped first, so the buffer holds one line at most.
    buffer_.erase(0, pos_);
    pos_ = 0;
    const size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.data() + old, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        buffer_.resize(old);
        return stop(FileStatus::Failed,
                    "cannot read \"" + path_.string() + "\": " + std::strerror(errno));
    }
    buffer_.resize(old + static_cast<size_t>(n));
    total_ += static_cast<size_t>(n);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    // The file may grow while it is read.
    if (maxFileBytes_ > 0 && total_ > maxFileBytes_)
        return stop(FileStatus::TooLarge, "\"" + path_.string() + "\" is larger than " +
                                              std::to_string(maxFileBytes_ >> 20) + " MiB");
    return true;
}

bool LineReader::next(std::string& line) {
    if (status_ != FileStatus::Ok) return false;
    size_t scanned = pos_;
    for (;;) {
        const size_t end = buffer_.find('\n', scanned);
        if (end != std::string::npos && end - pos_ <= maxLineBytes_) {
            line.assign(buffer_, pos_, end - pos_);
            pos_ = end + 1;
            ++lines_;
            return true;
        }
        if (buffer_.size() - pos_ > maxLineBytes_)
            return stop(FileStatus::TooLarge, "\"" + path_.string() + "\": line " +
                                                  std::to_string(lines_ + 1) + " is longer than " +
                                                  std::to_string(maxLineBytes_) + " bytes");
        scanned = buffer_.size();
        const size_t before = pos_;
        if (!fill()) {
            if (status_ != FileStatus::Ok) return false;
            // The last line may lack its line break.
            if (pos_ < buffer_.size()) {
                line.assign(buffer_, pos_, std::string::npos);
                pos_ = buffer_.size();
                ++lines_;
                return true;
            }
            return false;
        }
        scanned -= before - pos_; // fill() moved the unread part to the front
    }
}

} // namespace tonalyx
