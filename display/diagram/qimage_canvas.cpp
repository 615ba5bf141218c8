#include "display/diagram/qimage_canvas.h"

#include "platform/colour.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tonalyx {

namespace {

QColor colourOf(uint32_t c) {
    return toQColor(resolveSystemColour(c));
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Qt::PenStyle penStyleOf(LineStyle s) {
    switch (s) {
    case LineStyle::Dash:
        return Qt::DashLine;
    case LineStyle::Dot:
        return Qt::DotLine;
    case LineStyle::DashDot:
        return Qt::DashDotLine;
    case LineStyle::DashDotDot:
        return Qt::DashDotDotLine;
    case LineStyle::Clear:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

} // namespace

QImageCanvas::QImageCanvas(int32_t w, int32_t h)
    : image_(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32), pen_(Qt::black),
      font_("Arial", 8), fontColour_(Qt::black) {
    image_.fill(Qt::white);
    pen_.setCosmetic(true);
    pen_.setCapStyle(Qt::FlatCap);
    pen_.setJoinStyle(Qt::MiterJoin);
}

QImageCanvas::~QImageCanvas() {
    finish();
}

QPainter& QImageCanvas::painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&image_);
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setPen(pen_);
        painter_->setFont(font_);
    }
    return *painter_;
}

void QImageCanvas::finish() {
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
}

const QImage& QImageCanvas::image() {
    finish();
    return image_;
}

void QImageCanvas::keepLayer() {
    if (!keepLayers_) return;
    finish();
    if (layer_.size() != image_.size() || layer_.format() != image_.format())
        layer_ = QImage(image_.size(), image_.format());
    std::memcpy(layer_.bits(), image_.constBits(), size_t(image_.sizeInBytes()));
}

bool QImageCanvas::restoreLayer() {
    if (!keepLayers_ || layer_.isNull() || layer_.size() != image_.size()) return false;
    finish();
    // Into the picture's own block: the widget reads it between paints, a new block per paint
    // would be an allocation per frame.
    std::memcpy(image_.bits(), layer_.constBits(), size_t(image_.sizeInBytes()));
    ++restored_;
    return true;
}

void QImageCanvas::setKeepsLayers(bool on) {
    keepLayers_ = on;
    if (!on) layer_ = QImage();
}

void QImageCanvas::setSize(int32_t w, int32_t h) {
    if (w == image_.width() && h == image_.height()) return;
    finish();
    image_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    image_.fill(Qt::white);
}

void QImageCanvas::fillRect(const DiaRect& r, uint32_t colour) {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    painter().fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), colourOf(colour));
}

void QImageCanvas::setPen(uint32_t colour, LineStyle style, int32_t width) {
    pen_.setColor(colourOf(colour));
    pen_.setStyle(penStyleOf(style));
    pen_.setWidth(std::max(width, 0));
    pen_.setCosmetic(width <= 1);
    painter().setPen(pen_);
}

void QImageCanvas::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The end point is not part of the line (move-to / line-to semantics).
    if (x0 == x1 && y0 == y1) return;
    if (y0 == y1)
        x1 += x1 > x0 ? -1 : 1;
    else if (x0 == x1)
        y1 += y1 > y0 ? -1 : 1;
    if ((x0 == x1 || y0 == y1) && pen_.style() == Qt::SolidLine && pen_.width() <= 1) {
        axisLine(x0, y0, x1, y1);
        return;
    }
    painter().drawLine(x0, y0, x1, y1);
}

void QImageCanvas::axisLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The painter's pixels for such a line: from the lower end up to, without, the higher one;
    // a single point when both ends are one. The painter draws straight into the image, so the
    // pixels can be written beside it.
    const int32_t w = image_.width(), h = image_.height();
    int32_t xa = std::min(x0, x1), xb = std::max(x0, x1), ya = std::min(y0, y1),
            yb = std::max(y0, y1);
    if (xa == xb && ya == yb) {
        ++xb;
        ++yb;
    } else if (ya == yb) {
        ++yb;
    } else {
        ++xb;
    }
    xa = std::max(xa, 0);
    ya = std::max(ya, 0);
    xb = std::min(xb, w);
    yb = std::min(yb, h);
    if (xa >= xb || ya >= yb) return;
    const QRgb px = colourOf(fromQColor(pen_.color())).rgb() | 0xFF000000u;
    const qsizetype stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    QRgb* bits = reinterpret_cast<QRgb*>(image_.bits());
    for (int32_t y = ya; y < yb; ++y)
        std::fill(bits + y * stride + xa, bits + y * stride + xb, px);
}

void QImageCanvas::polyline(const DiaPoint* p, int32_t n) {
    wire(p, n);
}

void QImageCanvas::painterPolyline(const DiaPoint* p, int32_t n) {
    if (n < 2) return;
    std::vector<QPoint> q(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        q[i] = QPoint(p[i].x, p[i].y);
    painter().drawPolyline(q.data(), n);
}

void QImageCanvas::polyBezier(const DiaPoint* p, int32_t n) {
    if (n < 4) return;
    QPainterPath path(QPointF(p[0].x, p[0].y));
    for (int32_t i = 1; i + 2 < n; i += 3)
        path.cubicTo(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y);
    QPainter& pa = painter();
    pa.save();
    pa.setBrush(Qt::NoBrush);
    pa.drawPath(path);
    pa.restore();
}

void QImageCanvas::setFont(const DiaFont& f) {
    const auto same = [&f](const FontWidths& w) { return w.font == f; };
    widths_ = std::find_if(widthCache_.begin(), widthCache_.end(), same) - widthCache_.begin();
    if (widths_ == widthCache_.size()) {
        if (widthCache_.size() >= 8) widthCache_.clear();
        widthCache_.push_back({f, {}});
        widths_ = widthCache_.size() - 1;
    }
    font_ = QFont(qs(f.name));
    font_.setPointSize(std::max(f.size, 1));
    font_.setBold(f.bold);
    font_.setItalic(f.italic);
    painter().setFont(font_);
}

void QImageCanvas::setFontColour(uint32_t colour) {
    fontColour_ = colourOf(colour);
}

void QImageCanvas::textOut(int32_t x, int32_t y, std::string_view text) {
    QPainter& pa = painter();
    pa.save();
    pa.setPen(fontColour_);
    pa.drawText(x, y + QFontMetrics(font_, &image_).ascent(), qs(text));
    pa.restore();
}

void QImageCanvas::polygon(const DiaPoint* p, int32_t n, uint32_t fill) {
    if (n < 2) return;
    std::vector<QPoint> q(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        q[i] = QPoint(p[i].x, p[i].y);
    QPainter& pa = painter();
    pa.save();
    pa.setBrush(colourOf(fill));
    pa.drawPolygon(q.data(), n);
    pa.restore();
}

void QImageCanvas::textOutRotated(int32_t x, int32_t y, double degrees, std::string_view text) {
    QPainter& pa = painter();
    pa.save();
    pa.setPen(fontColour_);
    pa.translate(x, y);
    pa.rotate(-degrees);
    pa.drawText(0, QFontMetrics(font_, &image_).ascent(), qs(text));
    pa.restore();
}

void QImageCanvas::fillSpans(const DiaSpan* s, int32_t n, uint32_t colour) {
    if (n <= 0) return;
    finish(); // the painter starts again with its pen and font at the next call
    const QRgb px = colourOf(colour).rgb() | 0xFF000000u;
    const int32_t w = image_.width(), h = image_.height();
    const qsizetype stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto* bits = reinterpret_cast<QRgb*>(image_.bits());
    for (int32_t i = 0; i < n; ++i) {
        if (s[i].x < 0 || s[i].x >= w) continue;
        const int32_t y0 = std::max(s[i].y0, 0), y1 = std::min(s[i].y1, h);
        for (int32_t y = y0; y < y1; ++y)
            bits[y * stride + s[i].x] = px;
    }
}

namespace {

// The pixels of a solid one-pixel line from a to b, both ends included: one pixel per step along
// the longer axis, the other coordinate offset by the exact ratio rounded half away from zero
// (what std::lround gives for the ratio computed in double, whose error is far below the
// distance of any other ratio from a half). Integer error terms replace a division per pixel.
// `Checked` clips each pixel to the image; without it both ends must lie inside.
template <bool Checked>
void stepLine(QRgb* bits, qsizetype stride, int32_t w, int32_t h, QRgb px, int32_t ax, int32_t ay,
              int32_t bx, int32_t by) {
    const int32_t adx = std::abs(bx - ax), ady = std::abs(by - ay);
    const int32_t sx = bx >= ax ? 1 : -1;
    const qsizetype sy = by >= ay ? 1 : -1;
    auto plot = [&](int32_t x, int32_t y) {
        if (!Checked || (x >= 0 && x < w && y >= 0 && y < h)) bits[y * stride + x] = px;
    };
    if (adx >= ady) {
        int32_t y = ay;
        int64_t err = adx; // 2·ady·k + adx, less whole multiples of 2·adx
        for (int32_t k = 0, x = ax; k <= adx; ++k, x += sx) {
            plot(x, y);
            err += 2 * int64_t(ady);
            if (err >= 2 * int64_t(adx)) {
                err -= 2 * int64_t(adx);
                y += static_cast<int32_t>(sy);
            }
        }
    } else if (Checked) {
        int32_t x = ax;
        int64_t err = ady;
        for (int32_t k = 0, y = ay; k <= ady; ++k, y += static_cast<int32_t>(sy)) {
            plot(x, y);
            err += 2 * int64_t(adx);
            if (err >= 2 * int64_t(ady)) {
                err -= 2 * int64_t(ady);
                x += sx;
            }
        }
    } else {
        // Steep: whole runs of rows per column (the outline of a dense spectrum is mostly
        // vertical runs).
        const qsizetype down = sy * stride;
        int32_t x = ax;
        qsizetype y = ay;
        int64_t err = ady;
        for (int64_t k = 0; k <= ady;) {
            int64_t run = ady + 1 - k;
            if (adx > 0) run = std::min(run, (2 * int64_t(ady) - err + 2 * adx - 1) / (2 * adx));
            QRgb* q = bits + y * stride + x;
            *q = px;
            for (int64_t r = 1; r < run; ++r) {
                q += down;
                *q = px;
            }
            k += run;
            y += sy * run;
            err += 2 * adx * run - 2 * int64_t(ady);
            x += sx;
        }
    }
}

} // namespace

void QImageCanvas::wire(const DiaPoint* p, int32_t n) {
    if (n < 2) return;
    if (pen_.style() != Qt::SolidLine || pen_.width() > 1) {
        painterPolyline(p, n);
        return;
    }
    finish(); // the painter starts again with its pen and font at the next call
    const QRgb px = colourOf(fromQColor(pen_.color())).rgb() | 0xFF000000u;
    const int32_t iw = image_.width(), ih = image_.height();
    const qsizetype stride = image_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    auto* bits = reinterpret_cast<QRgb*>(image_.bits());
    auto inside = [&](const DiaPoint& q) { return q.x >= 0 && q.x < iw && q.y >= 0 && q.y < ih; };
    const double W = iw, H = ih;
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (p[i + 1].x == p[i].x) {
            // A curve thinned to pixel columns goes up and down each column several times; the
            // segments of one column join, so together they are the column from their lowest to
            // their highest point, written once.
            const int32_t x = p[i].x;
            int32_t lo = std::min(p[i].y, p[i + 1].y), hi = std::max(p[i].y, p[i + 1].y);
            while (i + 2 < n && p[i + 2].x == x) {
                ++i;
                lo = std::min(lo, p[i + 1].y);
                hi = std::max(hi, p[i + 1].y);
            }
            if (x >= 0 && x < iw)
                for (int32_t y = std::max(lo, 0), end = std::min(hi, ih - 1); y <= end; ++y)
                    bits[y * stride + x] = px;
            continue;
        }
        if (inside(p[i]) && inside(p[i + 1])) {
            stepLine<false>(bits, stride, iw, ih, px, p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
            continue;
        }
        double x0 = p[i].x, y0 = p[i].y, x1 = p[i + 1].x, y1 = p[i + 1].y;
        // Clip to the image (Liang-Barsky) so a far end never makes a long walk.
        const double dx = x1 - x0, dy = y1 - y0;
        double t0 = 0, t1 = 1;
        const double pq[4][2] = {{-dx, x0}, {dx, W - 1 - x0}, {-dy, y0}, {dy, H - 1 - y0}};
        bool out = false;
        for (const auto& c : pq) {
            if (c[0] == 0) {
                if (c[1] < 0) out = true;
                continue;
            }
            const double t = c[1] / c[0];
            if (c[0] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        if (out || t0 > t1) continue;
        stepLine<true>(bits, stride, iw, ih, px, roundPixel(x0 + t0 * dx), roundPixel(y0 + t0 * dy),
                       roundPixel(x0 + t1 * dx), roundPixel(y0 + t1 * dy));
    }
}

int32_t QImageCanvas::textWidth(std::string_view text) {
    // The axes measure the same few labels at every paint, and each measurement shapes the text.
    if (widths_ >= widthCache_.size())
        return QFontMetrics(font_, &image_).horizontalAdvance(qs(text));
    auto& known = widthCache_[widths_].widths;
    const auto it = known.find(text);
    if (it != known.end()) return it->second;
    const int32_t w = QFontMetrics(font_, &image_).horizontalAdvance(qs(text));
    if (known.size() > 4096) known.clear();
    known.emplace(std::string(text), w);
    return w;
}

int32_t QImageCanvas::textHeight(std::string_view) {
    return QFontMetrics(font_, &image_).height();
}

} // namespace tonalyx
