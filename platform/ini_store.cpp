#include "platform/ini_store.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <fstream>
#include <map>
#include <sstream>

namespace tonalyx {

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
    std::string clean(value);
    for (char& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    return clean;
}

std::map<std::string, std::weak_ptr<IniDocument>>& registry() {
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
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec) canonical = std::filesystem::absolute(path, ec);
    if (ec) canonical = path;
    std::string keyText = canonical.string();
    std::lock_guard lock(registryMutex());
    auto& docs = registry();
    if (auto it = docs.find(keyText); it != docs.end()) {
        if (auto existing = it->second.lock()) return existing;
    }
    auto doc = std::make_shared<IniDocument>();
    doc->path_ = canonical;
    doc->reload();
    docs[keyText] = doc;
    return doc;
}

std::shared_ptr<IniDocument> IniDocument::fromText(std::string_view text) {
    auto doc = std::make_shared<IniDocument>();
    doc->setText(text);
    return doc;
}

void IniDocument::parse(std::string_view text) {
    sections_.clear();
    std::string converted = toUtf8FromLegacy(text);
    // Byte-order marks carry nothing in a settings file, wherever they stand (files glued
    // together); the text is valid UTF-8 here, so removing them cannot form new ones.
    for (size_t at = converted.find("\xEF\xBB\xBF"); at != std::string::npos;
         at = converted.find("\xEF\xBB\xBF", at))
        converted.erase(at, 3);
    std::string_view rest = converted;
    Section* current = nullptr;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view trimmed = trimBlanks(line);
        if (trimmed.empty()) continue;
        if (trimmed.front() == '[') {
            size_t close = trimmed.find(']');
            std::string_view name = trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            name = trimBlanks(name);
            current = findSection(name);
            if (!current) {
                sections_.push_back(Section{std::string(name), {}});
                current = &sections_.back();
            }
            continue;
        }
        const bool comment = trimmed.front() == ';' || trimmed.front() == '#';
        size_t eq = line.find('=');
        std::string_view key = trimBlanks(line.substr(0, eq));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
        if (!comment && key.empty()) continue;
        if (!current) {
            // Lines before the first section belong to an unnamed one, kept so nothing is lost.
            sections_.push_back(Section{std::string(), {}});
            current = &sections_.back();
        }
        if (comment) {
            current->entries.push_back(Entry{std::string(), std::string(trimmed)});
            continue;
        }
        std::string cleanValue = singleLine(value);
        bool found = false;
        for (auto& e : current->entries) {
            if (!e.key.empty() && equalsIgnoreCase(e.key, key)) {
                e.value = std::move(cleanValue);
                found = true;
                break;
            }
        }
        if (!found) current->entries.push_back(Entry{std::string(key), std::move(cleanValue)});
    }
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
    for (const auto& s : sections_)
        if (equalsIgnoreCase(s.name, name)) return &s;
    return nullptr;
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
    for (auto& s : sections_)
        if (equalsIgnoreCase(s.name, name)) return &s;
    return nullptr;
}

const IniDocument::Entry* IniDocument::findEntry(std::string_view section,
                                                 std::string_view key) const {
    const Section* s = findSection(section);
    if (!s || key.empty()) return nullptr;
    for (const auto& e : s->entries)
        if (!e.key.empty() && equalsIgnoreCase(e.key, key)) return &e;
    return nullptr;
}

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
    bool hex = !t.empty() &&
               (t.find('$') != std::string_view::npos || t.find('x') != std::string_view::npos ||
                t.find('X') != std::string_view::npos);
    // 32-bit hexadecimal patterns such as $FFFFFFFF read as their two's complement value.
    if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL)
        return static_cast<int32_t>(static_cast<uint32_t>(*v));
    if (*v < INT32_MIN || *v > INT32_MAX) return def;
    return static_cast<int32_t>(*v);
}

double IniDocument::readReal(std::string_view section, std::string_view key, double def) const {
    auto v = parseReal(readString(section, key, ""));
    return v ? *v : def;
}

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
    if (key.empty()) return;
    std::string clean = singleLine(value);
    std::lock_guard lock(mutex_);
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back(Section{std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& e : s->entries) {
        if (!e.key.empty() && equalsIgnoreCase(e.key, key)) {
            e.value = std::move(clean);
            return;
        }
    }
    s->entries.push_back(Entry{std::string(key), std::move(clean)});
}

void IniDocument::writeInteger(std::string_view section, std::string_view key, int64_t value) {
    writeString(section, key, std::to_string(value));
}

void IniDocument::writeReal(std::string_view section, std::string_view key, double value) {
    writeString(section, key, formatShortest(value));
}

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
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (equalsIgnoreCase(it->name, section)) {
            sections_.erase(it);
            return;
        }
    }
}

void IniDocument::deleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    Section* s = findSection(section);
    if (!s) return;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
        if (!it->key.empty() && equalsIgnoreCase(it->key, key)) {
            s->entries.erase(it);
            return;
        }
    }
}

void IniDocument::clear() {
    std::lock_guard lock(mutex_);
    sections_.clear();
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
        if (!s.name.empty() || !out.empty()) out += "[" + s.name + "]\n";
        for (const auto& e : s.entries) {
            if (e.key.empty())
                out += e.value + "\n";
            else
                out += e.key + "=" + e.value + "\n";
        }
        out += "\n";
    }
    return out;
}

bool IniDocument::reload() {
    if (path_.empty()) return false;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec)) clear();
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    setText(buffer.str());
    return true;
}

bool IniDocument::updateFile() const {
    if (path_.empty()) return false;
    std::string content = text();
    // Write beside the target and rename, so a failed write never leaves half a settings file.
    std::filesystem::path tmp = path_;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path_, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace tonalyx
