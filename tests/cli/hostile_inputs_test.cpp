// Hostile files through the command line, as a user or a script would name them: FIFOs, devices,
// files without line breaks and sound files with samples that are no numbers. Each run must end
// within 5 s (under `timeout`), exit non-zero with a message naming the problem, and stay within
// a bounded memory.
#include "tests/support/file_test.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tonalyx {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The program's working set stays far below this; a reader that grows with the file does not.
constexpr long kMaxRssKiB = 200 * 1024;

struct Outcome {
    int exitCode = -1; // 124: stopped by timeout
    std::string err;
    long maxRssKiB = 0;
};

// Runs `tonalyx args...` in `dir` under `timeout 5`.
Outcome runTonalyx(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const auto errFile = dir / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("TONALYX_AUDIO", "bench", 1);
        ::unsetenv("TONALYX_BENCH");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Keeps a runaway reader from taking the machine down with it before the check sees it
        // (the sanitizer reserves address space of its own, so there only the check counts).
        if (!kSanitized) {
            rlimit as{size_t{2} << 30, size_t{2} << 30};
            ::setrlimit(RLIMIT_AS, &as);
        }
        std::vector<std::string> all{"timeout", "-k", "1", "5", TONALYX_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("timeout", argv.data());
        ::_exit(127);
    }
    Outcome o;
    int status = 0;
    rusage ru{};
    if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return o;
    // The usage of a waited-for process includes that of its own waited-for children, so this
    // is the program's peak under timeout.
    o.maxRssKiB = ru.ru_maxrss;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.err = test::readAll(errFile);
    return o;
}

// A 32-bit float WAV of `frames` frames of a quiet sine, with `bad` at one sample.
void writeFloatWav(const std::filesystem::path& file, int channels, int32_t frames, int32_t at,
                   int channel, float bad) {
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (int32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[static_cast<size_t>(i) * channels + c] =
                0.25f * static_cast<float>(std::sin(2 * 3.141592653589793 * 1000 * i / 48000.0));
    data[static_cast<size_t>(at) * channels + channel] = bad;
    const uint32_t bytes = static_cast<uint32_t>(data.size() * sizeof(float));
    std::ofstream f(file, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(4 + 8 + 18 + 8 + 4 + 8 + bytes);
    f.write("WAVEfmt ", 8);
    u32(18);
    u16(3); // IEEE float
    u16(static_cast<uint16_t>(channels));
    u32(48000);
    u32(48000 * 4 * static_cast<uint32_t>(channels));
    u16(static_cast<uint16_t>(4 * channels));
    u16(32);
    u16(0);
    f.write("fact", 4);
    u32(4);
    u32(static_cast<uint32_t>(frames));
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(data.data()), bytes);
}

class HostileInputs : public test::FileTest {};

TEST_F(HostileInputs, EachEndsInTimeWithAMessageNamingTheProblem) {
    for (const char* fifo :
         {"fifo.wav", "fifo.cur", "fifo.txt", "fifo.png", "spectrum.txt", "sweep.txt"})
        ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0600), 0) << fifo;
    for (const char* zero : {"zero.wav", "zero.cur", "zero.txt"})
        std::filesystem::create_symlink("/dev/zero", dir / zero);
    // 200 MB without a line break (sparse: it costs no disk).
    for (const char* name : {"one_line.cur", "one_line.txt"}) {
        write(name, "");
        std::filesystem::resize_file(dir / name, size_t{200} << 20);
    }
    write("good.txt", "100 -3\n1000 0\n10000 -3\n");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    writeFloatWav(dir / "nan.wav", 2, 12000, 5000, 0, nan); // in the second block of 4096
    writeFloatWav(dir / "inf.wav", 2, 12000, 0, 1, inf);
    writeFloatWav(dir / "minus_inf.wav", 1, 12000, 4095, 0, -inf);

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const std::string notRegular = "is not a regular file";
    const Case cases[] = {
        {{"analyze", "fifo.wav"}, {"fifo.wav", notRegular}},
        {{"analyze", "zero.wav"}, {"zero.wav", notRegular}},
        {{"analyze", "nan.wav", "--fft", "4096"},
         {"nan.wav", "sample 5000", "left channel", "NaN"}},
        {{"analyze", "inf.wav", "--fft", "4096"}, {"inf.wav", "sample 0 ", "right", "+infinity"}},
        {{"analyze", "minus_inf.wav", "--fft", "4096"}, {"minus_inf.wav", "sample 4095", "-inf"}},
        {{"plot", "fifo.cur"}, {"fifo.cur", notRegular}},
        {{"plot", "fifo.txt"}, {"fifo.txt", notRegular}},
        {{"plot", "zero.cur"}, {"zero.cur", notRegular}},
        {{"plot", "zero.txt"}, {"zero.txt", notRegular}},
        {{"plot", "one_line.cur"}, {"one_line.cur", "line 1 is longer than"}},
        {{"plot", "one_line.txt"}, {"one_line.txt", "line 1 is longer than"}},
        {{"plot", "good.txt", "--out", "fifo.png"}, {"fifo.png", notRegular}},
        {{"measure", "fft", "--seconds", "0.5", "--fft", "4096", "--spectrum", "spectrum.txt"},
         {"spectrum.txt", notRegular}},
        {{"measure", "sweep", "--mode", "response", "--from", "500", "--to", "1000", "--steps", "2",
          "--out-file", "sweep.txt"},
         {"sweep.txt", notRegular}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const Outcome o = runTonalyx(dir, c.args);
        EXPECT_NE(o.exitCode, 124) << "did not end within 5 s";
        EXPECT_NE(o.exitCode, 0);
        EXPECT_LT(o.exitCode, 128) << "ended by a signal";
        for (const auto& s : c.says)
            EXPECT_NE(o.err.find(s), std::string::npos) << "'" << s << "' missing in: " << o.err;
        EXPECT_LT(o.maxRssKiB, kMaxRssKiB);
    }
    // Nothing was written in place of the FIFOs.
    struct stat st {};
    for (const char* fifo : {"fifo.png", "spectrum.txt", "sweep.txt"}) {
        ASSERT_EQ(::lstat((dir / fifo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo;
    }
}

} // namespace
} // namespace tonalyx
