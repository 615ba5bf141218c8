// The sound system's own diagnostics (PortAudio's failed internal checks, ALSA's errors) never
// reach the terminal: they come from any thread at any time, long after the call that caused
// them. The newest one is kept for the library's error text.
#include "soundservice/device/wave_device.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// PortAudio's own print of a failed check (in its archive, which the sound library links).
extern "C" void PaUtil_DebugPrint(const char* format, ...);

namespace tonalyx {
namespace {

// Everything `run` writes to file descriptor 2.
std::string stderrOf(const std::function<void()>& run) {
    std::fflush(stderr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return "pipe failed";
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string out;
    char buf[256];
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(pipeEnds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    return out;
}

class HostMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("TONALYX_AUDIO"); // the real backend must start for its hooks to be set
        (void)waveDeviceCount(WaveDirection::Output);
    }
};

TEST_F(HostMessages, PortAudioChecksFailingOnTheStreamsThreadAreKeptNotPrinted) {
    const char* line =
        "Expression 'err' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3350\n";
    const std::string printed = stderrOf([&] {
        // As the stream's own thread meets it when the sound server has gone.
        std::thread([&] { PaUtil_DebugPrint("%s", line); }).join();
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(lastHostMessage(),
              "Expression 'err' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3350");
}

TEST_F(HostMessages, AlsaErrorsAreKeptNotPrinted) {
    snd_pcm_t* pcm = nullptr;
    int r = 0;
    const std::string printed = stderrOf(
        [&] { r = snd_pcm_open(&pcm, "no_such_tonalyx_device", SND_PCM_STREAM_PLAYBACK, 0); });
    ASSERT_LT(r, 0);
    EXPECT_EQ(printed, "");
    const std::string kept = lastHostMessage();
    EXPECT_NE(kept.find("no_such_tonalyx_device"), std::string::npos) << kept;
    EXPECT_EQ(kept.rfind("ALSA ", 0), 0u) << kept;
}

TEST_F(HostMessages, AMessageLongerThanTheSlotIsCutNotOverrun) {
    const std::string longLine(5000, 'x');
    recordHostMessage(longLine.c_str());
    const std::string kept = lastHostMessage();
    EXPECT_GT(kept.size(), 100u);
    EXPECT_LT(kept.size(), longLine.size());
    EXPECT_EQ(kept.find_first_not_of('x'), std::string::npos);
}

} // namespace
} // namespace tonalyx
