/*
 * Runs each posted step through a private QObject, whose event override calls the handler with the
 * event's lparam. The chain owns that receiver through a unique_ptr. post counts a step up and
 * delivery counts it down, so pending reports the steps still queued.
 */
#include "measure/core/step_chain.h"

#include "platform/vector_state.h"

#include <QCoreApplication>
#include <QObject>

namespace tonalyx {

class StepChain::Receiver : public QObject {
  public:
    Receiver(int type, Handler handler) : type_(type), handler_(std::move(handler)) {}
    bool event(QEvent* e) override {
        // Events of any other type get QObject's default handling and leave the count alone.
        if (e->type() != QEvent::Type(type_)) return QObject::event(e);
        // The count drops before the handler runs, so a handler that posts again, or reads
        // pending, sees the running step as done.
        --queued;
        // Steps run between drawing events of the GUI thread.
        clearUpperVectorState();
        if (handler_) handler_(static_cast<StepEvent*>(e)->lparam);
        return true;
    }
    int queued = 0;

  private:
    int type_;
    Handler handler_;
};

StepChain::StepChain(int eventType, Handler handler)
    : type_(eventType), receiver_(std::make_unique<Receiver>(eventType, std::move(handler))) {}

StepChain::~StepChain() = default;

void StepChain::post(int32_t lparam) {
    ++receiver_->queued;
    QCoreApplication::postEvent(receiver_.get(), new StepEvent(type_, lparam));
}

int StepChain::pending() const {
    return receiver_->queued;
}

QObject* StepChain::receiver() const {
    return receiver_.get();
}

} // namespace tonalyx
