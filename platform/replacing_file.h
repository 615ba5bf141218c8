// Writing a file whole or not at all. The content goes to a uniquely named temporary file beside
// the target ("<target>.XXXXXX"), is flushed to the disk and only then renamed over the target,
// so a crash, a kill or a full disk leaves either the old file or the new one, never half of one
// and never none. The folder is flushed after the rename so that the new name survives a power
// loss as well.
//
// One object per write, used by one thread. The temporary file is locked (flock) while it is
// written, so removeOrphanedTemporaries() in another process never takes a live one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tonalyx {

class ReplacingFile {
  public:
    // Creates the temporary file; ok() tells whether that worked and the target may be written
    // (a FIFO, device or folder under the target's name is never replaced).
    explicit ReplacingFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool ok() const { return fd_ >= 0 && message_.empty(); }
    // Why the write failed, naming the target; empty while all is well.
    const std::string& message() const { return message_; }
    // For writers that append to the file by name; what they write counts like write().
    const std::filesystem::path& temporaryPath() const { return temporary_; }

    bool write(std::string_view bytes);
    // Flushes the temporary file to the disk, renames it over the target and flushes the
    // folder. False (target unchanged, temporary file removed) when any step failed.
    bool commit();

  private:
    bool fail(const std::string& what, int err);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::string message_;
};

// The whole of `content` into `target` through a ReplacingFile; false with `message` set when
// the target was left as it was.
bool writeFileReplacing(const std::filesystem::path& target, std::string_view content,
                        std::string& message);

// Removes the temporary files a killed write left beside `target`: regular files of this user
// named "<target file name>.XXXXXX" (six letters or digits) that no write under way holds locked
// (an empty one only when it is older than two seconds: it may have been made a moment ago by a
// write that locks it next). Returns how many were removed.
int removeOrphanedTemporaries(const std::filesystem::path& target);

} // namespace tonalyx
