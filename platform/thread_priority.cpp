#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace tonalyx {

bool setThreadTimeCritical(bool realTime) {
    // Half of the real-time range: above ordinary real-time helpers, below the sound server's
    // and the kernel's own threads, which must not be starved by a busy worker.
    sched_param p{};
    p.sched_priority = realTime ? std::max(1, sched_get_priority_max(SCHED_FIFO) / 2) : 0;
    return pthread_setschedparam(pthread_self(), realTime ? SCHED_FIFO : SCHED_OTHER, &p) == 0;
}

} // namespace tonalyx
