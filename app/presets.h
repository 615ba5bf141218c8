// Presets: whole copies of the settings file ("*.txp"). The six preset slots of the settings
// file (`Tpreset`) and the list of the presets used last (`Trecent`, kept in "PresetHist.ini").
// Neither holds a widget; the main window builds its Presets menu from the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx {

class IniDocument;

// One preset slot: a file and its hint, stored as "Fname<n>" and "FaHint<n>".
class Tpreset {
  public:
    explicit Tpreset(int32_t number) : Nummer(number) {}
    // Defaults: the slot's shipped preset in `dataFolder`.
    void LoadfromIni(const IniDocument& ini, std::string_view Topic,
                     const std::filesystem::path& dataFolder);
    void SaveToIni(IniDocument& ini, std::string_view Topic) const;
    // The shipped preset of slot 1 .. 6 ("SPL1khz.txp", ...); empty for any other.
    static std::string defaultFile(int32_t number);

    std::string FFname;
    std::string FaHint;
    int32_t Nummer = 0;
};

inline constexpr size_t kRecentEntries = 10;

// The preset files used last, newest first, without duplicates, at most ten.
class Trecent {
  public:
    // Reads the list from `historyFile` (section "HISTORY", "ENTRY0" .. "ENTRY9"); the file is
    // made when missing, so the list is kept from the first run on.
    explicit Trecent(std::filesystem::path historyFile);
    // Writes the list back (errors ignored: the list is a convenience).
    ~Trecent();
    Trecent(const Trecent&) = delete;
    Trecent& operator=(const Trecent&) = delete;

    // Puts `name` at the top; a name with "*" is no file and is ignored.
    void Add2RecentFileList(const std::string& name);
    const std::vector<std::string>& Liste() const { return Liste_; }
    // Writes the ten entries (empty beyond the list); false when the file could not be written.
    bool save() const;
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::vector<std::string> Liste_;
};

// Results of loading a preset.
enum PresetResult : int32_t {
    kPresetLoaded = 0,
    kPresetNoName = 1,
    kPresetWildcard = 2,
    kPresetMissing = 3,
};

// Where a preset name points: as given, or, for a bare name that does not exist, in the folder
// of the current preset. `kPresetLoaded` when it names a regular file.
PresetResult resolvePreset(const std::string& name, const std::filesystem::path& currentPreset,
                           std::filesystem::path& resolved);

// The setup name of the status bar: " default" while no preset is chosen (the path holds
// "*.txp"), else the preset's file name.
std::string presetSetupName(const std::string& presetPath);

} // namespace tonalyx
