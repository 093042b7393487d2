// Lanczos and supersampling resize of four-channel 8-bit images: the range
// of factors whose taps can be described.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/zvp_resize_lanczos.h"

namespace {

// A constant image keeps its value through any normalised resampling; the
// strongest reductions that still fit work, the ones whose tap span has no
// int description are refused without a write.
TEST(ResizeLanczos, StrongReductionsWorkOrAreRefused)
{
    const int sw = 300, sh = 7;
    const std::vector<std::uint8_t> src(static_cast<std::size_t>(sw) * sh * 4, 77);
    const zvp::Size size{sw, sh};
    struct Case {
        double factor;
        int dstWidth;
        bool accepted;
    } cases[] = {{0.01, 3, true}, {1e-5, 2, true}, {1e-300, 2, false}, {1e-6, 1, false}, {2e-5, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        std::vector<std::uint8_t> lanczos(static_cast<std::size_t>(c.dstWidth) * 4, 5), super = lanczos;
        const zvp::Size dst{c.dstWidth, 1};
        EXPECT_EQ(zvp::resizeLanczos_8u_C4(src.data(), sw * 4, size, size, lanczos.data(), c.dstWidth * 4, dst,
                                           c.factor, c.factor),
                  c.accepted);
        EXPECT_EQ(zvp::resizeSuper_8u_C4(src.data(), sw * 4, size, super.data(), c.dstWidth * 4, dst, c.factor,
                                         c.factor),
                  c.accepted);
        const std::uint8_t want = c.accepted ? 77 : 5;
        for (std::size_t i = 0; i < lanczos.size(); ++i) {
            EXPECT_EQ(lanczos[i], want) << i;
            EXPECT_EQ(super[i], want) << i;
        }
    }
}

// Regions and destinations of no or negative extent, and a region larger than
// its image, are refused without a write.
TEST(ResizeLanczos, EmptyOrNegativeSizesAreRefused)
{
    const std::vector<std::uint8_t> src(4 * 4 * 4, 77);
    const struct {
        zvp::Size image, roi, dst;
    } rows[] = {
        {{4, 4}, {0, 4}, {2, 2}},  {{4, 4}, {4, -1}, {2, 2}}, {{4, 4}, {INT_MIN, 4}, {2, 2}},
        {{4, 4}, {4, 4}, {0, 2}},  {{4, 4}, {4, 4}, {2, INT_MIN}}, {{-1, 4}, {4, 4}, {2, 2}},
    };
    for (const auto& r : rows) {
        std::vector<std::uint8_t> dst(2 * 2 * 4, 5), super = dst;
        EXPECT_FALSE(zvp::resizeLanczos_8u_C4(src.data(), 16, r.image, r.roi, dst.data(), 8, r.dst, 0.5, 0.5));
        if (r.roi.width <= r.image.width) {  // the supersampling reads the region only
            EXPECT_FALSE(zvp::resizeSuper_8u_C4(src.data(), 16, r.roi, super.data(), 8, r.dst, 0.5, 0.5));
        }
        EXPECT_EQ(dst, std::vector<std::uint8_t>(2 * 2 * 4, 5));
        EXPECT_EQ(super, std::vector<std::uint8_t>(2 * 2 * 4, 5));
    }
}

}  // namespace
