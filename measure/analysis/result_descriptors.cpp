/*
 * Holds two constant tables, one of the analyses a user can switch on and one of the per-channel
 * results, together with the small functions that turn a ChannelResults into one number or NaN.
 * Each table is indexed by its enum, and a static_assert checks this at compile time. Analysis
 * sets are bit masks. enabledAnalyses and enableAnalyses move them to and from the cAnaPara flags
 * through each row's member pointer. parseAnalysisList turns the --analyses text into such a set,
 * and resultText prints a value with its row's format.
 */
#include "measure/analysis/result_descriptors.h"

#include "platform/numbers.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace tonalyx {

namespace {

// NaN is the "nothing measured" marker that every value function returns.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

constexpr AnalysisSet bit(Analysis a) {
    return analysisBit(a);
}

// analysisRow indexes this array by the enum value, so the rows must keep the order of Analysis.
constexpr std::array<AnalysisRow, AnalysisCount> kAnalyses{{
    {Analysis::Level, "level", "Level", "Pegel", "Level:\t", &cAnaPara::bLevelmess, false},
    {Analysis::Distortion, "thd", "Distortion", "Klirrfaktor", "Dist:\t", &cAnaPara::bTHDmess,
     false},
    {Analysis::Imd, "imd", "IMD", "IMD", "IMD  :\t", &cAnaPara::bIMmess, true},
    {Analysis::ModDist, "md", "Mod. distortion", "Modulationsverzerrung", "Mod D:\t",
     &cAnaPara::bModDistMess, true},
    {Analysis::SignalToNoise, "snr", "S/N", "Störabstand S/N", "S/N:\t",
     &cAnaPara::bSignal2Noisemess, false},
    {Analysis::WowFlutter, "wf", "W&F", "Gleichlauf W&F", "W && F:\t", &cAnaPara::bWuFmess, false},
}};

constexpr bool analysesFollowEnum() {
    for (size_t i = 0; i < kAnalyses.size(); ++i)
        if (static_cast<size_t>(kAnalyses[i].id) != i) return false;
    return true;
}
// A reordered or missing row stops the build instead of silently mapping one analysis to another's
// row.
static_assert(analysesFollowEnum(), "one row per analysis, in the order of Analysis");

// A number that means something: finite and above the "no value" level.
double measured(double v) {
    // NaN and infinities fail isfinite, and readings at or below NoValue_dB are also turned into
    // NaN.
    return std::isfinite(v) && v > NoValue_dB ? v : kNone;
}

double ratio_dB(double power, double total) {
    // Both sums must be positive, or the result is NaN; power 1e-4 against total 1 gives -40 dB.
    return power > 0 && total > 0 ? measured(10 * std::log10(power / total)) : kNone;
}

double ratioPercent(double power, double total) {
    // Returns the amplitude ratio, not the power ratio: power 1e-4 against total 1 gives
    // sqrt(1e-4)·100 = 1 %.
    return power > 0 && total > 0 ? measured(std::sqrt(power / total) * 100) : kNone;
}

// A linear unit reads 0 for silence, which is a reading, not "no value".
double level(const ChannelResults& r, edBModi unit) {
    // In a linear unit any finite reading, 0 included, is kept, and the NoValue_dB test is
    // skipped.
    if (isLinearUnit(unit)) return std::isfinite(r.level) ? r.level : kNone;
    return measured(r.level);
}

double fundamental(const ChannelResults& r, edBModi) {
    // A fundamental of 0 means none was found.
    return r.fundamental > 0 ? measured(r.fundamental) : kNone;
}

double thd_dB(const ChannelResults& r, edBModi) {
    return ratio_dB(r.sums.H, r.sums.T);
}

double thdPercent(const ChannelResults& r, edBModi) {
    return ratioPercent(r.sums.H, r.sums.T);
}

double thdn_dB(const ChannelResults& r, edBModi) {
    // THD+N adds the noise sum N to the harmonic sum H before taking the ratio to the total.
    return ratio_dB(r.sums.H + r.sums.N, r.sums.T);
}

double thdnPercent(const ChannelResults& r, edBModi) {
    return ratioPercent(r.sums.H + r.sums.N, r.sums.T);
}

double snr_dB(const ChannelResults& r, edBModi) {
    return measured(r.snr);
}

double imd_dB(const ChannelResults& r, edBModi) {
    return measured(r.imd);
}

double imdPercent(const ChannelResults& r, edBModi) {
    // imd is stored in dB, so -40 dB reads as 1 %.
    return r.imd > NoValue_dB ? measured(percentOf(r.imd)) : kNone;
}

double modDist_dB(const ChannelResults& r, edBModi) {
    // modDist is stored linear, so it is converted to dB here, while the percent below is simply
    // the linear value times 100 (0.01 gives 1 %).
    return measured(calcLevdB(r.modDist));
}

double modDistPercent(const ChannelResults& r, edBModi) {
    return calcLevdB(r.modDist) > NoValue_dB ? measured(r.modDist * 100) : kNone;
}

// Without a carrier the analysis leaves its initial readings (0 dB, drift 100 %).
bool flutterCarrier(const ChannelResults& r) {
    // A carrier counts as present unless both readings still hold their exact initial values.
    return r.drift != 100 || r.wowFlutter != 0;
}

double wowFlutterPercent(const ChannelResults& r, edBModi) {
    return flutterCarrier(r) && r.wowFlutter > NoValue_dB ? measured(percentOf(r.wowFlutter))
                                                          : kNone;
}

double driftPercent(const ChannelResults& r, edBModi) {
    return flutterCarrier(r) ? measured(r.drift) : kNone;
}

// The fundamental is reported when either analysis ran, because analyseChannel computes the
// distortion sums for both.
constexpr AnalysisSet kDistortionOrNoise = bit(Analysis::Distortion) | bit(Analysis::SignalToNoise);

// Rows are in ResultId order, which resultRow relies on. The Harmonics row has no value function,
// so callers must test it for null and use harmonicRatio_dB.
constexpr std::array<ResultRow, 14> kResults{{
    {ResultId::Level, "Level", "level", ResultUnit::LevelUnit, bit(Analysis::Level), "%1.2f",
     level},
    {ResultId::Fundamental, "Fundamental", "fundamental_hz", ResultUnit::Hertz, kDistortionOrNoise,
     "%1.0f", fundamental},
    {ResultId::Thd_dB, "THD", "thd_db", ResultUnit::Decibel, bit(Analysis::Distortion), "%1.1f",
     thd_dB},
    {ResultId::ThdPercent, "THD", "thd_percent", ResultUnit::Percent, bit(Analysis::Distortion),
     "%1.4f", thdPercent},
    {ResultId::ThdN_dB, "THD+N", "thdn_db", ResultUnit::Decibel, bit(Analysis::Distortion), "%1.1f",
     thdn_dB},
    {ResultId::ThdNPercent, "THD+N", "thdn_percent", ResultUnit::Percent, bit(Analysis::Distortion),
     "%1.4f", thdnPercent},
    {ResultId::Harmonics_dB, "Harmonics", "harmonics_db", ResultUnit::Decibel,
     bit(Analysis::Distortion), "%1.1f", nullptr},
    {ResultId::Snr_dB, "S/N", "snr_db", ResultUnit::Decibel, bit(Analysis::SignalToNoise), "%1.1f",
     snr_dB},
    {ResultId::Imd_dB, "IMD", "imd_db", ResultUnit::Decibel, bit(Analysis::Imd), "%1.1f", imd_dB},
    {ResultId::ImdPercent, "IMD", "imd_percent", ResultUnit::Percent, bit(Analysis::Imd), "%1.4f",
     imdPercent},
    {ResultId::ModDist_dB, "Mod. distortion", "md_db", ResultUnit::Decibel, bit(Analysis::ModDist),
     "%1.1f", modDist_dB},
    {ResultId::ModDistPercent, "Mod. distortion", "md_percent", ResultUnit::Percent,
     bit(Analysis::ModDist), "%1.4f", modDistPercent},
    {ResultId::WowFlutterPercent, "W&F", "wf_percent", ResultUnit::Percent,
     bit(Analysis::WowFlutter), "%1.4f", wowFlutterPercent},
    {ResultId::DriftPercent, "Drift", "drift_percent", ResultUnit::Percent,
     bit(Analysis::WowFlutter), "%1.2f", driftPercent},
}};

constexpr bool resultsFollowEnum() {
    for (size_t i = 0; i < kResults.size(); ++i)
        if (static_cast<size_t>(kResults[i].id) != i) return false;
    return true;
}
static_assert(resultsFollowEnum(), "one row per result, in the order of ResultId");

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "level, thd, imd, md, snr and wf" (or "..., wf or all").
std::string optionWords(bool allowAll) {
    std::string s;
    for (size_t i = 0; i < kAnalyses.size(); ++i) {
        // Words are joined with ", ", and the last one gets " and " only when "all" is not
        // offered. That gives "level, thd, imd, md, snr and wf", or "level, thd, imd, md, snr, wf
        // or all".
        if (i) s += i + 1 == kAnalyses.size() && !allowAll ? " and " : ", ";
        s += kAnalyses[i].option;
    }
    return allowAll ? s + " or all" : s;
}

} // namespace

std::span<const AnalysisRow> analysisRows() {
    return kAnalyses;
}

const AnalysisRow& analysisRow(Analysis a) {
    // Indexes the table directly by the enum value, relying on the order that the static_assert
    // checks.
    return kAnalyses[static_cast<size_t>(a)];
}

bool needsTones(AnalysisSet set) {
    // In this table only the imd and md rows need tones.
    for (const AnalysisRow& row : kAnalyses)
        if (row.needsTones && (set & bit(row.id))) return true;
    return false;
}

AnalysisSet enabledAnalyses(const cAnaPara& ap) {
    AnalysisSet set = 0;
    for (const AnalysisRow& row : kAnalyses)
        if (ap.*row.enabled) set |= bit(row.id);
    return set;
}

void enableAnalyses(cAnaPara& ap, AnalysisSet set) {
    for (const AnalysisRow& row : kAnalyses)
        ap.*row.enabled = (set & bit(row.id)) != 0;
}

bool parseAnalysisList(std::string_view text, bool allowAll, AnalysisSet& set, std::string& error) {
    const std::string all = lowerAscii(text);
    // "all" counts only as the whole text; in "level,all" it is just an unknown word.
    if (allowAll && trimBlanks(all) == "all") {
        // There is one bit per row, so six rows give (1<<6)-1 = 63.
        set = static_cast<AnalysisSet>((1u << kAnalyses.size()) - 1);
        return true;
    }
    AnalysisSet chosen = 0;
    size_t start = 0;
    // Splits at commas. On the last word comma is npos, and substr clamps the length to the end.
    // An empty word, as in "level,,thd", a trailing comma or empty text, matches no option and
    // fails.
    for (;;) {
        const size_t comma = all.find(',', start);
        const std::string_view word =
            trimBlanks(std::string_view(all).substr(start, comma - start));
        const AnalysisRow* found = nullptr;
        for (const AnalysisRow& row : kAnalyses)
            if (word == row.option) found = &row;
        if (!found) {
            error =
                "--analyses takes " + optionWords(allowAll) + " (got '" + std::string(word) + "')";
            return false;
        }
        // A repeated word sets the same bit again and changes nothing.
        chosen |= bit(found->id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // set is written only on success; after an error it keeps its old value.
    set = chosen;
    return true;
}

std::span<const ResultRow> resultRows() {
    return kResults;
}

const ResultRow& resultRow(ResultId id) {
    return kResults[static_cast<size_t>(id)];
}

double harmonicRatio_dB(const ChannelResults& r, int n) {
    // n is checked to be within 2..9 before it indexes Hn and inRange, and a harmonic outside the
    // band gives NaN.
    if (n < 2 || n > 9 || !r.sums.inRange[static_cast<size_t>(n)]) return kNone;
    return ratio_dB(r.sums.Hn[static_cast<size_t>(n)], r.sums.T);
}

std::string resultText(ResultId id, double v) {
    // Formats with the row's printf-style string, such as "%1.1f" for the dB rows.
    return formatReal(resultRow(id).textFormat, v);
}

} // namespace tonalyx
