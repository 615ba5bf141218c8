/*
 * Keeps the most recent spectra in one flat cube of FZbands rows of FxSteps levels each, with one
 * time stamp per row, and draws them in perspective through the T3dworld projection.
 * Set3D_DiadataComplete shifts the cube and the stamps down one row, puts the new spectrum into
 * row 0 and moves the z range to the stored stamps. Paintit then draws the walls, grid, labels,
 * logo and spectra in that order, so the spectra cover the walls. The pick functions map a pixel
 * back to a cube cell with the same depth and level rules as the paint. Changing the band or step
 * count reallocates the cube and clears all data, including x values set earlier through setXvals.
 */
#include "display/view3d/waterfall.h"

#include "display/diagram/scale_ticks.h"

#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tonalyx {

// One value shared by every waterfall; the constructor and LoadFromIni copy it into the wall and
// background colours.
uint32_t T3Ddiagr::MarginColour = 0xC0DCC0;

namespace {

// Degrees per radian, used by getXaxisAngle and to turn its result back into radians for the logo
// offset.
constexpr double kRadToDeg = 57.295779513082320877;

// Labels of the log grid: 1, 2, 3 and 5 of each decade, and the last table entry.
const char* const kLogLabels[T3Ddiagr::kLogTableSize] = {
    "0.1", "0.2", "0.3", "",    "0.5", "",    "",     "",     "",     "1",   "2",   "3",
    "",    "5",   "",    "",    "",    "",    "10",   "20",   "30",   "",    "50",  "",
    "",    "",    "",    "100", "200", "300", "",     "500",  "",     "",    "",    "",
    "1k",  "2k",  "3k",  "",    "5k",  "",    "",     "",     "",     "10k", "20k", "30k",
    "",    "50k", "",    "",    "",    "",    "100k", "200k", "300k", "400k"};

// Swaps each '.' of a label for the chosen separator, so "0.1" becomes "0,1" with ','; with '.'
// the string is returned as is.
std::string withSeparator(std::string s, char sep) {
    if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
    return s;
}

} // namespace

// The six numbers match the defaults of xbet, ybet, zbet, xflu, yflu and zflu in the settings
// table below. allocate() runs last because it clears the cube and sizes the label count from the
// projection that has just been set.
T3Ddiagr::T3Ddiagr(std::unique_ptr<DiagramCanvas> canvas) : T3dworld(std::move(canvas)) {
    FDiaBGCol = MarginColour;
    xaxis_ = std::make_unique<Tsamplemem>(FxSteps);
    scratch_ = std::make_unique<Tsamplemem>(FxSteps);
    texthigh = bitmap().textHeight("8");
    logSko = 1.0 / std::log(FXmax / FXmin);
    pixPfreq = 1.0 / (FXmax - FXmin);
    VIEWPOINT_2D(5, 16, 17.1, 0.47, -0.12, 0);
    allocate();
}

T3Ddiagr::~T3Ddiagr() = default;

// Sizes the cube and both helper arrays to the current FZbands and FxSteps. Every cell starts as
// kEmpty, which the paint and the picks treat as no value.
void T3Ddiagr::allocate() {
    pcube.assign(static_cast<size_t>(FZbands) * static_cast<size_t>(FxSteps), kEmpty);
    xaxis_ = std::make_unique<Tsamplemem>(FxSteps);
    scratch_ = std::make_unique<Tsamplemem>(FxSteps);
    ClearDats();
}

// Fills the x axis linearly from 0 up to just under FXmax: with FXmax 2000 and 1024 steps, bin i
// is at i * 1.953. Resetting YmaxAutomerk stops Paintit from adjusting the level range until a new
// maximum is known.
void T3Ddiagr::ClearDats() {
    tstamp.fill(0);
    double* x = xaxis_->smpoi();
    for (int32_t i = 0; i < FxSteps; ++i)
        x[i] = i * FXmax / FxSteps;
    std::fill(pcube.begin(), pcube.end(), kEmpty);
    YmaxAutomerk = kNoAutoMax;
    BandIdx = 0;
    setTextAnzZ();
}

// Accepts 2 to kMaxBands. The same count returns true and keeps the data. A new count reallocates
// and so discards every stored spectrum.
bool T3Ddiagr::setZbands(int32_t v) {
    if (v < 2 || v > kMaxBands) return false;
    if (v == FZbands) return true;
    FZbands = v;
    allocate();
    return true;
}

// Clamps instead of refusing, so 0 becomes 1 and 100000 becomes kMaxSteps. It reallocates, and so
// clears, only when the count really changes.
void T3Ddiagr::setxSteps(int32_t xs) {
    xs = std::clamp(xs, 1, kMaxSteps);
    if (xs == FxSteps) return;
    FxSteps = xs;
    allocate();
}

// An index outside the axis is ignored without notice. A later allocate or ClearDats overwrites
// these values with the linear default.
void T3Ddiagr::setXvals(double breal, int32_t i) {
    if (i >= 0 && i < FxSteps) xaxis_->smpoi()[i] = breal;
}

// The offsets and spans are refreshed for each axis. logSko is updated only when both x limits are
// positive, so a zero or negative limit keeps the previous value.
void T3Ddiagr::recomputeNorm() {
    xo = FXmin;
    xf = FXmax - FXmin;
    yo = FYmin;
    yf = FYmax - FYmin;
    z0 = FZmin;
    zf = FZmax - FZmin;
    if (FXmin > 0 && FXmax > 0) logSko = std::log(FXmax / FXmin);
}

void T3Ddiagr::setXmin(double v) {
    FXmin = v;
    recomputeNorm();
}
void T3Ddiagr::setXmax(double v) {
    FXmax = v;
    recomputeNorm();
}
void T3Ddiagr::setYmin(double v) {
    FYmin = v;
    recomputeNorm();
}
void T3Ddiagr::setYmax(double v) {
    FYmax = v;
    recomputeNorm();
}

// The time-label step is the z span divided by the number of labels that fit, which is at least
// one, rounded up by makSkal. A non-finite span keeps the previous step.
void T3Ddiagr::setZmin(double v) {
    FZmin = v;
    recomputeNorm();
    // With no room for a time label the step still has to be finite.
    const double teili = std::fabs(FZmax - FZmin) / std::max(yztextanz, 1);
    if (std::isfinite(teili)) FzSkalDiff = makSkal(teili);
}

// Calls setZmin with the unchanged minimum, only to refresh the norms and the label step for the
// new maximum.
void T3Ddiagr::setZmax(double v) {
    FZmax = v;
    setZmin(FZmin);
}

// The clamp accepts the limits in either order. An empty span makes the ratio NaN, which is
// returned as 1. On the log axis, 20 to 20000 Hz puts 632.5 Hz at log(31.6)/log(1000) = 0.5. A
// zero limit or zero value also gives 1.
double T3Ddiagr::xv2xw(double x) const {
    x = std::clamp(x, std::min(FXmin, FXmax), std::max(FXmin, FXmax));
    if (!FxLog) {
        const double r = (x - FXmin) / (FXmax - FXmin);
        return std::isfinite(r) ? r : 1;
    }
    if (FXmin == 0 || x == 0) return 1;
    const double r = std::log(x / FXmin) / std::log(FXmax / FXmin);
    return std::isfinite(r) ? r : 1;
}

// Neither clamps nor checks the span; every caller in this file clamps the time into the z range
// first.
double T3Ddiagr::zv2zw(double z) const {
    return (z - FZmin) / (FZmax - FZmin);
}

double T3Ddiagr::makSkal(double teili) {
    return niceStepAbove(teili);
}

// Indices 0 to 53 are nine multiples per decade from 0.1 to 10000: i = 13 is decade 1, multiple 5,
// so 5. Indices 54 to 57 are 100k to 400k. Anything outside the table gives 0.
double T3Ddiagr::GetLogScal(int32_t i) {
    if (i < 0 || i >= kLogTableSize) return 0;
    if (i >= 54) return 100000.0 * (i - 53);
    static constexpr double kDecades[] = {0.1, 1, 10, 100, 1000, 10000};
    return kDecades[i / 9] * (i % 9 + 1);
}

std::string T3Ddiagr::GetLogText(int32_t i) {
    if (i < 0 || i >= kLogTableSize) return {};
    return kLogLabels[i];
}

// The first table entry at or above FXmin. FXmin 20 gives index 19 (decade 10, multiple 2). It
// returns kLogTableSize when FXmin is above the whole table.
int32_t T3Ddiagr::GetLogTextAnf() const {
    for (int32_t i = 0; i < kLogTableSize; ++i)
        if (GetLogScal(i) >= FXmin) return i;
    return kLogTableSize;
}

// x and y are clamped inside their own converters; z is clamped here because zv2zw does not clamp.
void T3Ddiagr::setpointxyz(PointBuffer& buffer, double x0, double y0, double z0v, int32_t ind) {
    _3Dsetpoint(buffer, xv2xw(x0), yv2yw(y0),
                zv2zw(std::clamp(z0v, std::min(FZmin, FZmax), std::max(FZmin, FZmax))), ind);
}

// An empty spectrum gives 0. Mode 1 reads sd at the index xc.getmaxIndexGT(1000) returns, or 0
// when that index is outside sd. Mode 2 takes sd's largest value, and any other mode gives 0. The
// caller negates the result into YdynOffs, which the paint and the picks add to every level.
double T3Ddiagr::checkYAxis(int32_t yaxisM, const Tsamplemem& sd, const Tsamplemem& xc) {
    if (sd.samples() <= 0) return 0;
    if (yaxisM == 1) {
        const int32_t i = xc.getmaxIndexGT(1000);
        return i >= 0 && i < sd.samples() ? sd.smpoi()[i] : 0;
    }
    if (yaxisM == 2) return sd.getmaxVal();
    return 0;
}

// Shortens the scratch length to the points actually made, never below one. The caller restores
// the full length before the next spectrum.
const Tsamplemem& T3Ddiagr::prepare(const Tsamplemem& sd) {
    const int32_t n = sd.samples();
    const double* s = sd.smpoi();
    double* d = scratch_->smpoi();
    int32_t m = 0;
    if (n <= FxSteps) {
        std::copy(s, s + n, d);
        m = n;
    } else {
        // A spectrum longer than the cube: the peak of each group keeps narrow lines visible.
        const int32_t group = (n + FxSteps - 1) / FxSteps;
        // Example: 3000 bins into 1024 steps gives groups of 3 and 1000 points. The last group may
        // be shorter, so e is capped at n.
        for (int32_t i = 0; i < n && m < FxSteps; i += group, ++m) {
            const int32_t e = std::min(n, i + group);
            d[m] = *std::max_element(s + i, s + e);
        }
    }
    if (m < FxSteps) scratch_->setSamples(std::max(m, 1));
    switch (FDfilter) {
    case 1:
        scratch_->smoothOktFD(4);
        break;
    case 2:
        scratch_->smoothOktFD(2);
        break;
    case 3:
        scratch_->smoothOktFD(1);
        break;
    case 4:
        // The third-octave smoothing uses the x axis, so it runs only when the spectrum fills all
        // FxSteps points.
        if (m == FxSteps) scratch_->octave13FD(*xaxis_);
        break;
    default:
        break;
    }
    return *scratch_;
}

// An empty or null spectrum returns 0 and leaves cube, stamps and range untouched.
int32_t T3Ddiagr::Set3D_DiadataComplete(const Tsamplemem& sd, double TimeStamp) {
    if (sd.samples() <= 0 || sd.smpoi() == nullptr) return 0;
    if (scratch_->samples() != FxSteps) scratch_->setSamples(FxSteps);
    const Tsamplemem& v = prepare(sd);
    const int32_t n = std::min(FxSteps, v.samples());
    // The dynamic offset is recomputed only for a zero stamp or one above 50000; otherwise the
    // previous YdynOffs stays.
    if (TimeStamp == 0 || TimeStamp > 50000) YdynOffs = -checkYAxis(FyaxisMode, v, *xaxis_);

    // The whole stamp array moves, not just FZbands entries, so stamps stay aligned with their
    // cube rows if the band count grows.
    std::move_backward(tstamp.begin(), tstamp.end() - 1, tstamp.end());
    tstamp[0] = TimeStamp;
    FZmax = TimeStamp;
    double zmin = TimeStamp - 5000;
    // The oldest non-zero stamp among the stored rows becomes the z minimum, so a stamp of exactly
    // 0 counts as an empty row. With no earlier spectrum the range is 5000 before the new stamp.
    for (int32_t k = FZbands - 1; k >= 1; --k)
        if (tstamp[static_cast<size_t>(k)] != 0) {
            zmin = tstamp[static_cast<size_t>(k)];
            break;
        }
    setZmin(zmin);

    const auto steps = static_cast<size_t>(FxSteps);
    // Each row moves one row deeper and the oldest row is dropped. Row 0 then takes the new
    // spectrum, and its unused tail is set to kEmpty so older, longer data cannot show through.
    std::move_backward(pcube.begin(), pcube.end() - static_cast<std::ptrdiff_t>(steps),
                       pcube.end());
    std::copy(v.smpoi(), v.smpoi() + n, pcube.begin());
    std::fill(pcube.begin() + n, pcube.begin() + static_cast<std::ptrdiff_t>(steps), kEmpty);
    return n;
}

void T3Ddiagr::setTextAnzZ() {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, y3 = 0, y4 = 0, xx = 0;
    // Text size follows the projected height of the y edge: 200 pixels gives 8, and any height is
    // held between 6 and 12. When a projection fails, the previous size and label count stay.
    if (!getPix_2D(0, 1, 0, x1, y1) || !getPix_2D(1, 0, 0, x2, y2)) return;
    NormTextSize = std::clamp(static_cast<int32_t>(std::lround((y2 - y1) / 25.0)), 6, 12);
    y3 = y2;
    if (!getPix_2D(1, 0, 1, xx, y4)) return;
    DiagramCanvas& c = cv();
    c.setFont(DiaFont{"Arial", NormTextSize, false, false});
    const int32_t th = std::max(c.textHeight("Hz"), 1);
    // The number of time labels that fit along the depth edge at this font, never negative.
    yztextanz = std::max((y4 - y3) / th, 0);
}

DiaFont T3Ddiagr::setlogoFont() {
    int32_t x = 0, y0 = 0, y1 = 0;
    getPix_2D(1, 0, 0, x, y0);
    getPix_2D(1, 1, 0, x, y1);
    // The logo height is a twelfth of the projected y edge at x = 1, at least 1: 240 pixels gives
    // 20. The font and colour stay set on the canvas for the caller's textOut.
    const int32_t size = std::max(static_cast<int32_t>(std::lround((y0 - y1) / 12.0)), 1);
    DiaFont f{"Comic Sans MS", size, true, true};
    cv().setFont(f);
    cv().setFontColour(0x008080);
    return f;
}

double T3Ddiagr::getXaxisAngle() const {
    int32_t x = 0, y = 0, x2 = 0, y2 = 0;
    if (!getPix_2D(0, 1, 0, x, y) || !getPix_2D(1, 1, 0, x2, y2) || x2 == x) return 0;
    // Negated so that an edge whose right end is higher on screen (smaller y) gives a positive
    // angle. A vertical edge, a failed projection or a non-finite result gives 0.
    const double a = -std::atan(static_cast<double>(y2 - y) / (x2 - x)) * kRadToDeg;
    return std::isfinite(a) ? a : 0;
}

void T3Ddiagr::paintGrid() {
    DiagramCanvas& c = cv();
    // Only a log axis from a positive minimum has a grid; a linear axis draws none here.
    if (!FxLog || FXmin <= 0) return;
    for (int32_t i = GetLogTextAnf(); i < kLogTableSize && GetLogScal(i) <= FXmax; ++i) {
        const double x = xv2xw(GetLogScal(i));
        std::string label = GetLogText(i);
        const bool labelled = !label.empty();
        // The last entry drawn gets the unit. With FXmax 20000 the next entry, 30k, is out of
        // range, so "20k" becomes "20kHz". An unlabelled last entry shows "Hz" alone.
        if (i + 1 >= kLogTableSize || FXmax < GetLogScal(i + 1)) label += "Hz";
        if (Fbeschrift && !label.empty()) {
            int32_t px = 0, py = 0;
            if (getPix_2D(x, 0, 1.05, px, py)) {
                const std::string t = withSeparator(label, DecimalSeparator);
                c.textOut(px - c.textWidth(t) / 2, py - c.textHeight(t) / 2, t);
            }
        }
        MOVE_2D(x, 0, 0);
        // Labelled entries reach to 1.05, where their text is centred; the others stop at the wall
        // edge.
        DRAW_2D(x, 0, labelled ? 1.05 : 1);
        MOVE_2D(x, 0, 0);
        DRAW_2D(x, 1, 0);
    }
}

void T3Ddiagr::paintLabels() {
    DiagramCanvas& c = cv();
    // Level labels and their grid lines.
    if (Fbeschrift && FySkalDiff > 0) {
        // Capped at 1000 ticks so a tiny step against a wide range cannot flood the paint.
        const int32_t n = std::clamp(tickCount(FYmax - FYmin, FySkalDiff), 0, 1000);
        for (const ScaleTick& tick : stepTicks(FYmin, FySkalDiff, n).ticks) {
            const int32_t k = tick.index;
            const double value = tick.value;
            const double w = yv2yw(value);
            MOVE_2D(0, w, 0);
            DRAW_2D(0, w, 1);
            MOVE_2D(0, w, 0);
            DRAW_2D(1, w, 0);
            char txt[64];
            std::snprintf(txt, sizeof txt, "%.0f%s", std::round(value), FyStr.c_str());
            int32_t px = 0, py = 0;
            // Text is right-aligned 4 pixels before the wall corner; the first tick's text is
            // placed at floor level.
            if (getPix_2D(0, k == 0 ? 0 : w, 1, px, py))
                c.textOut(px - 4 - c.textWidth(txt), py - c.textHeight(txt) / 2, txt);
        }
    }
    // Time labels: wall-clock time of each step back from now.
    const double range = std::fabs(FZmax - FZmin);
    if (Fbeschrift && range > 0 && std::isfinite(range) && FzSkalDiff > 0) {
        int32_t rx = 0, ry = 0;
        // The pixel of the depth end: a label at or beyond it in screen y would fall off the edge
        // and is skipped.
        if (!getPix_2D(1, 0, Fzttreverse ? 0 : 1, rx, ry)) return;
        const auto now = std::chrono::system_clock::now();
        const int32_t th = c.textHeight("Hz");
        for (const ScaleTick& tick : stepTicks(0, FzSkalDiff, yztextanz).ticks) {
            const int32_t k = tick.index;
            // Tick k lies k steps back from depth 0: with a 5000 ms span and a step of 1250, tick
            // 2 sits at depth 0.5, or 0.5 from the other end when reversed.
            const double t = k * FzSkalDiff;
            double o = t / range;
            if (Fzttreverse) o = 1 - o;
            const double lz = k == 0 ? (Fzttreverse ? 1 : 0) : o;
            int32_t lx = 0, ly = 0;
            if (!getPix_2D(1, 0, lz, lx, ly)) continue;
            if (Fzttreverse ? ly <= ry : ly >= ry) continue;
            MOVE_2D(0, 1, o);
            DRAW_2D(0, 0, o);
            DRAW_2D(1.01, 0, o);
            if (stampsAfterImpulse) {
                // The ticks count from the oldest slice, where the first window lies.
                const std::string ms = formatFixed(FZmin + t, 1) + " ms";
                c.textOut(lx + 6, ly - th / 2, ms);
                continue;
            }
            // Clock labels show the current time minus t. The millisecond remainder is made
            // positive, because % keeps the sign of a time before the epoch.
            const auto when = now - std::chrono::milliseconds(std::llround(t));
            const std::time_t tt = std::chrono::system_clock::to_time_t(when);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch())
                    .count() %
                1000;
            std::tm lt{};
            localtime_r(&tt, &lt);
            char txt[64];
            std::snprintf(txt, sizeof txt, "%.4d %.2d %.2d %.2d:%.2d:%.2d,%.3d", lt.tm_year + 1900,
                          lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                          static_cast<int>(ms < 0 ? ms + 1000 : ms));
            c.textOut(lx + 6, ly - th / 2, txt);
        }
    }
}

// With no axis or no steps, first 1 and last 0 mean nothing is drawn. The first bin is the one
// just before the first x above FXmin, so the line reaches the left wall after clamping. With x 0,
// 10, 20, 30 and FXmin 15, p is 1. With FXmax 25, q is 2.
void T3Ddiagr::drawnBins(int32_t& p, int32_t& q) const {
    p = 1;
    q = 0;
    if (!xaxis_ || FxSteps <= 0) return;
    const double* x = xaxis_->smpoi();
    const int32_t steps = FxSteps;
    p = 0;
    while (p < steps && !(x[p] > FXmin))
        ++p;
    p = std::max(p - 1, 0);
    q = steps - 1;
    while (q > 0 && x[q] > FXmax)
        --q;
    q = std::max(q, 0);
}

void T3Ddiagr::paintSpectra() {
    const double* x = xaxis_->smpoi();
    const int32_t steps = FxSteps;
    int32_t p = 0, q = 0;
    drawnBins(p, q);
    if (p > q) return;
    // Every band shares the frequency axis: normalise it and take its part of the projection
    // once per paint, not once per point.
    xw_.resize(static_cast<size_t>(steps));
    for (int32_t k = p; k <= q; ++k)
        xw_[static_cast<size_t>(k)] = xv2xw(x[k]);
    const int32_t n = q - p + 1;
    setRowX(xw_.data() + p, n);
    // Each slice takes its depth from its own stamp, clamped into the z range.
    const double zlo = std::min(FZmin, FZmax), zhi = std::max(FZmin, FZmax);
    auto zw = [&](double t) { return zv2zw(std::clamp(t, zlo, zhi)); };
    // The pixels of band v at time t, as _3Dsetpoint places them point by point.
    yw_.resize(static_cast<size_t>(n));
    auto edge = [&](std::vector<DiaPoint>& e, const double* v, double t) {
        e.resize(static_cast<size_t>(n));
        for (int32_t k = p; k <= q; ++k)
            yw_[static_cast<size_t>(k - p)] = yv2yw(v[k] + YdynOffs);
        rowPixels(yw_.data(), t, e.data());
    };
    // Each band is the far edge of one ribbon and the near edge of the next: project it once.
    bool nearKnown = false;
    // Slices run from FZbands-1 down to 0, and each slice s draws the cube row that bandOfSlice
    // would give, so later slices paint over earlier ones.
    for (int32_t s = FZbands - 1; s >= 0; --s) {
        const int32_t b = Fzdiareverse ? s : FZbands - 1 - s;
        const double* v = band(b);
        const double t = zw(tstamp[static_cast<size_t>(s)]);
        if (Fflaeche == 2) {
            // Slice 0 has no next slice to join, so ribbons number one less than bands: 16 bands
            // give 15 ribbons from 16 edge projections.
            if (s == 0) continue;
            const int32_t nb = Fzdiareverse ? b - 1 : b + 1;
            if (nb < 0 || nb >= FZbands) {
                nearKnown = false;
                continue;
            }
            const double* w = band(nb);
            const double tn = zw(tstamp[static_cast<size_t>(s - 1)]);
            if (!nearKnown) edge(edgeNear_, v, t);
            edge(edgeFar_, w, tn);
            // The outline goes along the near edge from first to last bin, then back along the far
            // edge: 2n points in all.
            setpoints(buf_, 2 * n);
            _3Dsetpixels(buf_, edgeNear_.data(), n, 1, 0, xw_[static_cast<size_t>(q)], t);
            _3Dsetpixels(buf_, edgeFar_.data() + (n - 1), n, -1, n, xw_[static_cast<size_t>(p)],
                         tn);
            // A ribbon is closed by its own outline, without the floor points.
            drawpoints(buf_, 2, FFlaeCol);
            // The far edge just projected is the near edge of the next ribbon, which is why
            // nearKnown skips that projection.
            edgeNear_.swap(edgeFar_);
            nearKnown = true;
            continue;
        }
        int32_t qq = q;
        // Trailing bins at or below the floor, empty cells included, are left out so the line or
        // area ends at the last level above FYmin. At least bin p remains.
        while (qq > p && !(v[qq] + YdynOffs > FYmin))
            --qq;
        edge(edgeNear_, v, t);
        setpoints(buf_, qq - p + 1);
        _3Dsetpixels(buf_, edgeNear_.data(), qq - p + 1, 1, 0, xw_[static_cast<size_t>(qq)], t);
        drawpoints(buf_, Fflaeche, FFlaeCol);
    }
}

void T3Ddiagr::Paintit(DiagramCanvas& Btm) {
    // The helpers draw through cv(), so the target canvas is swapped in for this paint and the
    // previous one restored at the end.
    DiagramCanvas* saved = cv_;
    cv_ = &Btm;
    DiagramCanvas& c = Btm;
    if (FYmaxAuto && YmaxAutomerk != kNoAutoMax) {
        // A known maximum is truncated toward zero to a multiple of 10, and positive values get 10
        // more: -23 gives -20 and 23 gives 30. When that leaves less than 10 above FYmin, the
        // floor moves to 20 below it.
        double m = std::trunc(YmaxAutomerk / 10) * 10;
        if (YmaxAutomerk > 0) m += 10;
        if (!std::isfinite(m)) m = 10;
        YmaxAutomerk = m;
        if (m < FYmin + 10) FYmin = m - 20;
        FYmax = m;
        recomputeNorm();
    }
    c.fillRect(DiaRect{0, 0, c.width(), c.height()}, FBackCol);
    setTextAnzZ();

    // The three walls that meet at the origin.
    static constexpr double kWalls[6][3] = {{1, 0, 1}, {1, 0, 0}, {1, 1, 0},
                                            {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    DiaPoint wall[6];
    for (int32_t i = 0; i < 6; ++i) {
        const Projected pr = ProjectPoint(kWalls[i][0], kWalls[i][1], kWalls[i][2]);
        // Clamped before rounding so a point projected far off screen still fits an int.
        wall[i] = {static_cast<int32_t>(std::lround(std::clamp(pixX(pr.u), -1e6, 1e6))),
                   static_cast<int32_t>(std::lround(std::clamp(pixY(pr.v), -1e6, 1e6)))};
    }
    c.setPen(FgridCol, LineStyle::Solid, 1);
    c.polygon(wall, 6, FDiaBGCol);

    c.setFont(DiaFont{"Arial", NormTextSize, false, false});
    c.setFontColour(FTextCol);
    paintGrid();

    // These six edges join the wall corners in order, tracing the outline of the wall polygon at
    // double width.
    static constexpr double kThick[6][6] = {{0, 0, 1, 1, 0, 1}, {1, 0, 0, 1, 0, 1},
                                            {0, 0, 1, 0, 1, 1}, {0, 1, 0, 0, 1, 1},
                                            {0, 1, 0, 1, 1, 0}, {1, 0, 0, 1, 1, 0}};
    c.setPen(FgridCol, LineStyle::Solid, 2);
    for (const auto& e : kThick) {
        MOVE_2D(e[0], e[1], e[2]);
        DRAW_2D(e[3], e[4], e[5]);
    }
    c.setPen(FgridCol, LineStyle::Solid, 1);
    MOVE_2D(0, 0, 0);
    DRAW_2D(1, 0, 0);
    MOVE_2D(0, 0, 0);
    DRAW_2D(0, 1, 0);

    paintLabels();

    if (!LogoStr.empty()) {
        setlogoFont();
        int32_t ex = 0, ey = 0;
        // The logo ends at the top of the far x edge: the start is moved back by the text width
        // along the edge's angle.
        if (getPix_2D(0.99, 1.01, 0, ex, ey)) {
            const double a = getXaxisAngle();
            const double w = c.textWidth(LogoStr);
            const double rad = a / kRadToDeg;
            c.textOutRotated(static_cast<int32_t>(std::lround(ex - w * std::cos(rad))),
                             static_cast<int32_t>(std::lround(ey + w * std::sin(rad))), a, LogoStr);
        }
    }

    // Spectra are drawn last, over the walls, grid and labels.
    penLine(FLineCol, 1);
    if (xaxis_ && FxSteps > 0) paintSpectra();
    cv_ = saved;
}

void T3Ddiagr::PaintNew3D() {
    Paintit(bitmap());
    // The callback fires only after the bitmap is complete.
    if (OnPainted) OnPainted();
}

void T3Ddiagr::Resize(int32_t w, int32_t h) {
    T3dworld::Resize(w, h);
    // The label count depends on the new size, so it is refreshed before the repaint.
    setTextAnzZ();
    PaintNew3D();
}

// ---- Value cursor -----------------------------------------------------------------------

DiaPoint T3Ddiagr::pickPixel(const Pick& pk) const {
    // Depth and level follow the same rules as paintSpectra, so the cursor lands on the drawn
    // point.
    const double zlo = std::min(FZmin, FZmax), zhi = std::max(FZmin, FZmax);
    const double t = zv2zw(std::clamp(tstamp[static_cast<size_t>(pk.slice)], zlo, zhi));
    const double v = band(bandOfSlice(pk.slice))[pk.bin];
    return cubePixel(xv2xw(xaxis_->smpoi()[pk.bin]), yv2yw(v + YdynOffs), t);
}

std::optional<T3Ddiagr::Pick> T3Ddiagr::pickAt(int32_t x, int32_t y, int32_t maxDist) const {
    int32_t p = 0, q = 0;
    drawnBins(p, q);
    std::optional<Pick> best;
    // One more than the squared limit, so a point exactly maxDist away still counts: 40 gives
    // 1601. 64-bit squares cannot overflow for distant pixels.
    int64_t bestD = static_cast<int64_t>(maxDist) * maxDist + 1;
    // Every drawn point is a candidate: a click may fall on any ribbon, and a few ten thousand
    // projections are nothing next to one paint.
    for (int32_t s = 0; s < FZbands && p <= q; ++s) {
        const double* v = band(bandOfSlice(s));
        for (int32_t k = p; k <= q; ++k) {
            // Skips kEmpty cells. A NaN level also fails the comparison and is skipped. On equal
            // distances the first cell found, lower slice then lower bin, is kept.
            if (!(v[k] > kEmpty / 2)) continue;
            const DiaPoint px = pickPixel({s, k});
            const int64_t dx = px.x - x, dy = px.y - y;
            const int64_t d = dx * dx + dy * dy;
            if (d < bestD) {
                bestD = d;
                best = Pick{s, k};
            }
        }
    }
    return best;
}

// With no drawn bins the pick comes back unchanged; otherwise bin and slice are clamped into the
// drawn bins and existing slices.
T3Ddiagr::Pick T3Ddiagr::stepPick(Pick pk, int32_t dBin, int32_t dSlice) const {
    int32_t p = 0, q = 0;
    drawnBins(p, q);
    if (p > q) return pk;
    pk.bin = std::clamp(pk.bin + dBin, p, q);
    pk.slice = std::clamp(pk.slice + dSlice, 0, FZbands - 1);
    return pk;
}

double T3Ddiagr::pickFrequency(const Pick& pk) const {
    return xaxis_->smpoi()[pk.bin];
}

double T3Ddiagr::pickTime(const Pick& pk) const {
    // The stamp stored with the pick's cube row.
    return tstamp[static_cast<size_t>(bandOfSlice(pk.slice))];
}

double T3Ddiagr::pickLevel(const Pick& pk) const {
    // The stored value plus the same dynamic offset the paint adds; an empty cell stays hugely
    // negative, which pickReadout reports as no value.
    return band(bandOfSlice(pk.slice))[pk.bin] + YdynOffs;
}

std::vector<std::string> T3Ddiagr::pickReadout(const Pick& pk) const {
    const double f = pickFrequency(pk), l = pickLevel(pk);
    auto dec = [&](std::string t) {
        if (DecimalSeparator != '.') std::replace(t.begin(), t.end(), '.', DecimalSeparator);
        return t;
    };
    // Hertz from 1000 upwards switch to kHz with three decimals, so 1500 Hz reads "1.500 kHz";
    // other units keep two decimals.
    const std::string freq = FxStr == "Hz" && std::fabs(f) >= 1000
                                 ? formatFixed(f / 1000, 3) + " kHz"
                                 : formatFixed(f, 2) + " " + FxStr;
    std::vector<std::string> out{dec("f " + freq),
                                 dec("t " + formatFixed(pickTime(pk), 1) + " " + FzStr)};
    out.push_back(l > kEmpty / 2 ? dec("L " + formatFixed(l, 2) + " " + FyStr) : "L no value");
    // The time axis counts back from the newest spectrum.
    out.push_back(dec("age " + formatFixed(tstamp[0] - pickTime(pk), 1) + " " + FzStr));
    return out;
}

void T3Ddiagr::DiaMouseDown(bool leftButton) {
    // A button whose callback is unset is ignored.
    if (leftButton) {
        if (OnLeftMouseButClick) OnLeftMouseButClick();
    } else if (OnRightMouseButClick) {
        OnRightMouseButClick();
    }
}

// One table drives both loading and saving, so keys, defaults and range rules cannot drift apart.
struct WaterfallSettings {
    using Row = Setting<T3Ddiagr>;
    static constexpr auto kClamp = OutOfRange::Clamp;
    // The view tool's limits of the reference point and the eye point.
    static constexpr double kMaxReference = 5;
    static constexpr double kMaxEye = 50;

    // A real-valued row that goes through a T3dworld getter and setter pair, not a field, so
    // loading a view runs the setter.
    template <auto Get, auto Set> static constexpr Row viewpoint(std::string_view key, double def) {
        return Row::with(
                   key, SettingForm::Real, def,
                   [](T3Ddiagr& d, const SettingValue& v) { (d.*Set)(v.r); },
                   [](const T3Ddiagr& d, SettingValue& v) { v.r = (d.*Get)(); })
            .finite();
    }
    // Plain field rows write the limits directly, bypassing the setters, so LoadFromIni has to
    // recompute the norms itself. zBands goes through setZbands, so a loaded band count
    // reallocates and clears the cube. An out-of-range filter falls back to 0, while the other
    // ranges are clamped.
    static inline const Row rows[] = {
        // The ranges are checked as pairs after loading.
        Row::of<&T3Ddiagr::FYmin>("ymin", -100.0),
        Row::of<&T3Ddiagr::FYmax>("ymax", -20.0),
        Row::of<&T3Ddiagr::FXmin>("xmin", 20.0),
        Row::of<&T3Ddiagr::FXmax>("xmax", 20000.0),
        Row::with(
            "zBands", SettingForm::Integer, 16,
            [](T3Ddiagr& d, const SettingValue& v) { d.setZbands(int32_t(v.i)); },
            [](const T3Ddiagr& d, SettingValue& v) { v.i = d.FZbands; })
            .range(2, T3Ddiagr::kMaxBands, kClamp),
        // The dialog offers five smoothings (4 the third-octave one): a stored choice loads as
        // made.
        Row::of<&T3Ddiagr::FDfilter>("FDfilter", 0).range(0, 4, OutOfRange::UseDefault),
        Row::of<&T3Ddiagr::FyaxisMode>("YaxisMode", 0).range(0, 2, kClamp),
        // The background follows the margin colour of the program, whatever the file says.
        Row::of<&T3Ddiagr::FBackCol>("BackCol", 0).ignoredOnLoad(),
        Row::of<&T3Ddiagr::FLineCol>("LineCol", 0x0000FF).as(SettingForm::Int64),
        Row::of<&T3Ddiagr::FgridCol>("GridCol", 0xC0C0C0).as(SettingForm::Int64),
        Row::of<&T3Ddiagr::FFlaeCol>("PlaineCol", 0x00FFFF).as(SettingForm::Int64),
        Row::of<&T3Ddiagr::FTextCol>("TextCol", 0x000000).as(SettingForm::Int64),
        Row::of<&T3Ddiagr::FDiaBGCol>("DiaBgCol", 0xFFFFFF).as(SettingForm::Int64),
        Row::of<&T3Ddiagr::Fflaeche>("Plaines", 2).range(0, 2, kClamp),
        Row::of<&T3Ddiagr::FYmaxAuto>("YmaxAuto", true),
        viewpoint<&T3dworld::XBET, &T3dworld::setXBET>("xbet", 5).range(-kMaxEye, kMaxEye, kClamp),
        viewpoint<&T3dworld::YBET, &T3dworld::setYBET>("ybet", 16).range(-kMaxEye, kMaxEye, kClamp),
        viewpoint<&T3dworld::ZBET, &T3dworld::setZBET>("zbet", 17.1)
            .range(-kMaxEye, kMaxEye, kClamp),
        viewpoint<&T3dworld::XFLU, &T3dworld::setXFLU>("xflu", 0.47)
            .range(-kMaxReference, kMaxReference, kClamp),
        viewpoint<&T3dworld::YFLU, &T3dworld::setYFLU>("yflu", -0.12)
            .range(-kMaxReference, kMaxReference, kClamp),
        viewpoint<&T3dworld::ZFLU, &T3dworld::setZFLU>("zflu", 0).range(-kMaxReference,
                                                                        kMaxReference, kClamp),
    };
};

void T3Ddiagr::LoadFromIni(const IniDocument& fini, std::string_view Topic) {
    loadTable(WaterfallSettings::rows, fini, Topic, *this);
    // Each pair is checked after both values are loaded, with the fallback limits given here,
    // before the norms are rebuilt.
    keepDrawableRange(Topic, "ymin", FYmin, "ymax", FYmax, -100, -20);
    keepDrawableRange(Topic, "xmin", FXmin, "xmax", FXmax, 20, 20000);
    recomputeNorm();
    // Overrides whatever the table loaded, together with the row marked ignoredOnLoad.
    FBackCol = MarginColour;
}

void T3Ddiagr::SavetoIni(IniDocument& fini, std::string_view Topic) const {
    // The same table as loading, so each stored key is read back by LoadFromIni; BackCol is still
    // written even though loading ignores it.
    saveTable(WaterfallSettings::rows, fini, Topic, *this);
}

} // namespace tonalyx
