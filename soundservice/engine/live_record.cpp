/*
 * Writes whole generator records under the sequence counter and takes consistent snapshots of them
 * for synthesis.
 */
#include "soundservice/engine/live_record.h"

#include <cstring>

namespace tonalyx {

namespace {
// Bounds the retries; when all of them fail, the caller keeps its previous snapshot.
constexpr int kSnapshotAttempts = 8;
} // namespace

void publishRecord(TrecWaveGO& live, const TrecWaveGO& value, RecordSequence& seq) {
    const uint32_t s = seq.beginWrite();
    storeSharedWords(&live, &value, sizeof(TrecWaveGO));
    seq.endWrite(s);
}

bool snapshotGenerator(const TrecWaveGO& live, TrecWaveGO& out, const RecordSequence& seq,
                       bool withTexts) {
    const size_t bytes = withTexts ? kGeneratorFormulaBytes : kGeneratorSettingsBytes;
    // Two copies for the comparison, on the caller's stack (7 KB at most): static storage
    // would be shared between engines.
    alignas(8) unsigned char first[kGeneratorFormulaBytes];
    alignas(8) unsigned char second[kGeneratorFormulaBytes];
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        const uint32_t before = seq.load();
        loadSharedWords(&live, first, bytes);
        loadSharedWords(&live, second, bytes);
        const uint32_t after = seq.load();
        // An odd count means a write is under way, and a changed count means one ran between the
        // copies. Differing copies catch single-field stores, which do not touch the counter.
        if (before == after && (before & 1) == 0 && std::memcmp(first, second, bytes) == 0) {
            // Copies only `bytes`, so the file name of `out` is left as it was.
            std::memcpy(static_cast<void*>(&out), first, bytes);
            return true;
        }
    }
    return false;
}

} // namespace tonalyx
