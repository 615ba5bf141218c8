#include "dsp/disk_io.h"

#include "platform/file_access.h"

#include <unistd.h>

namespace tonalyx {

namespace {

std::FILE* fromDescriptor(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

} // namespace

TDIO::~TDIO() {
    if (isOpen()) CloseDIO();
    if (F) std::fclose(F); // a failed read or open left the stream behind
}

void TDIO::openDIO(const std::string& FileName, uint8_t fm) {
    if (F) {
        std::fclose(F);
        F = nullptr;
    }
    fname.clear();
    endReached = false;
    FileM = fm;
    if (FileName.empty()) {
        Error = OpenFailed;
        return;
    }
    // Files are opened without any lock, so other programs can read (and write) them while we
    // hold them; that is the only sharing behaviour the callers rely on. Only regular files are
    // opened: a FIFO would block the caller and a device would be read or written without end.
    std::string why;
    if (fm & kWrite) {
        F = fromDescriptor(openRegularForWriting(FileName, true, true, why), "wb");
    } else if (fm & kAppend) {
        // never creates the file
        F = fromDescriptor(openRegularForWriting(FileName, false, false, why), "ab");
    } else if (fm & kRead) {
        FileStatus status;
        F = fromDescriptor(openRegularForReading(FileName, kMaxDataFileBytes, status, why), "rb");
    }
    if (!F) {
        Error = OpenFailed;
        return;
    }
    fname = FileName;
    Error = NoError;
}

void TDIO::writeDIO(std::string_view dats) {
    if (Error == OpenFailed || Error == WriteFailed) return;
    if (!F || !(FileM & (kWrite | kAppend))) {
        Error = WriteFailed;
        return;
    }
    if ((!dats.empty() && std::fwrite(dats.data(), 1, dats.size(), F) != dats.size()) ||
        std::fwrite("\r\n", 1, 2, F) != 2) {
        Error = WriteFailed;
    }
}

int32_t TDIO::readLNDIO(std::string& dats) {
    dats.clear();
    if (Error == OpenFailed || Error == ReadFailed) return 0;
    if (!F) {
        Error = ReadFailed;
        return 0;
    }
    if (endReached) return 0;
    for (;;) {
        int c = std::fgetc(F);
        if (c == EOF) {
            if (std::ferror(F)) Error = ReadFailed;
            endReached = true;
            break;
        }
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::fgetc(F);
            if (next != '\n' && next != EOF) std::ungetc(next, F);
            if (next == EOF) endReached = true;
            break;
        }
        if (dats.size() < kMaxLineLength) dats.push_back(static_cast<char>(c));
    }
    return static_cast<int32_t>(dats.size());
}

void TDIO::CloseDIO() {
    if (!F) {
        fname.clear();
        return;
    }
    if (Error == OpenFailed || Error == ReadFailed) {
        std::fclose(F);
        F = nullptr;
        fname.clear();
        return;
    }
    bool ok = true;
    if (FileM & (kWrite | kAppend)) ok = std::fflush(F) == 0;
    ok = (std::fclose(F) == 0) && ok;
    F = nullptr;
    fname.clear();
    if (!ok) Error = CloseFailed;
}

} // namespace tonalyx
