/*
 * Checks MLSgenerate, which fills a caller's buffer with ±1 values and returns whether the order
 * was accepted: one order traced by hand, period and autocorrelation for orders 2 to 16, and
 * refusal of other orders or a null buffer.
 */
#include "dsp/mls.h"

#include <gtest/gtest.h>

#include <vector>

using tonalyx::MLSgenerate;

TEST(MlsGenerate, OrderThreeMatchesTheShiftRegisterByHand) {
    // The fill value 7 shows which entries get written: all 16 do, with those past the eighth
    // zeroed.
    std::vector<int8_t> buf(16, 7);
    ASSERT_TRUE(MLSgenerate(3, buf.data()));
    const std::vector<int8_t> expected{-1, -1, 1, -1, 1, 1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(buf, expected);
}

TEST(MlsGenerate, EveryOrderHasFullPeriodAndTwoValuedAutocorrelation) {
    for (int n = 2; n <= 16; ++n) {
        const int len = 1 << n;
        const int period = len - 1;
        std::vector<int8_t> buf(2 * len);
        ASSERT_TRUE(MLSgenerate(n, buf.data())) << n;
        EXPECT_EQ(buf[period], buf[0]) << "value 2^n repeats the first, order " << n;
        // Circular autocorrelation of one period: L at lag 0, -1 at every other lag.
        for (int lag : {0, 1, 2, period / 2, period - 1}) {
            long sum = 0;
            for (int i = 0; i < period; ++i)
                sum += buf[i] * buf[(i + lag) % period];
            // For order 3 the period is 7, so lag 0 sums to 7 and every other lag to -1.
            EXPECT_EQ(sum, lag == 0 ? period : -1) << "order " << n << " lag " << lag;
        }
    }
}

TEST(MlsGenerate, OrdersOutsideTheTableAreRefusedWithoutWriting) {
    std::vector<int8_t> buf(1 << 18, 5);
    for (int n : {-1, 0, 1, 17, 24}) {
        EXPECT_FALSE(MLSgenerate(n, buf.data())) << n;
    }
    // The first entry still holding 5 shows that refused orders wrote nothing.
    EXPECT_EQ(buf[0], 5);
    EXPECT_FALSE(MLSgenerate(4, nullptr));
}
