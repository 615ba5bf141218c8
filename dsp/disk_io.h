// TDIO: the line-oriented text file used by the correction tables, the sample text files and the
// diagram text export. Lines are written with CR LF; reading accepts CR LF, LF and a lone CR at
// the end of the file. No operation throws: every I/O failure lands in Error, which blocks the
// matching operations until the next successful open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tonalyx {

class EdiskIOex : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TDIO {
  public:
    // Open modes (bits of fm in openDIO).
    static constexpr uint8_t kWrite = 1;  // create or overwrite
    static constexpr uint8_t kRead = 2;   // read an existing file (without kWrite)
    static constexpr uint8_t kAppend = 4; // append to an existing file (never creates it)

    enum ErrorCode : int32_t {
        NoError = 0,
        OpenFailed = 1,
        WriteFailed = 2,
        ReadFailed = 3,
        CloseFailed = 4
    };

    // Longest line handed out by readLNDIO; the rest of a longer line is skipped. Every format
    // read through this class has short lines, and a hostile file must not grow a line buffer
    // without limit.
    static constexpr size_t kMaxLineLength = 4096;

    TDIO() = default;
    ~TDIO();
    TDIO(const TDIO&) = delete;
    TDIO& operator=(const TDIO&) = delete;

    // Opens FileName; sets Error to 0 on success, 1 on failure. A file still open is closed.
    void openDIO(const std::string& FileName, uint8_t fm);
    // Writes the text and a line end unless Error is 1 or 2; failure sets Error to 2.
    void writeDIO(std::string_view dats);
    // Reads the next line without its line end; returns its length (0 for an empty line and at
    // the end of the file, see atEnd()). Does nothing when Error is 1 or 3; failure sets 3.
    int32_t readLNDIO(std::string& dats);
    // Flushes and closes; failure sets Error to 4.
    void CloseDIO();
    bool isOpen() const { return !fname.empty(); }
    // True once a read found the end of the file.
    bool atEnd() const { return endReached; }

    int32_t Error = NoError;
    uint8_t FileM = 0;
    std::string fname;

  private:
    std::FILE* F = nullptr;
    bool endReached = false;
};

} // namespace tonalyx
