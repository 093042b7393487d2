// 3x3 dilation and erosion against the brute-force neighbourhood extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_morph.h"

namespace {

// Dilates and erodes random planes in three forms: float into a separate destination, float in
// place, and 8-bit in place. The two in-place forms are compared with the separate-destination
// result, which is itself compared with the maximum and minimum of the nine source samples around
// each interior position. On the outermost rows and columns the separate destination must keep its
// filler and the in-place images their source values.
TEST(Morph3x3, InsetHoldsNeighbourhoodExtremesAndEdgesStayUntouched)
{
    const struct {
        // 3x3 has a single interior sample; 2x9 has none, so all its samples take the edge branch.
        int w, h;
    } shapes[] = {{17, 12}, {400, 170}, {300, 300}, {3, 3}, {2, 9}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-10.0f, 10.0f);
    for (const auto& s : shapes) {
        // Integer values, so that the 8-bit forms can be checked against the float ones.
        std::vector<float> src(static_cast<std::size_t>(s.w) * s.h);
        for (float& v : src)
            v = std::floor(dist(rng));
        // The filler lies outside the range of the source values, so a written edge sample cannot
        // look untouched.
        std::vector<float> hi(src.size(), 99.0f), lo(src.size(), 99.0f);
        zvp::dilate3x3Inset32f(src.data(), s.w * 4, hi.data(), s.w * 4, zvp::Size{s.w, s.h});
        zvp::erode3x3Inset32f(src.data(), s.w * 4, lo.data(), s.w * 4, zvp::Size{s.w, s.h});
        // In place the result is the same, and the untouched edges keep the source.
        std::vector<float> hiInPlace = src, loInPlace = src;
        // Windows overlap, so the result must come from the original samples even after
        // neighbouring ones have been overwritten.
        zvp::dilate3x3InsetInPlace32f(hiInPlace.data(), s.w * 4, zvp::Size{s.w, s.h});
        zvp::erode3x3InsetInPlace32f(loInPlace.data(), s.w * 4, zvp::Size{s.w, s.h});
        std::vector<std::uint8_t> hi8(src.size()), lo8(src.size());
        // Adding 10 makes the whole numbers non-negative and exact in a byte: -10 becomes 0 and 9
        // becomes 19. The order is kept, so the extremes shift by the same 10.
        for (std::size_t i = 0; i < src.size(); ++i)
            hi8[i] = lo8[i] = static_cast<std::uint8_t>(src[i] + 10.0f);
        zvp::dilate3x3InsetInPlace8u(hi8.data(), s.w, zvp::Size{s.w, s.h});
        zvp::erode3x3InsetInPlace8u(lo8.data(), s.w, zvp::Size{s.w, s.h});
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * s.w + x;
                if (x == 0 || y == 0 || x == s.w - 1 || y == s.h - 1) {
                    ASSERT_EQ(hi[i], 99.0f);
                    ASSERT_EQ(lo[i], 99.0f);
                    ASSERT_EQ(hiInPlace[i], src[i]);
                    ASSERT_EQ(loInPlace[i], src[i]);
                    ASSERT_EQ(hi8[i], static_cast<std::uint8_t>(src[i] + 10.0f));
                    ASSERT_EQ(lo8[i], static_cast<std::uint8_t>(src[i] + 10.0f));
                    continue;
                }
                ASSERT_EQ(hiInPlace[i], hi[i]) << "in place, " << s.w << "x" << s.h << " at " << x << "," << y;
                ASSERT_EQ(hi8[i], static_cast<std::uint8_t>(hi[i] + 10.0f)) << "8-bit at " << x << "," << y;
                ASSERT_EQ(lo8[i], static_cast<std::uint8_t>(lo[i] + 10.0f)) << "8-bit at " << x << "," << y;
                ASSERT_EQ(loInPlace[i], lo[i]) << "in place, " << s.w << "x" << s.h << " at " << x << "," << y;
                float mx = -1e9f, mn = 1e9f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // With dy = -1 the offset wraps in unsigned arithmetic and the sum wraps
                        // back to the right index. Edge positions were skipped above, so the
                        // neighbour exists.
                        mx = std::max(mx, src[i + dy * s.w + dx]);
                        mn = std::min(mn, src[i + dy * s.w + dx]);
                    }
                ASSERT_EQ(hi[i], mx) << s.w << "x" << s.h << " at " << x << "," << y;
                ASSERT_EQ(lo[i], mn) << s.w << "x" << s.h << " at " << x << "," << y;
            }
    }
}

}  // namespace
