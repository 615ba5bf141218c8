/*
 * Exercises the INI settings store through its public interface: documents built from text or
 * opened by path, case-blind typed reads and writes, and saving with updateFile. Each file-based
 * test gets an empty temporary folder from freshDir and checks exact saved bytes with slurp, which
 * pins the layout: sections separated by a blank line and keys written as Name=value. Several
 * tests cover failure paths (unwritable folders, special files, a planted temporary name), where
 * updateFile must return false and leave existing files as they were.
 */
#include "platform/ini_store.h"

#include "platform/notifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using tonalyx::IniDocument;

namespace {

// The process id in the name keeps parallel test processes apart, and remove_all clears leftovers
// from an earlier run so each test starts with an empty folder.
std::filesystem::path freshDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("tonalyx_ini_" + std::string(name) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& p) {
    // Binary mode keeps line endings untranslated, so comparisons see the exact bytes that were
    // saved.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(IniStore, WriteReadWriteGivesIdenticalBytes) {
    auto dir = freshDir("roundtrip");
    auto path = dir / "settings.ini";
    {
        auto doc = IniDocument::open(path);
        // Non-ASCII text, a semicolon and an equals sign must all survive as value text, not as a
        // comment or a key separator.
        doc->writeString("Main", "Name", "Grüße; a=b");
        doc->writeReal("Main", "Freq", 1000.1);
        // Tiny is compared exactly, so the saved text must carry enough digits to restore the same
        // double, while Freq must still appear as the short "Freq=1000.1".
        doc->writeReal("Main", "Tiny", 1e-300);
        doc->writeInteger("Main", "Count", -42);
        doc->writeBool("Other", "On", true);
        ASSERT_TRUE(doc->updateFile());
    }
    const std::string first = slurp(path);
    auto reread = IniDocument::open(path);
    EXPECT_DOUBLE_EQ(reread->readReal("main", "freq", 0), 1000.1);
    EXPECT_EQ(reread->readReal("Main", "Tiny", 0), 1e-300);
    EXPECT_EQ(reread->readString("MAIN", "NAME", ""), "Grüße; a=b");
    // Saving an unchanged reread document must reproduce the first file byte for byte.
    ASSERT_TRUE(reread->updateFile());
    EXPECT_EQ(slurp(path), first);
    EXPECT_NE(first.find("On=1"), std::string::npos);
    EXPECT_NE(first.find("Freq=1000.1"), std::string::npos);
}

TEST(IniStore, NamesCompareWithoutCaseAndKeepFirstSpellingAndOrder) {
    // "[Main]" folds into the earlier "[MAIN]", keeping that spelling and its place before
    // "Second"; ALPHA=3 replaces Alpha's value but keeps the name "Alpha".
    auto doc = IniDocument::fromText("[MAIN]\nAlpha=1\n[Second]\nx=1\n[Main]\nbeta=2\nALPHA=3\n");
    EXPECT_EQ(doc->sections(), (std::vector<std::string>{"MAIN", "Second"}));
    EXPECT_EQ(doc->keys("main"), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(doc->readInteger("Main", "alpha", 0), 3);
    doc->writeInteger("mAiN", "gamma", 4);
    EXPECT_EQ(doc->text(), "[MAIN]\nAlpha=3\nbeta=2\ngamma=4\n\n[Second]\nx=1\n\n");
}

TEST(IniStore, TypedReadsAcceptTheStoredFormsAndFallBackToTheDefault) {
    auto doc = IniDocument::fromText("[S]\ncomma=150,5\ndot= 2.25 \nword=abc\nhex1=$1F\n"
                                     "hex2=0x10\nneg=-7\nbig=99999999999\nmask=$FFFFFFFF\n"
                                     "b0=0\nb1=1\nbt=True\nbx=maybe\nempty=\n");
    EXPECT_DOUBLE_EQ(doc->readReal("S", "comma", 0), 150.5);
    EXPECT_DOUBLE_EQ(doc->readReal("S", "dot", 0), 2.25);
    EXPECT_DOUBLE_EQ(doc->readReal("S", "word", 9.5), 9.5);
    EXPECT_DOUBLE_EQ(doc->readReal("S", "missing", -1.5), -1.5);
    EXPECT_EQ(doc->readInteger("S", "hex1", 0), 31);
    EXPECT_EQ(doc->readInteger("S", "hex2", 0), 16);
    EXPECT_EQ(doc->readInteger("S", "neg", 0), -7);
    // A decimal value too big for the integer read falls back to the default, while $FFFFFFFF
    // reads as its 32-bit pattern, -1.
    EXPECT_EQ(doc->readInteger("S", "big", 5), 5);
    EXPECT_EQ(doc->readInteger("S", "mask", 0), -1);
    EXPECT_EQ(doc->readInteger("S", "comma", 8), 8);
    EXPECT_FALSE(doc->readBool("S", "b0", true));
    EXPECT_TRUE(doc->readBool("S", "b1", false));
    EXPECT_TRUE(doc->readBool("S", "bt", false));
    // The default here is true, so this only shows that an unknown word does not read as false.
    EXPECT_TRUE(doc->readBool("S", "bx", true));
    // An empty value still exists, so readString returns "" rather than the default, while
    // readInteger cannot parse it and falls back.
    EXPECT_EQ(doc->readString("S", "empty", "d"), "");
    EXPECT_EQ(doc->readInteger("S", "empty", 3), 3);
}

TEST(IniStore, OnePathSharesOneDocument) {
    auto dir = freshDir("shared");
    auto a = IniDocument::open(dir / "x.ini");
    // A path differing only by "sub/.." names the same file, and open hands back the same object,
    // so an unsaved write through one handle is visible through the other.
    auto b = IniDocument::open(dir / "sub" / ".." / "x.ini");
    a->writeInteger("S", "k", 5);
    EXPECT_EQ(b->readInteger("S", "k", 0), 5);
    EXPECT_EQ(a.get(), b.get());
}

TEST(IniStore, FailedWriteIsReportedAndLeavesTheOldFile) {
    auto dir = freshDir("unwritable");
    // The parent folder does not exist, so the save cannot create the file.
    auto doc = IniDocument::open(dir / "missing-folder" / "x.ini");
    doc->writeInteger("S", "k", 1);
    EXPECT_FALSE(doc->updateFile());

    if (::geteuid() != 0) { // root ignores folder permissions
        auto path = dir / "ro" / "x.ini";
        std::filesystem::create_directories(path.parent_path());
        auto d2 = IniDocument::open(path);
        d2->writeInteger("S", "k", 1);
        ASSERT_TRUE(d2->updateFile());
        // With write permission removed from the folder, the second save must fail and the file
        // must keep k=1.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
        d2->writeInteger("S", "k", 2);
        EXPECT_FALSE(d2->updateFile());
        // Permission is restored first so the file can be read and the folder removed by a later
        // run.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(slurp(path), "[S]\nk=1\n\n");
    }
}

TEST(IniStore, LegacyEncodedFileIsReadAsWindows1252) {
    // "Übersteuerung" and a euro sign in Windows-1252.
    auto doc = IniDocument::fromText("[S]\nk=\xDC"
                                     "bersteuerung \x80\n");
    // Bytes that are not valid UTF-8 are decoded as Windows-1252 and returned as UTF-8.
    EXPECT_EQ(doc->readString("S", "k", ""), "Übersteuerung €");
}

TEST(IniStore, ACarriageReturnInsideAValueReadsAsWhatAWriteWouldStore) {
    // A carriage return inside a value reads as a space, so re-parsing the written text reproduces
    // it exactly.
    auto doc = IniDocument::fromText("[S]\nk=a\rb\n");
    EXPECT_EQ(doc->readString("S", "k", ""), "a b");
    auto again = IniDocument::fromText(doc->text());
    EXPECT_EQ(again->text(), doc->text());
}

TEST(IniStore, CommentsAndStrayLinesSurviveAWriteBack) {
    // The CRLF endings are normalised, a blank separator follows the head comment, and the line
    // without '=' is written back with an empty value.
    auto doc = IniDocument::fromText("; head\n[S]\n; note\nk=v\r\n\r\n[T]\nnoequals\n");
    EXPECT_EQ(doc->readString("S", "k", ""), "v");
    EXPECT_EQ(doc->text(), "; head\n\n[S]\n; note\nk=v\n\n[T]\nnoequals=\n\n");
}

TEST(IniStore, ManySectionsAndKeysReadInLinearTime) {
    // 300,000 sections and a section of 300,000 keys: a search per line never finishes.
    constexpr int kCount = 300000;
    std::string text;
    for (int i = 0; i < kCount; ++i)
        text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[big]\n";
    for (int i = 0; i < kCount; ++i)
        text += "K" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    text += "[s0]\nK=again\n"; // a repeat folds into the first spelling
    auto doc = IniDocument::fromText(text);
    const auto sections = doc->sections();
    // One section per S index plus "big"; "[s0]" adds none because it folds into "S0".
    ASSERT_EQ(sections.size(), size_t{kCount} + 1);
    EXPECT_EQ(sections.front(), "S0");
    EXPECT_EQ(sections.back(), "big");
    for (int i = 0; i < kCount; i += 997) {
        // For i = 0 the folded-in K=again replaces k=0, and "again" is not an integer, so the
        // default -1 comes back.
        ASSERT_EQ(doc->readInteger("s" + std::to_string(i), "K", -1), i == 0 ? -1 : i);
        ASSERT_EQ(doc->readInteger("BIG", "k" + std::to_string(i), -1), i);
    }
    EXPECT_EQ(doc->readString("S0", "k", ""), "again");
    // Erasing keeps the index in step with the order.
    doc->eraseSection("S1");
    doc->deleteKey("big", "K0");
    EXPECT_FALSE(doc->sectionExists("s1"));
    EXPECT_EQ(doc->readInteger("S2", "k", -1), 2);
    EXPECT_EQ(doc->keys("big").front(), "K1");
    EXPECT_EQ(doc->readInteger("big", "K299999", -1), 299999);
    // A section written again after erasing is appended at the end, not put back in its old place.
    doc->writeInteger("S1", "k", 7);
    EXPECT_EQ(doc->sections().back(), "S1");
}

TEST(IniStore, OnlyRegularFilesOfBoundedSizeAreRead) {
    auto dir = freshDir("special");
    tonalyx::CapturingNotifier notes;
    // setNotifier returns the previous notifier, which is restored after the loop.
    tonalyx::Notifier* old = tonalyx::setNotifier(&notes);
    // A FIFO would block the start-up; a device would be read without end; a huge file is
    // no settings file.
    const auto fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto device = dir / "device.ini";
    std::filesystem::create_symlink("/dev/zero", device);
    const auto huge = dir / "huge.ini";
    { std::ofstream(huge) << "[S]\nk=1\n"; }
    // One byte over 16 MiB, so the file is rejected for size alone.
    std::filesystem::resize_file(huge, (size_t{16} << 20) + 1);
    const auto folder = dir / "folder.ini";
    std::filesystem::create_directories(folder);
    for (const auto& path : {fifo, device, huge, folder}) {
        SCOPED_TRACE(path.string());
        notes.notices.clear();
        auto doc = IniDocument::open(path);
        // Each rejected path yields an empty document, exactly one notice, and a save that fails
        // instead of replacing the special file.
        EXPECT_TRUE(doc->sections().empty());
        ASSERT_EQ(notes.notices.size(), 1u);
        EXPECT_NE(notes.notices[0].text.find("Settings file not used"), std::string::npos);
        doc->writeInteger("S", "k", 2);
        EXPECT_FALSE(doc->updateFile()); // never replaced by a settings file
    }
    tonalyx::setNotifier(old);
    struct stat st {};
    // The special files remain as they were: the FIFO is still a FIFO, the link still a link, the
    // huge file its full size.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(device));
    EXPECT_EQ(std::filesystem::file_size(huge), (size_t{16} << 20) + 1);
}

TEST(IniStore, AWriteNeverGoesThroughAPlantedTemporaryName) {
    auto dir = freshDir("planted");
    const auto path = dir / "x.ini";
    auto planted = path;
    planted += ".tmp";
    // The save must succeed without opening this FIFO, which would block it.
    ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); // blocks a writer that opens it
    auto doc = IniDocument::open(path);
    doc->writeInteger("S", "k", 3);
    ASSERT_TRUE(doc->updateFile());
    EXPECT_EQ(slurp(path), "[S]\nk=3\n\n");
    // Exactly two entries remain, so the save leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2); // the target and the untouched FIFO, no leftover
}
