/*
 * Hand-overs queue in arrival order and are drawn one at a time from the queue's posted step, and
 * each is answered with taken() exactly once, whether drawn, withdrawn or still queued at
 * destruction. The counters record received, drawn and withdrawn hand-overs. curveRecordsOf turns
 * a hand-over's data into per-channel curve records for the slots.
 */
#include "display/diagram_window/hand_over_queue.h"

#include "measure/analysis_params.h"
#include "measure/core/registry.h"

#include <algorithm>

namespace tonalyx {

namespace {

// The value kinds of the level units, by meaning: the two enumerations' ordinals differ from Pa
// on.
enumYvalueTyp valueKindOf(edBModi m) {
    switch (m) {
    case dBMode_dbFS:
        return edBFS;
    case dbMode_dBV:
        return edBV;
    case dbMode_dBu:
        return edBu;
    case dbMode_dBm:
        return edBm;
    case dbMode_dBSPL:
        return edBSPL;
    case dbMode_Pa:
        return ePa;
    case dbMode_milliVolt:
        return eVolt;
    case dbMode_Sone:
        return eSone;
    // Modes not listed here fall back to eddB.
    default:
        return eddB;
    }
}

} // namespace

HandOverQueue::HandOverQueue(Draw draw)
    : draw_(std::move(draw)), step_(kMsgPutDia, [this](int32_t) { drawNext(); }) {}

HandOverQueue::~HandOverQueue() {
    // Every hand-over gets its answer, also the ones never drawn.
    for (HandOver& h : queue_)
        h.taken();
    queue_.clear();
}

void HandOverQueue::put(HandOver handOver) {
    ++count_.received;
    queue_.push_back(std::move(handOver));
    step_.post();
}

// Returns quietly when a posted step finds nothing queued.
void HandOverQueue::drawNext() {
    if (queue_.empty()) return;
    HandOver h = std::move(queue_.front());
    queue_.pop_front();
    if (const TGdata* g = h.data()) {
        if (draw_) draw_(*g, h.exchangeable());
        ++count_.drawn;
    } else {
        ++count_.withdrawn;
    }
    h.taken();
}

int32_t curveRecordsOf(const TGdata& g, std::array<tDiaCurveData, CurveSlots::kLegendSlots>& dc,
                       TGdata* exchange) {
    const cFFTdat* af = g.AnaFFT;
    if (!af) return 0;
    // Ownership pointers are set only when exchange is the very object being read, so ownVal,
    // ownPh and ownTd always point into g's own vectors.
    if (exchange != &g) exchange = nullptr;
    const bool sweep = af->DiagramForm == Samplesweep;
    // For example, fAnzICha 10 gives 8 records and a negative count gives 0; records past n are
    // left as they were.
    const int32_t n = std::clamp<int32_t>(af->fAnzICha, 0, CurveSlots::kLegendSlots);
    for (int32_t i = 0; i < n; ++i) {
        tDiaCurveData& r = dc[i];
        r.y0fd_Val = size_t(i) < g.asdDia.size() ? g.asdDia[i].get() : nullptr;
        r.y0fd_ph = size_t(i) < g.asdPh.size() ? g.asdPh[i].get() : nullptr;
        if (exchange) {
            r.ownVal = size_t(i) < exchange->asdDia.size() ? &exchange->asdDia[i] : nullptr;
            r.ownPh = size_t(i) < exchange->asdPh.size() ? &exchange->asdPh[i] : nullptr;
        }
        // Time signals are filled only for sweeps or for modes whose secondary panel is the time
        // diagram.
        if (sweep || measurementOfMode(af->MeasuringModeF).secondaryPanel == kPanelTimeDiagram) {
            r.y0td_Val = size_t(i) < g.asdZz.size() ? g.asdZz[i] : nullptr;
            // The signal can be taken where it is the block the record owns.
            if (exchange && r.y0td_Val && size_t(i) < exchange->asdZ.size() &&
                exchange->asdZ[i].get() == r.y0td_Val)
                r.ownTd = &exchange->asdZ[i];
        }
        r.YdbMode = af->fdbMode;
        r.notes = g.pointNotes.empty() ? nullptr : &g.pointNotes;
        // A sweep takes each channel's kind from eMode where it has one; every other case derives
        // it from the dB mode.
        r.Ylogfdv = sweep && size_t(i) < g.eMode.size() ? g.eMode[i] : valueKindOf(af->fdbMode);
    }
    return n;
}

} // namespace tonalyx
