// Sobel derivatives and Canny edges against plain scalar evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_edges.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes smoothRandom(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes img(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 100 * std::sin(0.4 * x + 0.1 * y) * std::cos(0.25 * y) + double(rng() % 21) - 10;
            img[y * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return img;
}

// Full 2-D Sobel kernels applied by correlation over clamped coordinates.
void referenceSobel(const Bytes& img, int w, int h, int mask, std::vector<int>& gx, std::vector<int>& gy)
{
    const int d3[3] = {-1, 0, 1}, s3[3] = {1, 2, 1};
    const int d5[5] = {-1, -2, 0, 2, 1}, s5[5] = {1, 4, 6, 4, 1};
    const int* d = mask == 3 ? d3 : d5;
    const int* s = mask == 3 ? s3 : s5;
    const int r = mask / 2;
    gx.assign(w * h, 0);
    gy.assign(w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    const int v = img[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)];
                    gx[y * w + x] += d[i + r] * s[j + r] * v;
                    gy[y * w + x] += s[i + r] * d[j + r] * v;
                }
}

TEST(Edges, SobelMatchesTheFullKernels)
{
    for (int mask : {3, 5})
        for (auto [w, h] : {std::pair{31, 17}, std::pair{1, 6}, std::pair{300, 260}}) {
            const Bytes img = smoothRandom(w, h, 3);
            std::vector<std::int16_t> dx(w * h), dy(w * h);
            ASSERT_TRUE(zvp::sobel8u16s(img.data(), w, dx.data(), w * 2, dy.data(), w * 2, zvp::Size{w, h}, mask));
            std::vector<int> gx, gy;
            referenceSobel(img, w, h, mask, gx, gy);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(dx[i], gx[i]) << "mask " << mask << " " << w << "x" << h << " at " << i;
                ASSERT_EQ(dy[i], gy[i]) << "mask " << mask << " " << w << "x" << h << " at " << i;
            }
        }
    std::int16_t out[4];
    const std::uint8_t px[4] = {};
    EXPECT_FALSE(zvp::sobel8u16s(px, 2, out, 4, out, 4, zvp::Size{2, 2}, 7));
}

// Empty sizes have nothing to write (true); rows or images whose work
// buffers have no int index are refused (their sizes wrapped before). Neither
// reads the source.
TEST(Edges, EmptyAndUnindexableSizesWriteNothing)
{
    const struct {
        zvp::Size size;
        int mask;
        bool sobel, canny;
    } rows[] = {
        {{0, 2}, 3, true, true},           {{2, 0}, 5, true, true},         {{-1, 2}, 3, true, true},
        {{2, INT_MIN}, 5, true, true},     {{INT_MIN, INT_MIN}, 3, true, true},
        {{INT_MAX, 1}, 3, false, false},   {{INT_MAX - 1, 1}, 3, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.size.width << "x" << r.size.height << " mask " << r.mask);
        std::int16_t dx[4] = {7, 7, 7, 7}, dy[4] = {7, 7, 7, 7};
        std::uint8_t edges[4] = {7, 7, 7, 7};
        EXPECT_EQ(zvp::sobel8u16s(nullptr, 1, dx, 2, dy, 2, r.size, r.mask), r.sobel);
        EXPECT_EQ(zvp::canny16s8u(dx, 2, dy, 2, edges, 1, r.size, 1.0f, 2.0f), r.canny);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(dx[i], 7);
            EXPECT_EQ(dy[i], 7);
            EXPECT_EQ(edges[i], 7);
        }
    }
    // Sizes only one of the two refuses, each asked of that one alone (the
    // other would work on them): a 5 x 5 mask's row of INT_MAX - 2 pixels
    // plus its 4 replicated columns, and a column of INT_MAX rows, whose
    // ring of zeros has no int height.
    std::int16_t d[1] = {7};
    std::uint8_t edge[1] = {7};
    EXPECT_FALSE(zvp::sobel8u16s(nullptr, 1, d, 2, d, 2, zvp::Size{INT_MAX - 2, 1}, 5));
    EXPECT_FALSE(zvp::canny16s8u(d, 2, d, 2, edge, 1, zvp::Size{1, INT_MAX}, 1.0f, 2.0f));
    EXPECT_EQ(d[0], 7);
    EXPECT_EQ(edge[0], 7);
}

// Canny by the book: angle from atan2, sectors of 45 degrees, suppression
// against the two neighbours along the gradient, hysteresis by flood fill.
Bytes referenceCanny(const std::vector<int>& gx, const std::vector<int>& gy, int w, int h, double low, double high)
{
    auto mag = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0.0;
        return std::hypot(double(gx[y * w + x]), double(gy[y * w + x]));
    };
    std::vector<int> state(w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double m = mag(x, y);
            if (!(m > low))
                continue;
            double deg = std::atan2(double(gy[y * w + x]), double(gx[y * w + x])) * 180 / M_PI;
            if (deg < 0)
                deg += 180;
            int ox, oy;
            if (deg < 22.5 || deg >= 157.5) {
                ox = 1;
                oy = 0;
            } else if (deg < 67.5) {
                ox = 1;
                oy = 1;
            } else if (deg < 112.5) {
                ox = 0;
                oy = 1;
            } else {
                ox = -1;
                oy = 1;
            }
            if (m > mag(x - ox, y - oy) && m >= mag(x + ox, y + oy))
                state[y * w + x] = m > high ? 2 : 1;
        }
    bool grew = true;
    while (grew) {
        grew = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (state[y * w + x] != 1)
                    continue;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int qx = x + i, qy = y + j;
                        if (qx >= 0 && qy >= 0 && qx < w && qy < h && state[qy * w + qx] == 2) {
                            state[y * w + x] = 2;
                            grew = true;
                        }
                    }
            }
    }
    Bytes out(w * h);
    for (int i = 0; i < w * h; ++i)
        out[i] = state[i] == 2 ? 255 : 0;
    return out;
}

TEST(Edges, CannyMatchesTheTextbookDetector)
{
    const int w = 64, h = 48;
    const Bytes img = smoothRandom(w, h, 8);
    std::vector<std::int16_t> dx(w * h), dy(w * h);
    ASSERT_TRUE(zvp::sobel8u16s(img.data(), w, dx.data(), w * 2, dy.data(), w * 2, zvp::Size{w, h}, 3));
    const std::vector<int> gx(dx.begin(), dx.end()), gy(dy.begin(), dy.end());
    for (auto [low, high] : {std::pair{40.0f, 80.0f}, std::pair{120.0f, 240.0f}, std::pair{8.0f, 200.0f}}) {
        Bytes edges(w * h, 7);
        ASSERT_TRUE(zvp::canny16s8u(dx.data(), w * 2, dy.data(), w * 2, edges.data(), w, zvp::Size{w, h}, low, high));
        const Bytes want = referenceCanny(gx, gy, w, h, low, high);
        EXPECT_EQ(edges, want) << "thresholds " << low << ", " << high;
        EXPECT_GT(std::count(want.begin(), want.end(), 255), 10);
    }
    // Derivatives at the ends of the 16-bit range: dx^2 + dy^2 reaches 2^31,
    // which overflowed int into a magnitude of NaN and no edge.
    const std::vector<int> ex = {-32768, 32767, -32768, 0}, ey = {-32768, -32768, 5, 32767};
    const std::vector<std::int16_t> edx(ex.begin(), ex.end()), edy(ey.begin(), ey.end());
    Bytes edges(4, 7);
    ASSERT_TRUE(zvp::canny16s8u(edx.data(), 4, edy.data(), 4, edges.data(), 2, zvp::Size{2, 2}, 100.0f, 40000.0f));
    EXPECT_EQ(edges, referenceCanny(ex, ey, 2, 2, 100.0, 40000.0));
    EXPECT_EQ(edges[0], 255);
}

}  // namespace
