// Reading lines with the bounds checked while reading: the lines std::getline would give, and
// every hostile file refused with a message naming it, without blocking.
#include "platform/line_reader.h"
#include "tests/support/file_test.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonalyx {
namespace {

using test::FileTest;

class LineReading : public FileTest {};

// Collects lines until next() returns false, which happens both at the end of the file and when a
// line or the file is refused, so callers check status() to tell the two apart.
std::vector<std::string> allLines(LineReader& in) {
    std::vector<std::string> lines;
    std::string line;
    while (in.next(line))
        lines.push_back(line);
    return lines;
}

TEST_F(LineReading, GivesTheLinesGetlineGives) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // At 200000 bytes this line stays under the 300000-byte line bound given below, so only its
    // length across reads is tested, never a refusal.
    const std::string longLine(200000, 'x'); // spans several reads
    const Case cases[] = {
        {"empty", "", {}},
        {"one line, no break", "a", {"a"}},
        {"break at the end", "a\nb\n", {"a", "b"}},
        {"empty lines", "\n\na\n\n", {"", "", "a", ""}},
        {"CR LF keeps the CR", "a\r\nb\r\n", {"a\r", "b\r"}},
        {"long line across reads", "1\n" + longLine + "\n2", {"1", longLine, "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument bounds the file size (1 MiB here) and the third bounds one line's
        // length; each text below is well under both.
        LineReader in(write("f.txt", c.text), 1 << 20, 300000);
        ASSERT_TRUE(in.isOpen()) << in.message();
        EXPECT_EQ(allLines(in), c.lines);
        EXPECT_EQ(in.status(), FileStatus::Ok);
        EXPECT_EQ(in.lineNumber(), static_cast<int64_t>(c.lines.size()));
    }
}

TEST_F(LineReading, ALineIsRefusedAsSoonAsItPassesTheBound) {
    struct Case {
        const char* name;
        std::string text;
        size_t goodLines;
        const char* says;
    };
    // A line of exactly 1000 bytes passes, and one of 1001 is refused. The refusal stops reading,
    // so the "b" after it is never returned. Only "ok" counts in the second case, and nothing in
    // the third.
    const Case cases[] = {
        {"exactly the bound", std::string(1000, 'a') + "\nb", 2, ""},
        {"one byte more", "ok\n" + std::string(1001, 'a') + "\nb", 1, "line 2 is longer than 1000"},
        {"last line without break", std::string(1001, 'a'), 0, "line 1 is longer than 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = write("f.txt", c.text);
        LineReader in(file, 1 << 20, 1000);
        EXPECT_EQ(allLines(in).size(), c.goodLines);
        // An empty expected message marks a case where nothing is refused.
        if (std::string(c.says).empty()) {
            EXPECT_EQ(in.status(), FileStatus::Ok);
        } else {
            EXPECT_EQ(in.status(), FileStatus::TooLarge);
            EXPECT_NE(in.message().find(c.says), std::string::npos) << in.message();
            // The message must also name the file's path, not only the bound that was passed.
            EXPECT_NE(in.message().find(file), std::string::npos) << in.message();
        }
    }
}

TEST_F(LineReading, HostileFilesAreRefusedWithoutBlocking) {
    const auto fifo = dir / "fifo.txt";
    // Opening a FIFO for reading blocks until a writer appears, so this case only finishes if the
    // reader refuses it by type without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir / "zero.txt";
    // A link to an endless character device, which must be judged by what it points at and refused
    // as not regular.
    std::filesystem::create_symlink("/dev/zero", zero);
    // A sparse file: 64 MiB of one line (no break), beyond the file bound of one test and
    // within the other's.
    const auto oneLine = dir / "one_line.txt";
    write("one_line.txt", "");
    // Growing the empty file fills it with zero bytes and no line break, so the whole 64 MiB is
    // one line.
    std::filesystem::resize_file(oneLine, size_t{64} << 20);
    struct Case {
        std::filesystem::path file;
        size_t maxFile;
        FileStatus status;
        const char* says;
    };
    const Case cases[] = {
        {fifo, 1 << 30, FileStatus::NotRegular, "is not a regular file"},
        {zero, 1 << 30, FileStatus::NotRegular, "is not a regular file"},
        {dir / "missing.txt", 1 << 30, FileStatus::Missing, "No such file"},
        {dir, 1 << 30, FileStatus::NotRegular, "is not a regular file"},
        {oneLine, 1 << 20, FileStatus::TooLarge, "is larger than 1 MiB"},
        {oneLine, 1 << 30, FileStatus::TooLarge, "line 1 is longer than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        // Only two arguments, so the line bound is the default that the last case's message shows.
        LineReader in(c.file, c.maxFile);
        std::string line;
        // The first next() already fails, so every case is refused on opening or on the first
        // read.
        EXPECT_FALSE(in.next(line));
        EXPECT_EQ(in.status(), c.status);
        EXPECT_NE(in.message().find(c.says), std::string::npos) << in.message();
        EXPECT_NE(in.message().find(c.file.string()), std::string::npos) << in.message();
    }
}

} // namespace
} // namespace tonalyx
