/*
 * Tests assorted platform helpers: the folder name made from a program path and version, the
 * per-user data folder and its fallback under the temporary folder, BGR colour packing, bounded
 * copies between UTF-8 and UTF-16 buffers, an event, a semaphore and a one-shot timer across
 * threads, and real-time thread priority. The data-folder test changes XDG_CONFIG_HOME and TMPDIR
 * for the process and sets them back at its end.
 */
#include "platform/colour.h"
#include "platform/data_folder.h"
#include "platform/notifier.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace tonalyx;

TEST(ProgramFolderName, DropsExtensionAndDotsAndAppendsTheVersionOnce) {
    // The folder and extension are dropped, and dots are removed from the name and version.
    // "Quarvel.4.15.exe" with "4.15" gives "Quarvel415" rather than repeating the version.
    EXPECT_EQ(programFolderName("/opt/tonalyx/bin/quarvel", "1.0"), "quarvel10");
    EXPECT_EQ(programFolderName("/x/Quarvel.4.15.exe", "4.15"), "Quarvel415");
    EXPECT_EQ(programFolderName("/x/quarvel", ""), "quarvel?");
    EXPECT_EQ(programFolderName("quarvel.bin", "2"), "quarvel2?");
}

TEST(DataFolder, UsesXdgConfigHomeAndFallsBackToAPrivateTemporaryFolderWithOneWarning) {
    // The process id makes the scratch folder distinct from that of another run at the same time.
    const auto tmp =
        std::filesystem::temp_directory_path() / ("tonalyx_tmp_" + std::to_string(getpid()));
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    const auto base = tmp / "xdg";
    // The base does not exist yet; dataFolder must create base/quarvel10/ itself, with the
    // trailing separator the expected path shows.
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    CapturingNotifier warn;
    auto folder = dataFolder("quarvel10", &warn);
    EXPECT_EQ(folder, base / "quarvel10" / "");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A usable per-user folder raises no warning.
    EXPECT_TRUE(warn.notices.empty());

    // A file where the folder should be makes the per-user folder unusable. The fallback is
    // this user's own folder, whatever stood at its name before: one left open to everybody
    // is closed, one planted as a link to another place is not used.
    std::filesystem::remove_all(base);
    // A regular file at the base name keeps any folder from being created beneath it, which forces
    // the fallback.
    std::ofstream(base.string()) << "x";
    // The fallback root is named from the effective user id, so each user gets a folder of their
    // own.
    const auto own = tmp / ("tonalyx-" + std::to_string(::geteuid()));
    const auto elsewhere = tmp / "elsewhere";
    struct Case {
        const char* what;
        bool link;
    };
    // Before each call the fallback name holds nothing, a folder opened to mode 0777, or a symlink
    // to another folder.
    for (const Case c : {Case{"fresh", false}, Case{"open to all", false}, Case{"link", true}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(own);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        if (c.link) std::filesystem::create_directory_symlink(elsewhere, own);
        if (std::string(c.what) == "open to all") {
            std::filesystem::create_directories(own);
            ::chmod(own.c_str(), 0777);
        }
        folder = dataFolder("quarvel10", &warn);
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        // Because of the trailing separator, the first parent_path() only drops the empty last
        // element, so two steps reach the fallback root.
        const auto parent = folder.parent_path().parent_path();
        EXPECT_EQ(parent.parent_path(), tmp);
        struct stat st {};
        // lstat does not follow links, so a planted link left at the root would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(parent.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        // Nothing may be created through the planted link in the folder it points to.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
    // Three fallback calls share one notifier, yet only one warning is recorded.
    ASSERT_EQ(warn.notices.size(), 1u);
    EXPECT_NE(warn.notices[0].text.find("| program uses \"all users\" now"), std::string::npos);
    std::filesystem::remove_all(tmp);
    unsetenv("XDG_CONFIG_HOME");
    if (oldTmp)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(Colour, BgrIntegersRoundTrip) {
    // Red goes in the low byte and blue in the high one: r=0x12, g=0x34, b=0x56 packs to 0x563412,
    // and 0x00FF8001 unpacks to r=0x01, g=0x80, b=0xFF.
    EXPECT_EQ(bgrFromRgb(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(rgbFromBgr(0x00FF8001), (Rgb{0x01, 0x80, 0xFF}));
}

TEST(Text, CopiesNeverPassTheCapacity) {
    char16_t buf[6];
    std::fill(std::begin(buf), std::end(buf), u'#');
    // The capacity counts the terminator: 4 units hold "abc" plus NUL, and buf[4] is left
    // untouched.
    EXPECT_EQ(copyToBuffer(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(buf[4], u'#');
    // Capacity 0 writes nothing at all, not even a terminator, so buf[0] keeps its 'a'.
    EXPECT_EQ(copyToBuffer(buf, 0, u"x"), 0u);
    EXPECT_EQ(buf[0], u'a');
    // A surrogate pair is not split at the cut.
    EXPECT_EQ(copyToBuffer(buf, 3, u"a\U0001F600"), 1u);
    char cbuf[4];
    EXPECT_EQ(copyToBuffer(cbuf, 4, "aä€"), 3u); // "a" + "ä" (2 bytes); "€" would not fit
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("Grüße €")), "Grüße €");
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    // Without a terminator, the count alone ends the copy.
    EXPECT_EQ(fromBuffer(unterminated, 3), u"abc");
}

TEST(Sync, EventSemaphoreAndTimerHandOverBetweenThreads) {
    AutoResetEvent ev;
    // Nothing has been set yet, so the wait times out.
    EXPECT_FALSE(ev.wait(std::chrono::milliseconds(1)));
    ev.set();
    EXPECT_TRUE(ev.wait(std::chrono::milliseconds(0)));
    // A successful wait consumes the signal.
    EXPECT_FALSE(ev.wait(std::chrono::milliseconds(0))) << "auto reset";

    CountingSemaphore sem;
    // Releases are counted even if all three come before any acquire, so three acquires succeed
    // and a fourth fails.
    std::thread t([&] {
        for (int i = 0; i < 3; ++i)
            sem.release();
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sem.tryAcquireFor(std::chrono::seconds(5)));
    t.join();
    EXPECT_FALSE(sem.tryAcquire());

    OneShotTimer timer;
    std::atomic<int> shots{0};
    // The callback runs on another thread, so it counts through an atomic and reports through the
    // event.
    timer.start(std::chrono::milliseconds(5), [&] {
        ++shots;
        ev.set();
    });
    EXPECT_TRUE(ev.wait(std::chrono::seconds(5)));
    // A long timer cancelled before it fires never runs, so the count stays at the first shot's 1.
    timer.start(std::chrono::seconds(30), [&] { ++shots; });
    EXPECT_TRUE(timer.pending());
    timer.cancel();
    EXPECT_FALSE(timer.pending());
    EXPECT_EQ(shots.load(), 1);
}

// A sound engine's worker is real-time, but below a sound server's own threads (JACK's clients at
// 5, its driver at 10, PulseAudio at 5 by default): above them it starved the server's cycle and
// every client of the server lost samples. Back to normal when the device is released.
TEST(ThreadPriority, TimeCriticalStaysBelowTheSoundServers) {
    int policy = -1, priority = -1, policyAfter = -1;
    bool granted = false;
    // A separate thread keeps the test thread's scheduling unchanged, and it is joined before any
    // value is checked.
    std::thread([&] {
        granted = setThreadTimeCritical(true);
        sched_param p{};
        pthread_getschedparam(pthread_self(), &policy, &p);
        priority = p.sched_priority;
        setThreadTimeCritical(false);
        pthread_getschedparam(pthread_self(), &policyAfter, &p);
    }).join();
    // Without permission for real-time scheduling the call returns false, and the policy checks
    // would mean nothing.
    if (!granted) GTEST_SKIP() << "no right to real-time scheduling here";
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_GE(priority, 1);
    EXPECT_LT(priority, 5);
    EXPECT_EQ(policyAfter, SCHED_OTHER);
}
