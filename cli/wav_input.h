// A WAV file read block by block for analysis. Opened through the regular-file checks, so a FIFO
// or a device under the file's name is refused instead of waited on, and every block is checked
// for samples that are no finite numbers: a NaN or an infinity would turn every figure computed
// from the block into a meaningless one.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace tonalyx::cli {

// Sound files are read in blocks, so the bound only keeps a hostile name from costing hours.
inline constexpr uint64_t kMaxSoundFileBytes = uint64_t{4} << 30;

class WavInput {
  public:
    WavInput() = default;
    ~WavInput();
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    // False with `error` naming the file and the reason when it cannot be read as a sound file.
    bool open(const std::string& path, std::string& error);
    const SF_INFO& info() const { return info_; }

    // Reads up to `frames` interleaved frames into `block`: the number read (fewer only at the
    // end of the data), or -1 with `error` set for a read error or a sample that is NaN or
    // infinite (the message names the first such sample).
    int64_t read(double* block, int64_t frames, std::string& error);

  private:
    void close();

    SNDFILE* file_ = nullptr;
    int fd_ = -1; // ours, so it is closed exactly once whatever the library does
    SF_INFO info_{};
    std::string path_;
    int64_t position_ = 0; // frames read so far
};

} // namespace tonalyx::cli
