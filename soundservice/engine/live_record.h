// The generator record is shared with the host without a lock: the host writes single fields
// through the record's address while the output worker synthesises from it. Every access that
// can overlap another thread's goes through these helpers or those of shared_fields.h, so the
// sharing is free of data races:
//  - writers store single fields with storeShared() or whole records with publishRecord();
//  - the worker takes one snapshot per device buffer with snapshotGenerator(), so a buffer is
//    synthesised from one set of values and never sees a field change halfway.
// A snapshot retries while a publishRecord() of the same record is under way (sequence counter)
// and until two consecutive copies agree, so a whole-record update is never seen half-written;
// when a writer never pauses, the worker keeps the previous buffer's snapshot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "soundservice/boundary_records.h"
#include "soundservice/shared_fields.h"

namespace tonalyx {

// Bytes of TrecWaveGO that synthesis reads: every numeric field and the formula flags; with the
// formula texts up to the file name (which only the host's thread reads).
inline constexpr size_t kGeneratorSettingsBytes = offsetof(TrecWaveGO, WaF) + 16;
inline constexpr size_t kGeneratorFormulaBytes = offsetof(TrecWaveGO, ufname);
static_assert(kGeneratorSettingsBytes % 8 == 0 && kGeneratorFormulaBytes % 8 == 0 &&
              sizeof(TrecWaveGO) % 8 == 0);

// Sequence counter of one shared record: odd while publishRecord() writes.
class RecordSequence {
  public:
    // The words themselves are stored with release and loaded with acquire order
    // (storeSharedWords / loadSharedWords), which orders them against the counter without
    // fences: a reader that sees any word of a write sees the odd count after it.
    uint32_t beginWrite() {
        const uint32_t s = seq_.load(std::memory_order_relaxed) + 1;
        seq_.store(s, std::memory_order_relaxed);
        return s;
    }
    void endWrite(uint32_t s) { seq_.store(s + 1, std::memory_order_release); }
    uint32_t load() const { return seq_.load(std::memory_order_acquire); }

  private:
    std::atomic<uint32_t> seq_{0};
};

// Whole-record update (the engine's own writers: SetSound, settings loading).
void publishRecord(TrecWaveGO& live, const TrecWaveGO& value, RecordSequence& seq);
// Copies the settings part of the live record into `out`; withTexts adds the formula texts.
// The file name of `out` stays as it is. Returns false, leaving `out` unchanged, when no
// consistent copy could be taken because a writer kept writing.
bool snapshotGenerator(const TrecWaveGO& live, TrecWaveGO& out, const RecordSequence& seq,
                       bool withTexts = false);

} // namespace tonalyx
