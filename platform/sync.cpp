/*
 * Implements the event and the timer with a mutex and a condition variable each. The event is one
 * flag that a successful wait consumes. The timer's generation counter tells a sleeping shot
 * whether it is still the current one; cancel bumps it, wakes the thread and joins it.
 */
#include "platform/sync.h"

namespace tonalyx {

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (timeout.count() < 0) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

OneShotTimer::~OneShotTimer() {
    cancel();
}

void OneShotTimer::start(std::chrono::microseconds delay, std::function<void()> action) {
    // cancel takes the mutex itself, so it must run before the lock is held here.
    cancel();
    std::lock_guard lock(mutex_);
    uint64_t gen = ++generation_;
    pending_ = true;
    auto deadline = std::chrono::steady_clock::now() + delay;
    thread_ = std::thread([this, gen, deadline, action = std::move(action)] {
        {
            std::unique_lock lk(mutex_);
            if (!cv_.wait_until(lk, deadline, [&] { return generation_ != gen; })) {
                // Deadline reached and still the current shot.
            } else {
                return;
            }
            pending_ = false;
        }
        if (action) action();
    });
}

void OneShotTimer::cancel() {
    std::thread old;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        pending_ = false;
        old = std::move(thread_);
    }
    cv_.notify_all();
    if (old.joinable()) {
        // A cancel or start made from inside the action runs on the timer's own thread, which
        // cannot join itself, so that thread is detached.
        if (old.get_id() == std::this_thread::get_id())
            old.detach();
        else
            old.join();
    }
}

} // namespace tonalyx
