// Host buffer windows into plane records and regions back into host buffers:
// window clipping and replication, per-plane row steps, no access past the
// host buffer, conversions against scalar references and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/host_windows.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "platform/zvp_ycbcr.h"
#include "support/guarded_buffer.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kptest::GuardedHost;
using u8 = std::uint8_t;
using u16 = unsigned short;

// Fills the 4 * W pixel bytes of each row, the unused byte 0 included, and leaves the row padding
// alone.
void fillHost8(GuardedHost& h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int y = 0; y < h.H; ++y)
        for (int x = 0; x < 4 * h.W; ++x)
            h.row(y)[x] = static_cast<u8>(rng());
}

// The row is found by the host's byte step and then read as 16-bit samples. This needs a host
// built with 8 bytes per pixel and an even row step, as the 16-bit tests do.
u16* hostRow16(GuardedHost& h, int y) { return reinterpret_cast<u16*>(h.row(y)); }

void fillHost16(GuardedHost& h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    // The remainder gives 0..32768 inclusive. The top value is one more than a signed short can
    // hold, so the readers' upper limit can come into play.
    for (int y = 0; y < h.H; ++y)
        for (int x = 0; x < 4 * h.W; ++x)
            hostRow16(h, y)[x] = static_cast<u16>(rng() % 32769);
}

// Independent reference of one pixel: the platform's interleaved conversion.
void refYCbCr(u8 r, u8 g, u8 b, u8 out[3])
{
    // Converts a row of one pixel, so a window reader is checked against the row conversion
    // without its own clipping taking part. Callers pass bytes 1 to 3 of the host pixel.
    const u8 rgb[3] = {r, g, b};
    zvp::rgbToYCbCrRow_8u(rgb, &out[0], &out[1], &out[2], 1);
}

// The origin is in host pixels and may be negative or past the image; the size is that of the
// destination. The same windows also serve smaller images below, where the clamping limits change
// but the window at x = 20 still lies wholly to the right.
struct Window {
    int x, y, w, h;
};

// Host image 13 x 9 (odd), rows padded to 60 bytes; windows of every kind.
const Window kWindows[] = {
    {0, 0, 13, 9},    // the whole image
    {-3, 0, 8, 4},    // left of the image
    {5, 4, 10, 10},   // past the right and bottom edges (5 rows past)
    {-2, -3, 17, 15}, // over all four edges
    {20, 2, 4, 3},    // wholly right of the image
    {3, -8, 2, 4},    // wholly above it
};

TEST(WindowReaders, YCbCrWindowsReplicateTheNearestHostPixel)
{
    // A row has 13 * 4 = 52 pixel bytes and 8 of padding, so a reader that takes the width for the
    // step goes wrong from row 1 on.
    GuardedHost host(13, 9, 4, 60);
    fillHost8(host, 41);
    for (const Window& w : kWindows) {
        SCOPED_TRACE(testing::Message() << "window " << w.x << "," << w.y << " " << w.w << "x" << w.h);
        PlaneSet3<u8> ycc(w.w, w.h), scratch(w.w, w.h);
        Plane<u8> luma(w.w, w.h);
        // Separate planes with different steps: each is addressed by its own.
        Plane<u8> py(w.w, w.h), pcb(w.w + 40, w.h), pcr(w.w + 90, w.h + 2);
        ASSERT_EQ(kp::argbToYCbCr_8u_AC4P3(host.row(0), host.rowBytes, 13, 9, w.x, w.y, ycc, scratch), 1);
        ASSERT_EQ(kp::argbToLuma_8u_AC4C1(host.row(0), host.rowBytes, 13, 9, w.x, w.y, luma), 1);
        ASSERT_EQ(kp::argbToYCbCrPlanes_8u_AC4(host.row(0), host.rowBytes, 13, 9, w.x, w.y, py, pcb, pcr, scratch), 1);
        for (int i = 0; i < w.h; ++i)
            for (int j = 0; j < w.w; ++j) {
                // Clamping each coordinate by itself gives the nearest pixel. The window at x = 20
                // sees only column 12, and the one at y = -8 sees only row 0, since its rows are
                // -8 to -5.
                const u8* px = host.row(std::clamp(w.y + i, 0, 8)) + 4 * std::clamp(w.x + j, 0, 12);
                u8 ref[3];
                refYCbCr(px[1], px[2], px[3], ref);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(ycc.row(k, i)[j], ref[k]) << "plane " << k << " at " << j << "," << i;
                // The luma reader and the separate-plane reader must agree exactly with the same
                // reference, so the three entry points cannot drift apart.
                ASSERT_EQ(luma.at(j, i), ref[0]);
                ASSERT_EQ(py.at(j, i), ref[0]);
                ASSERT_EQ(pcb.at(j, i), ref[1]);
                ASSERT_EQ(pcr.at(j, i), ref[2]);
            }
    }
}

TEST(WindowReaders, LumaAndYCbCrMatchTheVideoRangeFormula)
{
    GuardedHost host(3, 1, 4, 12);
    // Black, white and one mixed colour, each behind a 9 in byte 0 that must not influence the
    // result.
    const u8 pixels[3][4] = {{9, 0, 0, 0}, {9, 255, 255, 255}, {9, 200, 30, 90}};
    std::copy(&pixels[0][0], &pixels[0][0] + 12, host.row(0));
    Plane<u8> luma(3, 1);
    PlaneSet3<u8> ycc(3, 1), scratch(3, 1);
    ASSERT_EQ(kp::argbToLuma_8u_AC4C1(host.row(0), 12, 3, 1, 0, 0, luma), 1);
    ASSERT_EQ(kp::argbToYCbCr_8u_AC4P3(host.row(0), 12, 3, 1, 0, 0, ycc, scratch), 1);
    EXPECT_EQ(luma.at(0, 0), 16);
    // White gives 16 + 255 * (0.257 + 0.504 + 0.098) = 235.05, so luma tops out at 235 and not at
    // 255.
    EXPECT_EQ(luma.at(1, 0), 235);
    for (int x = 0; x < 3; ++x) {
        const double r = pixels[x][1], g = pixels[x][2], b = pixels[x][3];
        // The margin is half a level of rounding plus a little for the three-digit coefficients.
        // The mixed pixel gives 16 + 51.4 + 15.12 + 8.82 = 91.34.
        EXPECT_NEAR(ycc.row(0, 0)[x], 16 + 0.257 * r + 0.504 * g + 0.098 * b, 0.51);
        EXPECT_NEAR(ycc.row(1, 0)[x], 128 - 0.148 * r - 0.291 * g + 0.439 * b, 0.51);
        EXPECT_NEAR(ycc.row(2, 0)[x], 128 + 0.439 * r - 0.368 * g - 0.071 * b, 0.51);
    }
    EXPECT_EQ(host.row(0)[0], 9);  // the reader never writes the host
    // A null host and a zero width are reported by returning 0.
    EXPECT_EQ(kp::argbToLuma_8u_AC4C1(nullptr, 12, 3, 1, 0, 0, luma), 0);
    EXPECT_EQ(kp::argbToYCbCr_8u_AC4P3(host.row(0), 12, 0, 1, 0, 0, ycc, scratch), 0);
    // A redByte whose shift leaves the 32-bit pixel is refused, nothing read
    // or written; 2 and 3 stay within it and still run.
    PlaneSet3<u8> read;
    // This copy is the baseline for the refused reads below and also the valid source for the
    // refused writes.
    kp::copyPlaneSet3_8u(ycc, read);
    const std::vector<u8> host0(host.row(0), host.row(0) + 12);
    // -1 and 4 are the nearest values outside the pixel. For INT_MIN and INT_MAX even 8 * redByte
    // overflows an int, so the range has to be checked before a shift is worked out.
    for (int redByte : {-1, 4, 5, INT_MIN, INT_MAX}) {
        EXPECT_EQ(kp::argbToYCbCr_8u_AC4P3(host.row(0), 12, 3, 1, 0, 0, ycc, scratch, redByte), 0) << redByte;
        EXPECT_TRUE(kptest::sameSets(ycc, read)) << redByte;
        EXPECT_EQ(kp::yCbCrToARGB_8u_P3AC4(read, 0, 0, host.row(0), 12, 3, 1, 0, 0, 3, 1, 1, scratch, redByte), 0)
            << redByte;
        EXPECT_TRUE(std::equal(host0.begin(), host0.end(), host.row(0))) << redByte;
    }
    for (int redByte : {2, 3})
        EXPECT_EQ(kp::argbToYCbCr_8u_AC4P3(host.row(0), 12, 3, 1, 0, 0, ycc, scratch, redByte), 1) << redByte;
}

TEST(WindowReaders, FloatAndSixteenBitPlanes)
{
    GuardedHost h8(11, 7, 4, 48);
    fillHost8(h8, 42);
    // Rows are 11 * 8 = 88 pixel bytes plus 8 of padding. Steps are passed in bytes for the 16-bit
    // host too.
    GuardedHost h16(11, 7, 8, 96);
    fillHost16(h16, 43);
    // Sample 0 is the unused one, so samples 1 and 2 are the first two colours of pixel 0.
    hostRow16(h16, 0)[1] = 32768;  // full white
    hostRow16(h16, 0)[2] = 65535;  // out of range: still bright, never dark
    for (const Window& w : kWindows) {
        SCOPED_TRACE(testing::Message() << "window " << w.x << "," << w.y);
        PlaneSet3<float> f8(w.w, w.h), f16(w.w, w.h);
        // The scratch planes start empty for each window, so the readers must cope with scratch
        // that has no size yet.
        Plane<u8> s8;
        Plane<u16> s16;
        ASSERT_EQ(kp::argbToPlanes_8u32f_AC4P3(h8.row(0), 48, 11, 7, w.x, w.y, f8, s8), 1);
        ASSERT_EQ(kp::argbToPlanes_16u32f_AC4P3(hostRow16(h16, 0), 96, 11, 7, w.x, w.y, f16, s16), 1);
        Plane<short> py(w.w, w.h), pcb(w.w + 20, w.h), pcr(w.w, w.h + 1);
        PlaneSet3<short> scratch;
        ASSERT_EQ(kp::argbToYCbCr_16s_AC4P3(hostRow16(h16, 0), 96, 11, 7, w.x, w.y, py, pcb, pcr, scratch), 1);
        const kp::VideoRangeOffsets off = kp::videoRangeOffsets(0.0f, 32767.0f);
        for (int i = 0; i < w.h; ++i)
            for (int j = 0; j < w.w; ++j) {
                const int hy = std::clamp(w.y + i, 0, 6), hx = std::clamp(w.x + j, 0, 10);
                float rgb[3];
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(f8.row(k, i)[j], h8.row(hy)[4 * hx + 1 + k]);
                    // The limit is applied to the unsigned value: 65535 becomes 32767, where a
                    // plain conversion to a signed short would make it -1.
                    rgb[k] = static_cast<float>(std::min<int>(hostRow16(h16, hy)[4 * hx + 1 + k], 32767));
                    ASSERT_EQ(f16.row(k, i)[j], rgb[k]);
                }
                // Scalar reference: documented float order, then truncation.
                float s = rgb[0] * 0.257f;
                // Each float addition rounds, so another order can change the last bit. Where the
                // sum lies next to a whole number, truncation would turn that into a difference of
                // 1, and the comparison is exact.
                s += rgb[1] * 0.504f;
                s += rgb[2] * 0.098f;
                s += off.luma;
                ASSERT_EQ(py.at(j, i), static_cast<short>(std::trunc(s)));
                s = rgb[0] * -0.148f;
                s += rgb[1] * -0.291f;
                s += rgb[2] * 0.439f;
                s += off.chroma;
                ASSERT_EQ(pcb.at(j, i), static_cast<short>(std::trunc(s)));
            }
    }
    PlaneSet3<float> f(1, 1);
    // Pixel 0 again, by hand: its samples 32768 and 65535 must both arrive as 32767, whatever the
    // reference above computes.
    Plane<u16> s16;
    kp::argbToPlanes_16u32f_AC4P3(hostRow16(h16, 0), 96, 11, 7, 0, 0, f, s16);
    EXPECT_EQ(f.plane[0][0], 32767.0f);
    EXPECT_EQ(f.plane[1][0], 32767.0f);
}

TEST(WindowReaders, RegionCopiesOfPlanes)
{
    // Each value encodes its position, so a wrong source pixel shows in the number. In the window
    // at 20,2 the first row reads column 8 of row 2, that is 208, throughout.
    Plane<short> src = kptest::planeOf<short>(9, 6, [](int x, int y) { return 100 * y + x; });
    for (const Window& w : kWindows) {
        Plane<short> dst(w.w, w.h);
        ASSERT_EQ(kp::copyRegion_16s_C1(src, w.x, w.y, dst), 1);
        for (int i = 0; i < w.h; ++i)
            for (int j = 0; j < w.w; ++j)
                ASSERT_EQ(dst.at(j, i), 100 * std::clamp(w.y + i, 0, 5) + std::clamp(w.x + j, 0, 8));
    }
    Plane<u8> empty, dst(2, 2);
    // An empty source has no nearest pixel to repeat, so the copy is refused.
    EXPECT_EQ(kp::copyRegion_8u_C1(empty, 0, 0, dst), 0);
}

TEST(RegionWriters, ClipRefuseAndLeaveByteZero)
{
    constexpr int W = 12, H = 5;
    PlaneSet3<float> set(16, 8);
    // The range reaches beyond 0..255 at both ends, so the writer has to clamp as well as round.
    kptest::fillRandom(set, 44, -20, 280);
    // Two exact ties: 2.5 must become 2 and 3.5 must become 4, which rounding half up would get
    // wrong for the first.
    set.plane[0][1] = 2.5f;
    set.plane[0][2] = 3.5f;
    struct Case {
        int x, y, w, h, expect, writtenCols, writtenRows;
    };
    // A region past the right or bottom edge is cut: at x = 10 only 2 of 10 columns fit, and at y
    // = 4 only 1 of 5 rows. One that starts at the edge itself, or at a negative position, is
    // refused whole and not clipped.
    const Case cases[] = {{W, 0, 4, 2, 0, 0, 0}, {W - 2, 0, 10, 2, 1, 2, 2}, {0, 0, 16, 8, 1, 12, 5},
                          {-1, 0, 3, 3, 0, 0, 0}, {3, H - 1, 2, 5, 1, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        GuardedHost host(W, H, 4, 4 * W);
        // The whole buffer is marked with 77, so a write outside the clipped region is visible.
        std::fill(host.buffer.data(), host.buffer.data() + host.buffer.size(), u8{77});
        Plane<u8> scratch(16, 8);
        EXPECT_EQ(kp::planesToARGB_32f8u_P3AC4(set, 0, 0, host.row(0), 4 * W, W, H, c.x, c.y, c.w, c.h, scratch),
                  c.expect);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool written = x >= c.x && x < c.x + c.writtenCols && y >= c.y && y < c.y + c.writtenRows;
                // This writer leaves byte 0 alone even inside the region it writes.
                EXPECT_EQ(host.row(y)[4 * x], 77);
                for (int k = 0; k < 3; ++k) {
                    int expect = 77;
                    if (written) {
                        // The region is taken from 0,0 of the set, so the host position minus the
                        // region's origin gives the source position.
                        const double v = set.row(k, y - c.y)[x - c.x];
                        expect = static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 255.0));
                    }
                    ASSERT_EQ(host.row(y)[4 * x + 1 + k], expect) << x << "," << y << " k" << k;
                }
            }
    }
}

TEST(RegionWriters, PlanesEachWithTheirOwnStep)
{
    constexpr int W = 9, H = 4;
    // The widths 9, 59 and 109 are meant to give the planes different row steps; using one plane's
    // step for another would read the wrong rows.
    Plane<u8> p0(W, H), p1(W + 50, H), p2(W + 100, H + 3);
    kptest::fillRandom(p0, 45, 16, 236);
    kptest::fillRandom(p1, 46, 16, 241);
    kptest::fillRandom(p2, 47, 16, 241);
    PlaneSet3<u8> set(W, H), scratch(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            set.row(0, y)[x] = p0.at(x, y);
            set.row(1, y)[x] = p1.at(x, y);
            set.row(2, y)[x] = p2.at(x, y);
        }
    for (int convert = 0; convert < 2; ++convert) {
        // The two hosts have different row steps, 40 with padding and 36 without, yet must receive
        // the same pixels from separate planes and from the set.
        GuardedHost a(W, H, 4, 40), b(W, H, 4, 36);
        ASSERT_EQ(kp::planesToARGB_8u_P3AC4(p0, p1, p2, 0, 0, a.row(0), 40, W, H, 0, 0, W, H, convert, scratch), 1);
        ASSERT_EQ(kp::yCbCrToARGB_8u_P3AC4(set, 0, 0, b.row(0), 36, W, H, 0, 0, W, H, convert, scratch), 1);
        for (int y = 0; y < H; ++y) {
            u8 rgb[3 * W];
            const u8* planes[3] = {set.row(0, y), set.row(1, y), set.row(2, y)};
            zvp::yCbCrToRgbRow_8u(planes[0], planes[1], planes[2], rgb, W);
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Without conversion the three planes go unchanged into bytes 1 to 3, in plane
                    // order.
                    const u8 expect = convert ? rgb[3 * x + k] : planes[k][x];
                    ASSERT_EQ(a.row(y)[4 * x + 1 + k], expect);
                    ASSERT_EQ(b.row(y)[4 * x + 1 + k], expect);
                }
        }
    }
}

TEST(RegionWriters, SixteenBitResultsStayInTheHostRange)
{
    // Y below the luma offset converts to negative RGB: the host gets 0.
    Plane<short> py(3, 1), pcb(3, 1), pcr(3, 1);
    // The first pixel must come out black, and the last has high luma and high chroma so that red
    // overshoots the top of the range.
    const short yv[3] = {0, 16000, 32767}, cv[3] = {16448, 16448, 30000};
    for (int x = 0; x < 3; ++x) {
        py.at(x, 0) = yv[x];
        pcb.at(x, 0) = cv[x];
        pcr.at(x, 0) = cv[x];
    }
    PlaneSet3<short> scratch;
    GuardedHost host(3, 1, 8, 24);
    ASSERT_EQ(kp::planesToARGB_16s_P3AC4(py, pcb, pcr, 0, 0, hostRow16(host, 0), 24, 3, 1, 0, 0, 3, 1, 1, scratch), 1);
    const u16* h = hostRow16(host, 0);
    EXPECT_EQ(h[0], 0);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(h[k], 0) << k;
    // The host samples are unsigned, so a negative result stored without clamping would appear
    // above 32767 and fail here.
    for (int x = 0; x < 3; ++x)
        for (int k = 1; k < 4; ++k)
            EXPECT_LE(h[4 * x + k], 32767);
    EXPECT_EQ(h[4 * 2 + 1], 32767);  // bright red clips at the top
    // Float planes into 16-bit pixels: nearest, 0..32768.
    PlaneSet3<float> f(2, 1);
    // One value below the range and one above it; the 100.5 set below is a tie that must round to
    // the even 100.
    const float fv[2] = {-4.0f, 40000.0f};
    for (int k = 0; k < 3; ++k)
        std::copy(fv, fv + 2, f.plane[k]);
    f.plane[1][0] = 100.5f;
    Plane<u16> s16;
    // The region starts at host pixel 1, so the first plane column lands in h[5] to h[7] and the
    // second in h[9] to h[11].
    ASSERT_EQ(kp::planesToARGB_32f16u_P3AC4(f, 0, 0, hostRow16(host, 0), 24, 3, 1, 1, 0, 2, 1, s16), 1);
    EXPECT_EQ(h[5], 0);
    EXPECT_EQ(h[6], 100);
    // The float path ends at 32768, one more than the limit of the YCbCr path above.
    EXPECT_EQ(h[9], 32768);
}

TEST(HostRoundTrips, EightAndSixteenBitOddSizesPaddedStrides)
{
    struct Case {
        int W, H, rowPad;
    };
    // Odd sizes, a single pixel and a wider row without padding. The padding is in bytes for the
    // 8-bit hosts.
    const Case cases[] = {{17, 11, 0}, {31, 5, 12}, {1, 1, 4}, {64, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " pad " << c.rowPad);
        GuardedHost in8(c.W, c.H, 4, 4 * c.W + c.rowPad), out8(c.W, c.H, 4, 4 * c.W + c.rowPad);
        fillHost8(in8, 48);
        PlaneSet3<u8> ycc(c.W, c.H), scratch(c.W, c.H);
        ASSERT_EQ(kp::argbToYCbCr_8u_AC4P3(in8.row(0), in8.rowBytes, c.W, c.H, 0, 0, ycc, scratch), 1);
        ASSERT_EQ(kp::yCbCrToARGB_8u_P3AC4(ycc, 0, 0, out8.row(0), out8.rowBytes, c.W, c.H, 0, 0, c.W, c.H, 1,
                                           scratch),
                  1);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                // The source's byte 0 is random, but the planes have no place for it, so the
                // output must hold 0 there.
                EXPECT_EQ(out8.row(y)[4 * x], 0);
                for (int k = 1; k < 4; ++k) {
                    const int a = in8.row(y)[4 * x + k], b = out8.row(y)[4 * x + k];
                    // Video-range quantisation loses up to about 2 levels.
                    ASSERT_LE(std::abs(a - b), 3) << "8-bit " << x << "," << y << " k" << k;
                }
            }

        // The padding is doubled along with the sample size, which also keeps the step even for
        // 16-bit access: 31 pixels with pad 12 give 248 + 24 = 272 bytes.
        const int rb16 = 8 * c.W + 2 * c.rowPad;
        GuardedHost in16(c.W, c.H, 8, rb16), out16(c.W, c.H, 8, rb16), back16(c.W, c.H, 8, rb16);
        fillHost16(in16, 49);
        PlaneSet3<float> f(c.W, c.H);
        Plane<u16> s16;
        ASSERT_EQ(kp::argbToPlanes_16u32f_AC4P3(hostRow16(in16, 0), rb16, c.W, c.H, 0, 0, f, s16), 1);
        ASSERT_EQ(kp::planesToARGB_32f16u_P3AC4(f, 0, 0, hostRow16(out16, 0), rb16, c.W, c.H, 0, 0, c.W, c.H, s16), 1);
        Plane<short> py(c.W, c.H), pcb(c.W, c.H), pcr(c.W, c.H);
        PlaneSet3<short> sc;
        // The second trip starts from the same host but goes through YCbCr, so it is only
        // approximate, unlike the float planes above.
        ASSERT_EQ(kp::argbToYCbCr_16s_AC4P3(hostRow16(in16, 0), rb16, c.W, c.H, 0, 0, py, pcb, pcr, sc), 1);
        ASSERT_EQ(kp::planesToARGB_16s_P3AC4(py, pcb, pcr, 0, 0, hostRow16(back16, 0), rb16, c.W, c.H, 0, 0, c.W,
                                             c.H, 1, sc),
                  1);
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x)
                for (int k = 1; k < 4; ++k) {
                    const int a = std::min<int>(hostRow16(in16, y)[4 * x + k], 32767);
                    // The float trip is exact because a float holds whole numbers of this size
                    // without loss. Only a source sample of 32768 changes, to the 32767 the reader
                    // limits it to.
                    ASSERT_EQ(hostRow16(out16, y)[4 * x + k], a);
                    // The 3-digit matrices are inverse to about 1e-3 of full scale.
                    ASSERT_NEAR(hostRow16(back16, y)[4 * x + k], a, 40) << x << "," << y << " k" << k;
                }
    }
}

}  // namespace
