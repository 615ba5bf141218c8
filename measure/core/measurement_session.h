// One measurement as every front end runs it: the environment the objects see, the object of the
// selected mode, the frame-interval gate and the one receiver of the sound library's new-data
// notification. The program's main window, `tonalyx measure fft` and `tonalyx measure sweep`
// all drive their measurement through it.
//
// Threads: dataProc() runs on the library's input worker and only posts kMsgNewData to the
// live session; everything else runs on the thread of the event loop (the GUI thread).
#pragma once

#include "measure/core/active_measurement.h"
#include "measure/core/frame_throttle.h"
#include "measure/core/registry.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tonalyx {

// The event the library's new-data notification (callback channel 5) becomes.
inline constexpr int kMsgNewData = 0x40D;

class MeasurementSession final : public QObject {
  public:
    using Clock = std::function<double()>; // milliseconds, monotonic

    // `registry` and the globals must outlive the session; `clock` defaults to a steady clock.
    MeasurementSession(const MeasurementRegistry& registry, MeasureGlobals globals,
                       Clock clock = {});
    ~MeasurementSession() override;
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    // The procedure for callback channel 5 (through SoundPort::setDataNotification): posts
    // kMsgNewData to the open session, nothing while none is open.
    static void* dataProc();

    // Sinks, sound port, settings file, calibration and frame interval the objects see; set them
    // before the first mode is selected.
    MeasureEnvironment& environment() { return env_; }
    const MeasurementRegistry& registry() const { return registry_; }

    // Makes this the session the library's notifications reach (and ends the one before it);
    // close() lets none through any more and ignores those already queued.
    void open();
    void close();
    bool isOpen() const { return open_; }

    // The mode switch: the old object is released before the new one is made.
    tMeasureObj* setMode(int32_t mode, tCBtoMain callback);
    // The mode switch of a front end that drives one type of measurement: null when `mode`
    // makes no object of type M (or none at all).
    template <class M> M* setModeAs(int32_t mode, tCBtoMain callback = {}) {
        return dynamic_cast<M*>(setMode(mode, std::move(callback)));
    }
    void release();
    tMeasureObj* measurement() const { return active_.object(); }
    bool running() const { return active_.running(); }
    // The row of the mode the settings hold (12 reads as 1 once its object is made).
    const ModeRow& row() const { return registry_.row(fft_.MeasuringModeF); }

    // The start button: the measurement's start/stop toggle. A continuous measurement starts its
    // frame interval anew; a stepped one takes blocks as they come.
    void startStop();
    void restartFrameClock() { throttle_.restart(clock_()); }

    // One new-data event: `onData` sees the status word, then the gate decides and the
    // measurement analyses the newest block.
    void onNewData();

    // Called at every new-data event with the library's status word (the overload panel).
    std::function<void(uint32_t status)> onData;
    // Called for every accepted event just before the measurement runs.
    std::function<void(tMeasureObj& measurement)> beforeExecute;
    // Posts no new event while one is still queued (for front ends that must not fall behind).
    void setCoalescing(bool on) { coalesce_ = on; }

    const FrameThrottle& throttle() const { return throttle_; }
    int64_t events() const { return events_; }

  protected:
    bool event(QEvent* e) override;

  private:
    static void post(void*, void*);

    const MeasurementRegistry& registry_;
    MeasureEnvironment env_;
    const cFFTdat& fft_;
    ActiveMeasurement active_;
    Clock clock_;
    FrameThrottle throttle_;
    bool open_ = false;
    bool coalesce_ = false;
    std::atomic<bool> queued_{false};
    int64_t events_ = 0;
};

} // namespace tonalyx
