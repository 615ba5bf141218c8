// Sample text files and raw 16-bit PCM files of Tsamplemem.
#include "dsp/disk_io.h"
#include "dsp/samplemem.h"
#include "platform/file_access.h"
#include "platform/numbers.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace tonalyx {

namespace {

// Formats with formatGeneral and then turns any comma into a point, so written files always use
// "." as the decimal separator; readNumber accepts both.
std::string numberText(double v) {
    std::string t = formatGeneral(v);
    std::replace(t.begin(), t.end(), ',', '.');
    return t;
}

// A blank or all-space line gives no value, and the load loops below stop at the first such line.
std::optional<double> readNumber(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    return parseReal(text); // reads "," as "."
}

// Skips lines up to and including the first one containing "//"; false when the file ends first.
bool skipToHeader(TDIO& io) {
    std::string line;
    for (;;) {
        io.readLNDIO(line);
        if (io.Error != TDIO::NoError) return false;
        if (line.find("//") != std::string::npos) return true;
        if (io.atEnd()) return false;
    }
}

// The accepted range is 1 to kMaxFileSamples inclusive; both loaders check it before they open the
// file or allocate.
bool validCount(int32_t sampl) {
    return sampl >= 1 && sampl <= Tsamplemem::kMaxFileSamples;
}

} // namespace

// Writes one header line and then one value per line. Returns true on failure (open, write or
// close) and false on success. With no buffer only the header goes out, and the loop stops at the
// first write error.
bool Tsamplemem::save2file(const std::string& Fname) const {
    TDIO io;
    io.openDIO(Fname, TDIO::kWrite);
    if (io.Error != TDIO::NoError) return true;
    io.writeDIO("// START-> Y Values");
    for (int32_t i = 0; Fsmpoi && i < Fsamples && io.Error == TDIO::NoError; ++i)
        io.writeDIO(numberText(Fsmpoi[i]));
    io.CloseDIO();
    return io.Error != TDIO::NoError;
}

// Appends rather than overwrites, so several X/Y sections can follow each other in one file.
// Writes "x , y" for the shorter of the two series, or only the header when either buffer is null.
// The return value has the same sense as save2file.
bool Tsamplemem::save2filepX(const std::string& Fname, const Tsamplemem& Xaxis) const {
    TDIO io;
    io.openDIO(Fname, TDIO::kAppend);
    if (io.Error != TDIO::NoError) return true;
    io.writeDIO("// START-> X , Y Values");
    const int32_t n = (Fsmpoi && Xaxis.Fsmpoi) ? std::min(Fsamples, Xaxis.Fsamples) : 0;
    for (int32_t i = 0; i < n && io.Error == TDIO::NoError; ++i)
        io.writeDIO(numberText(Xaxis.Fsmpoi[i]) + " , " + numberText(Fsmpoi[i]));
    io.CloseDIO();
    return io.Error != TDIO::NoError;
}

// Returns true only when exactly sampl values were read. An open failure leaves the current data
// untouched; after that, the buffer already has sampl points even when the header or values are
// missing.
bool Tsamplemem::loadFromFile(const std::string& Fname, int32_t sampl) {
    if (!validCount(sampl)) {
        fail("\r\nSM loadFromFile samples: %lld", sampl);
        return false;
    }
    TDIO io;
    io.openDIO(Fname, TDIO::kRead);
    if (io.Error != TDIO::NoError) return false;
    replaceBlock(sampl, nullptr, 0);
    bWithOffset = false;
    if (!skipToHeader(io)) return false;
    int32_t got = 0;
    std::string line;
    while (got < sampl) {
        io.readLNDIO(line);
        const auto v = readNumber(line);
        if (!v) break;
        Fsmpoi[got++] = *v;
    }
    return got == sampl;
}

// Reads "x , y" lines into a newly allocated X axis and into this object. The caller owns the new
// Xaxis, also when the read fails after it has been installed.
bool Tsamplemem::loadFromFilepX(const std::string& Fname, int32_t sampl, Tsamplemem*& Xaxis) {
    if (!validCount(sampl)) {
        fail("\r\nSM loadFromFilepX samples: %lld", sampl);
        return false;
    }
    TDIO io;
    io.openDIO(Fname, TDIO::kRead);
    if (io.Error != TDIO::NoError) return false;
    auto* x = new Tsamplemem(sampl);
    // A new series whose size differs from sampl is discarded, and Xaxis stays as it was.
    if (x->Fsamples != sampl) {
        delete x;
        return false;
    }
    delete Xaxis;
    Xaxis = x;
    replaceBlock(sampl, nullptr, 0);
    bWithOffset = false;
    if (!skipToHeader(io)) return false;
    int32_t got = 0;
    std::string line, packed;
    while (got < sampl) {
        io.readLNDIO(line);
        packed.clear();
        // Blanks are removed so that "1.5 , 2" splits at the first comma; the written values never
        // contain a comma of their own.
        for (char c : line)
            if (c != ' ') packed.push_back(c);
        const size_t comma = packed.find(',');
        if (comma == std::string::npos) break;
        const auto xv = readNumber(std::string_view(packed).substr(0, comma));
        const auto yv = readNumber(std::string_view(packed).substr(comma + 1));
        if (!xv || !yv) break;
        x->Fsmpoi[got] = *xv;
        Fsmpoi[got] = *yv;
        ++got;
    }
    return got == sampl;
}

// Writes each point as a signed 16-bit little-endian sample, low byte first, and returns true on
// any failure. Example: 0.5 scales to 16384, which gives the bytes 0x00 and 0x40.
bool Tsamplemem::writeTo16bitPCMFile(const std::string& Fname) const {
    // Only a regular file is written: a FIFO would block, a device would swallow the data.
    std::string why;
    const int fd = openRegularForWriting(Fname, true, true, why);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f) {
        if (fd >= 0) ::close(fd);
        return true;
    }
    std::vector<unsigned char> bytes;
    const int32_t n = Fsmpoi ? Fsamples : 0;
    bytes.reserve(2 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // A value of 1.0 maps to 32768, which the clamp holds at 32767; -1.0 gives -32768, and
        // anything beyond full scale is clipped.
        const double scaled = std::clamp(Fsmpoi[i] * 32768.0, -32768.0, 32767.0);
        const int32_t s = toInt32(scaled); // ties to even; NaN gives 0
        // Going through int16_t keeps the two's complement bit pattern, so -1 becomes 0xFFFF.
        const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(s));
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    // All bytes are collected first so that one fwrite writes them. fclose runs even after a
    // failed write, and either error sets the result.
    bool bad = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    bad = (std::fclose(f) != 0) || bad;
    return bad;
}

} // namespace tonalyx
