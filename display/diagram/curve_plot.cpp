#include "display/diagram/curve_plot.h"

#include "platform/line_reader.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace tonalyx {

namespace {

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
    if (hasOther) {
        // "x , y" with blanks around the comma is a separator, "1,5 2,5" are decimals.
        if (s.find(" , ") != std::string::npos || s.find(", ") != std::string::npos)
            std::replace(s.begin(), s.end(), ',', ' ');
    } else {
        std::replace(s.begin(), s.end(), ',', ' ');
    }
    std::replace(s.begin(), s.end(), ';', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::vector<double> out;
    ok = true;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i >= s.size()) break;
        const size_t j = s.find(' ', i);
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

int32_t loadCurveForPlot(const std::string& path, Tcurve& curve, std::string& error) {
    if (endsWithCur(path)) {
        const int32_t n = curve.loadfromFile(path, &error);
        if (n > 0 && error.empty()) error.clear();
        return n;
    }
    // Lines are bounded while they are read: a file without line breaks is no curve.
    LineReader in(path, kMaxDataFileBytes);
    if (!in.isOpen()) {
        error = in.message();
        return 0;
    }
    std::vector<double> xs, ys;
    std::string line;
    int64_t lineNo = 0;
    while (in.next(line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view t = trimBlanks(line);
        if (t.empty() || t.rfind("//", 0) == 0 || t.front() == '#' || t.front() == ';') continue;
        bool ok = false;
        const auto v = numbersOf(std::string(t), ok);
        if (!ok || v.empty()) {
            if (xs.empty()) continue; // a header line before the numbers
            error = path + ": line " + std::to_string(lineNo) + " is not a number pair";
            break;
        }
        if (v.size() == 1) {
            xs.push_back(static_cast<double>(xs.size()));
            ys.push_back(v[0]);
        } else {
            xs.push_back(v[0]);
            ys.push_back(v[1]);
        }
        if (xs.size() > static_cast<size_t>(Tcurve::kMaxFileSamples)) {
            error = path + ": more than " + std::to_string(Tcurve::kMaxFileSamples) + " points";
            return 0;
        }
    }
    if (in.status() != FileStatus::Ok) {
        error = in.message();
        return 0;
    }
    if (xs.empty()) {
        if (error.empty()) error = path + ": no points";
        return 0;
    }
    const int32_t n = static_cast<int32_t>(xs.size());
    curve.setNewPoints(n);
    std::copy(xs.begin(), xs.end(), curve.xaxis->smpoi());
    std::copy(ys.begin(), ys.end(), curve.OriY->smpoi());
    curve.CpyY = copyMem(curve.OriY.get());
    curve.FValuelogY = eLevLin;
    curve.Name = std::filesystem::path(path).filename().string();
    curve.FileName = path;
    return n;
}

void fitDiagramToCurves(TDiagramm& dia, bool logX) {
    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo;
    std::array<double, 2> ylo{xlo, xlo}, yhi{-xlo, -xlo};
    std::array<bool, 2> used{};
    const bool log0 = isLogValueKind(dia.aline[0]->FValuelogY);
    for (auto& cp : dia.aline) {
        Tcurve& c = *cp;
        if (!c.ValidData || !c.Fcvis) continue;
        c.Cygroup = isLogValueKind(c.FValuelogY) == log0 ? 0 : 1;
        used[c.Cygroup] = true;
        const int32_t n = std::min(c.points(), c.xaxis->samples());
        for (int32_t i = 0; i < n; ++i) {
            const double x = c.xaxis->smpoi()[i], y = c.OriY->smpoi()[i];
            if (std::isfinite(x) && (!logX || x > 0)) {
                xlo = std::min(xlo, x);
                xhi = std::max(xhi, x);
            }
            if (std::isfinite(y) && y > kNoValueDb) {
                ylo[c.Cygroup] = std::min(ylo[c.Cygroup], y);
                yhi[c.Cygroup] = std::max(yhi[c.Cygroup], y);
            }
        }
    }
    if (!(xlo < xhi)) {
        xlo = logX ? 20 : 0;
        xhi = logX ? 20000 : 1;
    }
    dia.Fxlog = logX;
    dia.Fxmin = xlo;
    dia.Fxmax = xhi;
    for (int g = 0; g < 2; ++g) {
        if (!used[g]) continue;
        double lo = ylo[g], hi = yhi[g];
        if (!(lo <= hi)) lo = -1, hi = 1;
        if (lo == hi) lo -= 1, hi += 1;
        int32_t ko = 0;
        const double step = TDiagramm::makSkal((hi - lo) / 10, ko);
        TYAXgroup& grp = dia.aYgroup[g];
        grp.Fymin = std::floor(lo / step) * step;
        grp.Fymax = std::ceil(hi / step) * step;
        if (grp.Fymax == grp.Fymin) grp.Fymax += step;
        for (const auto& cp : dia.aline)
            if (cp->ValidData && cp->Fcvis && cp->Cygroup == g) {
                grp.setEinh(unitOfValueKind(cp->FValuelogY));
                break;
            }
    }
    if (!used[0]) dia.aYgroup[0].Fyaxisvis = false;
    // Labels count from ymin in steps that depend on the plot height: lay out once, then put
    // both ends on whole steps so the labels are round numbers.
    dia.refreshX_();
    for (int g = 0; g < 2; ++g) {
        TYAXgroup& grp = dia.aYgroup[g];
        const double s = grp.Fyteil;
        if (!used[g] || !(s > 0) || grp.FyScalog) continue;
        grp.Fymin = std::floor(grp.Fymin / s) * s;
        grp.Fymax = std::ceil(grp.Fymax / s) * s;
    }
    dia.refreshX_();
}

} // namespace tonalyx
