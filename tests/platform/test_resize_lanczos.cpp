// Lanczos and supersampling resize of four-channel 8-bit images: the range
// of factors whose taps can be described.
#include <gtest/gtest.h>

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

}  // namespace
