// The preset history and the naming of preset files, without a window.
#include "app/presets.h"

#include "platform/ini_store.h"
#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tonalyx;

namespace {

using List = std::vector<std::string>;

// Each case starts with no history file, adds its names to one Trecent, then checks the list in
// memory and again through a second Trecent on the same file. Adding a name already present moves
// it to the front instead of adding it twice: A, B, C gives C, B, A, and a second B then gives B,
// C, A.
TEST(Trecent, KeepsTenNewestFirstWithoutDuplicates) {
    test::TempFolder folder;
    const auto file = folder / "PresetHist.ini";
    struct Case {
        List adds;
        List want;
    } cases[] = {
        {{"A", "B", "A"}, {"A", "B"}},
        {{"A", "B", "C", "B"}, {"B", "C", "A"}},
        // A name with "*" is no file.
        {{"A", "*.txp", "x*y"}, {"A"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
         {"12", "11", "10", "9", "8", "7", "6", "5", "4", "3"}},
    };
    for (const Case& c : cases) {
        // The file is removed first, so each case starts from an empty history and the file has to
        // be created again by the constructor.
        std::filesystem::remove(file);
        {
            // This inner scope ends the first Trecent before the file is read back by another one.
            Trecent recent(file);
            // Made at once, so the list is kept from the first run on.
            EXPECT_TRUE(std::filesystem::exists(file));
            for (const std::string& a : c.adds)
                recent.Add2RecentFileList(a);
            EXPECT_EQ(recent.Liste(), c.want);
        }
        // The document for the file is read again from disk, so the second Trecent sees what was
        // written and not what was last held in memory.
        IniDocument::open(file)->reload();
        Trecent again(file);
        EXPECT_EQ(again.Liste(), c.want) << "read back";
    }
}

// A relative name resolves in the folder of the current preset. Here that is the temp folder, even
// though other.txp itself does not exist. `resolved` stays empty for every result except
// kPresetLoaded. presetSetupName gives " default" for an empty or wildcard name, and otherwise
// gives only the file name.
TEST(Presets, NamesResolveBesideTheCurrentPresetAndShowAsSetupName) {
    test::TempFolder folder;
    std::ofstream(folder / "fast.txp") << "[MAIN]\n";
    std::filesystem::create_directory(folder / "sub");
    const auto current = folder / "other.txp";
    struct Case {
        std::string name;
        PresetResult result;
        std::filesystem::path resolved;
    } cases[] = {
        {"", kPresetNoName, {}},
        {"a*.txp", kPresetWildcard, {}},
        {"missing.txp", kPresetMissing, {}},
        {"fast.txp", kPresetLoaded, folder / "fast.txp"},
        {(folder / "fast.txp").string(), kPresetLoaded, folder / "fast.txp"},
        // A folder is no preset.
        {(folder / "sub").string(), kPresetMissing, {}},
    };
    for (const Case& c : cases) {
        std::filesystem::path resolved;
        EXPECT_EQ(resolvePreset(c.name, current, resolved), c.result) << c.name;
        EXPECT_EQ(resolved, c.resolved) << c.name;
    }
    EXPECT_EQ(presetSetupName((folder / "*.txp").string()), " default");
    EXPECT_EQ(presetSetupName(""), " default");
    EXPECT_EQ(presetSetupName((folder / "fast.txp").string()), "fast.txp");
}

// Slot 3 with no Fname3 key falls back to its shipped preset, sweep_fast.txp, joined to the data
// folder. Its hint is the bare file name. After saving, the slot's own path lands under Fname3 and
// its hint is read back. Slot 0 has no shipped preset.
TEST(Tpreset, SlotsDefaultToTheShippedPresetsAndRoundTrip) {
    auto ini = IniDocument::fromText("");
    Tpreset slot(3);
    slot.LoadfromIni(*ini, "MAIN", "/data");
    EXPECT_EQ(slot.FFname, "/data/sweep_fast.txp");
    EXPECT_EQ(slot.FaHint, "sweep_fast.txp");
    slot.FFname = "/x/mine.txp";
    slot.FaHint = "mine";
    slot.SaveToIni(*ini, "MAIN");
    EXPECT_EQ(ini->readString("MAIN", "Fname3", ""), "/x/mine.txp");
    Tpreset back(3);
    back.LoadfromIni(*ini, "MAIN", "/data");
    EXPECT_EQ(back.FaHint, "mine");
    EXPECT_EQ(Tpreset::defaultFile(0), "");
    EXPECT_EQ(Tpreset::defaultFile(6), "freqResMLS.txp");
}

} // namespace
