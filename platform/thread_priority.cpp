#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>

namespace tonalyx {

bool setThreadTimeCritical(bool realTime) {
    // The lowest real-time priority: above every ordinary thread (drawing, analyses, other
    // programs' builds), below every sound server's real-time threads. JACK runs its driver at 10
    // and its clients' process threads at 5 by default, PulseAudio at 5: a busy worker above
    // them can take the processor from the server's own cycle, and then every client of the
    // server, ours included, loses samples. The worker has a whole buffer (60 ms) to hand one
    // back; the server's cycle has one period.
    sched_param p{};
    p.sched_priority = realTime ? sched_get_priority_min(SCHED_FIFO) : 0;
    return pthread_setschedparam(pthread_self(), realTime ? SCHED_FIFO : SCHED_OTHER, &p) == 0;
}

} // namespace tonalyx
