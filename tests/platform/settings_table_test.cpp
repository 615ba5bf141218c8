// The settings table: what loading makes of each value a row can meet, and what saving writes.
#include "platform/settings_table.h"

#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tonalyx {
namespace {

// One field per stored form: bool, 32- and 64-bit integers, double, float and string, plus a
// nested double reached through two member pointers.
struct Rec {
    bool flag = false;
    int32_t count = 0;
    int64_t wide = 0;
    double level = 0;
    float gain = 0;
    std::string name;
    struct Inner {
        double x = 0;
    } inner;
};

// The caller's context, which a row can draw its default from; 7 here.
struct Ctx {
    int32_t count = 7;
};

using Row = Setting<Rec, Ctx>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// One value read through one row, from a section holding `text` under the key "k".
Rec loadOne(const Row& row, std::string_view text, Rec start = {}) {
    auto doc = IniDocument::fromText(text.empty() ? "[s]\n" : "[s]\nk=" + std::string(text) + "\n");
    const Row table[] = {row};
    loadTable(table, *doc, "s", start, Ctx{});
    return start;
}

TEST(SettingsTable, LoadCoercesAsTheRowDeclares) {
    // Each row binds a key and default to a member, and the range policy chooses between clamping
    // and falling back to the default.
    const Row clampCount = Row::of<&Rec::count>("k", 5).range(0, 10, OutOfRange::Clamp);
    const Row defaultCount = Row::of<&Rec::count>("k", 5).range(0, 10, OutOfRange::UseDefault);
    const Row clampLevel = Row::of<&Rec::level>("k", 1.5).range(-1, 2, OutOfRange::Clamp);
    const Row finiteLevel = Row::of<&Rec::level>("k", 1.5).finite();
    const Row defaultLevel = Row::of<&Rec::level>("k", 1.5).range(-1, 2, OutOfRange::UseDefault);
    const Row shortGain = Row::of<&Rec::gain>("k", 3.0).as(SettingForm::ShortReal).finite();
    struct Case {
        const char* what;
        const Row& row;
        const char* text;
        double expected;
        // Names the double member to read for real rows; left null, the case reads count.
        double Rec::*real = nullptr;
    };
    const Case cases[] = {
        {"missing key gives the default", clampCount, "", 5},
        {"inside the range", clampCount, "3", 3},
        {"below clamps", clampCount, "-4", 0},
        {"above clamps", clampCount, "99", 10},
        {"above takes the default", defaultCount, "99", 5},
        {"hex is an integer", defaultCount, "$A", 10},
        {"real clamps", clampLevel, "7.5", 2, &Rec::level},
        {"infinity clamps", clampLevel, "-inf", -1, &Rec::level},
        {"NaN is no number", finiteLevel, "nan", 1.5, &Rec::level},
        {"comma as the point", finiteLevel, "0,25", 0.25, &Rec::level},
        {"NaN is outside a range", defaultLevel, "nan", 1.5, &Rec::level},
    };
    for (const Case& c : cases) {
        const Rec r = loadOne(c.row, c.text);
        // count is converted to double so one comparison serves both kinds of row.
        const double got = c.real ? r.*(c.real) : r.count;
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // A short real that does not fit a float is not finite there.
    EXPECT_EQ(loadOne(shortGain, "1e300").gain, 3.0f);
    // A value that fits a float is stored rounded to single precision, so it equals 0.1f.
    EXPECT_EQ(loadOne(shortGain, "0.1").gain, 0.1f);
}

// A stored value that loading replaces is reported once, naming section, key and both values;
// nothing is reported where the file holds no such value or the value is the file's own. Once
// per process: a section loaded twice before the corrected value is saved is not reported twice
// (so the values here are not used by the other tests of this program).
TEST(SettingsTable, AReplacedStoredValueIsReportedOnce) {
    const Row clampLevel = Row::of<&Rec::level>("k", 1.5).finite().range(-1, 2, OutOfRange::Clamp);
    // -1 marks "no value" and loads the default silently, while -2 is outside the range and warned
    // once. Its repeat is silent because reporting is once per process.
    const Row unset =
        Row::of<&Rec::level>("k", 1.5).unsetBy(-1).range(0, 2, OutOfRange::UseDefault);
    // quietly() keeps a value such as "inf", which finite() replaces, from being reported.
    const Row quiet = Row::of<&Rec::level>("k", 1.5).finite().quietly();
    const Row shortGain = Row::of<&Rec::gain>("k", 3.0).as(SettingForm::ShortReal).finite();
    struct Case {
        const char* what;
        const Row& row;
        const char* text;
        const char* warning; // empty: none
    } cases[] = {
        {"above the range", clampLevel, "7.25",
         "Settings [s] k=7.25: outside its valid range; using 2."},
        {"not a number", clampLevel, "-nan",
         "Settings [s] k=-nan: outside its valid range; using 1.5."},
        {"inside", clampLevel, "0.5", ""},
        {"missing key", clampLevel, "", ""},
        {"the file's marker of no value", unset, "-1", ""},
        {"below, not the marker", unset, "-2", "Settings [s] k=-2"},
        {"the same line again", unset, "-2", ""},
        {"a value the program writes", quiet, "inf", ""},
        {"single-precision rounding", shortGain, "0.1", ""},
        {"beyond single precision", shortGain, "2e300", "Settings [s] k=2e300"},
    };
    for (const Case& c : cases) {
        CapturingNotifier capture;
        // setNotifier returns the notifier it replaces, which is put back after each case.
        Notifier* previous = setNotifier(&capture);
        loadOne(c.row, c.text);
        setNotifier(previous);
        if (*c.warning == 0) {
            EXPECT_TRUE(capture.notices.empty()) << c.what << ": " << capture.notices[0].text;
        } else {
            ASSERT_EQ(capture.notices.size(), 1u) << c.what;
            // rfind at position 0 checks only that the notice begins with the expected text.
            EXPECT_EQ(capture.notices[0].text.rfind(c.warning, 0), 0u)
                << c.what << ": " << capture.notices[0].text;
        }
    }
}

TEST(SettingsTable, DrawableRangesHaveAFiniteSpanThatIsNotLostInTheEnds) {
    EXPECT_TRUE(drawableRange(-100, 0));
    EXPECT_TRUE(drawableRange(1e-12, 2e-12));
    EXPECT_FALSE(drawableRange(-1e308, 1e308)); // the span overflows
    EXPECT_FALSE(drawableRange(5, 5));
    EXPECT_FALSE(drawableRange(1e20, 1e20 + 1e3)); // the ends round to one value
    EXPECT_FALSE(drawableRange(0, std::numeric_limits<double>::quiet_NaN()));
    // Reversed ends and an infinite end are refused like an empty span.
    EXPECT_FALSE(drawableRange(3, -3));
    EXPECT_FALSE(drawableRange(0, kInf));
}

TEST(SettingsTable, DefaultsFromTheCallerOrTheRecord) {
    // With no key, the default comes from Ctx, whose count is 7.
    const Row fromContext = Row::of<&Rec::count>("k", 0).defaultFrom(
        [](const Ctx& c, SettingValue& d) { d.i = c.count; });
    EXPECT_EQ(loadOne(fromContext, "").count, 7);
    Rec start;
    start.name = "kept";
    // With no key, keepsCurrent leaves the record's value instead of writing the default "lost". A
    // present key still loads.
    const Row keeps = Row::of<&Rec::name>("k", "lost").keepsCurrent();
    EXPECT_EQ(loadOne(keeps, "", start).name, "kept");
    EXPECT_EQ(loadOne(keeps, "new", start).name, "new");
    // The callback sees the loaded value and the default: odd 3 is replaced by 4, and even 6 is
    // kept.
    const Row adjusted = Row::of<&Rec::count>("k", 4).adjusted(
        [](SettingValue& v, const SettingValue& def) { v.i = v.i % 2 ? def.i : v.i; });
    EXPECT_EQ(loadOne(adjusted, "3").count, 4);
    EXPECT_EQ(loadOne(adjusted, "6").count, 6);
}

TEST(SettingsTable, SaveWritesEachRowInOrderInItsForm) {
    Rec r;
    r.flag = true;
    r.count = -3;
    r.wide = 0xFFFFFFFFll;
    r.level = 0.1;
    r.gain = 0.1f;
    r.name = "a b";
    r.inner.x = 2.5;
    const Row rows[] = {
        Row::of<&Rec::name>("Name", ""),
        Row::of<&Rec::flag>("Flag", false),
        Row::of<&Rec::count>("Count", 0),
        Row::of<&Rec::wide>("Wide", 0).as(SettingForm::Int64),
        Row::of<&Rec::level>("Level", 0.0),
        Row::of<&Rec::gain>("Gain", 0.0).as(SettingForm::ShortReal),
        Row::of<&Rec::inner, &Rec::Inner::x>("X", 0.0).in("other"),
        Row::of<&Rec::count>("ReadOnly", 0).readOnly(),
        Row::of<&Rec::count>("Never", 0).writtenWhen([](const Rec& x) { return x.count > 0; }),
        Row::of<&Rec::count>("Always", 0).writtenWhen([](const Rec& x) { return x.count < 0; }),
    };
    auto doc = IniDocument::fromText("");
    saveTable(rows, *doc, "s", r);
    // Rows are written in table order, and each section ends with a blank line. The bool is
    // written as 1 and 0xFFFFFFFF in 64-bit form as 4294967295. The row moved by in("other") goes
    // to its own section after [s]. The readOnly row is skipped, and since count is -3 only the
    // "Always" predicate passes.
    EXPECT_EQ(doc->text(), "[s]\nName=a b\nFlag=1\nCount=-3\nWide=4294967295\nLevel=0.1\n"
                           "Gain=0.1\nAlways=-3\n\n[other]\nX=2.5\n\n");
    Rec back;
    // Reading the saved text back restores the string, the 64-bit value, the float and the nested
    // member exactly.
    loadTable(rows, *doc, "s", back, Ctx{});
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.wide, r.wide);
    EXPECT_EQ(back.gain, r.gain);
    EXPECT_EQ(back.inner.x, r.inner.x);
}

TEST(SettingsTable, WrittenOnlyAndIgnoredRowsLeaveTheRecord) {
    Rec start;
    start.count = 9;
    // Both rows leave count at 9 even though the file holds k=1.
    EXPECT_EQ(loadOne(Row::of<&Rec::count>("k", 0).writtenOnly(), "1", start).count, 9);
    EXPECT_EQ(loadOne(Row::of<&Rec::count>("k", 0).ignoredOnLoad(), "1", start).count, 9);
}

} // namespace
} // namespace tonalyx
