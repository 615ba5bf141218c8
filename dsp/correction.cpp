/*
 * Builds a frequency correction table (hertz to decibels) and evaluates it at any frequency. Every
 * builder first clears the table. It then turns its source into two vectors of x and y values and
 * hands them to buildFromPoints, which fills the 1-based points array, prepares the spline and
 * sets aktiv. makeCorrArr reads the file twice: one pass checks it and one pass stores it.
 * getCorVal interpolates according to TheCor.mode, and corri applies the result to a level. Every
 * build resets mode to 2 and sets applDir, so callers that want other values set them after the
 * build.
 */
#include "dsp/correction.h"

#include "dsp/disk_io.h"
#include "dsp/samplemem.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tonalyx {

namespace {

// parseCorLine looks only at the first 255 characters of the trimmed line, so anything after them
// is never part of the correction value.
constexpr size_t kMaxCorLine = 255;

// Heading of every warning this file raises; the message texts s1 to s5 are appended to it.
std::string correctFileHead(const std::string& fname) {
    return "Correct file '" + fname + " :\r\n";
}

// True when the file is missing or holds nothing but blanks and line ends: only then may the
// default table be written over it. A file with content the reader could not use is the user's
// data and stays as it is.
bool missingOrBlank(const std::string& fname) {
    // A missing file counts as blank only when the existence check itself reported no error; a
    // failed check, a failed size query or a size over 64 KiB counts as content.
    std::error_code ec;
    if (!std::filesystem::exists(fname, ec)) return !ec;
    const auto size = std::filesystem::file_size(fname, ec);
    if (ec) return false;
    if (size == 0) return true;
    if (size > 65536) return false;
    std::ifstream in(fname, std::ios::binary);
    if (!in) return false;
    char c;
    // Every byte at or below the space character, tabs and line ends included, counts as blank;
    // any higher byte counts as content.
    while (in.get(c))
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

} // namespace

Tcorri::Tcorri() {
    setLang('E');
    reset(-1);
}

// All builders start from this state, so mode is back to 2 (linear) and fit2_1kHz is false after
// every build.
void Tcorri::reset(int32_t applDir) {
    TheCor.paare = 0;
    TheCor.fname.clear();
    TheCor.fit2_1kHz = false;
    TheCor.aktiv = false;
    TheCor.mode = 2;
    TheCor.applDir = applDir;
    TheCor.CorrectW.clear();
}

void Tcorri::Destroy() {
    reset(-1);
}

// Any character other than 'E' or 'D' leaves the current texts as they are.
void Tcorri::setLang(char la) {
    if (la == 'E') {
        s1 = "Unable to create correct-file";
        s2 = "Error in line ";
        s3 = "No lines in file !\r\nGenerate default line";
        s4 = "Error while reading";
        s5 = "Frequencies must ascend from line to line";
    } else if (la == 'D') {
        s1 = "Kann Korrektur-Datei nicht erzeugen";
        s2 = "Fehler in Zeile ";
        s3 = "Keine Zeilen in Datei,\r\ngeneriere Defaultzeile";
        s4 = "Fehler beim Lesen";
        s5 = "Frequenzen müssen von Zeile zu Zeile steigen";
    }
}

// The line is split at the first sep, and leading blanks and tabs of the right part are skipped.
// For example, with sep ';' the line "1000; -1,5" gives 1000 and -1.5. On false, x and y are left
// untouched.
bool Tcorri::parseCorLine(const std::string& line, char sep, double& x, double& y) {
    std::string_view s = trimBlanks(line);
    if (s.size() > kMaxCorLine) s = s.substr(0, kMaxCorLine);
    const size_t at = s.find(sep);
    if (at == std::string_view::npos) return false;
    std::string_view left = s.substr(0, at);
    std::string_view right = s.substr(at + 1);
    while (!right.empty() && (right.front() == ' ' || right.front() == '\t'))
        right.remove_prefix(1);
    // parseReal reads "," as the decimal point; a separator that is itself "," has been split off
    // above, so "1000,0,5" is 1000 Hz and 0.5 dB.
    const auto fx = parseReal(left);
    const auto fy = parseReal(right);
    if (!fx || !fy || !std::isfinite(*fx) || !std::isfinite(*fy)) return false;
    x = *fx;
    y = *fy;
    return true;
}

// With sep ';' the text is "10;0\r\n1000;0\r\n20000;0\r\n", which is the same three zero-dB points
// that makeCorrArr writes.
std::string Tcorri::defaultFileText(char sep) {
    std::string t;
    for (const char* f : {"10", "1000", "20000"}) {
        t += f;
        t += sep;
        t += "0\r\n";
    }
    return t;
}

bool Tcorri::makeCorrArr(const std::string& fname, char sep) {
    // A table read from a file gets applDir +1, so corri subtracts its correction.
    reset(+1);
    if (fname.empty()) return false;
    setLang('E');

    // Count pass: the table must be complete and in ascending frequency before anything is
    // kept, so a broken file never yields a half table.
    int32_t good = 0, bad = 0, lastBad = 0, lastDescending = 0, lineNo = 0;
    bool tooLong = false;
    double prevX = 0;
    {
        TDIO io;
        io.openDIO(fname, TDIO::kRead);
        if (io.Error == TDIO::NoError) {
            std::string line;
            for (;;) {
                io.readLNDIO(line);
                // Reading stops at the first blank line, so any lines after it are never looked
                // at.
                if (trimBlanks(line).empty()) break; // first empty line or end of file
                ++lineNo;
                if (lineNo > kMaxFilePoints) {
                    tooLong = true;
                    break;
                }
                double x, y;
                if (!parseCorLine(line, sep, x, y)) {
                    ++bad;
                    lastBad = lineNo;
                    continue;
                }
                // Only parsed lines take part in the order check. An equal frequency fails as well
                // as a lower one, e.g. 1000 followed by 1000.
                if (good > 0 && !(x > prevX)) lastDescending = lineNo;
                prevX = x;
                ++good;
            }
            const bool readError = io.Error != TDIO::NoError;
            io.CloseDIO();
            if (readError) {
                notifier().warning(correctFileHead(fname) + s4);
                return false;
            }
        } else {
            // If the open failed and the file is missing, there is no warning here; good stays 0
            // and the default file is written below.
            std::error_code ec;
            if (std::filesystem::exists(fname, ec)) {
                notifier().warning(correctFileHead(fname) + s4);
                return false;
            }
        }
    }

    // The checks run in this order and only the first that applies is reported, so a file that is
    // both unparsable and descending reports only its bad line.
    if (tooLong) {
        notifier().warning(correctFileHead(fname) + s2 + std::to_string(kMaxFilePoints + 1));
        return false;
    }
    if (bad > 0) {
        notifier().warning(correctFileHead(fname) + s2 + std::to_string(lastBad) + "\r\n" +
                           "Text separator correct? See miscellaneous dialog" + "\r\n" +
                           "Text separator is act." + std::string(1, sep));
        return false;
    }
    if (lastDescending > 0) {
        notifier().warning(correctFileHead(fname) + s2 + std::to_string(lastDescending) + "\r\n" +
                           s5);
        return false;
    }
    if (good == 0) {
        if (!missingOrBlank(fname)) {
            // Content that ends before its first point (an empty first line): name it like a bad
            // line and keep the user's file.
            notifier().warning(correctFileHead(fname) + s2 + "1");
            return false;
        }
        // Even after the default file has been written the call returns false; the table stays
        // empty until makeCorrArr is called again.
        notifier().warning(correctFileHead(fname) + s3);
        TDIO out;
        out.openDIO(fname, TDIO::kWrite);
        for (const char* f : {"10", "1000", "20000"})
            out.writeDIO(std::string(f) + sep + "0");
        out.CloseDIO();
        if (out.Error != TDIO::NoError) notifier().warning(correctFileHead(fname) + s1);
        return false;
    }
    // A single point builds no table and raises no warning.
    if (good == 1) return false;

    // Storing pass: takes at most the points counted above; a file that changed in between
    // (other count, order or content) leaves the table empty.
    std::vector<double> xs, ys;
    xs.reserve(static_cast<size_t>(good));
    ys.reserve(static_cast<size_t>(good));
    {
        TDIO io;
        io.openDIO(fname, TDIO::kRead);
        if (io.Error != TDIO::NoError) return false;
        std::string line;
        for (;;) {
            io.readLNDIO(line);
            if (trimBlanks(line).empty()) break;
            double x, y;
            if (!parseCorLine(line, sep, x, y)) continue;
            // More points than the first pass counted means the file changed between the passes.
            if (static_cast<int32_t>(xs.size()) >= good) return false;
            if (!xs.empty() && !(x > xs.back())) return false;
            xs.push_back(x);
            ys.push_back(y);
        }
        if (io.Error != TDIO::NoError) return false;
    }
    if (static_cast<int32_t>(xs.size()) != good) return false;

    // At least two ascending points reach this line, so buildFromPoints always sets aktiv here.
    buildFromPoints(xs, ys);
    TheCor.fname = fname;
    return TheCor.aktiv;
}

// The array gets n + 2 slots; index 0 and index n + 1 stay zero points. For example, three points
// give a size of 5.
bool Tcorri::buildFromPoints(const std::vector<double>& xs, const std::vector<double>& ys) {
    const int32_t n = static_cast<int32_t>(xs.size());
    TheCor.paare = n;
    TheCor.CorrectW.assign(static_cast<size_t>(n) + 2, CwTyp{});
    for (int32_t k = 1; k <= n; ++k) {
        TheCor.CorrectW[k].x = xs[k - 1];
        TheCor.CorrectW[k].y = ys[k - 1];
    }
    if (TheCor.fit2_1kHz) FITto1kHz();
    makeSpline();
    TheCor.aktiv = n > 0;
    return TheCor.aktiv;
}

// ddar must hold 2 * anz values. The order of x is not checked; non-ascending x values leave the
// spline's second derivatives at 0.
bool Tcorri::makecCorrArr(const double* ddar, int32_t anz) {
    reset(-1);
    if (!ddar || anz <= 0) return false;
    std::vector<double> xs(static_cast<size_t>(anz)), ys(static_cast<size_t>(anz));
    for (int32_t i = 0; i < anz; ++i) {
        xs[i] = ddar[2 * i];
        ys[i] = ddar[2 * i + 1];
    }
    return buildFromPoints(xs, ys);
}

bool Tcorri::makeSDCorrArr(const Tsamplemem* yd, const Tsamplemem* xd) {
    reset(-1);
    if (!yd || !xd || xd->samples() <= 0) return false;
    const int32_t n = xd->samples();
    std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = xd->getsmAr(i);
        ys[i] = yd->getsmAr(i); // 0 beyond a shorter yd
    }
    return buildFromPoints(xs, ys);
}

// k = 0 gives 10 Hz at 0 dB, k = 1 gives 20 Hz at -3 dB, and k = 15 gives 327680 Hz at -45 dB.
bool Tcorri::makeCorrArrPinkNoise() {
    double pairs[32];
    for (int k = 0; k < 16; ++k) {
        pairs[2 * k] = 10.0 * std::ldexp(1.0, k);
        pairs[2 * k + 1] = -3.0 * k;
    }
    return makecCorrArr(pairs, 16);
}

// Copies the whole table, points and settings included; the message texts are copied by operator=.
void Tcorri::copyfrom(const Tcorri* a) {
    if (!a || a == this) return;
    TheCor = a->TheCor;
}

// The count is clamped to the stored points. With 5 slots (3 points), setPaare(10) gives 3. The
// spline is not prepared again.
void Tcorri::setPaare(int32_t v) {
    const int32_t stored =
        TheCor.CorrectW.size() >= 2 ? static_cast<int32_t>(TheCor.CorrectW.size()) - 2 : 0;
    TheCor.paare = std::clamp(v, 0, stored);
}

// Solves the tridiagonal system for the inner second derivatives, with m(1) = m(n) = 0, by forward
// elimination (q, d) and back substitution. It only reads points 1 to n + 1.
void Tcorri::makeSpline() {
    auto& P = TheCor.CorrectW;
    const int32_t n = TheCor.paare;
    if (n < 1 || static_cast<int32_t>(P.size()) < n + 2) return;
    for (int32_t k = 1; k <= n; ++k) {
        P[k].m = 0;
        P[k].b = P[k].d = P[k].q = P[k].v = 0;
    }
    // With two points only the end derivatives exist and both are 0, so mode 0 becomes a straight
    // line.
    if (n < 2) return;
    for (int32_t k = 2; k <= n; ++k)
        P[k].h = P[k].x - P[k - 1].x;
    // Equal or falling frequencies (possible in tables built from curves) have no spline: all
    // second derivatives stay 0 and the spline mode interpolates linearly.
    for (int32_t k = 2; k <= n; ++k)
        if (!(P[k].h > 0) || !std::isfinite(P[k].h)) return;
    for (int32_t k = 2; k <= n - 1; ++k) {
        const double hk = P[k].h, hk1 = P[k + 1].h;
        P[k].b = hk1 / (hk + hk1);
        P[k].v = 1 - P[k].b;
        // d is six times the second divided difference of y around point k.
        P[k].d = 6 * ((P[k + 1].y - P[k].y) / hk1 - (P[k].y - P[k - 1].y) / hk) / (hk + hk1);
    }
    P[2].q = 2;
    for (int32_t k = 2; k <= n - 2; ++k) {
        P[k + 1].q = 2 - P[k].b * P[k + 1].v / P[k].q;
        P[k + 1].d = P[k + 1].d - P[k].d * P[k + 1].v / P[k].q;
    }
    // The back substitution starts at the last inner point n - 1 and runs down to 2.
    if (n >= 3) {
        P[n - 1].m = P[n - 1].d / P[n - 1].q;
        for (int32_t k = n - 2; k >= 2; --k)
            P[k].m = (P[k].d - P[k].b * P[k + 1].m) / P[k].q;
    }
}

// In mode 0, frequencies outside the table continue the cubic of the first or last interval. The
// other modes hold the end value.
double Tcorri::getCorVal(double freq) const {
    const auto& P = TheCor.CorrectW;
    const int32_t n = TheCor.paare;
    if (n < 1 || static_cast<int32_t>(P.size()) < n + 2) return 0;
    if (TheCor.mode == 0) {
        if (n < 2) return P[1].y;
        int32_t lo = 1, hi = n;
        // Invariant: P[lo].x <= freq < P[hi].x for frequencies inside the table. Below the table
        // lo stays 1, and at or above the last point lo ends at n - 1.
        while (hi - lo > 1) {
            const int32_t mid = (lo + hi) / 2;
            if (freq < P[mid].x)
                hi = mid;
            else
                lo = mid;
        }
        const int32_t i = lo;
        const double t = freq - P[i].x;
        const double H = P[i + 1].x - P[i].x;
        if (!(H > 0)) return P[i].y;
        const double mi = P[i].m, mi1 = P[i + 1].m;
        // At t = H this gives P[i + 1].y. With both m equal to 0 it reduces to linear
        // interpolation.
        return P[i].y + t * ((P[i + 1].y - P[i].y) / H - (mi1 + 2 * mi) * H / 6) + t * t * mi / 2 +
               t * t * t * (mi1 - mi) / (6 * H);
    }
    // k becomes the first point whose frequency lies above freq; k == 1 means below the table, and
    // k == n + 1 means at or above its last point.
    int32_t k = 1;
    while (k <= n && !(freq < P[k].x))
        ++k;
    if (k == 1) return P[1].y;
    if (k == n + 1) return P[n].y;
    // Any mode other than 0 and 3 interpolates linearly. For example, points (1000, 0) and (2000,
    // 6) at 1500 Hz give 3 dB in the linear mode and 6 dB in mode 3.
    if (TheCor.mode == 3) return std::max(P[k - 1].y, P[k].y);
    return P[k - 1].y + (freq - P[k - 1].x) * (P[k].y - P[k - 1].y) / (P[k].x - P[k - 1].x);
}

double Tcorri::corri(double inV, double freq, double offs) const {
    // With inV 80, a correction of 3 and offs 0, applDir +1 gives 77 and applDir -1 gives 83.
    if (TheCor.paare > 0 && TheCor.aktiv) return inV - TheCor.applDir * getCorVal(freq) + offs;
    return inV;
}

bool Tcorri::readXYfromCor(int32_t idx, double& x, double& y) const {
    if (idx < 1 || idx > TheCor.paare || idx >= static_cast<int32_t>(TheCor.CorrectW.size()))
        return false;
    x = TheCor.CorrectW[idx].x;
    y = TheCor.CorrectW[idx].y;
    return true;
}

void Tcorri::FITto1kHz() {
    auto& P = TheCor.CorrectW;
    // The count is also bounded by the array size, so an empty array gives a negative n and
    // nothing changes.
    const int32_t n = std::min<int32_t>(TheCor.paare, static_cast<int32_t>(P.size()) - 2);
    for (int32_t k = 1; k <= n; ++k) {
        // For example, (500, 2), (1000, 1), (2000, -1) becomes (500, 1), (1000, 0), (2000, -2).
        // Without a point at or above 1000 Hz nothing changes.
        if (P[k].x >= 1000) {
            const double ref = P[k].y;
            for (int32_t j = 1; j <= n; ++j)
                P[j].y -= ref;
            return; // a constant shift leaves the spline's second derivatives as they are
        }
    }
}

} // namespace tonalyx
