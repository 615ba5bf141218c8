#pragma once

namespace tonalyx {

// Marks the upper halves of the x86 AVX registers unused. Code that returns with them in use
// (seen after the GUI toolkit's drawing) makes every later SSE instruction of the thread pay
// for a merge on current x86 processors: the live spectrum's per-bin logarithms ran several
// times slower. Work that follows foreign code calls this first. A no-op elsewhere.
void clearUpperVectorState();

} // namespace tonalyx
