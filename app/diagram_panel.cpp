/*
 * DiagramPanel puts a DiagramWidget and a TLevelBarGraph side by side and takes the measurements'
 * diagram calls as a DiagramSink. PutDiaData only queues a hand-over in waiting_ and posts a
 * zero-delay single shot, and each shot draws the oldest queued hand-over from the event loop.
 * Drawing copies up to eight curves into the diagram, keeps the comment lines in lines_, repaints
 * and then answers the hand-over with taken().
 */
#include "app/diagram_panel.h"

#include "display/diagram/diagram_widget.h"
#include "display/meter/level_bar_graph.h"
#include "measure/analysis_params.h"

#include <QTimer>

#include <algorithm>

namespace tonalyx {

namespace {
// Colours of the first curves (0x00BBGGRR).
constexpr uint32_t kCurveColours[] = {0x0000C0, 0xC00000, 0x008000, 0x800080};
} // namespace

// The plot and the meter get the same level range, 10 down to -150 dB, so a bar and a curve at one
// level stand at one height; the x axis is logarithmic from 20 Hz to 20 kHz.
DiagramPanel::DiagramPanel(QWidget* parent)
    : QWidget(parent), dia_(new DiagramWidget(this)), meter_(new TLevelBarGraph(this)) {
    meter_->show();
    TDiagramm& d = dia_->diagram();
    d.setxSkalalog(true);
    d.setX_minX_Max(20, 20000);
    d.SetGroupYmax(0, 10);
    d.SetGroupYmin(0, -150);
    d.setxEinheit("Hz");
    for (int32_t k = 0; k < 4; ++k)
        d.setColline(kCurveColours[k], k);
    meter_->SetmaxLevdB(10);
    meter_->SetminLevdB(-150);
}

void DiagramPanel::resizeEvent(QResizeEvent*) {
    // The meter stands beside the plot, its bars level with the plot's height.
    constexpr int kMeterWidth = 40;
    dia_->setGeometry(0, 0, std::max(0, width() - kMeterWidth - 2), height());
    // The bars start 40 pixels down and end 80 pixels above the bottom, but are never less than 40
    // pixels tall.
    meter_->SetBounds(width() - kMeterWidth, 40, kMeterWidth, std::max(40, height() - 120));
}

// Each call posts its own single shot, so every queued hand-over gets exactly one draw, and in
// arrival order even when several come before the loop runs.
void DiagramPanel::PutDiaData(HandOver handOver) {
    waiting_.push_back(std::move(handOver));
    QTimer::singleShot(0, this, [this] { drawOne(); });
}

void DiagramPanel::drawOne() {
    if (waiting_.empty()) return;
    HandOver h = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    if (const TGdata* g = h.data()) {
        TDiagramm& d = dia_->diagram();
        // At most eight curves are taken; any further entries in asdDia are left undrawn.
        const size_t n = std::min<size_t>(g->asdDia.size(), 8);
        for (size_t i = 0; i < n; ++i) {
            const Tsamplemem* y = g->asdDia[i].get();
            if (!y || !g->sdX || y->samples() < 2) continue;
            // Bin 0 has no place on a logarithmic axis.
            d.SetdataPointer(y, g->sdX.get(), static_cast<int32_t>(i), false);
            d.setcvis(true, true, static_cast<int32_t>(i));
        }
        // lines_ is a member, so the text whose address goes to setRem2 outlives this call;
        // without new lines the previous ones stay.
        if (g->ComStrList) lines_ = *g->ComStrList;
        d.setRem2(&lines_);
        repaintDiagram();
        ++drawn_;
    }
    // Answered even when data() gave nothing, so no hand-over is left waiting.
    h.taken();
}

void DiagramPanel::repaintDiagram() {
    dia_->diagram().paintNew(-1);
    dia_->update();
}

void DiagramPanel::loadDia(const std::filesystem::path& file, std::string_view topic) {
    dia_->diagram().LoadfromIni(file.string(), topic, nullptr);
}

bool DiagramPanel::saveDia(const std::filesystem::path& file, std::string_view topic) {
    return dia_->diagram().SavetoIni(file.string(), topic);
}

void DiagramPanel::setUnit2selCurves(const std::string& unit1, const std::string&) {
    dia_->diagram().setEinh(unit1, 0);
    dia_->diagram().setEinh(unit1, 1);
}

void DiagramPanel::setSF(int32_t rate) {
    // The top of the x axis is half the rate when that is below 20 kHz: 32000 gives 16000. A rate
    // of zero or less changes nothing.
    if (rate > 0) dia_->diagram().setX_minX_Max(20, std::min(20000.0, rate / 2.0));
}

void DiagramPanel::setInputNames2CurveComments(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size() && i < 8; ++i)
        dia_->diagram().setCurveName(names[i], static_cast<int32_t>(i));
}

void DiagramPanel::setLcomment(const std::vector<std::string>& lines, int32_t) {
    lines_ = lines;
    // An empty list gives the diagram a null pointer rather than an empty list.
    dia_->diagram().setRem2(lines_.empty() ? nullptr : &lines_);
}

void DiagramPanel::reset() {
    repaintDiagram();
}

} // namespace tonalyx
