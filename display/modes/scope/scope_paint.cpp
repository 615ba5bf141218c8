/*
 * Paints the scope screen into a QImage in fixed layers: background, a 10 by 8 grid, cursor lines,
 * both traces, the trigger arrow, then read-outs, scale texts and a blinking "trigg". scopeXMap
 * turns times in ms into pixel columns from the width, the x position and the x10 magnification.
 * Both the traces and the trigger arrow go through it. tracePolygon thins each trace to one point
 * per pixel column before drawing.
 */
#include "display/modes/scope/scope_paint.h"

#include "platform/colour.h"
#include "platform/numbers.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

int roundPx(double v) {
    return static_cast<int>(std::nearbyint(v));
}

std::string voltsText(double v) {
    // At or above 1 V it shows whole volts, else mV with one decimal: 0.05 gives 50.0 mV.
    return v >= 1 ? formatReal("%.0f", v) + " V" : formatReal("%.1f", v * 1000) + " mV";
}

std::string timeText(double sPerDiv) {
    const double ms = sPerDiv * 1000;
    // 0.002 s/div gives 2 ms/div; below 1 ms it switches to µs, so 0.0005 gives 500 µs/div.
    return ms >= 1 ? formatReal("%.0f", ms) + " ms/div" : formatReal("%.0f", ms * 1000) + " µs/div";
}

// One trace as a polyline: the first value of each pixel column, points left of the screen
// skipped, heights clamped to the picture.
QPolygon tracePolygon(const std::vector<double>& x, const std::vector<double>& y, double offset,
                      const ScopeXMap& map, int h) {
    QPolygon poly;
    poly.reserve(static_cast<int>(std::min<size_t>(x.size(), 4096)));
    int lastX = 0;
    bool any = false;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const int px = roundPx(x[i] * map.scale) + map.shift;
        if (px < 0) continue;
        if (any && px == lastX) continue;
        // Value plus offset is a fraction of the height from the bottom: 0.25 at h 200 gives row
        // 150. Results outside 0..h are clamped.
        const int py = std::clamp(h - roundPx((y[i] + offset) * h), 0, h);
        poly.append(QPoint(px, py));
        lastX = px;
        any = true;
    }
    return poly;
}

} // namespace

ScopeXMap scopeXMap(const ScopeTraces& t, int width) {
    // Example: width 500 and xmax 10 ms give 50 px per ms; XposBegRel 0.3 gives a shift of -100.
    ScopeXMap m{width / t.xmax_ms(), roundPx(width * (t.data().XposBegRel - 0.5))};
    if (t.data().x10Mag) {
        // With x10 the same case becomes 500 px per ms and a shift of -2000 px.
        m.scale *= 10;
        m.shift *= 20;
    }
    return m;
}

void paintScope(QImage& image, const ScopeTraces& t, const ScopeColours& colours,
                const ScopeCursors& cursors, bool blinkOn) {
    const int w = image.width(), h = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font("Sans Serif");
    // The font grows with the height: h 256 gives 8 * 96 / 72, rounded to 11 px, and it never goes
    // below 6.
    font.setPixelSize(std::max(6, roundPx(h * 8.0 / 256 * 96 / 72)));
    p.setFont(font);
    p.fillRect(image.rect(), toQColor(colours.ColDia));

    p.setPen(QPen(toQColor(colours.ColGrid), 1));
    for (int i = 0; i <= 10; ++i) {
        const int x = roundPx((w - 1) * i / 10.0);
        p.drawLine(x, 0, x, h - 1);
    }
    for (int i = 0; i <= 8; ++i) {
        // Rows are pulled up one pixel so the last line lands at h - 1, inside the image.
        const int y = std::max(0, roundPx(i * h / 8.0) - 1);
        p.drawLine(0, y, w - 1, y);
    }

    p.setPen(QPen(toQColor(colours.ColInfText), 1));
    // Cursor lines appear only when both positions are set (above 0) and that cursor kind is
    // enabled.
    if (cursors.curposX > 0 && cursors.curposXn > 0 && cursors.FatCur) {
        p.drawLine(cursors.curposX, 0, cursors.curposX, h - 1);
        p.drawLine(cursors.curposXn, 0, cursors.curposXn, h - 1);
    }
    if (cursors.curposY > 0 && cursors.curposYn > 0 && cursors.VatCur) {
        p.drawLine(0, cursors.curposY, w - 1, cursors.curposY);
        p.drawLine(0, cursors.curposYn, w - 1, cursors.curposYn);
    }

    const ScopeXMap map = scopeXMap(t, w);
    const int lw = t.data().LineWidth;
    if (t.shown1()) {
        p.setPen(QPen(toQColor(colours.ColLine1), lw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(tracePolygon(t.x(), t.y1(), t.offset1(), map, h));
    }
    if (t.shown2()) {
        p.setPen(QPen(toQColor(colours.ColLine2), lw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawPolyline(tracePolygon(t.x(), t.y2(), t.offset2(), map, h));
    }

    if (!t.xyMode()) {
        p.setPen(QPen(toQColor(colours.ColCur), 1));
        // The arrow sits at the trigger delay converted to ms and mapped like the traces; it is
        // left out in X/Y mode.
        const int x = roundPx(t.data().Triggdelaytime_s * 1000 * map.scale) + map.shift;
        const int y = std::clamp(h - roundPx(t.triggerMarkHeight() * h), 0, h);
        p.drawLine(x, y, x + 6, y);
        p.drawLine(x + 6, y, x + 3, y - 3);
        p.drawLine(x + 6, y, x + 3, y + 3);
    }

    const int lineH = p.fontMetrics().height();
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(toQColor(colours.ColDia));
    p.setPen(toQColor(colours.ColInfText));
    if (cursors.hasTexts) {
        // Read-outs stack upward from the anchor: frequency three lines up, time two, voltage one.
        p.drawText(cursors.mx, cursors.my - 2 * lineH, QString::fromStdString(cursors.texts.time));
        p.drawText(cursors.mx, cursors.my - 3 * lineH,
                   QString::fromStdString(cursors.texts.frequency));
        p.drawText(cursors.mx, cursors.my - lineH, QString::fromStdString(cursors.texts.voltage));
    }
    if (t.data().SinScr) {
        std::string top = "ch1: " + voltsText(t.voltsPerDiv(1)) + "/div  ";
        if (t.shown2() || t.xyMode()) top += "ch2: " + voltsText(t.voltsPerDiv(2)) + "/div";
        p.drawText(4, lineH, QString::fromStdString(top));
        std::string bottom = "x: ";
        if (t.xyMode())
            bottom += " X/Y ";
        else
            bottom += timeText(t.timeBase() / (t.data().x10Mag ? 10 : 1));
        bottom += std::string("  trig.: ") + (t.data().triggCha1 ? "ch1" : "ch2") +
                  (t.data().triggSlopeP ? " /" : " \\");
        p.drawText(4, h - 4, QString::fromStdString(bottom));
    }
    p.setBackgroundMode(Qt::TransparentMode);
    if (blinkOn && t.triggerFound()) {
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(QColor(255, 0, 0));
        const int tw = p.fontMetrics().horizontalAdvance("trigg");
        p.drawText(w - 12 - tw, lineH, "trigg");
    }
}

} // namespace tonalyx
