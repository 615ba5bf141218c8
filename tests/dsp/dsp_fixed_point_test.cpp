/*
 * Checks the fixed-point conversions, the biquad coefficient list and its 12-line export file
 * against values worked out by hand. The table of cases feeds toFixed, fixedFits,
 * formatCoefficient and the named Fix helpers. The biquad tests design filters into a
 * tFilterBlock, list its sections with listBiquads and compare buildBiquadExport line by line. The
 * file tests write that export and read any notices from a captured notifier. setFilterSampleRate
 * and setIirLimitSet change settings that later designs use, so each test that designs filters
 * sets the sample rate before calling SetParam.
 */
#include "dsp/biquad_list.h"
#include "dsp/dsp_fixed_point.h"
#include "dsp/filter_block.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <unistd.h>

using namespace tonalyx;
using tonalyx::test::readAll;
namespace fs = std::filesystem;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One expected conversion: the fixed word, its hex text and whether the value had to be limited.
// At the edge of 2.22 a tie rounds to even: 2 - 2^-23 gives 8388607.5, which goes to 8388608 (out
// of range, so saturated), while -2 - 2^-23 gives -8388608.5, which goes to -8388608 (in range).
struct Case {
    tFormat f;
    double v;
    int64_t word;
    const char* hex;
    bool saturated;
};

// Words worked out by hand: value · 2^fraction, ties to even, limited to the word.
const Case kCases[] = {
    // 2.22: 24 bits, 2^22 = 4194304, range -2 .. 2 - 2^-22
    {fHex2_22, 1.0, 4194304, "400000", false},
    {fHex2_22, -1.0, -4194304, "C00000", false},
    {fHex2_22, 2.0 - std::ldexp(1, -22), 8388607, "7FFFFF", false}, // largest
    {fHex2_22, -2.0, -8388608, "800000", false},                    // smallest
    {fHex2_22, 2.0, 8388607, "7FFFFF", true},                       // would wrap to -2
    {fHex2_22, -2.5, -8388608, "800000", true},
    {fHex2_22, 1.8, 7549747, "733333", false},   // 7549747.2
    {fHex2_22, -1.8, -7549747, "8CCCCD", false}, // -7549747.2
    {fHex2_22, -0.5, -2097152, "E00000", false},
    {fHex2_22, std::ldexp(1, -23), 0, "000000", false},               // 0.5 LSB -> 0
    {fHex2_22, std::ldexp(3, -23), 2, "000002", false},               // 1.5 LSB -> 2
    {fHex2_22, std::ldexp(5, -23), 2, "000002", false},               // 2.5 LSB -> 2
    {fHex2_22, -std::ldexp(3, -23), -2, "FFFFFE", false},             // -1.5 LSB -> -2
    {fHex2_22, -std::ldexp(5, -23), -2, "FFFFFE", false},             // -2.5 LSB -> -2
    {fHex2_22, -2.0 - std::ldexp(1, -23), -8388608, "800000", false}, // tie rounds inside
    {fHex2_22, 2.0 - std::ldexp(1, -23), 8388607, "7FFFFF", true},    // tie rounds outside
    {fHex2_22, kNaN, 0, "000000", true},
    {fHex2_22, kInf, 8388607, "7FFFFF", true},
    {fHex2_22, -kInf, -8388608, "800000", true},
    {fHex2_22, 1e300, 8388607, "7FFFFF", true},
    {fHex2_22, -0.0, 0, "000000", false},
    // 5.23: 28 bits, 2^23, range -16 .. 16 - 2^-23
    {fHex5_25, 1.0, 8388608, "0800000", false},
    {fHex5_25, -1.0, -8388608, "F800000", false},
    {fHex5_25, 16.0 - std::ldexp(1, -23), 134217727, "7FFFFFF", false},
    {fHex5_25, -16.0, -134217728, "8000000", false},
    {fHex5_25, 20.0, 134217727, "7FFFFFF", true},
    {fHex5_25, -1.8, -15099494, "F19999A", false}, // -15099494.4
    // 25.23: 48 bits, 2^23, range -2^24 .. 2^24 - 2^-23
    {fHex23_25, 1.0, 8388608, "000000800000", false},
    {fHex23_25, -1.0, -8388608, "FFFFFF800000", false},
    {fHex23_25, 16777216.0 - std::ldexp(1, -23), 140737488355327, "7FFFFFFFFFFF", false},
    {fHex23_25, -16777216.0, -140737488355328, "800000000000", false},
    {fHex23_25, 1e9, 140737488355327, "7FFFFFFFFFFF", true},
    {fHex23_25, 100.0, 838860800, "000032000000", false},
    // 4.20: 24 bits, 2^20, range -8 .. 8 - 2^-20
    {fHex4_20, 1.0, 1048576, "100000", false},
    {fHex4_20, -1.0, -1048576, "F00000", false},
    {fHex4_20, 8.0 - std::ldexp(1, -20), 8388607, "7FFFFF", false},
    {fHex4_20, -8.0, -8388608, "800000", false},
    {fHex4_20, 8.0, 8388607, "7FFFFF", true},
    {fHex4_20, std::ldexp(1, -21), 0, "000000", false}, // 0.5 LSB
    {fHex4_20, std::ldexp(3, -21), 2, "000002", false}, // 1.5 LSB
};

} // namespace

TEST(FixedPoint, ConversionsMatchHandComputedWords) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(formatInfo(c.f).caption) + " v=" + std::to_string(c.v));
        const FixedWord w = toFixed(c.v, c.f);
        EXPECT_EQ(w.value, c.word);
        EXPECT_EQ(w.saturated, c.saturated);
        // fixedFits must agree with toFixed, so a value fits exactly when converting it sets no
        // saturation flag.
        EXPECT_EQ(fixedFits(c.v, c.f), !c.saturated);
        EXPECT_EQ(formatCoefficient(c.v, c.f), c.hex);
        // The named helper is picked by format, and any other format falls through to Fix2_22.
        // Each must give the same word as toFixed.
        const int64_t named = c.f == fHex5_25    ? Fix5_23(c.v)
                              : c.f == fHex23_25 ? Fix25_23(c.v)
                              : c.f == fHex4_20  ? Fix4_20(c.v)
                                                 : Fix2_22(c.v);
        EXPECT_EQ(named, c.word);
    }
}

TEST(FixedPoint, FormatPropertiesAndText) {
    EXPECT_STREQ(formatInfo(fHex5_25).caption, "Hex 5.23");
    EXPECT_STREQ(formatInfo(fHex23_25).caption, "Hex 25.23");
    EXPECT_STREQ(formatInfo(fHex4_20).caption, "Hex 4.20");
    EXPECT_STREQ(formatInfo(fHex2_22).caption, "Hex 2.22");
    // A format value outside the named ones reads as "Floating".
    EXPECT_STREQ(formatInfo(static_cast<tFormat>(9)).caption, "Floating");
    EXPECT_EQ(formatCoefficient(1.0, fFloat), "1.000000000000");
    EXPECT_EQ(formatCoefficient(-1.8, fFloat), "-1.800000000000");
    EXPECT_EQ(formatCoefficient(0.25, fFloat), "0.250000000000");
    // fFloat has no fixed word, so toFixed gives 0.
    EXPECT_EQ(toFixed(1.0, fFloat).value, 0);
    // hexDigits keeps only the lowest digits of the two's-complement word, so -1 with 3 digits
    // gives FFF and 0x1234 with 2 gives 34. A request for 40 digits is capped at 16, the width of
    // an int64_t.
    EXPECT_EQ(hexDigits(-1, 3), "FFF");
    EXPECT_EQ(hexDigits(0x1234, 2), "34");
    EXPECT_EQ(hexDigits(-1, 40), std::string(16, 'F'));
    EXPECT_EQ(parseFixedFormat("5.25"), fHex5_25);
    EXPECT_EQ(parseFixedFormat("Hex 25.23"), fHex23_25);
    // Spaces around the text are ignored and the "Hex " prefix is optional. An unknown pair such
    // as "4.2" and an empty string both give nullopt.
    EXPECT_EQ(parseFixedFormat(" 2.22 "), fHex2_22);
    EXPECT_EQ(parseFixedFormat("4.2"), std::nullopt);
    EXPECT_EQ(parseFixedFormat(""), std::nullopt);
}

// Each export word is the 2.22 word written as four little-endian bytes with a zero top byte. For
// example -1.8 gives 0x8CCCCD, which is written CD CC 8C 00. A value of 5.0 is limited to 7FFFFF
// and written FFFF7F00, not wrapped.
TEST(BiquadExport, WordsAreLittleEndian22) {
    EXPECT_EQ(exportWord(1.0), "00004000");
    EXPECT_EQ(exportWord(-1.8), "CDCC8C00");
    EXPECT_EQ(exportWord(-0.5), "0000E000");
    EXPECT_EQ(exportWord(0.0), "00000000");
    EXPECT_EQ(exportWord(5.0), "FFFF7F00"); // limited, not wrapped
    EXPECT_EQ(exportWord(kNaN), "00000000");
}

namespace {
// A chain designed at 48 kHz: a low-pass of order 12 in slot 0, a peak in slot 1.
tFilterBlock lowpassAndPeak() {
    // The sample rate is set first because SetParam designs the sections for the current rate.
    // Order 12 in slot 0 yields 6 biquads and the peak in slot 1 yields 1.
    setFilterSampleRate(48000);
    tFilterBlock b;
    b.bypass = false;
    b.aEq[0].SetParam(iirLowpass, 12, 1000, 0, 1, -3.1, 1, charButterworth);
    b.aEq[1].SetParam(iirPeak, 2, 3000, 6, 2, -3.1, 1, charButterworth);
    return b;
}
// The pass-through section: b0 = 1.0 as "00004000", then four zero words of 8 digits each, 40
// characters in all.
const std::string kIdentityLine = "00004000" + std::string(32, '0');
} // namespace

TEST(BiquadList, FlatChainListsOneIdentityPerSlot) {
    tFilterBlock b;
    const auto rows = listBiquads(b);
    // An untouched block lists one identity section for each of its 20 slots. The export still has
    // exactly 12 lines, each the identity line.
    ASSERT_EQ(rows.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(biquadRowLabel(rows[i]), "Eq:" + std::to_string(i) + "  Biq:1");
        EXPECT_EQ(rows[i].c.a[0], 0);
        EXPECT_EQ(rows[i].c.a[1], 0);
        EXPECT_EQ(rows[i].c.b[0], 1);
        EXPECT_EQ(rows[i].c.b[1], 0);
        EXPECT_EQ(rows[i].c.b[2], 0);
    }
    const auto ex = buildBiquadExport(b);
    ASSERT_EQ(ex.lines.size(), 12u);
    for (const auto& l : ex.lines)
        EXPECT_EQ(l, kIdentityLine);
    EXPECT_EQ(ex.saturated, 0);
}

TEST(BiquadList, ExportTakesSectionsInSlotOrderThenIdentities) {
    const tFilterBlock b = lowpassAndPeak();
    const auto rows = listBiquads(b);
    // There are 6 low-pass rows, 1 peak row and one identity row for each of the 18 unused slots.
    // Biq counts from 1 within each slot.
    ASSERT_EQ(rows.size(), 6u + 1u + 18u);
    EXPECT_EQ(biquadRowLabel(rows[5]), "Eq:0  Biq:6");
    EXPECT_EQ(biquadRowLabel(rows[6]), "Eq:1  Biq:1");
    EXPECT_EQ(biquadRowLabel(rows[7]), "Eq:2  Biq:1");

    const auto ex = buildBiquadExport(b);
    ASSERT_EQ(ex.lines.size(), 12u);
    for (int k = 0; k < 7; ++k) {
        const TDCoeff& c = rows[k].c;
        // The file's feedback words carry the opposite sign of the stored ones.
        EXPECT_EQ(ex.lines[k], exportWord(c.b[0]) + exportWord(c.b[1]) + exportWord(c.b[2]) +
                                   exportWord(-c.a[0]) + exportWord(-c.a[1]))
            << k;
        EXPECT_GT(c.a[0], 0) << "low-pass and peak sections feed back with +a1 stored";
    }
    for (int k = 7; k < 12; ++k)
        EXPECT_EQ(ex.lines[k], kIdentityLine);
    EXPECT_EQ(ex.saturated, 0);
}

TEST(BiquadList, BypassedFilterListsIdentitySections) {
    tFilterBlock b = lowpassAndPeak();
    // A bypassed slot keeps its section count but lists each section as an identity.
    b.aEq[0].setBypassed(true);
    const auto rows = listBiquads(b);
    ASSERT_GE(rows.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(rows[k].c.b[0], 1);
        EXPECT_EQ(rows[k].c.a[0], 0);
    }
}

class BiquadFile : public ::testing::Test {
  protected:
    // folder is declared before dir and captured before notes, so each reference binds to a member
    // that is already built.
    test::TempFolder folder{"biqexp"};
    const fs::path& dir = folder.path();
    test::CapturedNotices captured;
    CapturingNotifier& notes = captured.notes;
};

TEST_F(BiquadFile, WritesTwelveCrLfLinesAndReplaces) {
    const fs::path f = dir / kDefaultBiquadFile;
    std::ofstream(f, std::ios::binary) << "old content that is longer than nothing";
    const tFilterBlock b = lowpassAndPeak();
    ASSERT_TRUE(writeBiquadExport(f, b));
    const std::string text = readAll(f);
    // Each line is 40 hex characters plus CR LF, 42 bytes. Twelve lines make 504 bytes, so nothing
    // of the old content may remain.
    ASSERT_EQ(text.size(), 12u * 42u);
    std::string expected;
    for (const auto& l : buildBiquadExport(b).lines)
        expected += l + "\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(notes.notices.empty());
    // No ".part" file may be left next to the target after a successful write.
    EXPECT_FALSE(fs::exists(dir / "Biquads12.txt.part"));
}

TEST_F(BiquadFile, FailedWriteWarnsAndKeepsNothingHalfWritten) {
    const tFilterBlock b;
    // A missing parent folder makes the write fail. It gives exactly one warning that names the
    // file.
    EXPECT_FALSE(writeBiquadExport(dir / "missing" / "x.txt", b));
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_EQ(notes.notices[0].kind, NoticeKind::Warning);
    EXPECT_NE(notes.notices[0].text.find("could not be saved"), std::string::npos);
    EXPECT_NE(notes.notices[0].text.find("x.txt"), std::string::npos);

    notes.notices.clear();
    fs::create_directories(dir / "folder");
    // A target that is an existing folder fails too, and the folder must still exist afterwards.
    EXPECT_FALSE(writeBiquadExport(dir / "folder", b));
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST_F(BiquadFile, OutOfRangeCoefficientsAreLimitedAndReported) {
    setFilterSampleRate(48000);
    tFilterBlock b;
    b.bypass = false;
    // The DesignWindow limits are needed to design a +20 dB shelf. StartUp is set back right after
    // the design, before the export is checked.
    setIirLimitSet(IirLimitSet::DesignWindow);
    // +20 dB above 10 kHz: b0 is far beyond 2.
    ASSERT_TRUE(b.aEq[0].SetParam(iirShelvingHigh, 2, 10000, 20, 1, -3.1, 1, charButterworth));
    setIirLimitSet(IirLimitSet::StartUp);
    const TDCoeff c = b.aEq[0].digitalSections()[0];
    ASSERT_GT(c.b[0], 2.0);
    const auto ex = buildBiquadExport(b);
    EXPECT_GE(ex.saturated, 1);
    // A b0 above 2 is limited to the largest 2.22 word, 7FFFFF, written FFFF7F00. The file is
    // still written, with one notice about the range.
    EXPECT_EQ(ex.lines[0].substr(0, 8), "FFFF7F00");
    ASSERT_TRUE(writeBiquadExport(dir / "sat.txt", b));
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_NE(notes.notices[0].text.find("outside the range"), std::string::npos);
}
