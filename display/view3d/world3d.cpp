#include "display/view3d/world3d.h"

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

// Pixels far outside any panel; points beyond are pinned here so integer conversion is safe
// and the direction towards them is kept well enough for fills that leave the picture.
constexpr double kFarPixel = 1.0e6;

[[gnu::noinline]] int32_t farPixel(double p) {
    if (!std::isfinite(p)) return p < 0 ? -static_cast<int32_t>(kFarPixel) : int32_t(kFarPixel);
    return roundPixel(std::clamp(p, -kFarPixel, kFarPixel));
}

// Rounded pixel; the rare far or non-finite one out of line, so the common case inlines.
inline int32_t toPixel(double p) {
    return p > -kFarPixel && p < kFarPixel ? roundPixel(p) : farPixel(p);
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

void T3dworld::_3Dsetpixels(PointBuffer& b, const DiaPoint* px, int32_t n, int32_t step,
                            int32_t ind, double xLast, double z0) {
    if (n <= 0) return;
    // The same repeat dropping as one _3Dsetpixel per pixel, without a call and a capacity check
    // for each (a ribbon places two whole spectra): first the pixels that can neither fill nor
    // close the buffer, then the rest one by one.
    const int64_t room = std::min<int64_t>(int64_t(b.pois) - b.count, int64_t(b.pois) - 1 - ind);
    const int32_t fast = b.floor != 0 ? 0 : static_cast<int32_t>(std::clamp<int64_t>(room, 0, n));
    const size_t base = b.pts.size();
    b.pts.resize(base + static_cast<size_t>(fast));
    DiaPoint* out = b.pts.data() + base;
    DiaPoint prev{xuOld, yvOld};
    const DiaPoint* src = px;
    for (int32_t i = 0; i < fast; ++i, src += step) {
        const DiaPoint q = *src;
        if (q != prev) {
            *out++ = q;
            prev = q;
        }
    }
    const auto added = static_cast<int32_t>(out - (b.pts.data() + base));
    b.pts.resize(base + static_cast<size_t>(added));
    if (fast > 0) {
        b.count += added;
        xuOld = prev.x;
        yvOld = prev.y;
        apo = b.count;
    }
    for (int32_t i = fast; i < n; ++i, src += step)
        _3Dsetpixel(b, *src, i == n - 1 ? xLast : 0.0, z0, ind + i);
}

void T3dworld::setRowX(const double* x, int32_t n) {
    const PLOTREC& p = Plot2;
    rowX_.resize(kRowTerms * static_cast<size_t>(std::max(n, 0)));
    for (int32_t k = 0; k < n; ++k) {
        const double d = -x[k] - p.XB, dm = p.XM - x[k];
        double* t = &rowX_[kRowTerms * static_cast<size_t>(k)];
        t[0] = x[k];
        t[1] = p.A * d;
        t[2] = p.UX * d;
        t[3] = p.VX * d;
        t[4] = p.UX * dm;
        t[5] = p.VX * dm;
    }
}

void T3dworld::rowPixels(const double* y, double z, DiaPoint* out) const {
    // ProjectPoint's sums in its order, with the products of x and of z taken once: the same
    // doubles, so the same pixels.
    const PLOTREC& p = Plot2;
    const double e = z - p.YB, em = z - p.YM;
    const double be = p.B * e, uye = p.UY * e, vye = p.VY * e;
    const double uyem = p.UY * em, vyem = p.VY * em;
    const size_t n = rowX_.size() / kRowTerms;
    for (size_t k = 0; k < n; ++k) {
        const double* t = &rowX_[kRowTerms * k];
        const double f = y[k] - p.ZB;
        const double g = t[1] + be + p.C * f;
        double u = 0, v = 0;
        if (g == 0) {
            out[k] = cubePixel(t[0], y[k], z);
            continue;
        }
        if (g > 0 && g > p.TA) {
            // Past half the distance to the reference point: measured from there.
            const double fm = y[k] - p.ZM;
            u = (t[4] + uyem) / g;
            v = (t[5] + vyem + p.VZ * fm) / g;
        } else {
            u = (t[2] + uye) / g;
            v = (t[3] + vye + p.VZ * f) / g;
        }
        out[k] = {toPixel(pixX(u)), toPixel(pixY(v))};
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
    // when its centre lies inside, as for the toolkit's own polygons. The crossings are grouped
    // by column in two passes (count, then place) instead of one sort of all of them.
    const int32_t left = Plot2.XMIN, right = Plot2.XMAX;
    const int32_t cols = std::max(right - left, 0);
    std::vector<int32_t>& from = hitFrom_;
    from.assign(static_cast<size_t>(cols) + 1, 0);
    // Columns whose centre c + 0.5 lies in [x0, x1): shared vertices count once. With integer
    // vertices these are x0 ... x1 - 1.
    auto range = [&](DiaPoint a, DiaPoint b, int64_t& cFrom, int64_t& cTo) {
        cFrom = std::max<int64_t>(std::min(a.x, b.x), left);
        cTo = std::min<int64_t>(int64_t(std::max(a.x, b.x)) - 1, right - 1);
        return a.x != b.x && cFrom <= cTo;
    };
    for (int32_t i = 0; i < n; ++i) {
        int64_t cFrom = 0, cTo = 0;
        if (!range(p[i], p[i + 1 < n ? i + 1 : 0], cFrom, cTo)) continue;
        ++from[static_cast<size_t>(cFrom - left)];
        --from[static_cast<size_t>(cTo - left) + 1];
    }
    // Differences to counts to group starts.
    int32_t count = 0, start = 0;
    for (int32_t c = 0; c <= cols; ++c) {
        count += from[static_cast<size_t>(c)];
        from[static_cast<size_t>(c)] = start;
        start += count;
    }
    std::vector<double>& hits = hits_;
    hits.resize(static_cast<size_t>(start));
    std::vector<int32_t>& end = hitEnd_;
    end.assign(from.begin(), from.end());
    for (int32_t i = 0; i < n; ++i) {
        const DiaPoint a = p[i], b = p[i + 1 < n ? i + 1 : 0];
        int64_t cFrom = 0, cTo = 0;
        if (!range(a, b, cFrom, cTo)) continue;
        const double slope = static_cast<double>(b.y - a.y) / (b.x - a.x);
        for (int64_t c = cFrom; c <= cTo; ++c)
            hits[static_cast<size_t>(end[static_cast<size_t>(c - left)]++)] =
                a.y + (static_cast<double>(c) + 0.5 - a.x) * slope;
    }
    const double top = Plot2.YMIN, bottom = Plot2.YMAX;
    std::vector<DiaSpan>& spans = spans_;
    spans.clear();
    for (int32_t c = 0; c < cols; ++c) {
        double* h = hits.data() + from[static_cast<size_t>(c)];
        const int32_t m = from[static_cast<size_t>(c) + 1] - from[static_cast<size_t>(c)];
        // A few crossings per column: insertion sort.
        for (int32_t i = 1; i < m; ++i) {
            const double y = h[i];
            int32_t j = i;
            for (; j > 0 && h[j - 1] > y; --j)
                h[j] = h[j - 1];
            h[j] = y;
        }
        // An odd crossing count can only come from rounding at the picture's edge: the last
        // crossing of such a column pairs with nothing.
        for (int32_t i = 0; i + 1 < m; i += 2) {
            const double y0 = std::clamp(std::ceil(h[i] - 0.5), top, bottom);
            const double y1 = std::clamp(std::ceil(h[i + 1] - 0.5), top, bottom);
            if (y1 > y0)
                spans.push_back({c + left, static_cast<int32_t>(y0), static_cast<int32_t>(y1)});
        }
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
