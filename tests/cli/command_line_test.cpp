/*
 * Checks the command-line parser and the JSON writer used by the command-line tool.
 * CommandLine::parse checks arguments against a CommandDef, which lists value options, flags and
 * whether plain arguments are allowed. After parsing, get, has, plain and help read the result.
 * The checked readers (number, integer, required, reject) convert and range-check values, and only
 * the first failure is kept in error(). JsonWriter builds text through chained calls and places
 * commas and nesting itself.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonalyx::cli {
namespace {

// Fields: name, usage text, options taking a value, flags, and whether plain arguments are
// allowed. kNoFiles leaves the last one at its default, which the cases below show refuses plain
// arguments.
const CommandDef kFiles{"t", "usage\n", {"--rate", "--out"}, {"--json"}, true};
const CommandDef kNoFiles{"t", "usage\n", {"--rate", "--out"}, {"--json"}};

TEST(CommandLine, ParseAcceptsAndRefuses) {
    struct Case {
        const CommandDef* def;
        Args args;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {&kFiles, {"a.wav", "--rate", "8000", "--json", "b.wav"}, ""},
        {&kFiles, {"--rate"}, "option --rate needs a value"},
        {&kFiles, {"--bogus"}, "unknown option '--bogus'"},
        {&kFiles, {"-x"}, "unknown option '-x'"},
        {&kNoFiles, {"a.wav"}, "unexpected argument 'a.wav'"},
        // A value that looks like an option is still the value.
        {&kNoFiles, {"--out", "--json"}, ""},
    };
    for (const auto& c : cases) {
        CommandLine line;
        const bool ok = line.parse(*c.def, c.args);
        // error() is empty exactly when parse succeeds. The first argument labels the row.
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.args.front();
        EXPECT_EQ(line.error(), c.error) << c.args.front();
    }
}

TEST(CommandLine, ValuesFlagsPlainArgumentsAndHelp) {
    CommandLine line;
    // -h is accepted without being listed in the definition. A repeated --rate keeps the later
    // value, and plain arguments keep their order.
    ASSERT_TRUE(line.parse(kFiles, {"a.wav", "--rate", "8000", "-h", "--rate", "9000", "b"}));
    EXPECT_TRUE(line.help());
    EXPECT_FALSE(line.has("--json"));
    EXPECT_EQ(line.get("--rate"), "9000"); // the last one given counts
    EXPECT_EQ(line.get("--out"), std::nullopt);
    EXPECT_EQ(line.plain(), (Args{"a.wav", "b"}));
}

// An option that was not given passes and leaves its value alone. A failed integer check leaves
// rate at 48000. Once "--rate" has failed, later failures from required on an empty "--out" and
// from reject still return false but keep the first message.
TEST(CommandLine, CheckedValuesKeepTheFirstReason) {
    CommandLine line;
    ASSERT_TRUE(line.parse(kNoFiles, {"--rate", "12x", "--out", ""}));
    int64_t rate = 48000;
    std::string out;
    double absent = 7;
    EXPECT_TRUE(line.number("--missing", 0, 1, absent));
    EXPECT_EQ(absent, 7);
    EXPECT_FALSE(line.integer("--rate", 8000, 384000, rate));
    EXPECT_EQ(rate, 48000);
    EXPECT_FALSE(line.required("--out", out));
    EXPECT_FALSE(line.reject("later"));
    EXPECT_EQ(line.error(), "--rate must be a whole number from 8000 to 384000 (got '12x')");

    CommandLine range;
    // "1e9" is a valid number, so the refusal here comes from the range, not the parse.
    ASSERT_TRUE(range.parse(kNoFiles, {"--rate", "1e9"}));
    double r = 0;
    EXPECT_FALSE(range.number("--rate", 1, 10, r));
    EXPECT_EQ(range.error(), "--rate must be a number from 1 to 10 (got '1e9')");
}

TEST(JsonWriter, CommasNestingNumbersAndEscapes) {
    JsonWriter json;
    json.beginObject()
        .key("a")
        .beginArray()
        .integer(1)
        .number(0.1)
        .number(std::numeric_limits<double>::quiet_NaN())
        .formatted("2.50")
        .end()
        .key("b")
        .beginObject()
        .end()
        .key("c\"d")
        .string("x\ny\x01")
        .key("e")
        .beginArray()
        .beginObject()
        .key("f")
        .null()
        .end()
        .beginObject()
        .end()
        .end()
        .end();
    EXPECT_EQ(json.text(), "{\"a\": [1, 0.1, null, 2.50], \"b\": {}, \"c\\\"d\": \"x\\ny\\u0001\", "
                           "\"e\": [{\"f\": null}, {}]}");
}

} // namespace
} // namespace tonalyx::cli
