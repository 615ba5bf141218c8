// Access to the records a host shares with the running sound library (the live generator and
// input request records inside the library). The host writes single fields while an engine
// worker reads them, so every access that can overlap another thread's is atomic:
//  - single fields through storeShared() / loadShared() (relaxed: a field is one value, and
//    the worker takes its consistent snapshot through its own sequence counter);
//  - a whole record through storeSharedWords() / loadSharedWords(), word by word with release
//    stores and acquire loads, never with an assignment.
// Header only, so hosts use it without linking the engines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tonalyx {

template <typename T> inline void storeShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <typename T> inline T loadShared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

using SharedWord = uint64_t __attribute__((may_alias));

// Copies `bytes` (a multiple of 8) from a record another thread may write, word by word
// (acquire loads).
inline void loadSharedWords(const void* live, void* out, size_t bytes) {
    const SharedWord* src = static_cast<const SharedWord*>(live);
    SharedWord* dst = static_cast<SharedWord*>(out);
    for (size_t i = 0; i < bytes / 8; ++i)
        dst[i] = __atomic_load_n(src + i, __ATOMIC_ACQUIRE);
}

// Stores `bytes` (a multiple of 8) into a record another thread may read, word by word
// (release stores). A host that replaces the whole live record uses this (or the engine's
// SetSound) instead of an assignment.
inline void storeSharedWords(void* live, const void* value, size_t bytes) {
    SharedWord* dst = static_cast<SharedWord*>(live);
    const SharedWord* src = static_cast<const SharedWord*>(value);
    for (size_t i = 0; i < bytes / 8; ++i)
        __atomic_store_n(dst + i, src[i], __ATOMIC_RELEASE);
}

} // namespace tonalyx
