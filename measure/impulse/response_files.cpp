/*
 * Builds the bytes of a 32-bit IEEE-float WAV file and of a three-column text table, and the two
 * writers hand those strings to writeFileReplacing, whose message comes back through `error`.
 * Because the writers only pass the built string on, the same bytes can be had from floatWavBytes
 * or threeColumnText without touching a file.
 */
#include "measure/impulse/response_files.h"

#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tonalyx {

namespace {

// Low byte first, as RIFF stores every integer; put32 follows the same order.
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

} // namespace

std::string floatWavBytes(const std::vector<std::vector<double>>& channels, int32_t rate) {
    // The count is held to 1 .. 64, so an empty list still yields a one-channel header, and
    // channels past the 64th are not written.
    const auto nch = static_cast<uint16_t>(std::clamp<size_t>(channels.size(), 1, 64));
    // The frame count is the shortest channel's length; longer channels are cut to it.
    size_t frames = channels.empty() ? 0 : channels[0].size();
    for (const auto& c : channels)
        frames = std::min(frames, c.size());
    // For example, 1000 frames of 2 channels give 1000 * 2 * 4 = 8000 data bytes.
    const uint64_t data = uint64_t{frames} * nch * 4;
    std::string s;
    s.reserve(static_cast<size_t>(data) + 64);
    s += "RIFF";
    // The RIFF size counts what follows its field: 4 ("WAVE") + 26 (fmt) + 12 (fact) + 8 (data
    // header) = 50 bytes, plus the samples.
    put32(s, static_cast<uint32_t>(std::min<uint64_t>(data + 50, UINT32_MAX)));
    s += "WAVEfmt ";
    // 18 rather than 16 because the format block ends with the 2-byte extension size written as 0
    // below.
    put32(s, 18);
    put16(s, 3); // IEEE float
    put16(s, nch);
    put32(s, static_cast<uint32_t>(rate));
    // Bytes per second, e.g. 48000 * 2 * 4 = 384000; the block align that follows is 8 for two
    // channels.
    put32(s, static_cast<uint32_t>(rate) * nch * 4);
    put16(s, static_cast<uint16_t>(nch * 4));
    put16(s, 32);
    put16(s, 0);
    // Readers of float files look for the frame count here.
    s += "fact";
    put32(s, 4);
    put32(s, static_cast<uint32_t>(frames));
    s += "data";
    put32(s, static_cast<uint32_t>(std::min<uint64_t>(data, UINT32_MAX)));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < nch; ++c) {
            // The size check only matters when nch was raised to 1 for an empty list, and then
            // frames is 0 and the loop never runs.
            const double v = c < channels.size() ? channels[c][i] : 0.0;
            // A NaN or infinite sample is written as 0; memcpy takes the float's bit pattern so
            // put32 can store it low byte first.
            const float f = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(s, bits);
        }
    }
    return s;
}

bool writeFloatWav(const std::filesystem::path& file,
                   const std::vector<std::vector<double>>& channels, int32_t rate,
                   std::string& error) {
    return writeFileReplacing(file, floatWavBytes(channels, rate), error);
}

std::string threeColumnText(const std::string& comment, const std::vector<double>& f,
                            const std::vector<double>& a, const std::vector<double>& b) {
    // A row is kept only if its frequency is strictly above the last kept one, so a duplicate
    // drops every copy but the first, and a NaN frequency is always dropped. Both values must be
    // finite and the second above -192. Rows past the shortest of the three vectors are ignored.
    std::string s = "* " + comment + "\n";
    double last = -std::numeric_limits<double>::infinity();
    const size_t n = std::min({f.size(), a.size(), b.size()});
    for (size_t i = 0; i < n; ++i) {
        if (!(f[i] > last) || !std::isfinite(a[i]) || !std::isfinite(b[i]) || a[i] <= -192)
            continue;
        last = f[i];
        s += formatReal("%.4f", f[i]) + " " + formatReal("%.5f", a[i]) + " " +
             formatReal("%.4f", b[i]) + "\n";
    }
    return s;
}

bool writeThreeColumns(const std::filesystem::path& file, const std::string& comment,
                       const std::vector<double>& f, const std::vector<double>& a,
                       const std::vector<double>& b, std::string& error) {
    return writeFileReplacing(file, threeColumnText(comment, f, a, b), error);
}

} // namespace tonalyx
