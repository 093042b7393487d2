// 9x9 correlation against its direct sum, with the region inside a larger buffer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/zvp_correlate9.h"

TEST(Correlate9x9, MatchesDirectSum)
{
    // A margin of 4 pixels, half of 9 rounded down, keeps every tap inside the buffer: output
    // column 31 reads columns 31 to 39.
    const int bw = 40, bh = 30, w = bw - 8, h = bh - 8;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> src(bw * bh), kernel(81), dst(w * h, 7.0f);
    for (float& v : src)
        v = dist(rng);
    for (float& v : kernel)
        v = dist(rng);
    zvp::correlate9x9_32f(src.data() + 4 * bw + 4, bw * 4, dst.data(), w * 4, {w, h}, kernel.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double e = 0;
            // The source pointer names the centre pixel (4, 4), so its offset cancels the kernel's
            // reach of 4; the kernel is not flipped.
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 9; ++c)
                    e += double(kernel[9 * r + c]) * src[(y + r) * bw + (x + c)];
            ASSERT_NEAR(dst[y * w + x], e, 1e-5) << x << "," << y;
        }
}
