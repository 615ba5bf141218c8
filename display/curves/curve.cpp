/*
 * Keeps a displayed curve in five sample memories: the values OriY and their display copy CpyY,
 * the phases OriPh and CpyPh, and the x axis. The free helpers rewrite a memory in place when it
 * already owns a block of the right size and allocate a new one otherwise. Arithmetic first
 * resamples this curve onto the other curve's x axis when the two differ. It then combines the
 * points as magnitude and phase and stores each result in this curve's own kind. TYAXgroup holds a
 * group letter, a decimal count and scale limits.
 */
#include "display/curves/curve.h"

#include "dsp/complex.h"
#include "dsp/correction.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace tonalyx {

namespace {

constexpr int32_t kInitialPoints = 256;

std::unique_ptr<Tsamplemem> filledMem(int32_t n, double v) {
    auto m = std::make_unique<Tsamplemem>(std::max<int32_t>(n, 0));
    if (v != 0) m->fillComplete(v);
    return m;
}

// Bounds-checked read: a null memory, a missing block or an index outside 0..samples-1 gives 0.
double at(const Tsamplemem* m, int32_t i) {
    return (m && m->smpoi() && i >= 0 && i < m->samples()) ? m->smpoi()[i] : 0.0;
}

// Magnitude of a stored value and back, by the value's own kind.
double magnitudeOf(double v, bool logKind) {
    // Level kinds hold dB, so a stored 20 becomes a magnitude of 10.
    return logKind ? std::pow(10.0, v / 20.0) : v;
}

double storedFrom(double magnitude, bool logKind) {
    if (!logKind) return magnitude;
    // A zero magnitude has no level; it shows as the "no value" level.
    if (!(magnitude > 0)) return kNoValueDb;
    // NaN and negative magnitudes also fail the test above; a magnitude of 0.1 is stored as -20.
    return 20.0 * std::log10(magnitude);
}

// Impedances and phase angles only add to their own kind; every level kind converts to a
// magnitude and combines with every other.
bool addable(enumYvalueTyp a, enumYvalueTyp b) {
    auto special = [](enumYvalueTyp k) { return k == eOhm || k == eGrad; };
    // An impedance or an angle mixed with any other kind is refused, including eOhm with eGrad.
    if (special(a) || special(b)) return a == b;
    return true;
}

} // namespace

bool isLogValueKind(enumYvalueTyp kind) {
    // Kinds 0 to 4, 7 and 8 hold dB values; the others, such as 5 and 6, are linear.
    const int k = static_cast<int>(kind);
    return k < 5 || k == 7 || k == 8;
}

std::unique_ptr<Tsamplemem> copyMem(const Tsamplemem* src) {
    // A null source gives an empty memory, so a copy never leaves a curve memory null.
    if (!src) return std::make_unique<Tsamplemem>(0);
    return std::unique_ptr<Tsamplemem>(Tsamplemem::copy(*src));
}

namespace {
bool ownBlockOf(const std::unique_ptr<Tsamplemem>& m, int32_t n) {
    // A block can be reused only when dst owns an allocated block of exactly n samples.
    return m && m->bMemIsAlloc && m->smpoi() && n > 0 && m->samples() == n;
}
} // namespace

void assignMem(std::unique_ptr<Tsamplemem>& dst, const Tsamplemem* src) {
    // Anything else, including a source without data, gets a fresh copy; assigning a memory to
    // itself changes nothing.
    if (!src || !src->smpoi() || !ownBlockOf(dst, src->samples()) || dst.get() == src) {
        if (dst.get() != src) dst = copyMem(src);
        return;
    }
    // An axis handed over again is mostly the same: reading costs less than writing.
    const size_t bytes = sizeof(double) * static_cast<size_t>(src->samples());
    if (std::memcmp(dst->smpoi(), src->smpoi(), bytes) != 0) dst->copyfrom(*src);
    dst->Tag = src->Tag;
    dst->Align = src->Align;
    // The contents count as fresh values, so a later AddOffset applies its offset again.
    dst->bWithOffset = false;
}

void copyIntoMem(std::unique_ptr<Tsamplemem>& dst, const Tsamplemem* src) {
    // Uses the same reuse rule as assignMem, but always writes the data and leaves bWithOffset as
    // it was.
    if (!src || !src->smpoi() || !ownBlockOf(dst, src->samples()) || dst.get() == src) {
        if (dst.get() != src) dst = copyMem(src);
        return;
    }
    dst->copyfrom(*src);
    dst->Tag = src->Tag;
    dst->Align = src->Align;
}

void assignFilled(std::unique_ptr<Tsamplemem>& dst, int32_t n, double v) {
    if (!ownBlockOf(dst, n)) {
        dst = filledMem(n, v);
        return;
    }
    // A reused block is filled in place, and Tag, Align and the offset flag are reset.
    dst->fillComplete(v);
    dst->Tag = dst->Align = 0;
    dst->bWithOffset = false;
}

// ---- TYAXgroup --------------------------------------------------------------------------

TYAXgroup::TYAXgroup(int32_t num) {
    setGroup(num);
    Fyaxisvis = num == 0;
}

void TYAXgroup::setGroup(int32_t ag) {
    FGroup = ag;
    // Groups outside 0..25 clamp to the ends: 30 becomes 'Z' and -1 becomes 'A'.
    FgroupN = static_cast<char>('A' + std::clamp(ag, 0, 25));
}

void TYAXgroup::setYteil(double ay) {
    Fyteil = ay;
    // Fyko grows by one per decade below 1, from 0 for values of 1 and above to 7 below 1e-6;
    // 0.005 gives 3.
    if (ay < 1e-6)
        Fyko = 7;
    else if (ay < 1e-5)
        Fyko = 6;
    else if (ay < 1e-4)
        Fyko = 5;
    else if (ay < 0.001)
        Fyko = 4;
    else if (ay < 0.01)
        Fyko = 3;
    else if (ay < 0.1)
        Fyko = 2;
    else if (ay < 1)
        Fyko = 1;
    else
        Fyko = 0;
}

void TYAXgroup::setScalog(bool ab) {
    FyScalog = ab;
    if (ab) {
        // A log scale raises a negative minimum to 0, and a maximum above 1e8 falls back to 100.
        if (Fymin < 0) Fymin = 0;
        if (Fymax > 1e8) Fymax = 100;
    }
}

// ---- Tcurve: life cycle -------------------------------------------------------------------

Tcurve::Tcurve(int32_t num) : line(num) {
    OriY = filledMem(kInitialPoints, 0);
    CpyY = filledMem(kInitialPoints, 0);
    OriPh = filledMem(kInitialPoints, 0);
    CpyPh = filledMem(kInitialPoints, 0);
    xaxis = filledMem(kInitialPoints, 0);
}

Tcurve::~Tcurve() = default;

Tcurve::Tcurve(const Tcurve& ac) {
    copyfrom(ac);
}

void Tcurve::copyPresentation(const Tcurve& ac) {
    // Copies every field except the five memories; copyfrom adds deep copies of those.
    line = ac.line;
    FColLine = ac.FColLine;
    Sfreq = ac.Sfreq;
    Fcvis = ac.Fcvis;
    Fsel = ac.Fsel;
    Cygroup = ac.Cygroup;
    Flogx = ac.Flogx;
    FValuelogY = ac.FValuelogY;
    FDFilter = ac.FDFilter;
    Name = ac.Name;
    Comment = ac.Comment;
    FileName = ac.FileName;
    dataUnit = ac.dataUnit;
    smoothOctave = ac.smoothOctave;
    PixYPdat = ac.PixYPdat;
    MarkerP = ac.MarkerP;
    MarkPat = ac.MarkPat;
    ValidData = ac.ValidData;
    FlineMode = ac.FlineMode;
    FlineWidth = ac.FlineWidth;
    Foperation = ac.Foperation;
    Fop1 = ac.Fop1;
    Fop2 = ac.Fop2;
    Fspez = ac.Fspez;
    FdbMode = ac.FdbMode;
    frem2Name = ac.frem2Name;
}

void Tcurve::copyfrom(const Tcurve& ac) {
    if (&ac == this) return;
    copyPresentation(ac);
    OriY = copyMem(ac.OriY.get());
    CpyY = copyMem(ac.CpyY.get());
    OriPh = copyMem(ac.OriPh.get());
    CpyPh = copyMem(ac.CpyPh.get());
    xaxis = copyMem(ac.xaxis.get());
}

void Tcurve::copyValuesfrom(const Tcurve& ac) {
    if (&ac == this) return;
    // Takes only the fields that say how the values read, plus deep copies of the memories; name,
    // line and selection settings stay as they are.
    Sfreq = ac.Sfreq;
    Flogx = ac.Flogx;
    FValuelogY = ac.FValuelogY;
    Cygroup = ac.Cygroup;
    dataUnit = ac.dataUnit;
    OriY = copyMem(ac.OriY.get());
    CpyY = copyMem(ac.CpyY.get());
    OriPh = copyMem(ac.OriPh.get());
    CpyPh = copyMem(ac.CpyPh.get());
    xaxis = copyMem(ac.xaxis.get());
}

void Tcurve::clearall() {
    PixYPdat = 0;
    Sfreq = 0;
    Fcvis = false;
    Flogx = false;
    FValuelogY = edBFS;
    Fsel = false;
    FColLine = 0;
    FlineMode = LineStyle::Solid;
    FlineWidth = 1;
    Name.clear();
    Comment = "...";
    FileName = "*.cur";
    Foperation = eMeasure;
    Fop1 = 0;
    Fop2 = 1;
    FdbMode = dBMode_dbFS;
    frem2Name = false;
}

// ---- Tcurve: data -----------------------------------------------------------------------

void Tcurve::SetOriY(const Tsamplemem* dats, bool displayCopy) {
    if (!dats) return;
    assignMem(OriY, dats);
    // The display copy follows only when asked, or when there is none yet.
    if (displayCopy || !CpyY) assignMem(CpyY, dats);
    // No phase: empty phase memories, which read as 0. A live curve of 65536 points would
    // otherwise write two blocks of zeros at every frame.
    for (auto* ph : {&OriPh, &CpyPh})
        if (!*ph || (*ph)->samples() != 0) *ph = std::make_unique<Tsamplemem>(0);
    ValidData = true;
}

void Tcurve::putSignal(const Tsamplemem* dats) {
    if (!dats) return;
    // Always writes into OriY, reusing its block when the sizes match; CpyY is only created,
    // empty, when it is missing.
    copyIntoMem(OriY, dats);
    if (!CpyY) CpyY = std::make_unique<Tsamplemem>(0);
    for (auto* ph : {&OriPh, &CpyPh})
        if (!*ph || (*ph)->samples() != 0) *ph = std::make_unique<Tsamplemem>(0);
    ValidData = true;
}

void Tcurve::takeSignal(std::unique_ptr<Tsamplemem>& dats) {
    if (!dats) return;
    // The swap hands the old OriY back to the caller in dats, without a copy.
    OriY.swap(dats);
    if (!CpyY) CpyY = std::make_unique<Tsamplemem>(0);
    for (auto* ph : {&OriPh, &CpyPh})
        if (!*ph || (*ph)->samples() != 0) *ph = std::make_unique<Tsamplemem>(0);
    ValidData = true;
}

void Tcurve::takeValues(std::unique_ptr<Tsamplemem>& values, std::unique_ptr<Tsamplemem>* phases,
                        bool displayCopy) {
    if (!values) return;
    OriY.swap(values);
    // CpyY is copied from the new values after the swap, when asked or when it is missing.
    if (displayCopy || !CpyY) assignMem(CpyY, OriY.get());
    // Phases are taken only when given, otherwise OriPh is emptied; CpyPh is always emptied.
    if (phases && *phases) {
        OriPh.swap(*phases);
    } else if (!OriPh || OriPh->samples() != 0) {
        OriPh = std::make_unique<Tsamplemem>(0);
    }
    if (!CpyPh || CpyPh->samples() != 0) CpyPh = std::make_unique<Tsamplemem>(0);
    ValidData = true;
}

void Tcurve::SetOriPh(const Tsamplemem* dats) {
    if (!dats) return;
    assignMem(OriPh, dats);
    ValidData = true;
}

void Tcurve::setNewPoints(int32_t point) {
    // A negative count gives empty memories; all five memories are refilled with zeros at the same
    // size.
    point = std::max<int32_t>(point, 0);
    OriY = filledMem(point, 0);
    CpyY = filledMem(point, 0);
    OriPh = filledMem(point, 0);
    CpyPh = filledMem(point, 0);
    xaxis = filledMem(point, 0);
    ValidData = true;
}

void Tcurve::setPoint(int32_t ind, double y, double x) {
    // The index is checked against points(); CpyY and the x axis are checked separately, since
    // they can be shorter.
    if (ind < 0 || ind >= points()) return;
    OriY->setsmAr(ind, y);
    if (ind < CpyY->samples()) CpyY->setsmAr(ind, y);
    if (ind < xaxis->samples()) xaxis->setsmAr(ind, x);
}

double Tcurve::getxfbeg() const {
    // Zero x values count as unset, so this returns the first non-zero x, or 0 when every x is
    // zero.
    const int32_t n = xaxis ? xaxis->samples() : 0;
    for (int32_t i = 0; i < n; ++i)
        if (xaxis->smpoi()[i] != 0) return xaxis->smpoi()[i];
    return 0;
}

double Tcurve::getxfend() const {
    const int32_t n = xaxis ? xaxis->samples() : 0;
    for (int32_t i = n - 1; i >= 0; --i)
        if (xaxis->smpoi()[i] != 0) return xaxis->smpoi()[i];
    return 0;
}

void Tcurve::Cor2Curve(const Tcorri& cor, int32_t Typ) {
    const std::string file = std::filesystem::path(cor.getFname()).filename().string();
    // Typ 0 names an input correction, 1 an output correction, and any other value just the file
    // name.
    Name =
        Typ == 0 ? "Input correction: " + file : (Typ == 1 ? "Output correction: " + file : file);
    const int32_t n = std::max<int32_t>(cor.getPaare(), 0);
    OriY = filledMem(n, 0);
    xaxis = filledMem(n, 0);
    OriPh = filledMem(n, 0);
    CpyPh = filledMem(n, 0);
    for (int32_t k = 0; k < n; ++k) {
        double x = 0, y = 0;
        // Pairs are read from index 1; at the first failed read the loop stops, and the remaining
        // points stay as filledMem made them.
        if (!cor.readXYfromCor(k + 1, x, y)) break;
        OriY->smpoi()[k] = y;
        xaxis->smpoi()[k] = x;
    }
    CpyY = copyMem(OriY.get());
    Fcvis = true;
    Fsel = false;
    FDFilter = 0;
    Cygroup = 0;
    ValidData = true;
}

// ---- Arithmetic ---------------------------------------------------------------------------

double Tcurve::sumF(double von, double bis, const Tsamplemem& x, const Tsamplemem& y,
                    int32_t& last) {
    // Returns y over the band von..bis. Starting from the hint last, it walks back to the last x
    // at or below von, then forward to the first x at or above bis. One step apart interpolates at
    // bis, two steps take the middle point, and wider bands take the maximum. last keeps the end
    // index, so rising bands start near it. With x = 100, 200, 300, 400, von 150 and bis 250, the
    // walk stops at 0 and 2 and gives y[1].
    const int32_t n = std::min(x.samples(), y.samples());
    const double* xv = x.smpoi();
    const double* yv = y.smpoi();
    if (n <= 0 || !xv || !yv) return kFloorDb;
    int32_t i = std::clamp(last, 0, n - 1);
    while (i >= 0 && xv[i] > von)
        --i;
    if (i < 0) return kFloorDb;
    const int32_t i0 = i;
    int32_t i1 = i0;
    while (i1 < n && xv[i1] < bis)
        ++i1;
    // A band beyond the last x sets i1 to 0, which gives kFloorDb whenever i0 is above 0.
    if (i1 >= n) i1 = 0;
    double r;
    if (i1 - i0 == 1) {
        r = yv[i0] + (yv[i1] - yv[i0]) * (bis - xv[i0]) / (xv[i1] - xv[i0]);
    } else if (i1 - i0 == 2) {
        r = yv[i0 + 1];
    } else if (i1 < i0) {
        r = kFloorDb;
    } else {
        r = kFloorDb;
        for (int32_t k = i0; k <= i1; ++k)
            if (yv[k] > r) r = yv[k]; // NaN never wins a comparison
    }
    last = i1;
    return r;
}

bool Tcurve::adjCurveNeeded(const Tcurve& acurve) const {
    const int32_t na = xaxis ? xaxis->samples() : 0;
    const int32_t nb = acurve.xaxis ? acurve.xaxis->samples() : 0;
    if (na != nb) return true;
    if (Flogx != acurve.Flogx) return true;
    if (isLogValueKind(FValuelogY) != isLogValueKind(acurve.FValuelogY)) return true;
    return getxfbeg() != acurve.getxfbeg() || getxfend() != acurve.getxfend();
}

int32_t Tcurve::adj2curves(const Tcurve& ac) {
    // Resamples this curve onto ac's x axis: values and display copy both become the resampled
    // values, and the point count becomes ac's.
    const int32_t n = std::min(points(), xaxis ? xaxis->samples() : 0);
    const double* xs = xaxis->smpoi();
    const int32_t m = ac.xaxis ? ac.xaxis->samples() : 0;
    auto newY = filledMem(m, kNoValueDb);
    auto newPh = filledMem(m, 0);
    auto newX = filledMem(m, 0);
    // Linear interpolation, held at the end values outside the source range.
    auto interp = [&](const Tsamplemem& src, double f) {
        if (n <= 0) return 0.0;
        const double* v = src.smpoi();
        // k is the index of the first x above f; with x values 100 and 200 holding 0 and 10, f =
        // 150 gives k = 1 and the value 5.
        const int32_t k = static_cast<int32_t>(std::upper_bound(xs, xs + n, f) - xs);
        if (k == 0) return at(&src, 0);
        if (k >= n) return at(&src, n - 1);
        if (k >= src.samples()) return 0.0;
        return v[k - 1] + (f - xs[k - 1]) * (v[k] - v[k - 1]) / (xs[k] - xs[k - 1]);
    };
    for (int32_t i = 0; i < m; ++i) {
        const double f = ac.xaxis->smpoi()[i];
        newY->smpoi()[i] = interp(*OriY, f);
        // The phase is interpolated only when OriPh covers the x axis; otherwise it is 0.
        newPh->smpoi()[i] = OriPh && OriPh->samples() >= n ? interp(*OriPh, f) : 0.0;
        newX->smpoi()[i] = f;
    }
    OriY = copyMem(newY.get());
    OriPh = copyMem(newPh.get());
    CpyY = std::move(newY);
    CpyPh = std::move(newPh);
    xaxis = std::move(newX);
    return m;
}

int32_t Tcurve::Operation(const Tcurve& ac, enumOpTyp oper) {
    // Returns -1 for a sum or difference of kinds that do not mix; products and quotients always
    // proceed.
    if ((oper == eAddi || oper == eSubtr) && !addable(FValuelogY, ac.FValuelogY)) return -1;
    if (adjCurveNeeded(ac)) adj2curves(ac);
    const bool log1 = isLogValueKind(FValuelogY);
    const bool log2 = isLogValueKind(ac.FValuelogY);
    const int32_t n = std::min({points(), ac.points()});
    // An empty phase memory is replaced by zeros so that the result's phase can be stored.
    if (OriPh->samples() == 0) OriPh = filledMem(points(), 0); // results have a phase
    for (int32_t i = 0; i < n; ++i) {
        Tcomplex c = Tcomplex::create(magnitudeOf(OriY->smpoi()[i], log1), at(OriPh.get(), i));
        const double m2 = magnitudeOf(ac.OriY->smpoi()[i], log2);
        const double p2 = at(ac.OriPh.get(), i);
        switch (oper) {
        case eAddi:
            c.addBPH(m2, p2);
            break;
        case eSubtr:
            c.subBPH(m2, p2);
            break;
        case eMulti:
            c.MultiBPH(m2, p2);
            break;
        case eDivi:
            c.DiviBPH(m2, p2);
            break;
        default:
            break;
        }
        // Each result is stored in this curve's kind: a dB curve plus a linear one stays in dB.
        OriY->smpoi()[i] = storedFrom(c.getBetrag(), log1);
        if (i < OriPh->samples()) OriPh->smpoi()[i] = c.getPhase();
    }
    ValidData = true;
    return 0;
}

namespace {
int32_t combine(Tcurve& self, const Tcurve& c1, const Tcurve& c2, enumOpTyp op) {
    // Working on a copy of c1 leaves this curve untouched when the operation is refused.
    Tcurve tmp(c1);
    const int32_t r = tmp.Operation(c2, op);
    if (r != 0) return r;
    // Only the values and how they read are taken, so this curve keeps its own name and look.
    self.copyValuesfrom(tmp);
    self.ValidData = true;
    return 0;
}
} // namespace

int32_t Tcurve::doAddi(const Tcurve& c1, const Tcurve& c2) {
    return combine(*this, c1, c2, eAddi);
}
int32_t Tcurve::doSubtr(const Tcurve& c1, const Tcurve& c2) {
    return combine(*this, c1, c2, eSubtr);
}
int32_t Tcurve::doMulti(const Tcurve& c1, const Tcurve& c2) {
    return combine(*this, c1, c2, eMulti);
}
int32_t Tcurve::doDivi(const Tcurve& c1, const Tcurve& c2) {
    return combine(*this, c1, c2, eDivi);
}

int32_t Tcurve::doPeak(const Tcurve& acurve) {
    // A max hold after aligning the axes; the comparison writes only OriY.
    if (adjCurveNeeded(acurve)) adj2curves(acurve);
    const int32_t n = std::min(points(), acurve.points());
    double* y = OriY->smpoi();
    const double* a = acurve.OriY->smpoi();
    for (int32_t i = 0; i < n; ++i)
        if (a[i] > y[i]) y[i] = a[i];
    return 0;
}

int32_t Tcurve::clearPeak() {
    // Level curves restart at -1000, so a later doPeak takes the first measured values.
    OriY->fillComplete(isLogValueKind(FValuelogY) ? -1000.0 : 0.0);
    ValidData = true;
    return 0;
}

int32_t Tcurve::Cut2Ymax(double dBoffs) {
    double* y = OriY->smpoi();
    for (int32_t i = 0; i < points(); ++i)
        if (y[i] >= dBoffs) y[i] = dBoffs;
    return points();
}

int32_t Tcurve::Cut2Ymin(double dBoffs) {
    double* y = OriY->smpoi();
    for (int32_t i = 0; i < points(); ++i)
        if (y[i] <= dBoffs) y[i] = dBoffs;
    return points();
}

int32_t Tcurve::AddOffset(double dBoffs) {
    // bWithOffset makes the offset apply once: a second AddOffset(3) adds nothing until assignMem
    // or assignFilled replaces the contents.
    if (!OriY->bWithOffset) {
        double* y = OriY->smpoi();
        for (int32_t i = 0; i < points(); ++i)
            y[i] += dBoffs;
    }
    OriY->bWithOffset = true;
    return points();
}

double Tcurve::checkYAxis(enumYaxisMode yaxisM, const Tsamplemem& xc) const {
    if (!CpyY) return 0;
    switch (yaxisM) {
    case eYAM0db1kHz:
        // Reads CpyY at the index that xc's getmaxIndexGT(1000) returns; the bounds check turns an
        // index outside CpyY into 0.
        return at(CpyY.get(), xc.getmaxIndexGT(1000));
    case eYAM0dbmaxV:
        return CpyY->getmaxVal();
    case eYAM0dbminV:
        return CpyY->getminVal();
    case eYAM0dbminFreq:
        return CpyY->getminFreq();
    default:
        return 0;
    }
}

void Tcurve::setrem2Name(bool ab) {
    frem2Name = ab;
    // Turning it on copies Comment into Name; turning it off leaves Name as it is.
    if (ab) Name = Comment;
}

} // namespace tonalyx
