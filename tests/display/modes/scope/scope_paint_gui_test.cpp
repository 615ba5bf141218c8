// The oscilloscope's screen in pixels: the grid, a constant trace and an X/Y ellipse.
#include "display/modes/scope/scope_paint.h"
#include "platform/colour.h"
#include "tests/support/gui.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <numbers>
#include <vector>

namespace tonalyx {
namespace {

QRgb rgbOf(uint32_t bgr) {
    return toQColor(bgr).rgb();
}

TEST(ScopePaint, GridAndAConstantTraceOn500x256) {
    test::guiApp();
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(6);
    TOsziData d = t.data();
    d.SinScr = false;
    d.Cha2On = false;
    t.setData(d);
    const int n = t.samplesPerFrame();
    const std::vector<double> zero(static_cast<size_t>(n), 0.0);
    ASSERT_TRUE(t.process(zero.data(), zero.data(), n));
    ScopeColours c;
    c.ColCur = c.ColGrid; // the trigger mark is not what this test looks at
    QImage img(500, 256, QImage::Format_RGB32);
    paintScope(img, t, c, {}, false);
    // Channel 1 at position 0.25: 256 - round(0.75 x 256) = 64.
    const int traceY = 64;
    // (The trigger mark covers the first 7 pixels of the line.)
    for (int x = 7; x < 500; ++x)
        ASSERT_EQ(img.pixel(x, traceY), rgbOf(c.ColLine1)) << x;
    for (int i = 0; i <= 10; ++i) {
        const int x = static_cast<int>(std::lround(499 * i / 10.0));
        for (int y : {5, 100, 200})
            EXPECT_EQ(img.pixel(x, y), rgbOf(c.ColGrid)) << x << "," << y;
        if (x + 2 < 500) {
            EXPECT_EQ(img.pixel(x + 2, 100), rgbOf(c.ColDia));
        }
    }
    for (int i = 0; i <= 8; ++i) {
        const int y = std::max(0, static_cast<int>(std::lround(i * 256 / 8.0)) - 1);
        EXPECT_EQ(img.pixel(25, y), rgbOf(c.ColGrid)) << y;
        if (y + 2 < 256 && y + 2 != traceY) {
            EXPECT_EQ(img.pixel(25, y + 2), rgbOf(c.ColDia)) << y;
        }
    }
    QDir().mkpath(TONALYX_BINARY_DIR "/screens");
    img.save(TONALYX_BINARY_DIR "/screens/scope_grid.png");
}

// X/Y of a sine (channel 1, vertical) and a cosine (channel 2, horizontal): every painted point
// lies on the ellipse the scaling predicts, within a pixel.
TEST(ScopePaint, XYModeDrawsTheEllipse) {
    test::guiApp();
    ScopeTraces t;
    t.setSampleRate(48000);
    t.setTimeIndex(0);
    TOsziData d = t.data();
    d.SinScr = false;
    d.Cha1pos = d.Cha2pos = 0.5;
    d.PegCha1Idx = d.PegCha2Idx = 12; // 1 V/div
    t.setData(d);
    const int n = t.samplesPerFrame();
    const double amp = 0.3 / (t.fullScale_mVss() / 16000.0); // 0.3 screen heights
    std::vector<double> s(static_cast<size_t>(n)), c(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] = amp * std::sin(2 * std::numbers::pi * 200 * i / 48000.0);
        c[static_cast<size_t>(i)] = amp * std::cos(2 * std::numbers::pi * 200 * i / 48000.0);
    }
    ASSERT_TRUE(t.process(s.data(), c.data(), n));
    EXPECT_FALSE(t.shown2());
    ScopeColours col;
    QImage img(500, 256, QImage::Format_RGB32);
    paintScope(img, t, col, {}, false);
    // x = W (0.8 y2 + 0.5), y = H (0.5 - y1): semi-axes 0.8 x 0.3 W and 0.3 H round the centre.
    const double cx = 250, cy = 128, ax = 0.8 * 0.3 * 500, ay = 0.3 * 256;
    std::vector<std::pair<double, double>> ellipse;
    for (int k = 0; k < 40000; ++k) {
        const double a = 2 * std::numbers::pi * k / 40000;
        ellipse.emplace_back(cx + ax * std::cos(a), cy - ay * std::sin(a));
    }
    int painted = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 500; ++x) {
            if (img.pixel(x, y) != rgbOf(col.ColLine1)) continue;
            ++painted;
            double best = 1e9;
            for (const auto& [ex, ey] : ellipse)
                best = std::min(best, std::max(std::abs(x - ex), std::abs(y - ey)));
            // 0.02: the spacing of the sampled ellipse.
            EXPECT_LE(best, 1.02) << x << "," << y;
        }
    EXPECT_GT(painted, 400);
}

} // namespace
} // namespace tonalyx
