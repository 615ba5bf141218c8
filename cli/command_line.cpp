/*
 * Parses a command's arguments against its CommandDef into flags, option values and plain
 * arguments, then offers checked reads of those values that keep only the first error;
 * badArguments and failure print that error and return exit statuses 2 and 1. JsonWriter appends
 * to one text as calls arrive. It keeps a stack of "nothing written yet" marks and one of closing
 * characters, so commas and closers come out right, and afterKey_ lets the value after a key go
 * without a comma. jsonString quotes and escapes text for both the writer and callers building
 * JSON by hand.
 */
#include "cli/command_line.h"

#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tonalyx::cli {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& a) {
    return std::find(names.begin(), names.end(), a) != names.end();
}

} // namespace

// Reads left to right and the first matching branch wins, so --help and -h count even when def
// lists them, and a name in both def.flags and def.valued is taken as a flag. A valued option
// takes the next argument whatever it looks like, so "--level -6" gives the value "-6". Parsing
// stops at the first bad argument.
bool CommandLine::parse(const CommandDef& def, const Args& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            help_ = true;
        } else if (listed(def.flags, a)) {
            flags_.push_back(a);
        } else if (listed(def.valued, a)) {
            if (i + 1 >= args.size()) return reject("option " + a + " needs a value");
            values_.emplace_back(a, args[++i]);
        } else if (!a.empty() && a[0] == '-') {
            return reject("unknown option '" + a + "'");
        } else if (def.plainArguments) {
            plain_.push_back(a);
        } else {
            return reject("unexpected argument '" + a + "'");
        }
    }
    return true;
}

bool CommandLine::has(const std::string& flag) const {
    return listed(flags_, flag);
}

std::optional<std::string> CommandLine::get(const std::string& name) const {
    // The last one given counts.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

// Because this writes error_, a validator that calls reject but still returns true fails anyway:
// runCommand also checks error() after validation.
bool CommandLine::reject(const std::string& text) {
    if (error_.empty()) error_ = text;
    return false;
}

// The value is parsed only when the option was given. NaN and infinities are refused even when
// [lo, hi] would admit them. On refusal `value` keeps what the caller put there, and the message
// names the option, both bounds as formatGeneral renders them and the text as typed.
bool CommandLine::number(const std::string& name, double lo, double hi, double& value) {
    const auto text = get(name);
    if (!text) return true;
    const auto v = parseReal(*text);
    if (!v || !std::isfinite(*v) || *v < lo || *v > hi)
        return reject(name + " must be a number from " + formatGeneral(lo) + " to " +
                      formatGeneral(hi) + " (got '" + *text + "')");
    value = *v;
    return true;
}

// Bounds are inclusive and printed with to_string, so they appear exactly, unlike the formatted
// bounds of number().
bool CommandLine::integer(const std::string& name, int64_t lo, int64_t hi, int64_t& value) {
    const auto text = get(name);
    if (!text) return true;
    const auto v = parseInteger(*text);
    if (!v || *v < lo || *v > hi)
        return reject(name + " must be a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + " (got '" + *text + "')");
    value = *v;
    return true;
}

// An option given as an empty string counts as missing and gets the same message as leaving it
// out.
bool CommandLine::required(const std::string& name, std::string& value) {
    const auto text = get(name);
    if (!text || text->empty()) return reject(name + " is required");
    value = *text;
    return true;
}

int badArguments(const CommandDef& def, const std::string& error) {
    // The hint form names the command twice so the user can copy the help call; the other form
    // prints def.usage as is after a blank line, adding no line end of its own.
    if (def.hintOnError)
        std::fprintf(stderr, "tonalyx %s: %s\n(tonalyx %s --help lists the options)\n", def.name,
                     error.c_str(), def.name);
    else
        std::fprintf(stderr, "tonalyx %s: %s\n\n%s", def.name, error.c_str(), def.usage);
    return 2;
}

int failure(const CommandDef& def, const std::string& text) {
    std::fprintf(stderr, "tonalyx %s: %s\n", def.name, text.c_str());
    return 1;
}

// ---------------------------------------------------------------- JSON

void JsonWriter::beforeValue() {
    // The value right after key() gets no comma, because the key already took the container's
    // comma; clearing the mark here limits that to one value.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At top level first_ is empty, so values written outside any container get no commas at all.
    if (!first_.empty()) {
        if (!first_.back()) text_ += ", ";
        first_.back() = false;
    }
}

// The opening character counts as a value of the enclosing container (hence beforeValue first);
// end() pops the pushed mark and closer, so calls must nest. Example: beginObject, key "a",
// integer 1, key "b", beginArray, end, end gives {"a": 1, "b": []}.
JsonWriter& JsonWriter::open(char opener, char closer) {
    beforeValue();
    text_ += opener;
    first_.push_back(true);
    closers_.push_back(closer);
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    return open('{', '}');
}

JsonWriter& JsonWriter::beginArray() {
    return open('[', ']');
}

JsonWriter& JsonWriter::end() {
    first_.pop_back();
    text_ += closers_.back();
    closers_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    text_ += jsonString(name);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    text_ += jsonString(text);
    return *this;
}

// to_chars without a precision gives the shortest text that reads back as the same double, e.g.
// 0.1 is written as 0.1. Non-finite values become null because JSON has no literal for them.
JsonWriter& JsonWriter::number(double v) {
    if (!std::isfinite(v)) return null();
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return formatted(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

JsonWriter& JsonWriter::integer(int64_t v) {
    return formatted(std::to_string(v));
}

JsonWriter& JsonWriter::formatted(std::string_view number) {
    beforeValue();
    text_ += number;
    return *this;
}

JsonWriter& JsonWriter::null() {
    return formatted("null");
}

void JsonWriter::print() const {
    std::printf("%s\n", text_.c_str());
}

std::string jsonString(std::string_view text) {
    std::string s = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                s += buf;
            } else {
                s += static_cast<char>(c);
            }
        }
    }
    return s + "\"";
}

} // namespace tonalyx::cli
