// Settings form of curves and groups, and the single-curve file "*.cur": an INI section
// "aCurve" followed by the point block that starts at the line beginning "// START->".
#include "display/curves/curve.h"

#include "platform/ini_store.h"
#include "platform/line_reader.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tonalyx {

namespace {

constexpr std::string_view kCurveSection = "aCurve";
constexpr std::string_view kPointBlockStart = "// START->";

// A value written into a one-line INI entry must not break the line.
std::string singleLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

template <typename E> E clampedEnum(int64_t v, E maxValue, E def) {
    if (v < 0 || v > static_cast<int64_t>(maxValue)) return def;
    return static_cast<E>(v);
}

// "x , y" (also ";" or a tab between the two); false for anything else.
bool parsePointLine(std::string_view line, double& x, double& y) {
    std::string packed;
    packed.reserve(line.size());
    for (char c : line)
        if (c != ' ' && c != '\r') packed.push_back(c == ';' || c == '\t' ? ',' : c);
    const size_t comma = packed.find(',');
    if (comma == std::string::npos) return false;
    const auto xv = parseReal(std::string_view(packed).substr(0, comma));
    const auto yv = parseReal(std::string_view(packed).substr(comma + 1));
    if (!xv || !yv) return false;
    x = *xv;
    y = *yv;
    return true;
}

} // namespace

// ---- Groups -----------------------------------------------------------------------------

void TYAXgroup::save(IniDocument& inif, std::string_view Topic) const {
    inif.writeReal(Topic, "Yoffs", FyoffStat);
    inif.writeReal(Topic, "Yfak", FyfakStat);
    inif.writeReal(Topic, "YMAX", Fymax);
    inif.writeReal(Topic, "YMIN", Fymin);
    inif.writeBool(Topic, "FYSCALOG", FyScalog);
    inif.writeString(Topic, "EINH", singleLine(fEinh));
    inif.writeBool(Topic, "FYAXISVIS", Fyaxisvis);
}

void TYAXgroup::load(const IniDocument& inif, std::string_view Topic, const tdiaset* ds) {
    tdiaset local;
    local.ymax = 0;
    local.ymin = -100;
    local.ymaxsec = 0;
    local.yminsec = -100;
    local.Einh = local.Einhsec = "loaddB";
    const tdiaset& d = ds ? *ds : local;
    merk = false;
    Fymax = 1;
    Fymin = -11;
    fEinh = "dbLoadi";
    const bool odd = (FGroup % 2) != 0;
    Fymax = inif.readReal(Topic, "YMAX", odd ? d.ymaxsec : d.ymax);
    Fymin = inif.readReal(Topic, "YMIN", odd ? d.yminsec : d.ymin);
    FyScalog = inif.readBool(Topic, "FYSCALOG", false);
    fEinh = inif.readString(Topic, "EINH", odd ? d.Einhsec : d.Einh);
    Fyaxisvis = inif.readBool(Topic, "FYAXISVIS", true);
    if (!(Fymin < Fymax) || !std::isfinite(Fymin) || !std::isfinite(Fymax)) {
        Fymax = 0;
        Fymin = -100;
    }
}

// ---- Curves: INI form ---------------------------------------------------------------------

void Tcurve::save(IniDocument& inif, std::string_view Topic) const {
    inif.writeInteger(Topic, "COLCUR", FColLine);
    inif.writeInteger(Topic, "LINE", line);
    inif.writeInteger(Topic, "SFREQ", Sfreq);
    inif.writeInteger(Topic, "FDFILTER", FDFilter);
    inif.writeReal(Topic, "MarkerPx", MarkerP.x);
    inif.writeReal(Topic, "MarkerPy", MarkerP.y);
    inif.writeInteger(Topic, "MarkerPat", MarkPat);
    inif.writeBool(Topic, "FCVIS", Fcvis);
    inif.writeBool(Topic, "FSEL", Fsel);
    inif.writeBool(Topic, "FLOGX", Flogx);
    inif.writeInteger(Topic, "FLOGY", FValuelogY);
    inif.writeString(Topic, "CNAME", singleLine(Name));
    inif.writeString(Topic, "COMMENT", singleLine(Comment));
    inif.writeString(Topic, "FILENAME", singleLine(FileName));
    inif.writeInteger(Topic, "Cygroup", Cygroup);
    inif.writeInteger(Topic, "LINEMODE", static_cast<int>(FlineMode));
    inif.writeInteger(Topic, "LINEwidth", FlineWidth);
    inif.writeInteger(Topic, "Foperation", Foperation);
    inif.writeInteger(Topic, "Fop1", Fop1);
    inif.writeInteger(Topic, "Fop2", Fop2);
    inif.writeInteger(Topic, "dBMode", FdbMode);
    inif.writeBool(Topic, "FRem2Name", frem2Name);
}

void Tcurve::load(const IniDocument& inif, std::string_view Topic, int32_t Num, const tdiaset* ds) {
    const int64_t col = inif.readInt64(Topic, "COLCUR", -1);
    if (col != -1) FColLine = static_cast<uint32_t>(col);
    // LINE is read for completeness only: the slot a curve sits in is the caller's, and a file
    // must not move it.
    (void)inif.readInteger(Topic, "LINE", 0);
    Sfreq = std::max(inif.readInteger(Topic, "SFREQ", 0), 0);
    FDFilter = std::clamp(inif.readInteger(Topic, "FDFILTER", 0), 0, 4);
    MarkerP.x = inif.readReal(Topic, "MarkerPx", 0);
    MarkerP.y = inif.readReal(Topic, "MarkerPy", 0);
    if (!std::isfinite(MarkerP.x)) MarkerP.x = 0;
    if (!std::isfinite(MarkerP.y)) MarkerP.y = 0;
    MarkPat = inif.readInteger(Topic, "MarkerPat", 0);
    Fcvis = inif.readBool(Topic, "FCVIS", true);
    Fsel = inif.readBool(Topic, "FSEL", Num == 0 || Num == 1);
    Flogx = inif.readBool(Topic, "FLOGX", false);
    FValuelogY = clampedEnum(inif.readInt64(Topic, "FLOGY", 0), eLevLin, edBFS);
    Name = inif.readString(Topic, "CNAME", "unknown");
    Comment = inif.readString(Topic, "COMMENT", "...");
    FileName = inif.readString(Topic, "FILENAME", "*.cur");
    const bool secondary = Num >= 0 && (Num % 2) == 1 && ds && ds->secactive;
    Cygroup = std::clamp(inif.readInteger(Topic, "Cygroup", secondary ? 1 : 0), 0, 11);
    FlineMode =
        clampedEnum(inif.readInt64(Topic, "LINEMODE", 0), LineStyle::InsideFrame, LineStyle::Solid);
    FlineWidth = std::clamp(inif.readInteger(Topic, "LINEwidth", 1), 0, 50);
    Foperation = clampedEnum(inif.readInt64(Topic, "Foperation", 0), eDivi, eMeasure);
    Fop1 = std::clamp(inif.readInteger(Topic, "Fop1", 0), 0, 11);
    Fop2 = std::clamp(inif.readInteger(Topic, "Fop2", 1), 0, 11);
    FdbMode = clampedEnum(inif.readInt64(Topic, "dBMode", dBmode_unknown), dBmode_unknown,
                          dBmode_unknown);
    frem2Name = false;
}

// ---- Curve files --------------------------------------------------------------------------

bool Tcurve::savetoFile(const std::string& Fname) const {
    auto doc = IniDocument::fromText("");
    save(*doc, kCurveSection);
    const int32_t n = std::min(points(), xaxis ? xaxis->samples() : 0);
    doc->writeInteger(kCurveSection, "SAMPLES", n);
    // Written beside the target and renamed over it: a failed write keeps the old file.
    ReplacingFile file(Fname);
    std::string text = doc->text();
    // The point block is written with CR LF; keep the file's line ends alike.
    std::string crlf;
    crlf.reserve(text.size() + 64);
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    if (!file.write(crlf)) return true;
    if (OriY->save2filepX(file.temporaryPath().string(), *xaxis)) return true;
    return !file.commit();
}

int32_t Tcurve::loadfromFile(const std::string& Fname, std::string* error) {
    auto fail = [&](std::string msg) {
        if (error) *error = std::move(msg);
        return 0;
    };
    // Lines are bounded while they are read: a file without line breaks is no curve file.
    LineReader in(Fname, kMaxDataFileBytes);
    if (!in.isOpen()) return fail("Cannot open the curve file: " + in.message());
    std::string header, lineText;
    bool block = false;
    while (in.next(lineText)) {
        if (lineText.rfind(kPointBlockStart, 0) == 0) {
            block = true;
            break;
        }
        header += lineText;
        header += '\n';
        // A header has a few dozen short lines; anything larger is not a curve file.
        if (header.size() > (1u << 20)) return fail("Not a curve file: " + Fname);
    }
    if (in.status() != FileStatus::Ok) return fail("Not a curve file: " + in.message());
    auto doc = IniDocument::fromText(header);
    const int64_t samples = doc->readInt64(kCurveSection, "SAMPLES", 0);
    if (samples == 0) return fail("The curve file holds no points: " + Fname);
    if (samples < 1 || samples > kMaxFileSamples)
        return fail("The curve file announces " + std::to_string(samples) +
                    " points; a curve holds 1 to " + std::to_string(kMaxFileSamples) + ": " +
                    Fname);
    if (!block) return fail("The curve file has no point block: " + Fname);

    std::vector<double> xs, ys;
    xs.reserve(static_cast<size_t>(std::min<int64_t>(samples, 1 << 16)));
    ys.reserve(xs.capacity());
    double x = 0, y = 0;
    while (static_cast<int64_t>(xs.size()) < samples && in.next(lineText)) {
        if (!parsePointLine(lineText, x, y)) break;
        xs.push_back(x);
        ys.push_back(y);
    }
    if (in.status() != FileStatus::Ok) return fail("Not a curve file: " + in.message());
    const int32_t n = static_cast<int32_t>(xs.size());
    if (n == 0) return fail("The curve file has no readable points: " + Fname);
    if (n < samples && error)
        *error = "The curve file ends after " + std::to_string(n) + " of " +
                 std::to_string(samples) + " points: " + Fname;

    load(*doc, kCurveSection, -1, nullptr);
    FileName = Fname;
    OriY = std::make_unique<Tsamplemem>(n);
    xaxis = std::make_unique<Tsamplemem>(n);
    std::copy(ys.begin(), ys.end(), OriY->smpoi());
    std::copy(xs.begin(), xs.end(), xaxis->smpoi());
    CpyY = copyMem(OriY.get());
    OriPh = std::make_unique<Tsamplemem>(n);
    CpyPh = std::make_unique<Tsamplemem>(n);
    ValidData = true;
    return n;
}

} // namespace tonalyx
