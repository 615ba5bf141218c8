// Scheduling of the calling thread: time-critical while it feeds a running sound device, an
// ordinary thread otherwise.
#pragma once

namespace tonalyx {

// Raises the calling thread to real-time scheduling (realTime) or returns it to normal. A process
// without the right to real-time scheduling keeps normal priority: the request fails quietly,
// and the caller runs on as before. Returns whether the system granted the request.
bool setThreadTimeCritical(bool realTime);

} // namespace tonalyx
