// Settings fixtures: a file as an earlier build wrote it, with a value off its default in every
// key, loaded and saved again. `checkSettingsFixture` loads <folder>/<name>.ini through
// `roundTrip`, which describes the loaded members (one StateText line each) and saves them over
// the file and into a new one; the file's bytes, the new file's (<name>.fresh.ini) and the
// description (<name>.state) must stay as the fixture set holds them.
//
// A new fixture: put the file as written into TONALYX_SETTINGS_SEEDS (a folder) and run the test
// with that variable set and a filter naming the new case; it writes the three files from the
// seed once the build's writing has settled. Never regenerate an existing fixture to make a
// failure go away: the failure is the finding.
#pragma once

#include "tests/support/file_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace tonalyx::test {

inline std::string readWhole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeWhole(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// One line per member: "name=value", reals with every digit.
class StateText {
  public:
    template <class T> void add(const char* name, const T& v) {
        out_ << name << '=';
        if constexpr (std::is_same_v<T, bool>) {
            out_ << (v ? "true" : "false");
        } else if constexpr (std::is_enum_v<T>) {
            out_ << static_cast<long long>(v);
        } else if constexpr (std::is_floating_point_v<T>) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(v));
            out_ << buf;
        } else if constexpr (std::is_integral_v<T>) {
            out_ << static_cast<long long>(v);
        } else {
            out_ << '"' << v << '"';
        }
        out_ << '\n';
    }
    std::string str() const { return out_.str(); }

  private:
    std::ostringstream out_;
};

#define TONALYX_STATE(s, expr) (s).add(#expr, (expr))

// Loads `in`, returns the description of what was loaded, saves into every path of `outs`.
using SettingsRoundTrip = std::function<std::string(
    const std::filesystem::path& in, const std::vector<std::filesystem::path>& outs)>;

inline void checkSettingsFixture(const std::filesystem::path& folder, const std::string& name,
                                 const SettingsRoundTrip& roundTrip) {
    namespace fs = std::filesystem;
    TempFolder dir;
    const fs::path fixtureFile = folder / (name + ".ini");
    const fs::path freshFile = folder / (name + ".fresh.ini");
    const fs::path stateFile = folder / (name + ".state");
    const char* seeds = std::getenv("TONALYX_SETTINGS_SEEDS");
    std::string fixture = readWhole(seeds ? fs::path(seeds) / (name + ".ini") : fixtureFile);
    ASSERT_FALSE(fixture.empty()) << name;
    // Saved over the file it was loaded from, as the programs do, and into a new file, which
    // shows every key the save writes and in which order. A seed is what a user might have
    // written; the fixture is what the build makes of it once its writing has settled (some
    // keys are written and never read).
    for (int pass = 0;; ++pass) {
        const fs::path in = dir.path() / ("in" + std::to_string(pass) + ".ini");
        const fs::path fresh = dir.path() / ("fresh" + std::to_string(pass) + ".ini");
        writeWhole(in, fixture);
        const std::string state = roundTrip(in, {in, fresh});
        const std::string written = readWhole(in);
        if (!seeds) {
            EXPECT_EQ(state, readWhole(stateFile)) << name;
            EXPECT_EQ(written, fixture) << name;
            EXPECT_EQ(readWhole(fresh), readWhole(freshFile)) << name;
            return;
        }
        if (written == fixture) {
            writeWhole(fixtureFile, written);
            writeWhole(freshFile, readWhole(fresh));
            writeWhole(stateFile, state);
            GTEST_SKIP() << "fixture written from the seed after " << pass << " passes";
        }
        ASSERT_LT(pass, 4) << "the written file does not settle";
        fixture = written;
    }
}

} // namespace tonalyx::test
