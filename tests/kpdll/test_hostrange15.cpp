/*
 * Checks the two exported plane conversions between bytes and a wider 16-bit range, where byte v
 * becomes (v + 1) * 128, so 0 maps to 128 and 255 to 32768. Bytes are widened, narrowed again and
 * must come back unchanged, with the row padding untouched. Narrowing alone is also fed values
 * that show its rounding and saturation, and the last test repeats the round trip on unaligned
 * 16-bit rows.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kpdll/src/hostrange15.h"
#include "trimap_engine.h"

namespace {

class HostRange15 : public ::testing::Test {
protected:
    PsC1U8toU15Fn widen = trimaptest::resolve<PsC1U8toU15Fn>("psC1U8toU15");
    PsC1U15toU8Fn narrow = trimaptest::resolve<PsC1U15toU8Fn>("psC1U15toU8");
};

TEST_F(HostRange15, EveryByteSurvivesTheRoundTripAndPaddingIsKept)
{
    // 16 x 16 plane of all byte values, with padded rows on both sides.
    const int w = 16, h = 16, srcStride = 19, wideStride = 2 * w + 6, backStride = 21;
    std::vector<std::uint8_t> src(std::size_t(srcStride) * h, 0x77), back(std::size_t(backStride) * h, 0x99);
    std::vector<std::uint16_t> wide(std::size_t(wideStride / 2) * h, 0xBEEF);
    for (int v = 0; v < 256; ++v) src[std::size_t(v / w) * srcStride + v % w] = static_cast<std::uint8_t>(v);

    EXPECT_EQ(widen(src.data(), srcStride, w, h, wide.data(), wideStride), 1);
    EXPECT_EQ(narrow(wide.data(), wideStride, w, h, back.data(), backStride), 1);
    for (int v = 0; v < 256; ++v) {
        const int x = v % w, y = v / w;
        EXPECT_EQ(wide[std::size_t(y) * (wideStride / 2) + x], (v + 1) * 128) << v;
        EXPECT_EQ(back[std::size_t(y) * backStride + x], v) << v;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = w; x < wideStride / 2; ++x) EXPECT_EQ(wide[std::size_t(y) * (wideStride / 2) + x], 0xBEEF);
        for (int x = w; x < backStride; ++x) EXPECT_EQ(back[std::size_t(y) * backStride + x], 0x99);
    }
}

TEST_F(HostRange15, NarrowingRoundsHalvesToEvenAndSaturates)
{
    // max(v - 128, 0) / 128: 192 is exactly 0.5 -> 0, 320 is 1.5 -> 2; 32640
    // gives 254 here (the preview's shift would give 255).
    const std::uint16_t in[] = {0, 128, 192, 193, 320, 448, 32640, 32704, 32705, 32767, 32768, 65535};
    // 32704 gives 32576 / 128 = 254.5, which goes to the even 254, while 32705 lies just above the
    // half and gives 255. 65535 would give about 511 and is held at 255.
    const int want[] = {0, 0, 0, 1, 2, 2, 254, 254, 255, 255, 255, 255};
    const int n = int(std::size(in));
    std::vector<std::uint8_t> out(n, 0x55);
    EXPECT_EQ(narrow(in, 2 * n, n, 1, out.data(), n), 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

// The host's rows need not keep 16-bit values on even addresses: an odd row
// stride, or a plane that starts at an odd address, converts like any other.
TEST_F(HostRange15, OddStridesAndOddAddressesConvert)
{
    // A wide row takes 21 bytes, so even at offset 0 every second row starts at an odd address.
    const int w = 9, h = 5, wideStride = 2 * w + 3;
    std::vector<std::uint8_t> src(std::size_t(w) * h), back(std::size_t(w) * h, 0x99);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37);
    for (int offset : {1, 0}) {
        SCOPED_TRACE(offset);
        std::vector<unsigned char> storage(std::size_t(wideStride) * h + 8, 0xEE);
        auto* wide = reinterpret_cast<std::uint16_t*>(storage.data() + offset);
        EXPECT_EQ(widen(src.data(), w, w, h, wide, wideStride), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Read byte by byte, low byte first, because a 16-bit read through the cast
                // pointer could be misaligned.
                const unsigned char* p = storage.data() + offset + std::size_t(y) * wideStride + 2 * x;
                EXPECT_EQ(p[0] | p[1] << 8, (src[std::size_t(y) * w + x] + 1) * 128) << x << ", " << y;
            }
        EXPECT_EQ(storage[std::size_t(offset) + 2 * w], 0xEE) << "the padding after the first row is kept";
        EXPECT_EQ(narrow(wide, wideStride, w, h, back.data(), w), 1);
        EXPECT_EQ(back, src);
    }
}

}  // namespace
