/*
 * Exercises the file input and output of Tsamplemem: the text format with its marker line, the
 * comma-separated X/Y format appended to existing files, raw 16-bit PCM, and how bad counts,
 * missing paths and non-regular files are refused. The loaders return true only when every
 * requested value was read, while the writers return true when the write failed. Each test works
 * in the fixture's own directory through path, write, readAll and dir.
 */
#include "dsp/samplemem.h"
#include "platform/numbers.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tonalyx;
namespace fs = std::filesystem;

namespace {

class SampleFiles : public tonalyx::test::FileTest {};

} // namespace

TEST_F(SampleFiles, SaveThenLoadKeepsFifteenSignificantDigits) {
    // The fixed seed keeps the values reproducible, and ldexp spreads their magnitudes from about
    // 2^-30 to 2^30.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(-1, 1);
    std::uniform_int_distribution<int> expo(-30, 30);
    Tsamplemem m(500);
    for (int i = 0; i < 500; ++i)
        m.setsmAr(i, std::ldexp(mant(rng), expo(rng)));
    // Zero, -192, a large and a tiny exponent are fixed at the start so that these cases are
    // always covered.
    m.setsmAr(0, 0);
    m.setsmAr(1, -192);
    m.setsmAr(2, 1e20);
    m.setsmAr(3, 1.5e-6);
    const std::string f = path("y.txt");
    ASSERT_FALSE(m.save2file(f));
    EXPECT_EQ(readAll(f).substr(0, 21), "// START-> Y Values\r\n");

    Tsamplemem back(1);
    // The target starts with one sample and is resized to 500 by the load.
    ASSERT_TRUE(back.loadFromFile(f, 500));
    ASSERT_EQ(back.samples(), 500);
    for (int i = 0; i < 500; ++i) {
        // The same 15-digit text means the value survived to 15 significant digits.
        ASSERT_EQ(formatGeneral(back.getsmAr(i)), formatGeneral(m.getsmAr(i))) << i;
        // The tolerance is relative, so the zero at index 0 must come back exactly.
        ASSERT_NEAR(back.getsmAr(i), m.getsmAr(i), 5e-15 * std::fabs(m.getsmAr(i))) << i;
    }
}

TEST_F(SampleFiles, LoadSkipsToTheMarkerAndStopsAtTheFirstNonNumber) {
    // Reading starts after the first line that holds "//" anywhere in it. "1,5" reads as 1.5, the
    // blanks around 2.5 are dropped, and the empty line ends the read before the 4.
    const std::string f = write("a.txt", "title\r\nnote // here\r\n1,5\r\n 2.5 \r\n3\r\n\r\n4\r\n");
    Tsamplemem m(2);
    EXPECT_FALSE(m.loadFromFile(f, 5)); // three values, then an empty line
    // A short read still resizes to the requested count, and the unread tail is 0.
    ASSERT_EQ(m.samples(), 5);
    EXPECT_EQ(m.getsmAr(0), 1.5);
    EXPECT_EQ(m.getsmAr(2), 3);
    EXPECT_EQ(m.getsmAr(3), 0);
    EXPECT_TRUE(m.loadFromFile(f, 3));

    Tsamplemem noMarker(1);
    EXPECT_FALSE(noMarker.loadFromFile(write("b.txt", "1\r\n2\r\n"), 2));
    EXPECT_EQ(noMarker.getsmAr(0), 0);
}

TEST_F(SampleFiles, CountsOutsideTheBoundAndMissingFilesChangeNothing) {
    const std::string f = write("c.txt", "//\r\n1\r\n");
    Tsamplemem m(3);
    m.fillComplete(4);
    // Zero, negative, just-too-large and INT32_MAX counts are all refused, and the X/Y loader then
    // allocates no x buffer.
    for (int32_t n : {0, -1, Tsamplemem::kMaxFileSamples + 1, INT32_MAX}) {
        EXPECT_FALSE(m.loadFromFile(f, n)) << n;
        Tsamplemem* x = nullptr;
        EXPECT_FALSE(m.loadFromFilepX(f, n, x)) << n;
        EXPECT_EQ(x, nullptr);
    }
    EXPECT_FALSE(m.loadFromFile(path("missing.txt"), 2));
    EXPECT_EQ(m.samples(), 3);
    EXPECT_EQ(m.getsmAr(2), 4);
}

TEST_F(SampleFiles, XYFilesAppendToExistingFilesOnly) {
    Tsamplemem y(3), x(2);
    for (int i = 0; i < 3; ++i)
        y.setsmAr(i, 0.25 * i - 1);
    x.setsmAr(0, 20);
    x.setsmAr(1, 1000.5);
    // save2filepX only appends, so a missing file is a failure that creates nothing.
    EXPECT_TRUE(y.save2filepX(path("none.txt"), x)); // missing: nothing written
    EXPECT_FALSE(fs::exists(dir / "none.txt"));

    const std::string f = write("xy.txt", "old line\r\n");
    ASSERT_FALSE(y.save2filepX(f, x));
    // Two lines are written, matching x's two samples; y's third value does not appear.
    EXPECT_EQ(readAll(f), "old line\r\n// START-> X , Y Values\r\n20 , -1\r\n1000.5 , -0.75\r\n");

    Tsamplemem back(1);
    Tsamplemem* xs = new Tsamplemem(7);
    // The preallocated x buffer of 7 samples is resized to the 2 values read.
    EXPECT_TRUE(back.loadFromFilepX(f, 2, xs));
    ASSERT_EQ(xs->samples(), 2);
    EXPECT_EQ(xs->getsmAr(1), 1000.5);
    EXPECT_EQ(back.getsmAr(1), -0.75);
    delete xs;

    // Blanks inside numbers are removed; the part after the first "," may use "," itself.
    const std::string g = write("g.txt", "//\r\n1 000 , 2,5\r\n3;4\r\n");
    Tsamplemem* xg = nullptr;
    // "3;4" is no number pair, so only one of the two requested values is read. The loader still
    // allocated xg, and the caller must delete it.
    EXPECT_FALSE(back.loadFromFilepX(g, 2, xg));
    ASSERT_NE(xg, nullptr);
    EXPECT_EQ(xg->getsmAr(0), 1000);
    EXPECT_EQ(back.getsmAr(0), 2.5);
    delete xg;
}

TEST_F(SampleFiles, PcmIsRoundedClippedLittleEndian) {
    const std::vector<double> v{
        0, 1.0, -1.0, 0.5, -0.5, 2.5 / 32768, 3.5 / 32768, 1.0 / 65536, -2.0, 32767.5 / 32768, NAN};
    const std::vector<int16_t> expected{0, 32767, -32768, 16384, -16384, 2, 4, 0, -32768, 32767, 0};
    Tsamplemem m(static_cast<int32_t>(v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        m.setsmAr(static_cast<int32_t>(i), v[i]);
    const std::string f = path("p.raw");
    ASSERT_FALSE(m.writeTo16bitPCMFile(f));
    const std::string bytes = readAll(f);
    // The file has no header, only two bytes per sample.
    ASSERT_EQ(bytes.size(), 2 * v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const auto lo = static_cast<uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        // The low byte comes first.
        EXPECT_EQ(static_cast<int16_t>(lo | (hi << 8)), expected[i]) << i;
    }
    EXPECT_TRUE(m.writeTo16bitPCMFile(path("no/such/dir.raw")));
    EXPECT_TRUE(m.save2file(path("no/such/dir.txt")));
}

TEST_F(SampleFiles, OnlyRegularFilesAreReadOrWritten) {
    // A FIFO would block the caller, a device would be read or written without end: both fail
    // at once and stay what they were.
    const std::string fifo = path("fifo.txt");
    // mkfifo must succeed here, or the checks below would test an ordinary missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Tsamplemem m(4), x(4);
    for (const std::string& name : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m.loadFromFile(name, 4));
        Tsamplemem* xs = nullptr;
        EXPECT_FALSE(m.loadFromFilepX(name, 4, xs));
        delete xs;
    }
    EXPECT_TRUE(m.writeTo16bitPCMFile(fifo)); // true: the write failed
    EXPECT_TRUE(m.save2file(fifo));
    EXPECT_TRUE(m.save2filepX(fifo, x));
    struct stat st {};
    // The FIFO is still a FIFO, so no writer replaced it with a regular file.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
