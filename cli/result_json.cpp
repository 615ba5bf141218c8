/*
 * Walks the result descriptor table and writes one channel's results as JSON keys, so key names
 * and their order come from that table.
 */
#include "cli/result_json.h"

#include <string>

namespace tonalyx::cli {

void writeChannelResults(JsonWriter& json, const ChannelResults& r, AnalysisSet analyses,
                         edBModi unit, int32_t harmonics) {
    for (const ResultRow& row : resultRows()) {
        if (!(row.reportedBy & analyses)) continue;
        json.key(row.jsonKey);
        if (row.value) {
            json.number(row.value(r, unit));
            continue;
        }
        json.beginObject();
        // Bit n-1 selects harmonic n: a word of 6 lists the keys "2" and "3".
        for (int n = 2; n <= 9; ++n)
            if (harmonics & (1 << (n - 1)))
                json.key(std::to_string(n)).number(harmonicRatio_dB(r, n));
        json.end();
    }
}

} // namespace tonalyx::cli
