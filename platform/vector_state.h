#pragma once

namespace tonalyx {

// Marks the upper halves of the x86 AVX registers unused. A thread that carries on with them in
// use (seen after the GUI toolkit's drawing, and in the sound engine's thread after its waits)
// makes every later SSE instruction pay for a merge on current x86 processors: the live
// spectrum's per-bin logarithms ran several times slower, the generator's sines eleven times.
// Work that follows foreign code or a wait calls this first. A no-op elsewhere.
void clearUpperVectorState();

} // namespace tonalyx
