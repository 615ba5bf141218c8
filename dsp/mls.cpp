/*
 * Generates a +1/-1 maximum-length sequence from a shift register of order n, whose feedback XORs
 * the cells named in a per-order tap table, and then zero-fills a second half of the same length.
 * MLSfeedback() reads that table, and MLSgenerate() uses it.
 */
#include "dsp/mls.h"

#include <array>
#include <cstring>

namespace tonalyx {

namespace {
// A tap entry: count is how many leading entries of t are used, and the remaining entries are
// zero.
struct Taps {
    int32_t count;
    std::array<int32_t, 4> t;
};
// Index = order. Orders 0 and 1 have no taps.
constexpr Taps kTaps[25] = {
    {0, {}},
    {0, {}},
    {2, {1, 2}},
    {2, {2, 3}},
    {2, {3, 4}},
    {2, {3, 5}},
    {2, {5, 6}},
    {2, {6, 7}},
    {4, {2, 3, 5, 8}},
    {2, {5, 9}},
    {2, {7, 10}},
    {2, {9, 11}},
    {4, {6, 8, 11, 12}},
    {4, {9, 10, 12, 13}},
    {4, {4, 8, 13, 14}},
    {2, {14, 15}},
    {4, {4, 13, 15, 16}},
    {2, {14, 17}},
    {2, {11, 18}},
    {4, {14, 17, 18, 19}},
    {2, {17, 20}},
    {2, {19, 21}},
    {2, {21, 22}},
    {2, {18, 23}},
    {4, {17, 22, 23, 24}},
};
} // namespace

// Orders outside 0 .. 24 give an empty span, and so do orders 0 and 1, because their count is 0.
std::span<const int32_t> MLSfeedback(int32_t n) {
    if (n < 0 || n > 24) return {};
    return std::span<const int32_t>(kTaps[n].t.data(), static_cast<size_t>(kTaps[n].count));
}

bool MLSgenerate(int32_t n, int8_t* buffer) {
    if (n < kMlsMinOrder || n > kMlsMaxOrder || !buffer) return false;
    const auto taps = MLSfeedback(n);
    int8_t r[25];
    // Register cells are indexed 1 .. n and r[0] is unused. A cell holding +1 counts as a set bit
    // in the XOR.
    std::memset(r, 1, sizeof r); // every cell +1
    const int32_t len = 1 << n;
    // For example, with n = 2 and taps {1, 2}, both starting cells are +1, so b is false and the
    // first output is -1. That -1 is then shifted into r[1].
    for (int32_t i = 0; i < len; ++i) {
        bool b = false;
        for (int32_t t : taps)
            b ^= (r[t] == 1);
        const int8_t out = b ? 1 : -1;
        buffer[i] = out;
        for (int32_t j = n; j >= 2; --j)
            r[j] = r[j - 1];
        r[1] = out;
    }
    // The buffer must therefore hold 2 * 2^n cells.
    std::memset(buffer + len, 0, static_cast<size_t>(len));
    return true;
}

} // namespace tonalyx
