#include "soundservice/engine/engine_worker.h"

#include "platform/thread_priority.h"
#include "platform/vector_state.h"

#include <algorithm>
#include <chrono>

namespace tonalyx {

namespace {

// Without a device the wait only bounds how long a lost wake-up would go unnoticed.
constexpr int32_t kIdleWaitMs = 400;

} // namespace

int32_t EngineWorker::waitLimitMs(const EngineWorkerClient::WaitState& s) {
    if (!s.deviceOpen) return kIdleWaitMs;
    const int32_t perBuffer = std::clamp(s.bufferMs, 1, 10000) * 20;
    return s.firstBlockSeen ? perBuffer : std::max(perBuffer, kFirstBlockWaitMs);
}

void EngineWorker::start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void EngineWorker::stop() {
    terminated_.store(true);
    wake_.release();
    if (thread_.joinable()) thread_.join();
}

void EngineWorker::requestStart() {
    step_.store(kStepStartRequested);
    wake_.release();
}

bool EngineWorker::requestStop() {
    int32_t s = step_.load();
    while (s != kStepStopped && !step_.compare_exchange_weak(s, kStepStopRequested)) {
    }
    wake_.release();
    return s != kStepStopped;
}

bool EngineWorker::endRun() {
    client_.runEnding();
    int32_t s = kStepRunning;
    return step_.compare_exchange_strong(s, kStepStopRequested);
}

void EngineWorker::run() {
    while (!terminated_.load()) {
        const auto limit = std::chrono::milliseconds(waitLimitMs(client_.waitState()));
        const bool signalled = wake_.tryAcquireFor(limit);
        if (terminated_.load()) break;
        round(signalled);
    }
    client_.releaseDevice();
}

void EngineWorker::round(bool signalled) {
    // Each round follows a wait; the synthesis' per-sample sines ran eleven times slower when
    // the thread came back with the vector registers' upper halves marked in use.
    clearUpperVectorState();
    if (!signalled && client_.waitState().deviceOpen && step_.load() == kStepRunning) {
        if (endRun()) client_.announce(WorkerEvent::Stalled);
    }
    if (step_.load() == kStepStartRequested) {
        bool ok = client_.openDevice();
        if (ok) {
            setThreadTimeCritical(true);
            ok = client_.startDevice();
        }
        int32_t s = kStepStartRequested;
        if (ok) {
            if (step_.compare_exchange_strong(s, kStepRunning))
                client_.announce(WorkerEvent::Started);
        } else {
            // A device that does not start is stopped at once; a later wake-up must not try
            // the open again.
            client_.runEnding();
            step_.compare_exchange_strong(s, kStepStopRequested);
        }
    }
    if (step_.load() == kStepRunning) client_.runRound();
    if (step_.load() == kStepStopRequested) {
        client_.releaseDevice();
        setThreadTimeCritical(false);
        int32_t s = kStepStopRequested;
        step_.compare_exchange_strong(s, kStepStopped);
        client_.announce(WorkerEvent::Stopped);
    }
}

} // namespace tonalyx
