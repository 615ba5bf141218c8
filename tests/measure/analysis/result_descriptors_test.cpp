// The result descriptors: the --analyses words both commands parse, the level units every front
// end offers, and the numbers a channel reports, "no value" included.
#include "measure/analysis/result_descriptors.h"
#include "measure/level_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tonalyx;

namespace {

// ORs the bit of each listed analysis into one set: an empty list gives 0, and a repeated analysis
// changes nothing. Being constexpr, it can fill the case tables below.
constexpr AnalysisSet bits(std::initializer_list<Analysis> list) {
    AnalysisSet s = 0;
    for (Analysis a : list)
        s |= analysisBit(a);
    return s;
}

// Each word list either parses to exactly the expected set or fails, leaving the set untouched and
// an error naming the bad word. Case and blanks around words are ignored, repeated words merge,
// "all" is only accepted when allowAll is true, and an empty word fails.
TEST(ResultDescriptors, AnalysisListsParseOrNameTheBadWord) {
    const AnalysisSet all =
        bits({Analysis::Level, Analysis::Distortion, Analysis::Imd, Analysis::ModDist,
              Analysis::SignalToNoise, Analysis::WowFlutter});
    struct Case {
        const char* text;
        bool allowAll;
        bool ok;
        AnalysisSet set; // when ok
        const char* bad; // the word the error names, when not ok
    };
    const Case cases[] = {
        {"level,thd", false, true, bits({Analysis::Level, Analysis::Distortion}), ""},
        {" SNR , Md,wf ", false, true,
         bits({Analysis::SignalToNoise, Analysis::ModDist, Analysis::WowFlutter}), ""},
        {"imd,imd", false, true, bits({Analysis::Imd}), ""},
        {"ALL", true, true, all, ""},
        {"all", false, false, 0, "all"},
        {"level,all", true, false, 0, "all"},
        {"thd,xyz", false, false, 0, "xyz"},
        {"level,,thd", false, false, 0, ""},
        {"", false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 0x80 is a marker, so the failure branch can prove the parse wrote nothing.
        AnalysisSet set = 0x80; // untouched on failure
        std::string error;
        EXPECT_EQ(parseAnalysisList(c.text, c.allowAll, set, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(set, c.set);
        } else {
            EXPECT_EQ(set, 0x80);
            // For an empty bad word the search is for "(got '')": the error names the empty word
            // as empty quotes.
            EXPECT_NE(error.find("(got '" + std::string(c.bad) + "')"), std::string::npos) << error;
        }
    }
    // The whole message is checked once, listing the words in the order the parser accepts.
    std::string error;
    AnalysisSet set = 0;
    parseAnalysisList("x", true, set, error);
    EXPECT_EQ(error, "--analyses takes level, thd, imd, md, snr, wf or all (got 'x')");
}

// enableAnalyses sets exactly the flags of the set and clears the rest, and enabledAnalyses reads
// the same set back.
TEST(ResultDescriptors, AnalysesMapToTheSettingsFlags) {
    cAnaPara ap;
    const AnalysisSet set = bits({Analysis::Distortion, Analysis::ModDist});
    enableAnalyses(ap, set);
    EXPECT_TRUE(ap.bTHDmess && ap.bModDistMess);
    EXPECT_FALSE(ap.bLevelmess || ap.bIMmess || ap.bSignal2Noisemess || ap.bWuFmess);
    EXPECT_EQ(enabledAnalyses(ap), set);
    // Adding modulation distortion to THD turns needsTones on; level with THD leaves it off.
    EXPECT_TRUE(needsTones(set));
    EXPECT_FALSE(needsTones(bits({Analysis::Level, Analysis::Distortion})));
}

// Each unit row must be found at its own address from its upper-cased name and from its unit; an
// unknown name, an empty name or the unknown unit give nullptr.
TEST(ResultDescriptors, UnitsAreFoundByNameInAnyCase) {
    for (const LevelUnitRow& row : levelUnits()) {
        std::string upper = row.name;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(levelUnitByName(upper), &row) << row.name;
        EXPECT_EQ(levelUnitRow(row.unit), &row) << row.name;
    }
    EXPECT_EQ(levelUnitByName("furlong"), nullptr);
    EXPECT_EQ(levelUnitByName(""), nullptr);
    EXPECT_EQ(levelUnitRow(dBmode_unknown), nullptr);
    // The lists each front end offers, as users know them.
    std::vector<std::string> box, live;
    // The two lists follow the order of levelUnits(), so the expected vectors also fix that order.
    for (const LevelUnitRow& row : levelUnits()) {
        if (row.inUnitBox) box.push_back(row.name);
        if (!row.needsMic) live.push_back(row.name);
    }
    EXPECT_EQ(box, (std::vector<std::string>{"dBFS", "dBV", "dBu", "dBm", "dBSPL", "Pa", "mV"}));
    EXPECT_EQ(live, (std::vector<std::string>{"dBFS", "dBV", "dBu", "dBm", "mV", "dB"}));
}

// Scripts read the unit from the key: a row whose key says another unit than the row would give
// numbers a script misreads.
TEST(ResultDescriptors, KeysNameTheirUnits) {
    // endsWith needs a key longer than the suffix, so a key that is only "_db" fails too.
    for (const ResultRow& row : resultRows()) {
        const std::string key = row.jsonKey;
        const auto endsWith = [&](const std::string& tail) {
            return key.size() > tail.size() &&
                   key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
        };
        switch (row.unit) {
        case ResultUnit::LevelUnit:
            EXPECT_EQ(key, "level");
            break;
        case ResultUnit::Hertz:
            EXPECT_TRUE(endsWith("_hz")) << key;
            break;
        case ResultUnit::Decibel:
            EXPECT_TRUE(endsWith("_db")) << key;
            break;
        case ResultUnit::Percent:
            EXPECT_TRUE(endsWith("_percent")) << key;
            break;
        }
        // Every row must name at least one analysis that reports it.
        EXPECT_NE(row.reportedBy, 0) << key;
    }
}

// Reads a row's value in the given unit, dBFS unless one is passed.
double value(ResultId id, const ChannelResults& r, edBModi unit = dBMode_dbFS) {
    return resultRow(id).value(r, unit);
}

// Each row that has a value function must read NaN from results that measured nothing; rows
// without one are skipped.
TEST(ResultDescriptors, NothingMeasuredReadsAsNoValue) {
    // What the analyses leave without a fundamental, tones or a carrier.
    ChannelResults none;
    none.wowFlutter = 0;
    for (const ResultRow& row : resultRows()) {
        if (!row.value) continue;
        EXPECT_TRUE(std::isnan(row.value(none, dBMode_dbFS))) << row.jsonKey;
    }
    for (int n = 2; n <= 9; ++n)
        EXPECT_TRUE(std::isnan(harmonicRatio_dB(none, n))) << n;
    // In a linear unit silence reads 0, a reading.
    ChannelResults silent;
    // A level of 0 in mV reads 0, not NaN.
    silent.level = 0;
    EXPECT_EQ(value(ResultId::Level, silent, dbMode_milliVolt), 0);
}

// Worked from the sums: THD is 10 lg(H / T) = -40 dB and 100 sqrt(H / T) = 1 %; THD+N is 10 lg((H
// + N) / T), about -33.98 dB, and 100 sqrt(4e-4) = 2 %; -40 dB IMD is 1 %, a mod-dist ratio of
// 0.02 is 2 %, and -60 dB W&F is 0.1 %.
TEST(ResultDescriptors, RatiosFromTheDistortionSums) {
    ChannelResults r;
    r.fundamental = 1000;
    r.sums.T = 1;
    r.sums.H = 1e-4;
    r.sums.N = 3e-4;
    r.sums.Hn[2] = 1e-4;
    r.sums.inRange[2] = true;
    r.sums.Hn[9] = 1e-6; // summed, but above half the rate: not listed
    r.imd = -40;
    r.modDist = 0.02;
    r.wowFlutter = -60;
    r.drift = 0.5;
    struct Case {
        ResultId id;
        double expected;
    } const cases[] = {
        {ResultId::Fundamental, 1000}, {ResultId::Thd_dB, -40},
        {ResultId::ThdPercent, 1},     {ResultId::ThdN_dB, 10 * std::log10(4e-4)},
        {ResultId::ThdNPercent, 2},    {ResultId::Imd_dB, -40},
        {ResultId::ImdPercent, 1},     {ResultId::ModDist_dB, 20 * std::log10(0.02)},
        {ResultId::ModDistPercent, 2}, {ResultId::WowFlutterPercent, 0.1},
        {ResultId::DriftPercent, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(value(c.id, r), c.expected, 1e-9) << resultRow(c.id).jsonKey;
    EXPECT_NEAR(harmonicRatio_dB(r, 2), -40, 1e-9);
    // The 9th harmonic was summed but is not in range, and 10 is past the table: both read NaN.
    EXPECT_TRUE(std::isnan(harmonicRatio_dB(r, 9)));
    EXPECT_TRUE(std::isnan(harmonicRatio_dB(r, 10)));
    // dB results show one decimal and percent four.
    EXPECT_EQ(resultText(ResultId::Thd_dB, -40.04), "-40.0");
    EXPECT_EQ(resultText(ResultId::ThdPercent, 1), "1.0000");
}

} // namespace
