/*
 * Loads curve files for plotting outside the diagram window and fits a diagram to them.
 * readTextCurves skips comment lines and keeps the last non-number line before the data as the
 * header. It splits rows with numbersOf and checks their width; assignTextColumn then copies one
 * column into a curve. loadCurveForPlot chooses the curve reader or the text path by extension.
 * fitDiagramToCurves runs once the curves are in their slots: it gives each unit a y group, sets
 * the ranges and lays the diagram out twice.
 */
#include "display/diagram/curve_plot.h"

#include "display/diagram/scale_ticks.h"
#include "platform/line_reader.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace tonalyx {

namespace {

// The extension is compared without case, so "A.CUR" goes to the curve reader too.
bool endsWithCur(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cur";
}

// Splits a text line into numbers. Blanks, tabs and ";" separate; "," separates unless the line
// has no other separator and exactly one comma per number ("1,5" alone is one number).
std::vector<double> numbersOf(const std::string& line, bool& ok) {
    std::string s = line;
    const bool hasOther = s.find_first_of(" \t;") != std::string::npos;
    // With a blank, tab or ';' in the line, commas become separators only when one is followed by
    // a blank; otherwise they stay in the tokens for parseReal ("1,5 2,5").
    if (hasOther) {
        // "x , y" with blanks around the comma is a separator, "1,5 2,5" are decimals.
        if (s.find(" , ") != std::string::npos || s.find(", ") != std::string::npos)
            std::replace(s.begin(), s.end(), ',', ' ');
    } else {
        // With no blank, tab or ';', every comma turns into a blank, so each comma-separated field
        // reads as its own number.
        std::replace(s.begin(), s.end(), ',', ' ');
    }
    std::replace(s.begin(), s.end(), ';', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::vector<double> out;
    // ok starts true. The first token parseReal rejects sets it false and returns the numbers read
    // so far; a line of blanks returns nothing with ok still true.
    ok = true;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size()) break;
        const size_t j = s.find(' ', i);
        // For the last token j is npos, and substr takes the rest of the line.
        const auto v = parseReal(std::string_view(s).substr(i, j == std::string::npos ? j : j - i));
        if (!v) {
            ok = false;
            return out;
        }
        out.push_back(*v);
        i = j == std::string::npos ? s.size() : j;
    }
    return out;
}

} // namespace

std::string unitOfValueKind(enumYvalueTyp kind) {
    // Kinds not listed give an empty text.
    switch (kind) {
    case edBFS:
        return "dBFS";
    case edBV:
        return "dBV";
    case edBu:
        return "dBu";
    case edBm:
        return "dBm";
    case edBSPL:
        return "dBSPL";
    case eVolt:
        return "V";
    case ePa:
        return "Pa";
    case eddB:
        return "dB";
    case eSone:
        return "sone";
    case eOhm:
        return "Ohm";
    case eGrad:
        return "deg";
    default:
        return "";
    }
}

namespace {

std::string trimmed(std::string_view s) {
    return std::string(trimBlanks(s));
}

// Fields of a header row, split at the first separator it has of tab, ";", ",", else at blanks.
std::vector<std::string> headerFields(const std::string& line) {
    std::vector<std::string> out;
    char sep = 0;
    // The first of tab, ';' and ',' that occurs anywhere in the line wins, in that order of
    // preference, not by position.
    for (const char c : {'\t', ';', ','})
        if (line.find(c) != std::string::npos) {
            sep = c;
            break;
        }
    if (sep == 0) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (i >= line.size()) break;
            // "Level [dBV] Phase" gives "Level [dBV]" and "Phase": a blank followed by '[' extends
            // the field to the closing bracket.
            size_t j = line.find(' ', i);
            if (j == std::string::npos) j = line.size();
            // "Name [unit]": the unit belongs to the name before it.
            if (j + 1 < line.size() && line[j + 1] == '[') {
                const size_t close = line.find(']', j);
                if (close != std::string::npos) j = close + 1;
            }
            out.push_back(line.substr(i, j - i));
            i = j;
        }
        return out;
    }
    size_t i = 0;
    for (;;) {
        const size_t j = line.find(sep, i);
        // Each field is trimmed; a separator at the end of the line yields a last, empty field.
        out.push_back(
            trimmed(std::string_view(line).substr(i, j == std::string::npos ? j : j - i)));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return out;
}

// "Level left [dBV]" -> ("Level left", "dBV").
void splitNameUnit(const std::string& field, std::string& name, std::string& unit) {
    const size_t open = field.rfind('[');
    // The split happens only when the field ends in ']' and holds a '['; the last '[' is used.
    // "Level" keeps its whole text as the name, with no unit.
    if (!field.empty() && field.back() == ']' && open != std::string::npos) {
        name = trimmed(std::string_view(field).substr(0, open));
        unit = trimmed(std::string_view(field).substr(open + 1, field.size() - open - 2));
    } else {
        name = field;
        unit.clear();
    }
}

} // namespace

enumYvalueTyp valueKindOfUnit(std::string_view unit) {
    // Each kind below eLevLin is tried through unitOfValueKind, so the two functions agree for
    // those kinds.
    for (int k = 0; k < static_cast<int>(eLevLin); ++k) {
        const auto kind = static_cast<enumYvalueTyp>(k);
        if (unitOfValueKind(kind) == unit) return kind;
    }
    // Checked after the table, so kDegreeUnit maps to eGrad as well as that kind's own text.
    if (unit == kDegreeUnit) return eGrad;
    return eLevLin;
}

bool readTextCurves(const std::string& path, TextCurveTable& table, std::string& error) {
    // Reset first, so a failed read leaves no rows from an earlier call.
    table = TextCurveTable{};
    // Lines are bounded while they are read: a file without line breaks is no curve.
    LineReader in(path, kMaxDataFileBytes);
    if (!in.isOpen()) {
        error = in.message();
        return false;
    }
    std::string line, header;
    int64_t lineNo = 0;
    size_t width = 0;
    while (in.next(line)) {
        ++lineNo;
        // Drops the '\r' of CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view t = trimBlanks(line);
        // Blank and comment lines are skipped anywhere, also between data rows.
        if (t.empty() || t.rfind("//", 0) == 0 || t.front() == '#' || t.front() == ';') continue;
        bool ok = false;
        const auto v = numbersOf(std::string(t), ok);
        if (!ok || v.empty()) {
            // Each non-number line before the first row replaces the header. After the first row,
            // such a line fails the whole read.
            if (table.x.empty()) { // a header line before the numbers; the last one counts
                header = std::string(t);
                continue;
            }
            error = path + ": line " + std::to_string(lineNo) + " is not a row of numbers";
            return false;
        }
        // The first row fixes the width. One number gives a single curve over the row index; three
        // numbers give x plus two curve columns.
        if (width == 0) {
            width = v.size();
            table.y.resize(width == 1 ? 1 : width - 1);
        } else if (v.size() != width) {
            error = path + ": line " + std::to_string(lineNo) + " has " + std::to_string(v.size()) +
                    " numbers, the rows before it " + std::to_string(width);
            return false;
        }
        // Checked before appending, so at most kMaxFileSamples rows are kept and one more fails
        // the read.
        if (table.x.size() >= static_cast<size_t>(Tcurve::kMaxFileSamples)) {
            error = path + ": more than " + std::to_string(Tcurve::kMaxFileSamples) + " points";
            return false;
        }
        // With a single column, x is the row's index (0, 1, 2 …) and the number goes to the one
        // curve.
        table.x.push_back(width == 1 ? static_cast<double>(table.x.size()) : v[0]);
        for (size_t k = 0; k < table.y.size(); ++k)
            table.y[k].push_back(v[width == 1 ? 0 : k + 1]);
    }
    // next() stops both at the end of the file and on an error; the status tells which.
    if (in.status() != FileStatus::Ok) {
        error = in.message();
        return false;
    }
    if (table.x.empty()) {
        error = path + ": no points";
        return false;
    }
    const std::string file = std::filesystem::path(path).filename().string();
    table.names.resize(table.y.size());
    table.units.resize(table.y.size());
    // Default names: the file name for a single curve, otherwise the file name, ':' and the
    // column's 1-based place in the row ("a.txt:2" for the first curve column).
    for (size_t k = 0; k < table.y.size(); ++k)
        table.names[k] = table.y.size() == 1 ? file : file + ":" + std::to_string(k + 2);
    // A header names the columns only when it has one field per column.
    const std::vector<std::string> fields = headerFields(header);
    // "Freq [Hz];Level [dBV]" on a width-2 table gives x name Freq and unit Hz, and a curve named
    // Level in dBV. An empty name keeps the default, while units always come from the header.
    if (!header.empty() && fields.size() == width) {
        const size_t first = width == 1 ? 0 : 1;
        if (first == 1) splitNameUnit(fields[0], table.xName, table.xUnit);
        for (size_t k = 0; k < table.y.size(); ++k) {
            std::string name;
            splitNameUnit(fields[first + k], name, table.units[k]);
            if (!name.empty()) table.names[k] = name;
        }
    }
    return true;
}

void assignTextColumn(const TextCurveTable& table, size_t k, Tcurve& curve) {
    // k must be below table.y.size(). setNewPoints sizes the curve to the row count, and the
    // display copy CpyY is rebuilt from the new values.
    const int32_t n = static_cast<int32_t>(table.x.size());
    curve.setNewPoints(n);
    std::copy(table.x.begin(), table.x.end(), curve.xaxis->smpoi());
    std::copy(table.y[k].begin(), table.y[k].end(), curve.OriY->smpoi());
    curve.CpyY = copyMem(curve.OriY.get());
    curve.FValuelogY = valueKindOfUnit(table.units[k]);
    curve.dataUnit = table.units[k];
    curve.Name = table.names[k];
}

int32_t loadCurveForPlot(const std::string& path, Tcurve& curve, std::string& error) {
    if (endsWithCur(path)) {
        const int32_t n = curve.loadfromFile(path, &error);
        if (n > 0 && error.empty()) error.clear();
        return n;
    }
    TextCurveTable table;
    // Only the first curve column of a text table is loaded.
    if (!readTextCurves(path, table, error)) return 0;
    assignTextColumn(table, 0, curve);
    curve.FileName = path;
    return curve.points();
}

void fitDiagramToCurves(TDiagramm& dia, bool logX) {
    // The bounds start at +inf and -inf, so the first usable value sets both.
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo;
    constexpr int32_t kGroups = TDiagramm::kCurves;
    std::array<double, kGroups> ylo{}, yhi{};
    ylo.fill(xlo);
    yhi.fill(-xlo);
    std::array<bool, kGroups> used{};
    // One axis per unit, in the order the curves bring them: a curve is never shown against
    // another unit's labels (dB of a distortion on a dBV axis).
    std::vector<std::string> units;
    for (auto& cp : dia.aline) {
        Tcurve& c = *cp;
        if (!c.ValidData || !c.Fcvis) continue;
        // A curve's unit is its data unit, or the text of its value kind when it has none.
        const std::string unit = c.dataUnit.empty() ? unitOfValueKind(c.FValuelogY) : c.dataUnit;
        // The group is the unit's place in the order of first appearance. Curves in dBV, dB and
        // dBV get groups 0, 1 and 0. There are at most kCurves slots, so a group stays below
        // kCurves.
        const auto at = std::find(units.begin(), units.end(), unit);
        c.Cygroup = static_cast<int32_t>(at - units.begin());
        if (at == units.end()) units.push_back(unit);
        used[c.Cygroup] = true;
        const int32_t n = std::min(c.points(), c.xaxis->samples());
        for (int32_t i = 0; i < n; ++i) {
            const double x = c.xaxis->smpoi()[i], y = c.OriY->smpoi()[i];
            // On a log axis, x at or below 0 stays out of the x range.
            if (std::isfinite(x) && (!logX || x > 0)) {
                xlo = std::min(xlo, x);
                xhi = std::max(xhi, x);
            }
            // Values at or below the no-value floor don't widen the y range.
            if (std::isfinite(y) && y > kNoValueDb) {
                ylo[c.Cygroup] = std::min(ylo[c.Cygroup], y);
                yhi[c.Cygroup] = std::max(yhi[c.Cygroup], y);
            }
        }
    }
    // When no usable range exists (no points, or a single x), the range falls back to 20 … 20000
    // on a log axis and 0 … 1 otherwise.
    if (!(xlo < xhi)) {
        xlo = logX ? 20 : 0;
        xhi = logX ? 20000 : 1;
    }
    dia.Fxlog = logX;
    dia.Fxmin = xlo;
    dia.Fxmax = xhi;
    for (int g = 0; g < kGroups; ++g) {
        if (!used[g]) continue;
        double lo = ylo[g], hi = yhi[g];
        // Without values the range is -1 … 1; a single value v gives v - 1 … v + 1.
        if (!(lo <= hi)) lo = -1, hi = 1;
        if (lo == hi) lo -= 1, hi += 1;
        int32_t ko = 0;
        // The step aims at about ten divisions, and the ends round outward to it: with a step of
        // 2, -3.2 … 7.9 becomes -4 … 8.
        const double step = TDiagramm::makSkal((hi - lo) / 10, ko);
        TYAXgroup& grp = dia.aYgroup[g];
        grp.Fymin = std::floor(lo / step) * step;
        grp.Fymax = std::ceil(hi / step) * step;
        if (grp.Fymax == grp.Fymin) grp.Fymax += step;
        // The group's unit text comes from its first valid, visible curve in slot order.
        for (const auto& cp : dia.aline)
            if (cp->ValidData && cp->Fcvis && cp->Cygroup == g) {
                grp.setEinh(cp->dataUnit.empty() ? unitOfValueKind(cp->FValuelogY) : cp->dataUnit);
                break;
            }
    }
    // A y axis for group 0 is hidden when no curve uses that group.
    if (!used[0]) dia.aYgroup[0].Fyaxisvis = false;
    // Labels count from ymin in steps that depend on the plot height: lay out once, then put
    // both ends on whole steps so the labels are round numbers.
    dia.refreshX_();
    for (int g = 0; g < kGroups; ++g) {
        TYAXgroup& grp = dia.aYgroup[g];
        const double s = grp.Fyteil;
        // Log axes and groups without a positive step keep their range.
        if (!used[g] || !(s > 0) || grp.FyScalog) continue;
        grp.Fymin = std::floor(grp.Fymin / s) * s;
        grp.Fymax = std::ceil(grp.Fymax / s) * s;
    }
    // A second layout, so the pixel scales follow the rounded ranges.
    dia.refreshX_();
}

} // namespace tonalyx
