// Whole-file writes: the content is on the disk before the new name points at it, a full disk
// or a refused target leaves the old file and no temporary one, and the temporary files a killed
// write left behind are removed when the settings file is opened next.
#include "platform/ini_store.h"
#include "platform/replacing_file.h"
#include "tests/support/file_test.h"
#include "tests/support/fsync_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>

namespace tonalyx {
namespace {

using test::FileTest;

std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

bool isTemporaryOf(const std::filesystem::path& p, const std::filesystem::path& target) {
    const std::string name = p.filename().string(), base = target.filename().string() + ".";
    return p.parent_path() == target.parent_path() && name.size() == base.size() + 6 &&
           name.compare(0, base.size(), base) == 0;
}

class ReplacingWrite : public FileTest {};

// Both writers of whole files: the settings store and the plain helper.
const std::vector<
    std::pair<const char*, std::function<bool(const std::filesystem::path&, const std::string&)>>>
    kWriters = {
        {"IniDocument::updateFile",
         [](const std::filesystem::path& p, const std::string& value) {
             auto doc = IniDocument::open(p);
             doc->writeString("S", "k", value);
             return doc->updateFile();
         }},
        {"writeFileReplacing",
         [](const std::filesystem::path& p, const std::string& value) {
             std::string message;
             return writeFileReplacing(p, "[S]\nk=" + value + "\n\n", message);
         }},
};

TEST_F(ReplacingWrite, TheNewContentIsOnTheDiskBeforeItsNameReplacesTheTarget) {
    for (const auto& [name, writeIt] : kWriters) {
        SCOPED_TRACE(name);
        const auto target = std::filesystem::weakly_canonical(dir / (std::string(name) + ".ini"));
        write(target.filename().string(), "[S]\nk=old\n\n");
        test::syncLog().clear();
        ASSERT_TRUE(writeIt(target, "new"));
        EXPECT_EQ(readAll(target), "[S]\nk=new\n\n");
        // The file was flushed whole while it still had its temporary name, then the folder
        // that holds the new name.
        const auto& log = test::syncLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(isTemporaryOf(log[0].path, target)) << log[0].path;
        EXPECT_FALSE(log[0].folder);
        EXPECT_EQ(log[0].bytes, static_cast<int64_t>(std::filesystem::file_size(target)));
        EXPECT_TRUE(log[1].folder);
        EXPECT_EQ(log[1].path, target.parent_path());
    }
}

TEST_F(ReplacingWrite, AFullDiskLeavesTheOldFileAndNoTemporaryOne) {
    for (const auto& [name, writeIt] : kWriters) {
        SCOPED_TRACE(name);
        const auto target = dir / (std::string(name) + ".ini");
        write(target.filename().string(), "[S]\nk=old\n\n");
        const auto before = namesIn(dir);
        {
            test::FileSizeLimit full(4096);
            EXPECT_FALSE(writeIt(target, std::string(10000, 'x')));
        }
        EXPECT_EQ(readAll(target), "[S]\nk=old\n\n");
        EXPECT_EQ(namesIn(dir), before);
    }
}

TEST_F(ReplacingWrite, ATargetThatIsNoRegularFileIsNeverReplacedNorWaitedOn) {
    const auto fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = dir / "folder.txt";
    std::filesystem::create_directories(folder);
    const auto device = dir / "device.txt";
    std::filesystem::create_symlink("/dev/null", device);
    for (const auto& target : {fifo, folder, device}) {
        SCOPED_TRACE(target.string());
        std::string message;
        EXPECT_FALSE(writeFileReplacing(target, "text", message));
        EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_symlink(device));
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"fifo.txt", "folder.txt", "device.txt"}));
}

TEST_F(ReplacingWrite, OpeningASettingsFileRemovesWhatAKilledWriteLeftBesideIt) {
    const auto target = dir / "quarvel10.ini";
    write("quarvel10.ini", "[S]\nk=1\n\n");
    // A write killed halfway, as by a crash or a kill of the program.
    const pid_t child = ::fork();
    if (child == 0) {
        ReplacingFile file(target);
        (void)file.write("[S]\nk=2\n");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    struct Case {
        const char* name;
        enum Kind { Written, Empty, OldEmpty, Locked, Link, Folder } kind;
        bool removed;
    };
    const Case cases[] = {
        {"quarvel10.ini.a1B2c3", Case::Written, true},   // left by a killed write
        {"quarvel10.ini.ZZZZZZ", Case::OldEmpty, true},  // killed before it wrote
        {"quarvel10.ini.q9W8e7", Case::Empty, false},    // may be a write that has just begun
        {"quarvel10.ini.Lk0000", Case::Locked, false},   // a write under way
        {"quarvel10.ini.Sym000", Case::Link, false},     // not a file of ours
        {"quarvel10.ini.Dir000", Case::Folder, false},   //
        {"quarvel10.ini.bak", Case::Written, false},     // not a temporary name
        {"quarvel10.ini.a1B2c!", Case::Written, false},  //
        {"quarvel10.ini.a1B2c3d", Case::Written, false}, //
        {"quarvel10.iniXa1B2c3", Case::Written, false},  //
        {"other.ini.a1B2c3", Case::Written, false},      // another file's
    };
    const auto linkTarget = dir / "elsewhere.txt";
    write("elsewhere.txt", "keep");
    int lockFd = -1;
    for (const Case& c : cases) {
        const auto p = dir / c.name;
        switch (c.kind) {
        case Case::Link:
            std::filesystem::create_symlink(linkTarget, p);
            break;
        case Case::Folder:
            std::filesystem::create_directories(p);
            std::filesystem::last_write_time(p, old);
            break;
        case Case::Empty:
            write(c.name, "");
            break;
        case Case::OldEmpty:
            write(c.name, "");
            std::filesystem::last_write_time(p, old);
            break;
        case Case::Locked:
            write(c.name, "[S]\nk=half");
            lockFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
            break;
        case Case::Written:
            write(c.name, "[S]\nk=half");
            break;
        }
    }
    std::set<std::string> kept;
    for (const Case& c : cases)
        if (!c.removed) kept.insert(c.name);
    kept.insert({"quarvel10.ini", "elsewhere.txt"});

    std::set<std::string> left;
    for (const auto& name : namesIn(dir))
        if (isTemporaryOf(dir / name, target) && !kept.count(name)) left.insert(name);
    ASSERT_EQ(left.size(), 3u); // the killed write's and the two planted ones

    auto doc = IniDocument::open(target);
    ::close(lockFd);
    EXPECT_EQ(doc->readInteger("S", "k", 0), 1);
    // The killed write's temporary file is gone with the others.
    EXPECT_EQ(namesIn(dir), kept);
    EXPECT_EQ(readAll(linkTarget), "keep");
    EXPECT_EQ(readAll(target), "[S]\nk=1\n\n");
}

} // namespace
} // namespace tonalyx
