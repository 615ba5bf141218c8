// In-memory INI documents. Section and key names compare ASCII case-insensitively and keep
// the spelling and order in which they first appeared. One document is shared per file path,
// so every owner of a path sees the same values; updateFile() writes the whole document back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tonalyx {

class IniDocument {
  public:
    // The shared document for this path; read from disk the first time the path is opened
    // (a missing or unreadable file gives an empty document).
    static std::shared_ptr<IniDocument> open(const std::filesystem::path& path);
    // A document that belongs to no file (presets in memory, tests).
    static std::shared_ptr<IniDocument> fromText(std::string_view text);

    const std::filesystem::path& path() const { return path_; }

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;
    int64_t readInt64(std::string_view section, std::string_view key, int64_t def) const;
    double readReal(std::string_view section, std::string_view key, double def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int64_t value);
    void writeReal(std::string_view section, std::string_view key, double value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    void eraseSection(std::string_view section);
    void deleteKey(std::string_view section, std::string_view key);
    void clear();

    // Replaces the content with the parsed text (UTF-8, or Windows-1252 when not valid UTF-8).
    void setText(std::string_view text);
    std::string text() const;

    // Re-reads the file; false (content unchanged) when it cannot be read. Only a regular file
    // of at most 16 MiB is read; anything else gives a warning through the notifier.
    bool reload();
    // Writes the whole document to its path; false when that fails, and when the file is there
    // but its last reading was refused (it is not a settings file, so it is not replaced).
    bool updateFile() const;

    IniDocument() = default;

  private:
    // Names are looked up through hash indexes folded to upper case, so reading a file with
    // many sections or keys stays linear; the vectors keep order and first spelling.
    struct FoldedHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using NameIndex = std::unordered_map<std::string, size_t, FoldedHash, FoldedEqual>;

    struct Entry {
        std::string key; // empty for a kept comment line
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        NameIndex keyIndex;
        void setValue(std::string_view key, std::string value);
        const Entry* find(std::string_view key) const;
        void reindex();
    };

    const Section* findSection(std::string_view name) const;
    Section* findSection(std::string_view name);
    Section& sectionFor(std::string_view name);
    void reindexSections();
    const Entry* findEntry(std::string_view section, std::string_view key) const;
    void parse(std::string_view text);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    bool refused_ = false;
    std::vector<Section> sections_;
    NameIndex sectionIndex_;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace tonalyx
