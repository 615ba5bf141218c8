#include "platform/ini_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using tonalyx::IniDocument;

namespace {

std::filesystem::path freshDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("tonalyx_ini_" + std::string(name) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& p) {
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
        doc->writeString("Main", "Name", "Grüße; a=b");
        doc->writeReal("Main", "Freq", 1000.1);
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
    ASSERT_TRUE(reread->updateFile());
    EXPECT_EQ(slurp(path), first);
    EXPECT_NE(first.find("On=1"), std::string::npos);
    EXPECT_NE(first.find("Freq=1000.1"), std::string::npos);
}

TEST(IniStore, NamesCompareWithoutCaseAndKeepFirstSpellingAndOrder) {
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
    EXPECT_EQ(doc->readInteger("S", "big", 5), 5);
    EXPECT_EQ(doc->readInteger("S", "mask", 0), -1);
    EXPECT_EQ(doc->readInteger("S", "comma", 8), 8);
    EXPECT_FALSE(doc->readBool("S", "b0", true));
    EXPECT_TRUE(doc->readBool("S", "b1", false));
    EXPECT_TRUE(doc->readBool("S", "bt", false));
    EXPECT_TRUE(doc->readBool("S", "bx", true));
    EXPECT_EQ(doc->readString("S", "empty", "d"), "");
    EXPECT_EQ(doc->readInteger("S", "empty", 3), 3);
}

TEST(IniStore, OnePathSharesOneDocument) {
    auto dir = freshDir("shared");
    auto a = IniDocument::open(dir / "x.ini");
    auto b = IniDocument::open(dir / "sub" / ".." / "x.ini");
    a->writeInteger("S", "k", 5);
    EXPECT_EQ(b->readInteger("S", "k", 0), 5);
    EXPECT_EQ(a.get(), b.get());
}

TEST(IniStore, FailedWriteIsReportedAndLeavesTheOldFile) {
    auto dir = freshDir("unwritable");
    auto doc = IniDocument::open(dir / "missing-folder" / "x.ini");
    doc->writeInteger("S", "k", 1);
    EXPECT_FALSE(doc->updateFile());

    if (::geteuid() != 0) { // root ignores folder permissions
        auto path = dir / "ro" / "x.ini";
        std::filesystem::create_directories(path.parent_path());
        auto d2 = IniDocument::open(path);
        d2->writeInteger("S", "k", 1);
        ASSERT_TRUE(d2->updateFile());
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
        d2->writeInteger("S", "k", 2);
        EXPECT_FALSE(d2->updateFile());
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all);
        EXPECT_EQ(slurp(path), "[S]\nk=1\n\n");
    }
}

TEST(IniStore, LegacyEncodedFileIsReadAsWindows1252) {
    // "Übersteuerung" and a euro sign in Windows-1252.
    auto doc = IniDocument::fromText("[S]\nk=\xDC"
                                     "bersteuerung \x80\n");
    EXPECT_EQ(doc->readString("S", "k", ""), "Übersteuerung €");
}

TEST(IniStore, ACarriageReturnInsideAValueReadsAsWhatAWriteWouldStore) {
    auto doc = IniDocument::fromText("[S]\nk=a\rb\n");
    EXPECT_EQ(doc->readString("S", "k", ""), "a b");
    auto again = IniDocument::fromText(doc->text());
    EXPECT_EQ(again->text(), doc->text());
}

TEST(IniStore, CommentsAndStrayLinesSurviveAWriteBack) {
    auto doc = IniDocument::fromText("; head\n[S]\n; note\nk=v\r\n\r\n[T]\nnoequals\n");
    EXPECT_EQ(doc->readString("S", "k", ""), "v");
    EXPECT_EQ(doc->text(), "; head\n\n[S]\n; note\nk=v\n\n[T]\nnoequals=\n\n");
}
