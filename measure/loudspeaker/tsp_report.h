// The loudspeaker-parameter report as styled lines, in English or German, and its two file
// forms: rich text (RTF) and plain text. The report window shows the same lines.
#pragma once

#include "measure/loudspeaker/tsp.h"

#include <string>
#include <vector>

namespace tonalyx {

struct ReportLine {
    enum class Style { Plain, Bold, Italic, Signature };
    std::string text;
    Style style = Style::Plain;
};

// `date` is the current date as the report shows it; `german` selects the German texts.
std::vector<ReportLine> tspReportLines(const tTSP& tsp, bool german, const std::string& date);

// Rich text: opens with "{\rtf1", UTF-8 text escaped as \uN?, bold, italics and the olive
// signature in its own font.
std::string tspReportRtf(const std::vector<ReportLine>& lines);
// Plain text, one line each, "\n" line ends.
std::string tspReportText(const std::vector<ReportLine>& lines);

// printf-like: each %..f of `pattern` takes the next value (locale-free).
std::string formatValues(const std::string& pattern, std::initializer_list<double> values);

} // namespace tonalyx
