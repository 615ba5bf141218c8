/*
 * Keeps the lend in one shared State that every copy of a HandOver references, so the owner's
 * withdraw() and the window's taken() see each other's flags. data() and exchangeable() return
 * pointers only while neither flag is set, and taken() posts the reply at most once.
 */
#include "measure/core/hand_over.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace tonalyx {

struct HandOver::State {
    const TGdata* data = nullptr;
    TGdata* exchangeable = nullptr;
    QPointer<QObject> replyTo;
    std::function<void()> reply;
    bool answered = false;
    bool withdrawn = false;
};

HandOver HandOver::lend(const TGdata& data, QObject* replyTo, std::function<void()> reply) {
    HandOver h;
    h.state_ = std::make_shared<State>();
    h.state_->data = &data;
    h.state_->replyTo = replyTo;
    h.state_->reply = std::move(reply);
    return h;
}

HandOver HandOver::lendExchangeable(TGdata& data, QObject* replyTo, std::function<void()> reply) {
    HandOver h = lend(data, replyTo, std::move(reply));
    h.state_->exchangeable = &data;
    return h;
}

TGdata* HandOver::exchangeable() const {
    // Goes through data(), so it turns null together with it.
    return data() ? state_->exchangeable : nullptr;
}

const TGdata* HandOver::data() const {
    return state_ && !state_->answered && !state_->withdrawn ? state_->data : nullptr;
}

void HandOver::taken() {
    if (!state_ || state_->answered) return;
    state_->answered = true;
    // answered is set even when withdrawn, so later calls return early; a destroyed replyTo or an
    // empty reply posts nothing.
    if (state_->withdrawn || !state_->replyTo || !state_->reply) return;
    // Queued, so the owner's step never runs inside the window's handler; the state is checked
    // again on delivery because the owner may withdraw in between.
    std::shared_ptr<State> s = state_;
    QMetaObject::invokeMethod(
        s->replyTo.data(),
        [s] {
            if (!s->withdrawn && s->reply) s->reply();
        },
        Qt::QueuedConnection);
}

bool HandOver::answered() const {
    return state_ && state_->answered;
}

bool HandOver::pending() const {
    return state_ && !state_->answered && !state_->withdrawn;
}

void HandOver::withdraw() {
    if (!state_) return;
    state_->withdrawn = true;
    // Clearing the pointers drops every reference to data the owner may free next.
    state_->data = nullptr;
    state_->exchangeable = nullptr;
}

bool HandOver::withdrawn() const {
    return state_ && state_->withdrawn;
}

} // namespace tonalyx
