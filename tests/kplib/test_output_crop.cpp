// Cropping and resizing the work image into the output image.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "kplib/src/output_crop.h"

namespace {

using Image = std::vector<unsigned char>;

TEST(CropResize, SameSizeCopiesRowsAndEmptyCropsAreRefused)
{
    const int sw = 20, sh = 14, ss = 4 * sw + 8;
    Image src(static_cast<std::size_t>(ss) * sh);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 13);
    const int top = 2, bottom = 3, left = 4, right = 1, dw = sw - left - right, dh = sh - top - bottom;
    Image dst(static_cast<std::size_t>(4 * dw) * dh, 0);
    ASSERT_EQ(kp::cropResizeToOutput(src.data(), ss, sw, sh, top, bottom, left, right, dst.data(), 4 * dw, dw, dh), 1);
    for (int y = 0; y < dh; ++y)
        for (int k = 0; k < 4 * dw; ++k) ASSERT_EQ(dst[y * 4 * dw + k], src[(y + top) * ss + 4 * left + k]);

    const Image before = dst;
    EXPECT_EQ(kp::cropResizeToOutput(src.data(), ss, sw, sh, 7, 7, 0, 0, dst.data(), 4 * dw, dw, dh), 0);
    EXPECT_EQ(kp::cropResizeToOutput(src.data(), ss, sw, sh, 0, 0, 12, 9, dst.data(), 4 * dw, dw, dh), 0);
    // Negative margins (their partners hiding them from the size) and margins
    // whose sum passes INT_MAX.
    struct Margins {
        int top, bottom, left, right;
    } refused[] = {{-2, 7, 4, 1}, {2, 3, -3, 8}, {2, 3, 4, -1}, {2, -1, 4, 1}, {2, 3, INT_MAX, INT_MAX}};
    for (const Margins& m : refused)
        EXPECT_EQ(kp::cropResizeToOutput(src.data(), ss, sw, sh, m.top, m.bottom, m.left, m.right, dst.data(), 4 * dw,
                                         dw, dh),
                  0)
            << m.top << " " << m.bottom << " " << m.left << " " << m.right;
    EXPECT_EQ(dst, before);
}

TEST(CropResize, StrongReductionAveragesAreasAndLanczosNeverReadsLeftOrTopMargins)
{
    // 4 x 4 blocks of one value each: a reduction by 4 averages exactly one
    // block per output pixel.
    const int left = 3, top = 2, cw = 32, ch = 16, sw = cw + left + 1, sh = ch + top + 1, ss = 4 * sw;
    Image src(static_cast<std::size_t>(ss) * sh, 0);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            for (int c = 0; c < 4; ++c)
                src[(y + top) * ss + 4 * (x + left) + c] = static_cast<unsigned char>(10 * (x / 4) + 7 * (y / 4) + c);
    Image small(static_cast<std::size_t>(4 * 8) * 4);
    ASSERT_EQ(kp::cropResizeToOutput(src.data(), ss, sw, sh, top, 1, left, 1, small.data(), 32, 8, 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(small[y * 32 + 4 * x + c], 10 * x + 7 * y + c) << x << "," << y;

    // A flat crop (the margins left of and above it black, those right of and
    // below it the same value): enlarged or mildly reduced it stays flat.
    Image flat(static_cast<std::size_t>(ss) * sh, 0);
    for (int y = top; y < sh; ++y)
        for (int x = left; x < sw; ++x)
            for (int c = 0; c < 4; ++c) flat[y * ss + 4 * x + c] = 200;
    for (int dw : {48, 24}) {
        const int dh = dw / 2;
        Image out(static_cast<std::size_t>(4 * dw) * dh, 1);
        ASSERT_EQ(kp::cropResizeToOutput(flat.data(), ss, sw, sh, top, 1, left, 1, out.data(), 4 * dw, dw, dh), 1);
        for (unsigned char v : out) ASSERT_EQ(v, 200) << dw;
    }
}

}  // namespace
