/*
 * Routes the sound library's new-data notification to the one open session and turns each
 * notification into an analysis step on the event-loop thread. The static post, reached through
 * dataProc, reads the session from a global atomic pointer. When coalescing is on, post uses the
 * queued flag to keep at most one event queued. event() clears that flag and calls onNewData.
 * onNewData counts the event, reports the status, asks the frame throttle and then runs Mexecute
 * on the active measurement.
 */
#include "measure/core/measurement_session.h"

#include "measure/core/sinks.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>

namespace tonalyx {

namespace {
// The session the library's notifications reach; written on the GUI thread, read on the
// library's input worker.
std::atomic<MeasurementSession*> g_open{nullptr};
} // namespace

MeasurementSession::MeasurementSession(const MeasurementRegistry& registry, MeasureGlobals globals,
                                       Clock clock)
    : registry_(registry), fft_(globals.fft), active_(registry, env_, globals),
      clock_(std::move(clock)) {
    // With no clock given, the session measures steady-clock time as fractional milliseconds.
    if (!clock_) {
        clock_ = [] {
            using namespace std::chrono;
            return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
        };
    }
}

MeasurementSession::~MeasurementSession() {
    // close() runs before release(), so no new notification is posted while the measurement object
    // is being destroyed.
    close();
    active_.release();
}

void* MeasurementSession::dataProc() {
    return reinterpret_cast<void*>(&MeasurementSession::post);
}

void MeasurementSession::post(void*, void*) {
    MeasurementSession* s = g_open.load();
    if (!s) return;
    // exchange returns the earlier value, so only the first notification after the flag was
    // cleared posts an event.
    if (s->coalesce_ && s->queued_.exchange(true)) return;
    QCoreApplication::postEvent(s, new QEvent(QEvent::Type(kMsgNewData)));
}

void MeasurementSession::open() {
    open_ = true;
    queued_ = false;
    g_open.store(this);
}

void MeasurementSession::close() {
    open_ = false;
    MeasurementSession* self = this;
    // The global pointer is cleared only while it still names this session, so closing an older
    // session leaves a newer open one reachable.
    g_open.compare_exchange_strong(self, nullptr);
}

tMeasureObj* MeasurementSession::setMode(int32_t mode, tCBtoMain callback) {
    return active_.setMode(mode, std::move(callback));
}

void MeasurementSession::release() {
    active_.release();
}

void MeasurementSession::startStop() {
    tMeasureObj* m = measurement();
    if (!m) return;
    // A stepped measurement does not restart the frame clock on a start or stop.
    if (row().start != ModeStart::Stepped) restartFrameClock();
    m->Mstart(1);
}

void MeasurementSession::onNewData() {
    if (!open_) return;
    // The event is counted even when there is no measurement or the throttle rejects it.
    ++events_;
    if (onData) onData(env_.sound ? env_.sound->status() : 0);
    tMeasureObj* m = measurement();
    if (!m) return;
    if (!throttle_.accept(clock_(), m->calcGoodFrameRate_ms())) return;
    if (beforeExecute) beforeExecute(*m);
    m->Mexecute(0);
}

bool MeasurementSession::event(QEvent* e) {
    if (e->type() != QEvent::Type(kMsgNewData)) return QObject::event(e);
    // The flag is cleared before the analysis, so a notification that arrives during Mexecute can
    // queue the next event.
    queued_ = false;
    onNewData();
    return true;
}

} // namespace tonalyx
