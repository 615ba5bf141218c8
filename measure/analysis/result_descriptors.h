// What the spectrum analysis reports, described once. Two tables: the analyses a user switches
// on (their option word, dialog caption, settings flag and result-line label), and the numbers
// each channel reports (name, JSON key, unit, which analyses report it, the text format of the
// result lines). The result lines, the analysis dialog, the command line's --analyses options and
// its JSON all read these rows, so a new result is one row here and one value in ChannelResults.
#pragma once

#include "measure/analysis/result_texts.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tonalyx {

enum class Analysis : uint8_t { Level, Distortion, Imd, ModDist, SignalToNoise, WowFlutter };
inline constexpr size_t AnalysisCount = 6;

// A set of analyses, one bit per Analysis.
using AnalysisSet = uint8_t;
constexpr AnalysisSet analysisBit(Analysis a) {
    return static_cast<AnalysisSet>(1u << static_cast<unsigned>(a));
}

struct AnalysisRow {
    Analysis id;
    const char* option;    // its word in --analyses
    const char* captionEn; // the analysis dialog's check box (plain text, no mnemonics)
    const char* captionDe;
    const char* lineLabel; // lead of its result line
    bool cAnaPara::*enabled;
    bool needsTones; // measures against the generator's two tones
};

// Every analysis, in the order of the result lines and of the dialog's check boxes.
std::span<const AnalysisRow> analysisRows();
const AnalysisRow& analysisRow(Analysis a);

// True when an analysis of `set` measures against the generator's two tones.
bool needsTones(AnalysisSet set);

AnalysisSet enabledAnalyses(const cAnaPara& ap);
// Switches on exactly the analyses of `set`.
void enableAnalyses(cAnaPara& ap, AnalysisSet set);

// A comma-separated list of option words ("level,thd"; any case, blanks around words ignored).
// `allowAll`: the single word "all" selects every analysis. False with the reason in `error`.
bool parseAnalysisList(std::string_view text, bool allowAll, AnalysisSet& set, std::string& error);

enum class ResultUnit : uint8_t { LevelUnit, Hertz, Decibel, Percent };

enum class ResultId : uint8_t {
    Level,
    Fundamental,
    Thd_dB,
    ThdPercent,
    ThdN_dB,
    ThdNPercent,
    Harmonics_dB,
    Snr_dB,
    Imd_dB,
    ImdPercent,
    ModDist_dB,
    ModDistPercent,
    WowFlutterPercent,
    DriftPercent,
};

struct ResultRow {
    ResultId id;
    const char* name;
    const char* jsonKey;
    ResultUnit unit;
    AnalysisSet reportedBy; // reported when any of these analyses ran
    const char* textFormat; // how the result lines print a value of this kind (formatReal)
    // The number of one channel in `unit`; NaN where nothing could be measured. Null for the
    // per-harmonic row, whose numbers come from harmonicRatio_dB.
    double (*value)(const ChannelResults& r, edBModi unit);
};

// Every result, in the order of the JSON keys.
std::span<const ResultRow> resultRows();
const ResultRow& resultRow(ResultId id);

// Harmonic n (2..9) against the total power, dB; NaN when it lies outside the band.
double harmonicRatio_dB(const ChannelResults& r, int n);

// `v` in the text format of the row.
std::string resultText(ResultId id, double v);

} // namespace tonalyx
