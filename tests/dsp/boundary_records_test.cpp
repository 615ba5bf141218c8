/*
 * Checks the wave-format records built by makeWaveFormat, and the defaults from defaultTwfs,
 * against fixed field values; the sub-format is compared directly as raw bytes.
 */
#include "soundservice/boundary_records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tonalyx;

// With the extensible form a 24-bit request gets a 32-bit container. Two channels then make a
// block of 8 bytes, and 48000 blocks a second give 384000 bytes, while the requested 24 is kept in
// samples.
TEST(BoundaryRecords, FormatBuilderForExtensibleAndPlainForms) {
    const auto ext = makeWaveFormat(48000, 24, true);
    EXPECT_EQ(ext.Format.wFormatTag, 0xFFFE);
    EXPECT_EQ(ext.Format.nChannels, 2);
    EXPECT_EQ(ext.Format.wBitsPerSample, 32);
    EXPECT_EQ(ext.Format.nBlockAlign, 8);
    EXPECT_EQ(ext.Format.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(ext.Format.cbSize, 22);
    EXPECT_EQ(ext.samples, 24);
    EXPECT_EQ(ext.dwChannelMask, 0u);

    // In the plain form, 16 bits in 2 channels is 4 bytes a block, so 44100 blocks a second give
    // 176400 bytes, and there are no extension bytes.
    const auto pcm = makeWaveFormat(44100, 16, false);
    EXPECT_EQ(pcm.Format.wFormatTag, 1);
    EXPECT_EQ(pcm.Format.nBlockAlign, 4);
    EXPECT_EQ(pcm.Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(pcm.Format.cbSize, 0);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(&pcm.SubFormat, zero, 16), 0);
}

TEST(BoundaryRecords, PcmSubtypeGuidHasTheRegisteredByteOrder) {
    const auto ext = makeWaveFormat(44100, 16, true);
    // The table is compared byte for byte with the record's memory, so it pins down the stored
    // byte order as well as the value.
    const uint8_t expected[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                  0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    EXPECT_EQ(std::memcmp(&ext.SubFormat, expected, 16), 0);
}

TEST(BoundaryRecords, DefaultDeviceSettings) {
    const Twfs w = defaultTwfs();
    EXPECT_EQ(w.dDevNum, 0);
    EXPECT_EQ(std::u16string(w.sDevName), u"???");
    EXPECT_FALSE(w.cpL || w.cpR || w.mono || w.chch || w.DCoffsetAuto);
    EXPECT_TRUE(w.oniL && w.oniR && w.monoOver);
    EXPECT_EQ(w.usersf, 55200u);
    EXPECT_EQ(w.DCoffset[0], 0.0);
    EXPECT_EQ(w.buffers, 2);
    EXPECT_EQ(w.Latency, 60);
    EXPECT_EQ(w.Wf.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(w.Wf.Format.wBitsPerSample, 16);
    EXPECT_EQ(w.Wf.Format.wFormatTag, 1);
    EXPECT_EQ(w.sDevNameRef, 0u);
}
