/*
 * Reads a sound file through a descriptor the program opens itself, with size and regular-file
 * checks, and hands it to libsndfile while keeping its ownership. open drops any earlier file
 * before it starts. read returns interleaved frames and rejects the first non-finite sample.
 * position_ carries the frame count across reads, so error messages give positions counted from
 * the start of the file.
 */
#include "cli/wav_input.h"

#include "platform/file_access.h"
#include "platform/numbers.h"

#include <unistd.h>

#include <cmath>

namespace tonalyx::cli {

namespace {

const char* channelName(int channel, int channels) {
    if (channels == 1) return "the channel";
    return channel == 0 ? "the left channel" : "the right channel";
}

} // namespace

WavInput::~WavInput() {
    close();
}

// Can run repeatedly, because each handle is reset after closing; the destructor after a failed
// open therefore closes nothing twice.
void WavInput::close() {
    if (file_) sf_close(file_);
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool WavInput::open(const std::string& path, std::string& error) {
    close();
    path_ = path;
    FileStatus status;
    std::string why;
    fd_ = openRegularForReading(path, kMaxSoundFileBytes, status, why);
    if (fd_ < 0) {
        error = "cannot read '" + path + "' as a sound file: " + why;
        return false;
    }
    info_ = SF_INFO{};
    // SF_FALSE leaves the descriptor with this class; close() releases it separately.
    file_ = sf_open_fd(fd_, SFM_READ, &info_, SF_FALSE);
    if (!file_) {
        error = "cannot read '" + path + "' as a sound file: " + sf_strerror(nullptr);
        close();
        return false;
    }
    position_ = 0;
    return true;
}

int64_t WavInput::read(double* block, int64_t frames, std::string& error) {
    if (!file_) {
        error = "'" + path_ + "' is not open";
        return -1;
    }
    const sf_count_t got = sf_readf_double(file_, block, frames);
    // A short count without a library error marks the end of the data, not a failure.
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        error = "reading '" + path_ + "' failed: " + sf_strerror(file_);
        return -1;
    }
    const int channels = info_.channels;
    const int64_t samples = static_cast<int64_t>(got) * channels;
    for (int64_t i = 0; i < samples; ++i) {
        if (std::isfinite(block[i])) continue;
        // Positions count from the file's start: in a stereo block read at position 100, sample 5
        // is frame 102 of the right channel.
        const int64_t frame = position_ + i / channels;
        const double v = block[i];
        const char* what = std::isnan(v) ? "NaN" : v > 0 ? "+infinity" : "-infinity";
        error = "'" + path_ + "' holds a sample that is not a number: sample " +
                std::to_string(frame) + " (counted from 0, at " +
                formatGeneral(static_cast<double>(frame) / info_.samplerate) + " s) of " +
                channelName(static_cast<int>(i % channels), channels) + " is " + what +
                "; the file is not analysed";
        return -1;
    }
    position_ += got;
    return got;
}

} // namespace tonalyx::cli
