// A measurement's work split into steps that each run from their own posted event, so the event
// loop gets a turn between them and nothing ever processes events from inside a step.
//
// The event types are the message numbers the measurements have always used (all above
// QEvent::User). Events still queued when the chain is destroyed are discarded with its
// receiver, so a step can never run on a freed measurement.
//
// Single-threaded: post and handler run on the thread that owns the chain.
#pragma once

#include <QEvent>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace tonalyx {

inline constexpr int kMsgSweepStep = 0x40E;   // sweep: measure one step
inline constexpr int kMsgIpsStep = 0x41B;     // impulse response: next state
inline constexpr int kMsgFFTStep = 0x41C;     // FFT: next analysis step
inline constexpr int kMsgPutDia = 0x41D;      // diagram window: draw a hand-over
inline constexpr int kMsgPowDistStep = 0x41E; // power and distortion: next step

// Parameter meaning "continue with the stored step" rather than "jump to this step".
inline constexpr int32_t kContinueStep = 9990;

class StepEvent : public QEvent {
  public:
    StepEvent(int type, int32_t lparam, intptr_t wparam = 0)
        : QEvent(QEvent::Type(type)), lparam(lparam), wparam(wparam) {}
    int32_t lparam;
    intptr_t wparam;
};

class StepChain {
  public:
    using Handler = std::function<void(int32_t lparam)>;

    StepChain(int eventType, Handler handler);
    ~StepChain();
    StepChain(const StepChain&) = delete;
    StepChain& operator=(const StepChain&) = delete;

    // Queues one step; the handler runs later from the event loop with `lparam`.
    void post(int32_t lparam = kContinueStep);
    // Steps queued and not yet run.
    int pending() const;
    // The object the steps are delivered to (also a context for replies to this measurement).
    QObject* receiver() const;
    int eventType() const { return type_; }

  private:
    class Receiver;
    int type_;
    std::unique_ptr<Receiver> receiver_;
};

} // namespace tonalyx
