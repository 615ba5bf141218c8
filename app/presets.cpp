/*
 * Reads and writes the preset slots and the recent-preset list in INI documents, and resolves a
 * preset name to a file. Trecent loads its list in the constructor and changes it in memory
 * through Add2RecentFileList. save writes the list back and is also called by the destructor.
 */
#include "app/presets.h"

#include "platform/ini_store.h"

#include <algorithm>
#include <system_error>

namespace tonalyx {

namespace {
constexpr std::string_view kHistory = "HISTORY";
constexpr const char* kSlotFiles[] = {"SPL1khz.txp",     "FreqResNoise.txp", "sweep_fast.txp",
                                      "sweep_async.txp", "freqResDirac.txp", "freqResMLS.txp"};
} // namespace

std::string Tpreset::defaultFile(int32_t number) {
    // Slots are numbered from 1, so slot 1 maps to index 0, and the numbers 0 or 7 give an empty
    // name.
    if (number < 1 || number > static_cast<int32_t>(std::size(kSlotFiles))) return {};
    return kSlotFiles[number - 1];
}

void Tpreset::LoadfromIni(const IniDocument& ini, std::string_view Topic,
                          const std::filesystem::path& dataFolder) {
    const std::string n = std::to_string(Nummer);
    const std::string file = defaultFile(Nummer);
    // Slot 3 reads Fname3, defaulting to the data folder joined with sweep_fast.txp, and FaHint3,
    // defaulting to the bare file name.
    FFname = ini.readString(Topic, "Fname" + n, (dataFolder / file).string());
    FaHint = ini.readString(Topic, "FaHint" + n, file);
}

void Tpreset::SaveToIni(IniDocument& ini, std::string_view Topic) const {
    const std::string n = std::to_string(Nummer);
    ini.writeString(Topic, "Fname" + n, FFname);
    ini.writeString(Topic, "FaHint" + n, FaHint);
}

Trecent::Trecent(std::filesystem::path historyFile) : file_(std::move(historyFile)) {
    auto ini = IniDocument::open(file_);
    for (size_t i = 0; i < kRecentEntries; ++i) {
        const std::string entry = ini->readString(kHistory, "ENTRY" + std::to_string(i), "");
        // Empty entries, names with '*' and repeats are skipped, so a name stored twice keeps only
        // its lower-numbered entry.
        if (!entry.empty() && entry.find('*') == std::string::npos &&
            std::find(Liste_.begin(), Liste_.end(), entry) == Liste_.end())
            Liste_.push_back(entry);
    }
    std::error_code ec;
    // The error_code overload does not throw; an error counts as a missing file and leads to a
    // save.
    if (!std::filesystem::exists(file_, ec)) save();
}

Trecent::~Trecent() {
    save();
}

void Trecent::Add2RecentFileList(const std::string& name) {
    if (name.empty() || name.find('*') != std::string::npos) return;
    // Removing before inserting keeps the list free of duplicates: adding b to a, b, c gives b, a,
    // c. An eleventh name drops the oldest.
    Liste_.erase(std::remove(Liste_.begin(), Liste_.end(), name), Liste_.end());
    Liste_.insert(Liste_.begin(), name);
    if (Liste_.size() > kRecentEntries) Liste_.resize(kRecentEntries);
}

bool Trecent::save() const {
    if (file_.empty()) return false;
    auto ini = IniDocument::open(file_);
    // All ten keys are written, with blanks past the list, so entries left from a longer list are
    // cleared.
    for (size_t i = 0; i < kRecentEntries; ++i)
        ini->writeString(kHistory, "ENTRY" + std::to_string(i),
                         i < Liste_.size() ? Liste_[i] : std::string());
    return ini->updateFile();
}

PresetResult resolvePreset(const std::string& name, const std::filesystem::path& currentPreset,
                           std::filesystem::path& resolved) {
    if (name.empty()) return kPresetNoName;
    if (name.find('*') != std::string::npos) return kPresetWildcard;
    std::filesystem::path p(name);
    std::error_code ec;
    // Only a bare name that is not found as given is looked up in the current preset's folder; a
    // name with a folder part is kept as given.
    if (!std::filesystem::exists(p, ec) && !p.has_parent_path())
        p = currentPreset.parent_path() / p;
    if (!std::filesystem::is_regular_file(p, ec)) return kPresetMissing;
    resolved = p;
    return kPresetLoaded;
}

std::string presetSetupName(const std::string& presetPath) {
    if (presetPath.empty() || presetPath.find("*.txp") != std::string::npos) return " default";
    return std::filesystem::path(presetPath).filename().string();
}

} // namespace tonalyx
