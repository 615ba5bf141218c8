/*
 * Shows reverberation results as a read-only table of times per band beside a plot of the bands'
 * decay curves. showResults rebuilds the table from header and rows and hands the curves to
 * DecayPlot, whose paint scales x from 0 to xEnd and y from 0 dB down to kFloor_dB. Table row r
 * and curve r share the colour kBandColours[r mod 10], which ties the two together. clearResults
 * is showResults with a fixed header and no rows, and registration makes the panel the
 * environment's result sink.
 */
#include "display/modes/reverb/reverb_panel.h"

#include "measure/core/registry.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Distinct colours for up to ten bands, low bands warm.
const QColor kBandColours[] = {QColor(170, 0, 0),   QColor(220, 90, 0),  QColor(190, 160, 0),
                               QColor(0, 140, 0),   QColor(0, 150, 150), QColor(0, 60, 200),
                               QColor(110, 0, 180), QColor(200, 0, 140), QColor(90, 90, 90),
                               QColor(0, 0, 0)};

// A step of 1, 2 or 5 times a power of ten giving about `count` divisions of `span`.
double niceDivision(double span, int count) {
    // Dividing by at least 1 keeps a count of zero or less from dividing by zero; p is the power
    // of ten at or below raw.
    const double raw = span / std::max(count, 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // Example: span 0.85 over 6 gives raw 0.142 and p 0.1; 0.1 is too small, so 0.2 is returned. A
    // raw above 5p, such as 0.7, falls through to 10p, here 1.0.
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

} // namespace

DecayPlot::DecayPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 120);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void DecayPlot::setCurves(std::vector<ResultTableSink::Curve> curves, std::string xUnit,
                          std::string yUnit) {
    curves_ = std::move(curves);
    xUnit_ = std::move(xUnit);
    yUnit_ = std::move(yUnit);
    update();
}

double DecayPlot::xEnd() const {
    double end = 0;
    for (const auto& c : curves_) {
        size_t i = 0;
        // Counts the leading samples above the floor; the first sample at or below it ends the
        // count. Example: x0 0, dx 0.01 and 180 such samples give 1.8.
        while (i < c.y.size() && c.y[i] > kFloor_dB)
            ++i;
        end = std::max(end, c.x0 + c.dx * static_cast<double>(i));
    }
    // With no curves, or none reaching past 0, the range falls back to 1, so paintEvent never
    // divides by zero.
    return end > 0 ? end : 1.0;
}

void DecayPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm = p.fontMetrics();
    const int left = fm.horizontalAdvance("-70 dB") + 8, bottom = fm.height() + 8;
    const QRect area(left, 6, std::max(width() - left - 10, 10),
                     std::max(height() - bottom - 6, 10));
    const double x1 = xEnd();
    const auto px = [&](double x) { return area.left() + x / x1 * area.width(); };
    // 0 dB maps to the top and kFloor_dB to the bottom, so -35 dB lands in the middle.
    const auto py = [&](double y) { return area.top() + y / kFloor_dB * area.height(); };
    p.setPen(QColor(210, 210, 210));
    for (double y = 0; y >= kFloor_dB; y -= 10)
        p.drawLine(QPointF(area.left(), py(y)), QPointF(area.right(), py(y)));
    const double dx = niceDivision(x1, 6);
    // The small tolerance keeps a last tick that falls on x1 from being lost to rounding in the
    // summed steps.
    for (double x = 0; x <= x1 * 1.0001; x += dx)
        p.drawLine(QPointF(px(x), area.top()), QPointF(px(x), area.bottom()));
    p.setPen(Qt::black);
    p.drawRect(area);
    for (double y = 0; y >= kFloor_dB; y -= 20)
        p.drawText(QRectF(0, py(y) - fm.height() / 2.0, left - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(y) + " " + qs(yUnit_));
    for (double x = 0; x <= x1 * 1.0001; x += dx)
        p.drawText(QRectF(px(x) - 40, area.bottom() + 2, 80, fm.height()), Qt::AlignHCenter,
                   QString::number(x, 'g', 3) + " " + qs(xUnit_));
    p.setClipRect(area);
    for (size_t k = 0; k < curves_.size(); ++k) {
        const auto& c = curves_[k];
        QPainterPath path;
        bool started = false;
        for (size_t i = 0; i < c.y.size(); ++i) {
            const double x = c.x0 + c.dx * static_cast<double>(i);
            if (x > x1) break;
            // Values below the floor are drawn 5 dB under it, outside the clipped area, so the
            // curve leaves at the bottom.
            const QPointF pt(px(x), py(std::max(c.y[i], kFloor_dB - 5)));
            // Non-finite samples are skipped, and the path joins the points on either side of
            // them.
            if (!std::isfinite(c.y[i])) continue;
            if (started) {
                path.lineTo(pt);
            } else {
                path.moveTo(pt);
                started = true;
            }
        }
        p.setPen(QPen(kBandColours[k % std::size(kBandColours)], 1.5));
        p.drawPath(path);
    }
}

ReverbPanel::ReverbPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    table_ = new QTableWidget(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    plot_ = new DecayPlot(this);
    // Stretch 0 for the table and 1 for the plot, so the plot takes all spare width.
    layout->addWidget(table_, 0);
    layout->addWidget(plot_, 1);
    clearResults();
}

void ReverbPanel::showResults(const std::vector<std::string>& header,
                              const std::vector<std::vector<std::string>>& rows,
                              const std::vector<Curve>& curves, const std::string& xUnit,
                              const std::string& yUnit) {
    // clear() drops all items and header labels before the new shape is set.
    table_->clear();
    table_->setColumnCount(static_cast<int>(header.size()));
    table_->setRowCount(static_cast<int>(rows.size()));
    QStringList labels;
    for (const auto& h : header)
        labels << qs(h);
    table_->setHorizontalHeaderLabels(labels);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size() && c < header.size(); ++c) {
            auto* item = new QTableWidgetItem(qs(rows[r][c]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The band's cell carries its curve's colour.
            if (c == 0) item->setForeground(kBandColours[r % std::size(kBandColours)]);
            table_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    table_->resizeColumnsToContents();
    // The width is fixed to all columns plus a vertical scroll bar, so the table needs no
    // horizontal scrolling and the plot keeps the rest.
    table_->setFixedWidth(table_->horizontalHeader()->length() + 4 +
                          table_->verticalScrollBar()->sizeHint().width());
    plot_->setCurves(curves, xUnit, yUnit);
}

void ReverbPanel::clearResults() {
    showResults({"Band", "EDT", "T20", "T30", "Noise floor"}, {}, {}, "s", "dB");
}

void registerReverbDisplays(ModeDisplays& displays) {
    displays.addSecondaryPanel(kPanelReverb, [](QWidget* parent, MeasureEnvironment& env) {
        auto* panel = new ReverbPanel(parent);
        // The panel becomes the environment's result sink, so the mode's results land here.
        env.results = panel;
        return panel;
    });
}

} // namespace tonalyx
