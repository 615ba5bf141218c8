// Settings form of curves and groups, and the single-curve file "*.cur": an INI section
// "aCurve" followed by the point block that starts at the line beginning "// START->".
#include "display/curves/curve.h"

#include "platform/ini_store.h"
#include "platform/line_reader.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace tonalyx {

namespace {

constexpr std::string_view kCurveSection = "aCurve";
constexpr std::string_view kPointBlockStart = "// START->";
constexpr double kInf = std::numeric_limits<double>::infinity();

// A value written into a one-line INI entry must not break the line.
std::string singleLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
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

// ---- Groups and curves: INI form ------------------------------------------------------

namespace {

// A group's range and unit default to the diagram's, the second axis's for odd groups.
struct GroupContext {
    const tdiaset* d;
    bool odd;
};

using GroupSetting = Setting<TYAXgroup, GroupContext>;

const GroupSetting kGroupSettings[] = {
    GroupSetting::of<&TYAXgroup::FyoffStat>("Yoffs", 0.0).writtenOnly(),
    GroupSetting::of<&TYAXgroup::FyfakStat>("Yfak", 1.0).writtenOnly(),
    // The range is checked as a pair after loading.
    GroupSetting::of<&TYAXgroup::Fymax>("YMAX", 0.0)
        .defaultFrom(
            [](const GroupContext& c, SettingValue& d) { d.r = c.odd ? c.d->ymaxsec : c.d->ymax; }),
    GroupSetting::of<&TYAXgroup::Fymin>("YMIN", 0.0)
        .defaultFrom(
            [](const GroupContext& c, SettingValue& d) { d.r = c.odd ? c.d->yminsec : c.d->ymin; }),
    GroupSetting::of<&TYAXgroup::FyScalog>("FYSCALOG", false),
    GroupSetting::with(
        "EINH", SettingForm::String, "", [](TYAXgroup& g, const SettingValue& v) { g.fEinh = v.s; },
        [](const TYAXgroup& g, SettingValue& v) { v.s = singleLine(g.fEinh); })
        .defaultFrom(
            [](const GroupContext& c, SettingValue& d) { d.s = c.odd ? c.d->Einhsec : c.d->Einh; }),
    GroupSetting::of<&TYAXgroup::Fyaxisvis>("FYAXISVIS", true),
};

// A curve's selection and group default by its slot and the diagram's second axis.
struct CurveContext {
    int32_t num;
    bool secondaryAxis;
};

using CurveSetting = Setting<Tcurve, CurveContext>;

// An enumeration outside its list takes `Fallback`, which is not always the missing key's
// default.
template <int64_t Max, int64_t Fallback> void enumOr(SettingValue& v, const SettingValue&) {
    if (v.i < 0 || v.i > Max) v.i = Fallback;
}

template <auto Member> constexpr CurveSetting text(std::string_view key, std::string_view def) {
    return CurveSetting::with(
        key, SettingForm::String, def, [](Tcurve& c, const SettingValue& v) { c.*Member = v.s; },
        [](const Tcurve& c, SettingValue& v) { v.s = singleLine(c.*Member); });
}

const CurveSetting kCurveSettings[] = {
    // A file's colour replaces the one in use; -1 stands for none.
    CurveSetting::of<&Tcurve::FColLine>("COLCUR", -1)
        .as(SettingForm::Int64)
        .keepsCurrent()
        .adjusted([](SettingValue& v, const SettingValue& current) {
            if (v.i == -1) v.i = current.i;
        }),
    // Read for completeness only: the slot a curve sits in is the caller's, and a file must not
    // move it.
    CurveSetting::of<&Tcurve::line>("LINE", 0).ignoredOnLoad(),
    CurveSetting::of<&Tcurve::Sfreq>("SFREQ", 0).range(0, kInf, OutOfRange::Clamp),
    CurveSetting::of<&Tcurve::FDFilter>("FDFILTER", 0).range(0, 4, OutOfRange::Clamp),
    // A curve without a marker keeps it at infinity, and is saved so.
    CurveSetting::of<&Tcurve::MarkerP, &TFpoint::x>("MarkerPx", 0.0).finite().quietly(),
    CurveSetting::of<&Tcurve::MarkerP, &TFpoint::y>("MarkerPy", 0.0).finite().quietly(),
    CurveSetting::of<&Tcurve::MarkPat>("MarkerPat", 0),
    CurveSetting::of<&Tcurve::Fcvis>("FCVIS", true),
    CurveSetting::of<&Tcurve::Fsel>("FSEL", false)
        .defaultFrom(
            [](const CurveContext& c, SettingValue& d) { d.i = c.num == 0 || c.num == 1; }),
    CurveSetting::of<&Tcurve::Flogx>("FLOGX", false),
    CurveSetting::of<&Tcurve::FValuelogY>("FLOGY", 0)
        .as(SettingForm::Int64)
        .adjusted(enumOr<eLevLin, edBFS>),
    text<&Tcurve::Name>("CNAME", "unknown"),
    text<&Tcurve::Comment>("COMMENT", "..."),
    text<&Tcurve::FileName>("FILENAME", "*.cur"),
    CurveSetting::of<&Tcurve::Cygroup>("Cygroup", 0)
        .defaultFrom([](const CurveContext& c, SettingValue& d) {
            d.i = c.num >= 0 && (c.num % 2) == 1 && c.secondaryAxis ? 1 : 0;
        })
        .range(0, 11, OutOfRange::Clamp),
    CurveSetting::of<&Tcurve::FlineMode>("LINEMODE", 0)
        .as(SettingForm::Int64)
        .adjusted(enumOr<int64_t(LineStyle::InsideFrame), int64_t(LineStyle::Solid)>),
    CurveSetting::of<&Tcurve::FlineWidth>("LINEwidth", 1).range(0, 50, OutOfRange::Clamp),
    CurveSetting::of<&Tcurve::Foperation>("Foperation", 0)
        .as(SettingForm::Int64)
        .adjusted(enumOr<eDivi, eMeasure>),
    CurveSetting::of<&Tcurve::Fop1>("Fop1", 0).range(0, 11, OutOfRange::Clamp),
    CurveSetting::of<&Tcurve::Fop2>("Fop2", 1).range(0, 11, OutOfRange::Clamp),
    CurveSetting::of<&Tcurve::FdbMode>("dBMode", dBmode_unknown)
        .as(SettingForm::Int64)
        .range(0, dBmode_unknown, OutOfRange::UseDefault),
    // A loaded curve never takes its name from the remark.
    CurveSetting::of<&Tcurve::frem2Name>("FRem2Name", false).writtenOnly(),
    // Older files have no unit; such a curve is drawn against whatever its group shows.
    CurveSetting::of<&Tcurve::dataUnit>("UNIT", "").writtenWhen([](const Tcurve& c) {
        return !c.dataUnit.empty();
    }),
    CurveSetting::of<&Tcurve::smoothOctave>("SMOOTHOCT", 0)
        .range(0, 48, OutOfRange::UseDefault)
        .writtenWhen([](const Tcurve& c) { return c.smoothOctave != 0; }),
};

// The point count of a curve file, after the curve's keys; checked by the reader, which names
// what is wrong with it.
const CurveSetting kFileSettings[] = {
    CurveSetting::with("SAMPLES", SettingForm::Int64, 0, nullptr,
                       [](const Tcurve& c, SettingValue& v) {
                           v.i = std::min(c.points(), c.xaxis ? c.xaxis->samples() : 0);
                       }),
};

} // namespace

void TYAXgroup::save(IniDocument& inif, std::string_view Topic) const {
    saveTable(kGroupSettings, inif, Topic, *this);
}

void TYAXgroup::load(const IniDocument& inif, std::string_view Topic, const tdiaset* ds) {
    tdiaset local;
    local.ymax = 0;
    local.ymin = -100;
    local.ymaxsec = 0;
    local.yminsec = -100;
    local.Einh = local.Einhsec = "loaddB";
    merk = false;
    loadTable(kGroupSettings, inif, Topic, *this,
              GroupContext{ds ? ds : &local, (FGroup % 2) != 0});
    if (!inif.valueExists(Topic, "YMIN") && !inif.valueExists(Topic, "YMAX")) {
        if (!drawableRange(Fymin, Fymax)) {
            Fymin = -100;
            Fymax = 0;
        }
    } else {
        keepDrawableRange(Topic, "YMIN", Fymin, "YMAX", Fymax, -100, 0);
    }
}

void Tcurve::save(IniDocument& inif, std::string_view Topic) const {
    saveTable(kCurveSettings, inif, Topic, *this);
}

void Tcurve::load(const IniDocument& inif, std::string_view Topic, int32_t Num, const tdiaset* ds) {
    loadTable(kCurveSettings, inif, Topic, *this, CurveContext{Num, ds && ds->secactive});
    frem2Name = false;
}

// ---- Curve files --------------------------------------------------------------------------

bool Tcurve::savetoFile(const std::string& Fname) const {
    auto doc = IniDocument::fromText("");
    save(*doc, kCurveSection);
    saveTable(kFileSettings, *doc, kCurveSection, *this);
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
    const int64_t samples = readSetting(kFileSettings[0], *doc, kCurveSection, CurveContext{}).i;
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
