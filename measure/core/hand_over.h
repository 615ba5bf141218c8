// A measurement's working set lent to the diagram window until the window answers "taken".
//
// Why not a plain pointer in a posted event: the diagram draws from its own posted event, and a
// mode switch may free the measurement (and its TGdata) in between. The hand-over is a shared
// handle: the owner withdraws it when it goes away, after which the window finds no data and
// still answers; the answer reaches the owner as a posted call, never from inside the window's
// call, and at most once.
//
// Single-threaded: lender and sink live on the thread that runs the measurement.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace tonalyx {

class TGdata;

class HandOver {
  public:
    // An empty hand-over: no data, answering does nothing.
    HandOver() = default;

    // Lends `data`. `reply` runs once, as a posted call on `replyTo`, after the first answer;
    // it is dropped when `replyTo` is destroyed or the hand-over withdrawn before it runs.
    static HandOver lend(const TGdata& data, QObject* replyTo, std::function<void()> reply);
    // Lends `data` and lets the window exchange the blocks of its spectra (asdDia) and phases
    // (asdPh) for blocks of its own instead of copying them: after the answer the lender owns
    // whatever blocks those entries hold (the window's former ones, of any length), the window
    // owns the blocks it took. For a lender that refills those entries at every pass anyway.
    static HandOver lendExchangeable(TGdata& data, QObject* replyTo, std::function<void()> reply);

    // The lent data; null once answered or withdrawn (read nothing after answering).
    const TGdata* data() const;
    // The same data for exchanging blocks; null unless lent exchangeable (and while data() is).
    TGdata* exchangeable() const;
    // The window's answer. The first call posts the reply; later calls do nothing.
    void taken();
    bool answered() const;
    // Lent, not answered and not withdrawn.
    bool pending() const;
    // The owner no longer lends the data and no longer waits for the answer.
    void withdraw();
    bool withdrawn() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tonalyx
