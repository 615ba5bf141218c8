#include "soundservice/live_record.h"

#include <cstring>

namespace tonalyx {

namespace {
using AliasWord = uint64_t __attribute__((may_alias));
constexpr int kSnapshotAttempts = 8;
} // namespace

void loadSharedWords(const void* live, void* out, size_t bytes) {
    const AliasWord* src = static_cast<const AliasWord*>(live);
    AliasWord* dst = static_cast<AliasWord*>(out);
    for (size_t i = 0; i < bytes / 8; ++i)
        dst[i] = __atomic_load_n(src + i, __ATOMIC_ACQUIRE);
}

void storeSharedWords(void* live, const void* value, size_t bytes) {
    AliasWord* dst = static_cast<AliasWord*>(live);
    const AliasWord* src = static_cast<const AliasWord*>(value);
    for (size_t i = 0; i < bytes / 8; ++i)
        __atomic_store_n(dst + i, src[i], __ATOMIC_RELEASE);
}

void publishRecord(TrecWaveGO& live, const TrecWaveGO& value, RecordSequence& seq) {
    const uint32_t s = seq.beginWrite();
    storeSharedWords(&live, &value, sizeof(TrecWaveGO));
    seq.endWrite(s);
}

void snapshotGenerator(const TrecWaveGO& live, TrecWaveGO& out, const RecordSequence& seq,
                       bool withTexts) {
    const size_t bytes = withTexts ? kGeneratorFormulaBytes : kGeneratorSettingsBytes;
    // Second copy for the comparison; static storage would be shared between engines, so it
    // lives on the worker's stack (3.5 KB at most).
    alignas(8) unsigned char check[kGeneratorFormulaBytes];
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        const uint32_t before = seq.load();
        loadSharedWords(&live, &out, bytes);
        loadSharedWords(&live, check, bytes);
        const uint32_t after = seq.load();
        if (before == after && (before & 1) == 0 && std::memcmp(&out, check, bytes) == 0) return;
    }
    // A writer that never pauses: the last copy is used; every field in it is whole.
}

} // namespace tonalyx
