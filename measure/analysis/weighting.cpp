#include "measure/analysis/weighting.h"

#include "measure/analysis_params.h"
#include "platform/notifier.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace tonalyx {

namespace {

struct Point {
    double f, dB;
};

// Points (Hz, dB) of the fixed curves, index as in WeightingNames. Two values differ from the
// long-published lists, which carried typing errors: "B Weighting" at 40 Hz is -14.2 dB (the
// B curve is monotonic below 1 kHz; -35 would be a notch) and "DEEMPH 50" at 400 Hz is
// -0.068 dB (a 50 us de-emphasis is 10 lg(1 + (2 pi f 50 us)^2) = 0.068 dB down there).
const std::vector<Point>& points(int index) {
    static const std::array<std::vector<Point>, WeightingCount - 1> tables{{
        {{10, 0}, {1000, 0}, {24000, 0}},
        {{10, -70},
         {20, -50},
         {90, -20},
         {100, -18},
         {132, -15},
         {200, -10},
         {400, -5},
         {500, -3},
         {1000, 0},
         {1300, 0.5},
         {2000, 1},
         {3000, 1},
         {5000, 0},
         {10000, -3},
         {20000, -10}},
        {{10, -38},
         {20, -25},
         {40, -14.2},
         {100, -6},
         {300, -1},
         {1000, 0},
         {2000, 0},
         {3000, 0},
         {10000, -4},
         {20000, -11}},
        {{10, -14},
         {20, -7},
         {40, -3},
         {100, 0},
         {400, 0},
         {1000, 0},
         {2000, 0},
         {3000, -0.5},
         {10000, -4.5},
         {20000, -11}},
        {{20, -77},
         {50, -57},
         {100, -41},
         {200, -25},
         {400, -11},
         {1000, 0},
         {2000, -1},
         {2500, -0.5},
         {4000, -15},
         {9000, -50},
         {20000, -72}},
        {{5, -110},
         {30, -80},
         {50, -60},
         {100, -39},
         {200, -20},
         {400, -6},
         {1000, 0},
         {2000, -3},
         {3000, -6},
         {5000, -35},
         {6000, -53},
         {10000, -90},
         {20000, -140}},
        {{10, -38},
         {20, -32},
         {50, -25},
         {100, -20},
         {200, -14},
         {300, -10},
         {400, -7.5},
         {600, -4.5},
         {1050, 0},
         {2000, 5},
         {4000, 10},
         {6000, 12},
         {10000, 8},
         {20000, -30}},
        {{20, -38},
         {50, -31},
         {100, -25},
         {200, -20},
         {500, -12},
         {1000, -6},
         {2000, 0},
         {5000, 6},
         {10000, 2},
         {20000, -35},
         {24000, -45}},
        {{5, -55},
         {20, -39},
         {50, -25.5},
         {70, -19.5},
         {100, -14.5},
         {200, -2.7},
         {300, 0},
         {1000, -15},
         {2000, -27.5},
         {3000, -35},
         {5000, -43},
         {10000, -55},
         {20000, -70}},
        {{5, -2.5},
         {20, 0},
         {50, 0},
         {100, 0},
         {200, 0},
         {300, 0},
         {1000, -15},
         {2000, -27.5},
         {3000, -35},
         {5000, -43},
         {10000, -55},
         {24000, -76}},
        {{10, -60},
         {20, -60},
         {30, -60},
         {50, -45},
         {100, -20},
         {170, 0},
         {200, 0},
         {220, 0},
         {250, 0},
         {400, 0},
         {1000, 0},
         {5000, 0},
         {8000, 0},
         {9000, 0},
         {10000, 0},
         {13000, 0},
         {20000, -80},
         {22000, -120}},
        {{20, 0},
         {100, 0},
         {500, 0},
         {600, 0},
         {1000, -0.5},
         {2000, -1.5},
         {5000, -4.5},
         {10000, -8},
         {20000, -9.5},
         {24000, -10}},
        {{20, 0},
         {100, 0},
         {400, -0.068},
         {1000, -0.4},
         {2000, -1.44},
         {3180, -3},
         {6400, -7},
         {10000, -10.37},
         {20000, -16.1},
         {24000, -17.6}},
        {{20, 0},
         {100, 0},
         {400, -0.15},
         {1000, -0.87},
         {2122, -3.01},
         {3000, -4.77},
         {6500, -10.16},
         {18000, -18.6},
         {24000, -21.1}},
        {{20, 18},
         {80, 18},
         {500, 16},
         {1000, 12},
         {3000, 4.2},
         {4000, 3},
         {6000, 1.5},
         {10000, 0.7},
         {20000, 0},
         {24000, 0}},
    }};
    return tables[static_cast<size_t>(index)];
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

constexpr int kUser = WeightingCount - 1;

// A file the correction reader can read without writing: it writes a flat default over a
// missing or blank file, and a weighting must never create or change files.
bool readableCurve(const std::string& file) {
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    char c;
    for (int n = 0; n < (1 << 16) && in.get(c); ++n)
        if (!std::isspace(static_cast<unsigned char>(c))) return true;
    return false;
}

} // namespace

int weightingIndex(std::string_view name) {
    for (int i = 0; i < WeightingCount; ++i)
        if (equalNoCase(name, WeightingNames[static_cast<size_t>(i)])) return i;
    return -1;
}

std::unique_ptr<Tcorri> makeWeightingTable(std::string_view name, const std::string& userFile,
                                           char separator) {
    auto t = std::make_unique<Tcorri>();
    const int index = weightingIndex(name);
    if (index == kUser) {
        if (!readableCurve(userFile)) {
            t->setLang('E');
            return t;
        }
        t->makeCorrArr(userFile, separator);
        t->setapplDir(-1);
        return t;
    }
    if (index < 0) return t;
    const auto& p = points(index);
    std::vector<double> pairs;
    pairs.reserve(2 * p.size());
    for (const auto& pt : p) {
        pairs.push_back(pt.f);
        pairs.push_back(pt.dB);
    }
    t->makecCorrArr(pairs.data(), static_cast<int32_t>(p.size()));
    t->setapplDir(-1);
    if (index == 0) t->setaktiv(false);
    return t;
}

std::unique_ptr<Tcorri> analysisFilterTable(const cAnaPara& ap, char separator) {
    return makeWeightingTable(ap.filter, ap.UserFname, separator);
}

const Tcorri* AnalysisFilterCache::table(const cAnaPara& ap, char separator) {
    if (!built_ || ap.filter != name_ || ap.UserFname != userFile_ || separator != separator_) {
        name_ = ap.filter;
        userFile_ = ap.UserFname;
        separator_ = separator;
        built_ = true;
        table_ = analysisFilterTable(ap, separator);
        // A bad file was reported by the correction reader; a missing or blank one is not read.
        if (weightingIndex(name_) == kUser && !readableCurve(userFile_))
            notifier().warning("The user weighting \"" + userFile_ +
                               "\" is missing or empty: the values are not weighted");
    }
    return table_ && table_->getaktiv() && table_->getPaare() > 0 ? table_.get() : nullptr;
}

} // namespace tonalyx
