// The worker loop both sound engines run on: one thread per engine that waits for the device
// (a returned buffer, an open or close signal) or for the host (a start or stop request), and
// then does the round its current step calls for.
//
// Steps: the host requests a start or a stop; the worker moves on from a request to running or
// stopped. A request of the host always wins over the worker's own ending of a run (a time-out,
// a finished one-shot, a device fault): those move on only from Running, by compare-exchange.
// In one wake-up the worker goes through every step it reaches: start, run, stop.
//
// Time-outs: while no device is open the worker only idles. While one is open it waits 20 buffer
// lengths, and kFirstBlockWaitMs until the first buffer of a start is back (sound servers are
// slow with their first block). A time-out while running means the device stopped delivering:
// the run ends and the engine says why (WorkerEvent::Stalled).
//
// Priority: the thread is time-critical (the lowest real-time priority, below the sound server's
// threads) from the moment its device is open until it is released; opening (which may read
// files) and the time between runs are at normal priority.
#pragma once

#include "platform/sync.h"
#include "soundservice/boundary_records.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace tonalyx {

enum WorkerStep : int32_t {
    kStepStartRequested = 0,
    kStepRunning = 1,
    kStepStopped = 3,
    kStepStopRequested = 4,
};

enum class WorkerEvent {
    Started, // the device runs (the step is Running)
    Stalled, // no buffer came back within the wait limit; the stop follows
    Stopped, // the device is released after a stop or a failed start (the step is Stopped)
};

inline constexpr int32_t kFirstBlockWaitMs = 5000;

// Calls the host's notification in `slot`, if one is set, with the host's context.
inline void notifyHost(const std::atomic<NotifyProc>& slot, const std::atomic<void*>& context,
                       void* sender) {
    if (const NotifyProc p = slot.load(std::memory_order_acquire))
        p(context.load(std::memory_order_relaxed), sender);
}

// What an engine does in the worker's rounds. Every member runs on the worker thread.
class EngineWorkerClient {
  public:
    struct WaitState {
        bool deviceOpen = false;
        int32_t bufferMs = 1;        // length of one device buffer
        bool firstBlockSeen = false; // a buffer came back since the start
    };
    virtual WaitState waitState() const = 0;
    // Start request: releases a device still open, prepares and opens the device.
    virtual bool openDevice() = 0;
    // Queues the first buffers and starts the open device.
    virtual bool startDevice() = 0;
    // Running: services the buffers that came back.
    virtual void runRound() = 0;
    // Closes the device if one is open, without telling the host (the notifications are
    // announce()'s).
    virtual void releaseDevice() = 0;
    virtual void announce(WorkerEvent event) = 0;
    // Called just before a run ends, while the step still reads Running.
    virtual void runEnding() {}

  protected:
    ~EngineWorkerClient() = default;
};

class EngineWorker {
  public:
    explicit EngineWorker(EngineWorkerClient& client) : client_(client) {}
    ~EngineWorker() { stop(); }
    EngineWorker(const EngineWorker&) = delete;
    EngineWorker& operator=(const EngineWorker&) = delete;

    // Starts the thread: call once the engine is completely built (the thread calls into it).
    void start();
    // Ends the thread and waits for it; a device still open is released without notifications.
    void stop();

    // Host requests.
    void requestStart();
    // No effect on a stopped worker; returns whether a stop was requested.
    bool requestStop();

    // Worker side: ends a run from Running (false when a host request came first).
    bool endRun();

    int32_t step() const { return step_.load(); }
    // Released by the device (open, every returned buffer, close) and by the host's requests.
    CountingSemaphore& wakeUp() { return wake_; }

    // How long the worker waits for a wake-up in a state.
    static int32_t waitLimitMs(const EngineWorkerClient::WaitState& s);

  private:
    void run();
    void round(bool signalled);

    EngineWorkerClient& client_;
    CountingSemaphore wake_;
    std::atomic<int32_t> step_{kStepStopped};
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

} // namespace tonalyx
