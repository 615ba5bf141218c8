#include "platform/vector_state.h"

namespace tonalyx {

void clearUpperVectorState() {
#if defined(__x86_64__) || defined(__i386__)
    // vzeroupper is an AVX instruction: a processor without AVX has no upper halves to clear.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ volatile("vzeroupper" ::: "memory");
#endif
}

} // namespace tonalyx
