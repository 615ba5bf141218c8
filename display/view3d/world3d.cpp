#include "display/view3d/world3d.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Pixels far outside any panel; points beyond are pinned here so integer conversion is safe
// and the direction towards them is kept well enough for fills that leave the picture.
constexpr double kFarPixel = 1.0e6;

int32_t toPixel(double p) {
    if (!std::isfinite(p)) return p < 0 ? -static_cast<int32_t>(kFarPixel) : int32_t(kFarPixel);
    return roundPixel(std::clamp(p, -kFarPixel, kFarPixel));
}

} // namespace

T3dworld::T3dworld(std::unique_ptr<DiagramCanvas> canvas) : Bitm2(std::move(canvas)) {
    Bitm2->setSize(width_, height_);
    Bitm2->setFont(DiaFont{"MS Sans Serif", 8, false, false});
}

T3dworld::~T3dworld() = default;

void T3dworld::SetWindow() {
    // Projected u runs from -0.039 (left edge) to 0.028 (right edge), v from 0.036 (top) to
    // -0.043 (bottom).
    PLOTREC& p = Plot2;
    p.XMIN = 0;
    p.YMIN = 0;
    p.XMAX = std::min(width_, 4000);
    p.YMAX = std::min(height_, 3000);
    p.P = (p.XMAX - p.XMIN) / (0.028 + 0.039);
    p.S = (0.028 * p.XMIN + 0.039 * p.XMAX) / (0.028 + 0.039);
    p.Q = (p.YMAX - p.YMIN) / (-0.043 - 0.036);
    p.T = (-0.043 * p.YMIN - 0.036 * p.YMAX) / (-0.043 - 0.036);
}

void T3dworld::VIEWPOINT_2D(double XBETi, double YBETi, double ZBETi, double XFL, double YFL,
                            double ZFL) {
    FXBET = XBETi;
    FYBET = YBETi;
    FZBET = ZBETi;
    FXFLU = XFL;
    FYFLU = YFL;
    FZFLU = ZFL;
    SetWindow();
    PLOTREC& p = Plot2;
    p.XB = XBETi;
    p.YB = YBETi;
    p.ZB = ZBETi;
    p.XM = XFL;
    p.YM = YFL;
    p.ZM = ZFL;
    p.A = p.XM - p.XB;
    p.B = p.YM - p.YB;
    p.C = p.ZM - p.ZB;
    p.VZ = std::sqrt(p.A * p.A + p.C * p.C);
    double a1 = 0, c1 = 1;
    if (p.VZ != 0) {
        a1 = p.A / p.VZ;
        c1 = p.C / p.VZ;
    }
    p.VX = a1 * p.B;
    p.VY = -c1 * p.B;
    const double m = p.A * p.A + p.B * p.B + p.C * p.C;
    p.RA = m;
    p.TA = m / 2;
    p.UX = c1 * std::sqrt(m);
    p.UY = a1 * std::sqrt(m);
}

T3dworld::Projected T3dworld::ProjectPoint(double X, double Y, double Z) const {
    const PLOTREC& p = Plot2;
    double d = -X - p.XB;
    double e = Z - p.YB;
    double f = Y - p.ZB;
    double g = p.A * d + p.B * e + p.C * f;
    if (g == 0) {
        g = 1e-35;
    } else if (g > 0 && g > p.TA) {
        d = p.XM - X;
        e = Z - p.YM;
        f = Y - p.ZM;
    }
    return {g, (p.UX * d + p.UY * e) / g, (p.VX * d + p.VY * e + p.VZ * f) / g};
}

void T3dworld::MOVE_2D(double X, double Y, double Z) {
    const Projected pr = ProjectPoint(X, Y, Z);
    Plot2.RA = pr.g;
    if (pr.g <= kMinDepth) return;
    Plot2.UA = pr.u;
    Plot2.VA = pr.v;
    Plot2.XPOS = toPixel(pixX(pr.u));
    Plot2.YPOS = toPixel(pixY(pr.v));
}

void T3dworld::clippedLine(double x0, double y0, double x1, double y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    // Liang-Barsky against the pixel window widened by a few pixels, so a pen wider than one
    // pixel still reaches the edge.
    const double xl = Plot2.XMIN - 4.0, xr = Plot2.XMAX + 4.0;
    const double yt = Plot2.YMIN - 4.0, yb = Plot2.YMAX + 4.0;
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const double pq[4][2] = {{-dx, x0 - xl}, {dx, xr - x0}, {-dy, y0 - yt}, {dy, yb - y0}};
    for (const auto& c : pq) {
        if (c[0] == 0) {
            if (c[1] < 0) return;
            continue;
        }
        const double t = c[1] / c[0];
        if (c[0] < 0) {
            if (t > t1) return;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return;
            t1 = std::min(t1, t);
        }
    }
    const bool whole = t0 == 0 && t1 == 1;
    const int32_t ax = toPixel(x0 + t0 * dx), ay = toPixel(y0 + t0 * dy);
    const int32_t bx = whole ? toPixel(x1) : toPixel(x0 + t1 * dx);
    const int32_t by = whole ? toPixel(y1) : toPixel(y0 + t1 * dy);
    cv().line(ax, ay, bx, by);
}

void T3dworld::DRAW_2D(double X, double Y, double Z) {
    const Projected pr = ProjectPoint(X, Y, Z);
    const double r = Plot2.RA;
    const double pu = Plot2.UA, pv = Plot2.VA;
    if (r > 0 && pr.g > 0) {
        clippedLine(pixX(pu), pixY(pv), pixX(pr.u), pixY(pr.v));
    } else if (r > 0) {
        // The new point lies behind the eye: its projection is mirrored, so the line leaves the
        // picture from the previous point in the opposite direction.
        clippedLine(pixX(pu), pixY(pv), pixX(pu + (pu - pr.u) * 1e15),
                    pixY(pv + (pv - pr.v) * 1e15));
    } else if (r < 0 && pr.g > 0) {
        clippedLine(pixX(pr.u), pixY(pr.v), pixX(pr.u + (pr.u - pu) * 1e15),
                    pixY(pr.v + (pr.v - pv) * 1e15));
    }
    Plot2.RA = pr.g;
    Plot2.UA = pr.u;
    Plot2.VA = pr.v;
    Plot2.XPOS = toPixel(pixX(pr.u));
    Plot2.YPOS = toPixel(pixY(pr.v));
}

bool T3dworld::getPix_2D(double X, double Y, double Z, int32_t& xr, int32_t& yr) const {
    const Projected pr = ProjectPoint(X, Y, Z);
    if (pr.g <= kMinDepth) return false;
    xr = toPixel(pixX(pr.u));
    yr = toPixel(pixY(pr.v));
    return true;
}

void T3dworld::Text_2D(double X, double Y, double Z, std::string_view str) {
    int32_t x = 0, y = 0;
    if (getPix_2D(X, Y, Z, x, y)) cv().textOut(x, y, str);
}

void T3dworld::textOut2d(int32_t x, int32_t y, std::string_view tstr) {
    cv().textOut(x, y, tstr);
}

PointBuffer T3dworld::_3Dsetpoints(int32_t pois) {
    PointBuffer b;
    _3Dsetpoints(b, pois);
    return b;
}

void T3dworld::_3Dsetpoints(PointBuffer& b, int32_t pois) {
    pois = std::max(pois, 0);
    b.pts.clear();
    b.pts.reserve(static_cast<size_t>(pois) + 2);
    b.pois = pois;
    b.count = 0;
    b.floor = 0;
    xuOld = 32000;
    yvOld = 32000;
    apor = pois;
    apo = 0;
}

DiaPoint T3dworld::cubePixel(double x0, double yw, double z0) const {
    const Projected pr = ProjectPoint(x0, yw, z0);
    return {toPixel(pixX(pr.u)), toPixel(pixY(pr.v))};
}

void T3dworld::_3Dsetpoint(PointBuffer& b, double x0, double yw, double z0, int32_t ind) {
    if (b.count >= b.pois || b.floor != 0) return;
    _3Dsetpixel(b, cubePixel(x0, yw, z0), x0, z0, ind);
}

void T3dworld::_3Dsetpixel(PointBuffer& b, DiaPoint px, double x0, double z0, int32_t ind) {
    if (b.count >= b.pois || b.floor != 0) return;
    const int32_t x = px.x, y = px.y;
    const bool last = ind == b.pois - 1;
    if (x != xuOld || y != yvOld || last) {
        b.pts.push_back({x, y});
        ++b.count;
        xuOld = x;
        yvOld = y;
    }
    apo = b.count;
    if (last) {
        for (const double fx : {x0, 0.0}) {
            const Projected f = ProjectPoint(fx, 0, z0);
            b.pts.push_back({toPixel(pixX(f.u)), toPixel(pixY(f.v))});
        }
        b.floor = 2;
    }
}

int32_t T3dworld::thinColumns(DiaPoint* p, int32_t n) {
    // Within a run of points that share a pixel column, a line through all of them covers the
    // column from their lowest to their highest row: the first, lowest, highest and last point
    // (in their order) cover the same pixels. A dense spectrum shrinks to a few points per
    // column before it reaches the painter.
    int32_t out = 0;
    for (int32_t i = 0; i < n;) {
        int32_t j = i + 1;
        int32_t lo = i, hi = i;
        while (j < n && p[j].x == p[i].x) {
            if (p[j].y < p[lo].y) lo = j;
            if (p[j].y > p[hi].y) hi = j;
            ++j;
        }
        const int32_t last = j - 1;
        int32_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), last};
        int32_t prev = -1;
        for (const int32_t k : keep) {
            if (k == prev || (out > 0 && p[out - 1] == p[k])) continue;
            p[out++] = p[k];
            prev = k;
        }
        i = j;
    }
    return out;
}

void T3dworld::penLine(uint32_t colour, int32_t width) {
    pen_ = colour;
    penWidth_ = width;
    cv().setPen(colour, LineStyle::Solid, width);
}

void T3dworld::fillInColumns(const DiaPoint* p, int32_t n, uint32_t fill) {
    // Scan conversion by pixel columns with the even-odd rule: a spectrum's outline runs across
    // the picture, so each column crosses only a few edges and becomes one or two spans, where a
    // general polygon fill would walk thousands of jagged edges on every row. A pixel is filled
    // when its centre lies inside, as for the toolkit's own polygons.
    std::vector<std::pair<int32_t, double>>& hits = hits_;
    hits.clear();
    const double left = Plot2.XMIN, right = Plot2.XMAX;
    for (int32_t i = 0; i < n; ++i) {
        const DiaPoint a = p[i], b = p[(i + 1) % n];
        if (a.x == b.x) continue;
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        // Columns whose centre c + 0.5 lies in [x0, x1): shared vertices count once.
        const double cFrom = std::max(std::ceil(x0 - 0.5), left);
        const double cTo = std::min(std::ceil(x1 - 0.5) - 1, right - 1);
        const double slope = static_cast<double>(b.y - a.y) / (b.x - a.x);
        for (double c = cFrom; c <= cTo; ++c)
            hits.emplace_back(static_cast<int32_t>(c), a.y + (c + 0.5 - a.x) * slope);
    }
    std::sort(hits.begin(), hits.end());
    const double top = Plot2.YMIN, bottom = Plot2.YMAX;
    std::vector<DiaSpan>& spans = spans_;
    spans.clear();
    for (size_t i = 0; i + 1 < hits.size(); i += 2) {
        if (hits[i].first != hits[i + 1].first) {
            --i; // an odd crossing count can only come from rounding at the picture's edge
            continue;
        }
        const double y0 = std::clamp(std::ceil(hits[i].second - 0.5), top, bottom);
        const double y1 = std::clamp(std::ceil(hits[i + 1].second - 0.5), top, bottom);
        if (y1 > y0)
            spans.push_back({hits[i].first, static_cast<int32_t>(y0), static_cast<int32_t>(y1)});
    }
    cv().fillSpans(spans.data(), static_cast<int32_t>(spans.size()), fill);
}

void T3dworld::_3Ddrawpoints(PointBuffer& b, int32_t Flaeche, uint32_t cl) {
    if (cl != 0) brush_ = cl;
    cl = brush_;
    if (b.count > 2) {
        const int32_t n = thinColumns(b.pts.data(), b.count);
        for (int32_t f = 0; f < b.floor; ++f)
            b.pts[static_cast<size_t>(n + f)] = b.pts[static_cast<size_t>(b.count + f)];
        b.count = n;
    }
    if (b.count > 0) {
        if (Flaeche == 0)
            cv().wire(b.pts.data(), b.count);
        else {
            const int32_t n = Flaeche == 1 ? b.count + b.floor : b.count;
            fillInColumns(b.pts.data(), n, cl);
            b.pts.resize(static_cast<size_t>(n));
            b.pts.push_back(b.pts.front());
            cv().wire(b.pts.data(), n + 1);
        }
    }
    b.pts.clear();
    b.count = 0;
    b.floor = 0;
    b.pois = 0;
}

void T3dworld::Resize(int32_t w, int32_t h) {
    width_ = std::max(w, 1);
    height_ = std::max(h, 1);
    Bitm2->setSize(width_, height_);
    VIEWPOINT_2D(FXBET, FYBET, FZBET, FXFLU, FYFLU, FZFLU);
}

void T3dworld::Paintit(DiagramCanvas&) {}

} // namespace tonalyx
