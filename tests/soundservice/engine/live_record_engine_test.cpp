// The generator record shared with the host: a reader's snapshot is never a mix of two
// whole-record writes, while single-field writes stay race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "soundservice/engine/live_record.h"
#include "soundservice/synth/out_synthesis.h"

namespace tonalyx {
namespace {

TrecWaveGO filled(double v) {
    TrecWaveGO g = defaultGenerator();
    g.GenFreqR = g.GenFreqL = g.voldB_L = g.voldB_R = g.secfreqR = g.SecPhase = v;
    g.phaseL = g.phaseR = g.MLSsize = g.modeL = g.modeR = static_cast<int32_t>(v);
    g.wfs.Latency = static_cast<int32_t>(v);
    g.WaF.functionStr[0] = static_cast<char16_t>(v);
    return g;
}

bool isOneOf(const TrecWaveGO& s, double a, double b, bool withTexts) {
    for (double v : {a, b}) {
        const auto i = static_cast<int32_t>(v);
        if (s.GenFreqR == v && s.GenFreqL == v && s.voldB_L == v && s.voldB_R == v &&
            s.secfreqR == v && s.SecPhase == v && s.phaseL == i && s.phaseR == i &&
            s.MLSsize == i && s.modeL == i && s.modeR == i && s.wfs.Latency == i &&
            (!withTexts || s.WaF.functionStr[0] == static_cast<char16_t>(v)))
            return true;
    }
    return false;
}

TEST(LiveRecord, SnapshotsNeverMixTwoWholeRecordWrites) {
    // The writer replaces the whole record again and again; a snapshot is either one record or
    // the other, or (no consistent copy) leaves the previous snapshot as it was.
    alignas(8) static TrecWaveGO live = filled(1);
    RecordSequence seq;
    const TrecWaveGO a = filled(1), b = filled(2);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Bursts of whole-record writes with short pauses, as a busy host makes them.
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            publishRecord(live, i % 2 ? a : b, seq);
            if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int mixed = 0, taken = 0;
    TrecWaveGO s = filled(1);
    for (int i = 0; i < 20000; ++i) {
        const bool texts = i % 2 == 0;
        const bool ok = snapshotGenerator(live, s, seq, texts);
        taken += ok;
        if (!isOneOf(s, 1, 2, texts && ok)) ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(taken, 0);
}

TEST(LiveRecord, SingleFieldWritesAreSeenWhole) {
    alignas(8) static TrecWaveGO live = defaultGenerator();
    RecordSequence seq;
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            storeShared(live.GenFreqR, i % 2 ? 1000.0 : -3.5e-7);
            storeShared(live.dualTfunc, i % 2 ? MULTI : RL);
            storeShared(live.wfs.mono, i % 3 == 0);
        }
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        TrecWaveGO s = defaultGenerator();
        snapshotGenerator(live, s, seq);
        if (s.GenFreqR != 440.0 && s.GenFreqR != 1000.0 && s.GenFreqR != -3.5e-7) ++torn;
        if (s.dualTfunc != NO && s.dualTfunc != MULTI && s.dualTfunc != RL) ++torn;
    }
    stop = true;
    host.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace tonalyx
