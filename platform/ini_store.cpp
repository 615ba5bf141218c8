/*
 * Keeps settings files as in-memory documents made of ordered sections and entries, with
 * case-insensitive indexes for lookup. open shares one document per canonical path through a
 * process-wide registry of weak pointers. parse builds the sections from text, the read and write
 * methods work on the document under its mutex, and updateFile writes text() back to the file.
 * Entries keep their order and comment lines are stored as entries with an empty key, so writing a
 * file back keeps its layout, apart from blank lines and the blanks around keys and comments.
 */
#include "platform/ini_store.h"

#include "platform/file_access.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"
#include "platform/text.h"

#include <cstdlib>
#include <map>

namespace tonalyx {

// Folds only ASCII a..z; every other byte must match exactly, so the UTF-8 forms of "é" and "É"
// differ.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

namespace {

// A value is one line: a line break inside it would split it into two entries on the next read,
// so reading and writing both turn line-break characters into blanks.
std::string singleLine(std::string_view value) {
    // Each break character becomes one blank: "a\r\nb" turns into "a  b".
    std::string clean(value);
    for (char& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    return clean;
}

std::map<std::string, std::weak_ptr<IniDocument>>& registry() {
    // Weak pointers: a document lives only while some caller holds it, and an expired entry stays
    // until the next open of that path replaces it.
    static std::map<std::string, std::weak_ptr<IniDocument>> docs;
    return docs;
}
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

} // namespace

std::shared_ptr<IniDocument> IniDocument::open(const std::filesystem::path& path) {
    std::error_code ec;
    // Resolving the path lets "./x/../s.ini" and "s.ini" share one document; if that fails, the
    // absolute path is used, and if that also fails, the path as given.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) canonical = std::filesystem::absolute(path, ec);
    if (ec) canonical = path;
    std::string keyText = canonical.string();
    // The lock covers both the lookup and the creation, so two threads opening the same path get
    // the same document.
    std::lock_guard lock(registryMutex());
    auto& docs = registry();
    if (auto it = docs.find(keyText); it != docs.end()) {
        // An expired entry falls through, and the new document is stored under the same key.
        if (auto existing = it->second.lock()) return existing;
    }
    auto doc = std::make_shared<IniDocument>();
    doc->path_ = canonical;
    // The first opening in this process is the program's start for this file: what a write
    // killed before its rename left beside it is of no use to anyone.
    removeOrphanedTemporaries(canonical);
    // The document is registered even when no file exists yet; writes then go into memory until
    // updateFile creates the file.
    doc->reload();
    docs[keyText] = doc;
    return doc;
}

std::shared_ptr<IniDocument> IniDocument::fromText(std::string_view text) {
    auto doc = std::make_shared<IniDocument>();
    // The document has no path, so reload and updateFile return false and the text lives only in
    // memory.
    doc->setText(text);
    return doc;
}

size_t IniDocument::FoldedHash::operator()(std::string_view s) const {
    // FNV-1a over the upper-cased bytes: equal under equalsIgnoreCase means equal hash.
    uint64_t h = 1469598103934665603ULL;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
        h = (h ^ c) * 1099511628211ULL;
    }
    return static_cast<size_t>(h);
}

bool IniDocument::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return equalsIgnoreCase(a, b);
}

void IniDocument::Section::setValue(std::string_view key, std::string value) {
    // A key written again keeps its place and its first spelling; only the value changes. Setting
    // "SIZE" after "Size=1" gives "Size=2".
    if (auto it = keyIndex.find(key); it != keyIndex.end()) {
        entries[it->second].value = std::move(value);
        return;
    }
    // The new index is the current size, and the push comes right after, so the index and entries
    // stay in step.
    keyIndex.emplace(std::string(key), entries.size());
    entries.push_back(Entry{std::string(key), std::move(value)});
}

const IniDocument::Entry* IniDocument::Section::find(std::string_view key) const {
    // Comment lines are entries with an empty key, so an empty key must never match them.
    if (key.empty()) return nullptr;
    auto it = keyIndex.find(key);
    return it == keyIndex.end() ? nullptr : &entries[it->second];
}

void IniDocument::Section::reindex() {
    keyIndex.clear();
    // Erasing an entry moves every later one down by one, so the whole index is rebuilt; comment
    // entries are not indexed.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].key.empty()) keyIndex.emplace(entries[i].key, i);
}

void IniDocument::reindexSections() {
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        sectionIndex_.emplace(sections_[i].name, i);
}

IniDocument::Section& IniDocument::sectionFor(std::string_view name) {
    // Section names match case-insensitively; the spelling seen first is the one kept.
    if (auto it = sectionIndex_.find(name); it != sectionIndex_.end()) return sections_[it->second];
    sectionIndex_.emplace(std::string(name), sections_.size());
    // push_back may reallocate and move every section, so references to sections must not be held
    // across this call.
    sections_.push_back(Section{std::string(name), {}, {}});
    return sections_.back();
}

void IniDocument::parse(std::string_view text) {
    sections_.clear();
    sectionIndex_.clear();
    std::string converted = toUtf8FromLegacy(text);
    // Byte-order marks carry nothing in a settings file, wherever they stand (files glued
    // together); the text is valid UTF-8 here, so removing them cannot form new ones.
    if (converted.find("\xEF\xBB\xBF") != std::string::npos) {
        std::string kept;
        kept.reserve(converted.size());
        // Copies byte by byte and skips each three-byte mark wherever it stands.
        for (size_t at = 0; at < converted.size();) {
            if (converted.compare(at, 3, "\xEF\xBB\xBF") == 0) {
                at += 3;
                continue;
            }
            kept.push_back(converted[at++]);
        }
        converted = std::move(kept);
    }
    std::string_view rest = converted;
    // An index, not a pointer: adding a section may move the others.
    size_t current = SIZE_MAX;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line without a line break is still read; a final "\n" leaves rest empty and ends
        // the loop.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // Every trailing CR is removed, so "\r\r\n" endings read cleanly.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = trimBlanks(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() == '[') {
            // A header without "]" takes the rest of the line as its name; text after "]" is
            // ignored. "[ WOB ] x" gives the section "WOB".
            size_t close = trimmed.find(']');
            std::string_view name = trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            name = trimBlanks(name);
            // The index is taken from the pointer before any later push_back can move the
            // sections.
            current = static_cast<size_t>(&sectionFor(name) - sections_.data());
            continue;
        }
        const bool comment = trimmed.front() == ';' || trimmed.front() == '#';
        // The split uses the untrimmed line: the key is trimmed, but the value keeps its blanks,
        // so " a = 1 " gives key "a" and value " 1 ". A line without "=" becomes a key with an
        // empty value.
        size_t eq = line.find('=');
        std::string_view key = trimBlanks(line.substr(0, eq));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
        // A line such as "=x" has no key and is dropped.
        if (!comment && key.empty()) continue;
        // Lines before the first section belong to an unnamed one, kept so nothing is lost.
        if (current == SIZE_MAX) current = static_cast<size_t>(&sectionFor("") - sections_.data());
        Section& s = sections_[current];
        // The trimmed comment text is kept in order as the value of a keyless entry.
        if (comment)
            s.entries.push_back(Entry{std::string(), std::string(trimmed)});
        else
            s.setValue(key, singleLine(value));
    }
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
    auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
    auto it = sectionIndex_.find(name);
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Entry* IniDocument::findEntry(std::string_view section,
                                                 std::string_view key) const {
    const Section* s = findSection(section);
    return s ? s->find(key) : nullptr;
}

// Only the string lookup runs under the lock; the typed readers below parse the copied text
// without it.
std::string IniDocument::readString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    std::lock_guard lock(mutex_);
    const Entry* e = findEntry(section, key);
    return e ? e->value : std::string(def);
}

int64_t IniDocument::readInt64(std::string_view section, std::string_view key, int64_t def) const {
    std::string text = readString(section, key, "");
    auto v = parseInteger(text);
    return v ? *v : def;
}

int32_t IniDocument::readInteger(std::string_view section, std::string_view key,
                                 int32_t def) const {
    std::string text = readString(section, key, "");
    auto v = parseInteger(text);
    if (!v) return def;
    std::string_view t = trimBlanks(text);
    // Any "$", "x" or "X" in the text counts as a hexadecimal marker.
    bool hex = !t.empty() &&
               (t.find('$') != std::string_view::npos || t.find('x') != std::string_view::npos ||
                t.find('X') != std::string_view::npos);
    // 32-bit hexadecimal patterns such as $FFFFFFFF read as their two's complement value.
    if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL)
        return static_cast<int32_t>(static_cast<uint32_t>(*v));
    // A decimal value outside the int32 range gives def instead of wrapping.
    if (*v < INT32_MIN || *v > INT32_MAX) return def;
    return static_cast<int32_t>(*v);
}

double IniDocument::readReal(std::string_view section, std::string_view key, double def) const {
    auto v = parseReal(readString(section, key, ""));
    return v ? *v : def;
}

// "true", "yes", "false" and "no" match in any case; other text is read as a number, where
// non-zero is true; text that is neither gives def, as does a missing key.
bool IniDocument::readBool(std::string_view section, std::string_view key, bool def) const {
    std::string text(trimBlanks(readString(section, key, "")));
    if (text.empty()) return def;
    if (equalsIgnoreCase(text, "true") || equalsIgnoreCase(text, "yes")) return true;
    if (equalsIgnoreCase(text, "false") || equalsIgnoreCase(text, "no")) return false;
    auto v = parseInteger(text);
    return v ? *v != 0 : def;
}

void IniDocument::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    // An empty key would be stored as a comment line, so such a write is ignored.
    if (key.empty()) return;
    std::string clean = singleLine(value);
    std::lock_guard lock(mutex_);
    sectionFor(section).setValue(key, std::move(clean));
}

void IniDocument::writeInteger(std::string_view section, std::string_view key, int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniDocument::writeReal(std::string_view section, std::string_view key, double value) {
    writeString(section, key, formatShortest(value));
}

// Written as "1" or "0", which readBool reads back.
void IniDocument::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

bool IniDocument::sectionExists(std::string_view section) const {
    std::lock_guard lock(mutex_);
    return findSection(section) != nullptr;
}

bool IniDocument::valueExists(std::string_view section, std::string_view key) const {
    std::lock_guard lock(mutex_);
    return findEntry(section, key) != nullptr;
}

std::vector<std::string> IniDocument::sections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& s : sections_)
        if (!s.name.empty()) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const auto& e : s->entries)
            if (!e.key.empty()) out.push_back(e.key);
    return out;
}

void IniDocument::eraseSection(std::string_view section) {
    std::lock_guard lock(mutex_);
    auto it = sectionIndex_.find(section);
    if (it == sectionIndex_.end()) return;
    // Erasing moves every later section down by one, so the whole index is rebuilt.
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    reindexSections();
}

void IniDocument::deleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    Section* s = findSection(section);
    if (!s) return;
    auto it = s->keyIndex.find(key);
    if (it == s->keyIndex.end()) return;
    s->entries.erase(s->entries.begin() + static_cast<std::ptrdiff_t>(it->second));
    s->reindex();
}

void IniDocument::clear() {
    std::lock_guard lock(mutex_);
    sections_.clear();
    sectionIndex_.clear();
}

void IniDocument::setText(std::string_view text) {
    std::lock_guard lock(mutex_);
    parse(text);
}

std::string IniDocument::text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& s : sections_) {
        if (s.name.empty() && s.entries.empty()) continue;
        // The unnamed section gets no header when it comes first, so leading lines return above
        // the first header. If it comes later, it is written as "[]", which parse reads back as
        // the same unnamed section.
        if (!s.name.empty() || !out.empty()) out += "[" + s.name + "]\n";
        for (const auto& e : s.entries) {
            if (e.key.empty())
                out += e.value + "\n";
            else
                out += e.key + "=" + e.value + "\n";
        }
        // Each section ends with a blank line; parse skips blank lines, so they do not pile up
        // over repeated loads and saves.
        out += "\n";
    }
    return out;
}

bool IniDocument::reload() {
    if (path_.empty()) return false;
    FileText file = readRegularFile(path_, kMaxSettingsFileBytes);
    // A file that is there but could not be read is the user's: never written over.
    refused_ = file.status != FileStatus::Ok && file.status != FileStatus::Missing;
    switch (file.status) {
    case FileStatus::Ok:
        setText(file.text);
        return true;
    case FileStatus::Missing:
        // A missing file empties the document; a later updateFile can create the file.
        clear();
        return false;
    case FileStatus::NotRegular:
    case FileStatus::TooLarge:
        notifier().warning("Settings file not used: " + file.message);
        return false;
    case FileStatus::Failed:
        break;
    }
    return false;
}

bool IniDocument::updateFile() const {
    if (path_.empty() || refused_) return false;
    // Renaming over a FIFO or a device would replace something that is not ours.
    if (!unwritableTargetReason(path_).empty()) return false;
    // Written beside the target and renamed, so a failed or killed write never leaves half a
    // settings file.
    std::string message;
    // text() takes the mutex itself, and updateFile holds no lock of its own while building the
    // text.
    return writeFileReplacing(path_, text(), message);
}

} // namespace tonalyx
