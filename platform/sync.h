// Thread hand-over primitives: an auto-reset event, a counting semaphore whose release is
// safe on an audio callback (no lock, no allocation), and a one-shot timer on the steady clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>

namespace tonalyx {

// Wakes exactly one waiter per set(); a set() without a waiter stays pending until the next wait.
class AutoResetEvent {
  public:
    void set();
    // True when signalled, false on time-out. A negative timeout waits forever.
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    void reset();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class CountingSemaphore {
  public:
    explicit CountingSemaphore(std::ptrdiff_t initial = 0) : sem_(initial) {}
    // Lock-free on Linux (atomic counter plus futex wake): callable from an audio callback.
    void release(std::ptrdiff_t n = 1) { sem_.release(n); }
    void acquire() { sem_.acquire(); }
    bool tryAcquireFor(std::chrono::milliseconds timeout) { return sem_.try_acquire_for(timeout); }
    bool tryAcquire() { return sem_.try_acquire(); }

  private:
    std::counting_semaphore<1 << 30> sem_;
};

// Calls its action once after a delay on its own thread, unless cancelled first.
// Re-arming cancels a pending shot. The destructor cancels and joins.
class OneShotTimer {
  public:
    OneShotTimer() = default;
    ~OneShotTimer();
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void start(std::chrono::microseconds delay, std::function<void()> action);
    void cancel();
    bool pending() const { return pending_.load(); }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    std::atomic<bool> pending_{false};
    uint64_t generation_ = 0;
};

} // namespace tonalyx
