// A WAV file written under a temporary name beside its target and renamed over the target only
// once it is complete, so a failed command leaves whatever stood there before untouched.
#pragma once

#include <sndfile.h>

#include <string>

namespace tonalyx::cli {

class PendingSoundFile {
  public:
    PendingSoundFile() = default;
    PendingSoundFile(const PendingSoundFile&) = delete;
    PendingSoundFile& operator=(const PendingSoundFile&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~PendingSoundFile();

    // Refuses a target that exists and is not a regular file (a FIFO, a device, a folder);
    // false with a message when the temporary file cannot be made.
    bool open(const std::string& target, SF_INFO& info, std::string& error);
    SNDFILE* get() const { return file_; }
    // Closes the file and renames it over the target.
    bool commit(std::string& error);

  private:
    void discard();

    std::string target_;
    std::string temporary_;
    SNDFILE* file_ = nullptr;
    int fd_ = -1;
};

} // namespace tonalyx::cli
