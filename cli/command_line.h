// What every tonalyx command shares: its arguments parsed one way ("--name value" options,
// flags, and plain arguments where the command takes them), the run of a command as
// parse -> validate -> act around its request record, and one JSON writer for its results.
#pragma once

#include "cli/commands.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tonalyx::cli {

struct CommandDef {
    const char* name;  // as typed after "tonalyx"
    const char* usage; // printed for --help, and after a bad argument
    std::vector<std::string> valued;
    std::vector<std::string> flags; // --help and -h are always known
    bool plainArguments = false;    // arguments not starting with '-' (file names)
    // After a bad argument, a pointer to --help instead of the whole usage (for usage texts so
    // long that they would bury the reason).
    bool hintOnError = false;
};

class CommandLine {
  public:
    // False with error() for an unknown option, an option without its value or a plain
    // argument the command does not take.
    bool parse(const CommandDef& def, const Args& args);

    bool help() const { return help_; }
    bool has(const std::string& flag) const;
    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::string>& plain() const { return plain_; }

    // Checked values: an absent option leaves `value` as it is. False, keeping the first
    // error, when present but not a number in [lo, hi].
    bool number(const std::string& name, double lo, double hi, double& value);
    bool integer(const std::string& name, int64_t lo, int64_t hi, int64_t& value);
    // A text option that must be there and not empty.
    bool required(const std::string& name, std::string& value);

    // Records a validation error (the first one counts); returns false.
    bool reject(const std::string& text);
    const std::string& error() const { return error_; }

  private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> plain_;
    bool help_ = false;
    std::string error_;
};

// Bad arguments: the reason and the usage on stderr, exit status 2.
int badArguments(const CommandDef& def, const std::string& error);
// A failure while acting: the reason on stderr, exit status 1.
int failure(const CommandDef& def, const std::string& text);

// A bad argument that shows only while acting: a device name the sound library lists no
// device for, or several. runCommand prints the reason (no usage: it would bury the list of
// candidates the reason holds) and exits with status 2.
class ActingArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs one command: parse, --help, validate the request, act. `validate` fills the request
// from the command line (false, with the reason in the command line, for bad arguments); `act`
// returns the exit status (0 success, 1 failure) or throws ActingArgumentError.
template <class Request, class Validate, class Act>
int runCommand(const CommandDef& def, const Args& args, Validate validate, Act act) {
    CommandLine line;
    if (!line.parse(def, args)) return badArguments(def, line.error());
    if (line.help()) {
        std::fputs(def.usage, stdout);
        return 0;
    }
    Request request;
    if (!validate(line, request) || !line.error().empty()) return badArguments(def, line.error());
    try {
        return act(request);
    } catch (const ActingArgumentError& e) {
        std::fprintf(stderr, "tonalyx %s: %s\n", def.name, e.what());
        return 2;
    }
}

// Builds one JSON text: objects, arrays, keys and values in the order they are written; the
// commas come by themselves. Numbers that are not finite are written as null.
class JsonWriter {
  public:
    JsonWriter& beginObject();
    JsonWriter& beginArray();
    JsonWriter& end();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    // Shortest text that reads back as the same double.
    JsonWriter& number(double v);
    JsonWriter& integer(int64_t v);
    // A number already formatted by the caller (or "null").
    JsonWriter& formatted(std::string_view number);
    JsonWriter& null();

    const std::string& text() const { return text_; }
    // The text and a line end on stdout.
    void print() const;

  private:
    void beforeValue();
    JsonWriter& open(char opener, char closer);
    std::string text_;
    std::vector<bool> first_; // per open container: nothing written in it yet
    std::vector<char> closers_;
    bool afterKey_ = false;
};

// A JSON string literal of `text` (quotes and escapes included).
std::string jsonString(std::string_view text);

} // namespace tonalyx::cli
