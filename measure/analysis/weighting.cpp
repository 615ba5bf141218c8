#include "measure/analysis/weighting.h"

#include "measure/analysis_params.h"
#include "platform/file_access.h"
#include "platform/notifier.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace tonalyx {

namespace {

struct Point {
    double f, dB;
};

// Points (Hz, dB) of the curves kept as lists, index as in WeightingNames. A, B, C, "CCIR wtd"
// and the two de-emphases are not taken from here (see standardGainDb): their sparse
// lists, interpolated, put A-weighted hum 5 to 7 dB off between 31.5 and 63 Hz.
const std::vector<Point>& points(int index) {
    static const std::array<std::vector<Point>, WeightingCount - 1> tables{{
        {{10, 0}, {1000, 0}, {24000, 0}},
        {}, // A Weighting: standardGainDb
        {}, // B Weighting: standardGainDb
        {}, // C Weighting: standardGainDb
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
        {}, // CCIR wtd: standardGainDb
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
        {}, // DEEMPH 50: standardGainDb
        {}, // DEEMPH 75: standardGainDb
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

constexpr double kPi = 3.14159265358979323846;

// |R(f)|^2 of the IEC 61672-1 frequency weightings from their pole frequencies (Annex E):
// f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217 Hz; the classic B curve has
// one pole at 158.5 Hz in place of f2 and f3.
constexpr double kF1 = 20.598997, kF2 = 107.65265, kF3 = 737.86223, kF4 = 12194.217, kFB = 158.5;

double weightingGainDb(int index, double f) {
    const double f2 = f * f;
    const double lowAndHigh = (f2 + kF1 * kF1) * (f2 + kF4 * kF4);
    double r2 = 0; // squared gain before the 1 kHz normalisation
    if (index == 1)
        r2 = kF4 * kF4 * kF4 * kF4 * f2 * f2 * f2 * f2 /
             (lowAndHigh * lowAndHigh * (f2 + kF2 * kF2) * (f2 + kF3 * kF3));
    else if (index == 2)
        r2 = kF4 * kF4 * kF4 * kF4 * f2 * f2 * f2 / (lowAndHigh * lowAndHigh * (f2 + kFB * kFB));
    else
        r2 = kF4 * kF4 * kF4 * kF4 * f2 * f2 / (lowAndHigh * lowAndHigh);
    return 10 * std::log10(r2);
}

// ITU-R BS.468 noise weighting: the table of the recommendation (Hz, dB).
constexpr Point kBs468[] = {
    {31.5, -29.9},  {63, -23.9},    {100, -19.8},  {200, -13.8}, {400, -7.8},  {800, -1.9},
    {1000, 0},      {2000, 5.6},    {3150, 9.0},   {4000, 10.5}, {5000, 11.7}, {6300, 12.2},
    {7100, 12.0},   {8000, 11.4},   {9000, 10.1},  {10000, 8.1}, {12500, 0},   {14000, -5.3},
    {16000, -11.7}, {20000, -22.2}, {31500, -42.7}};

// The BS.468 table interpolated in log frequency by a monotone cubic (it
// passes through every point and never overshoots between them), continued outside it along
// the slope of its end segments (+6 dB per octave below 31.5 Hz as the curve's high-pass is).
double bs468GainDb(double f) {
    constexpr size_t n = std::size(kBs468);
    auto x = [](size_t i) { return std::log(kBs468[i].f); };
    auto slope = [&](size_t i) { return (kBs468[i + 1].dB - kBs468[i].dB) / (x(i + 1) - x(i)); };
    const double lf = std::log(f);
    if (lf <= x(0)) return kBs468[0].dB + slope(0) * (lf - x(0));
    if (lf >= x(n - 1)) return kBs468[n - 1].dB + slope(n - 2) * (lf - x(n - 1));
    size_t i = 0;
    while (lf > x(i + 1))
        ++i;
    // Weighted harmonic mean of the neighbouring slopes (Fritsch-Butland), 0 at an extremum.
    auto tangent = [&](size_t k) {
        if (k == 0) return slope(0);
        if (k == n - 1) return slope(n - 2);
        const double a = slope(k - 1), b = slope(k);
        if (a * b <= 0) return 0.0;
        const double ha = x(k) - x(k - 1), hb = x(k + 1) - x(k);
        return 3 * (ha + hb) / ((2 * hb + ha) / a + (hb + 2 * ha) / b);
    };
    const double h = x(i + 1) - x(i), t = (lf - x(i)) / h;
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t);
    const double h01 = t * t * (3 - 2 * t), h11 = t * t * (t - 1);
    return h00 * kBs468[i].dB + h10 * h * tangent(i) + h01 * kBs468[i + 1].dB +
           h11 * h * tangent(i + 1);
}

// The gain in dB of a curve given by its formula or standard (A, B, C, "CCIR wtd", "DEEMPH 50",
// "DEEMPH 75"); nullopt for the curves kept as point lists.
std::optional<double> standardGainDb(int index, double f) {
    switch (index) {
    case 1:
    case 2:
    case 3:
        return weightingGainDb(index, f) - weightingGainDb(index, 1000);
    case 6:
        return bs468GainDb(f);
    case 12:
    case 13: {
        // First-order de-emphasis of time constant tau: -10 lg(1 + (2 pi f tau)^2).
        const double wt = 2 * kPi * f * (index == 12 ? 50e-6 : 75e-6);
        return -10 * std::log10(1 + wt * wt);
    }
    default:
        return std::nullopt;
    }
}

// The curves given by a formula or a standard become tables dense enough that the correction
// table's spline between their points stays within 0.001 dB of the formula: 96 points per
// octave from 1 Hz to 200 kHz, every bin of every rate.
std::vector<double> standardCurvePairs(int index) {
    std::vector<double> pairs;
    for (int k = 0; k <= 96 * 18; ++k) {
        const double f = std::exp2(k / 96.0);
        if (f > 200000) break;
        pairs.push_back(f);
        pairs.push_back(*standardGainDb(index, f));
    }
    return pairs;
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
    return !file.empty() && regularFileHasContent(file, size_t{1} << 16);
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
    std::vector<double> pairs;
    if (standardGainDb(index, 1000))
        pairs = standardCurvePairs(index);
    else
        for (const auto& pt : points(index)) {
            pairs.push_back(pt.f);
            pairs.push_back(pt.dB);
        }
    t->makecCorrArr(pairs.data(), static_cast<int32_t>(pairs.size() / 2));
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
