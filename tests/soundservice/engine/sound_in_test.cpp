// Sizes and sample conversion of the input engine (no device involved).
#include "soundservice/engine/sample_runs.h"
#include "soundservice/engine/sound_in.h"
#include "soundservice/sample_containers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tonalyx {
namespace {

// Each case pins one container value. A 1-byte sample is unsigned around 128, so 255 gives 127/128
// = 0.9921875. A 2-byte sample is s/32768. A 4-byte sample is divided by 0x7FFFFF00, so INT32_MIN
// lands just below -1.
TEST(SoundInConversion, IntegerContainersFollowTheTable) {
    struct Case {
        int bytes;
        int32_t raw;
        double expect;
    };
    const Case cases[] = {
        {1, 128, 0.0},
        {1, 255, 0.9921875},
        {1, 0, -1.0},
        {2, -32768, -1.0},
        {2, 32767, 32767.0 / 32768.0},
        {2, 0, 0.0},
        {4, 0x7FFFFF00, 1.0},
        {4, -0x7FFFFF00, -1.0},
        {4, INT32_MIN, -2147483648.0 / 2147483392.0},
    };
    for (const auto& c : cases) {
        uint8_t buf[4] = {};
        if (c.bytes == 1)
            buf[0] = static_cast<uint8_t>(c.raw);
        else if (c.bytes == 2) {
            int16_t s = static_cast<int16_t>(c.raw);
            std::memcpy(buf, &s, 2);
        } else {
            // Both the 2-byte and the 4-byte raw values are copied in host byte order, the order
            // the conversion reads them in.
            std::memcpy(buf, &c.raw, 4);
        }
        EXPECT_EQ(TsoundIn::sampleToDouble(buf, c.bytes), c.expect) << c.bytes << " " << c.raw;
        // The block conversion of the live fetch: vector body and scalar tail alike.
        constexpr int kRun = 37;
        // Sized for the widest container. The 1- and 2-byte cases pack their samples at their own
        // stride and use only the front of the buffer.
        uint8_t run[kRun * 4];
        for (int k = 0; k < kRun; ++k)
            std::memcpy(run + k * c.bytes, buf, static_cast<size_t>(c.bytes));
        double out[kRun];
        // Every element of the block result must equal the single-sample result exactly, not just
        // approximately.
        containersToDoubles(run, c.bytes, kEngineFullScale32, out, kRun);
        for (double v : out)
            EXPECT_EQ(v, c.expect) << c.bytes << " " << c.raw;
    }
}

TEST(SoundInSizes, DeviceBufferBytes) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        int32_t latency;
        int64_t bytes;
    };
    // Each expected size is a whole number of stereo frames, slightly more than rate × latency.
    // For example, 60 ms at 44100 Hz is 2646 frames, yet 10592 bytes hold 2648 four-byte frames.
    const Case cases[] =
        {
            {44100, 16, 60, 10592}, // 2648 stereo frames
            {44100, 8, 60, 5296},   {48000, 24, 60, 23048}, {48000, 32, 100, 38408},
            {8000, 16, 1, 40},      {44100, 16, 0, 0},      {44100, 16, -5, 0},
            {768000, 32, 10000, 0}, // beyond the 16 MiB a device buffer may have
        };
    for (const auto& c : cases) {
        Twfs w = defaultTwfs();
        w.Wf = makeWaveFormat(c.rate, c.bits, false);
        w.Latency = c.latency;
        EXPECT_EQ(TsoundIn::deviceBufferBytes(w), c.bytes)
            << c.rate << "/" << c.bits << "/" << c.latency;
    }
    Twfs w = defaultTwfs();
    // The default record uses 2-byte containers, while the 24-bit format below takes a 4-byte
    // container.
    EXPECT_EQ(TsoundIn::containerBytesOf(w), 2);
    w.Wf = makeWaveFormat(96000, 24, true);
    EXPECT_EQ(TsoundIn::containerBytesOf(w), 4);
}

} // namespace
} // namespace tonalyx
