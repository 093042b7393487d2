// Detail residuals of a window and local activity.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "kplib/src/plane_utils.h"
#include "kplib/src/small_filters.h"
#include "kplib/src/window_detail.h"
#include "tests/kplib/support/pixel_rules.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using namespace kptest;

constexpr int kW = 24, kH = 18;

// Frame f is filled with seed 50 + f, so the frames of one window differ from each other while the
// samples repeat from run to run.
template <class T>
std::vector<PlaneSet3<T>> randomWindow(int frames, double lo, double hi)
{
    std::vector<PlaneSet3<T>> w;
    for (int f = 0; f < frames; ++f) {
        w.emplace_back(kW, kH);
        fillRandom(w.back(), 50 + f, lo, hi);
    }
    return w;
}

TEST(SplitWindowDetail, EightBitResidualIsHalvedToEvenAndOffset)
{
    auto window = randomWindow<std::uint8_t>(3, 0, 256);
    std::vector<PlaneSet3<std::uint8_t>> smooth(3);
    const float sig[3] = {1.3f, 1.3f, 1.3f};
    // The expected smoothing is built apart from the split, with the same sigma of 1.3, so that
    // the residuals can be worked out pixel by pixel below.
    for (int f = 0; f < 3; ++f) {
        kp::copyPlaneSet3_8u(window[f], smooth[f]);
        Plane<std::uint8_t> work(kW, kH);
        kp::gaussSmoothSet_8u(smooth[f], sig, sig, work);
    }
    // The split overwrites the window with residuals, so the source pixels have to be copied
    // before the call.
    std::vector<PlaneSet3<std::uint8_t>> before(3);
    for (int f = 0; f < 3; ++f) kp::copyPlaneSet3_8u(window[f], before[f]);
    PlaneSet3<std::uint8_t> work;  // empty: the split sizes it
    // Centre 1 stands for a window of 2 * 1 + 1 = 3 frames, and the loops below expect a residual
    // in each of them, not just in the centre.
    EXPECT_EQ(kp::splitWindowDetail_8u_P3(window.data(), 1, work, 1.3f), 1);
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const int d = before[f].row(k, y)[x] - smooth[f].row(k, y)[x];
                    // d = 3 halves to 1.5, goes to the even 2 and is stored as 129; d = 1 halves
                    // to 0.5, goes to 0 and is stored as 127. The clamp matters at the low end: d
                    // = -255 gives -128 + 127 = -1, stored as 0.
                    ASSERT_EQ(window[f].row(k, y)[x], sat<std::uint8_t>(divideNearestEven(d, 2) + 127))
                        << "frame " << f << " plane " << k << " at " << x << "," << y;
                    ASSERT_EQ(work.row(k, y)[x], smooth[1].row(k, y)[x]);  // the smoothed centre
                }
}

TEST(SplitWindowDetail, SigmaBelowTheSmoothingGateLeavesNoDetail)
{
    auto w8 = randomWindow<std::uint8_t>(5, 0, 256);
    auto w16 = randomWindow<short>(5, -32768, 32768);
    PlaneSet3<std::uint8_t> work8;
    PlaneSet3<short> work16;
    // Centre 2 covers all 5 frames. At sigma 0.35 the smoothed frame equals its source, so the
    // residual is 0: the 8-bit form then holds its bare offset of 127, while the 16-bit form has
    // no offset and holds 0.
    kp::splitWindowDetail_8u_P3(w8.data(), 2, work8, 0.35f);
    kp::splitWindowDetail_16s_P3(w16.data(), 2, work16, 0.35f);
    for (int f = 0; f < 5; ++f)
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    ASSERT_EQ(w8[f].row(k, y)[x], 127);
                    ASSERT_EQ(w16[f].row(k, y)[x], 0);
                }
}

template <class T>
void checkImpulse()
{
    // A 9x9 source leaves one pixel on each side of the 7x7 block at origin (1, 1), which the
    // neighbour reads need.
    PlaneSet3<T> src(9, 9);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) src.row(k, y)[x] = 0;
    src.row(0, 4)[4] = 255;
    Plane<T> out(7, 7), t1(7, 7), t2(7, 7);
    // The 8-bit form works with two scratch planes of the block's size; the 16-bit form takes
    // none.
    if constexpr (std::is_same_v<T, std::uint8_t>)
        kp::localActivity_8u(src, 1, 1, out, t1, t2);
    else
        kp::localActivity_16s(src, 1, 1, out);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // With the block's origin at (1, 1), the source impulse at (4, 4) lands on (3, 3) of
            // the output. Diagonal neighbours expect 0 because just the four direct neighbours
            // enter the average.
            const int dx = x - 3, dy = y - 3;
            // 255 at itself; a direct neighbour: avg(avg(255, 0), 0) = avg(128, 0) = 64.
            const int expected = dx == 0 && dy == 0 ? 255 : (dx * dx + dy * dy == 1 ? 64 : 0);
            ASSERT_EQ(out.at(x, y), expected) << x << "," << y;
        }
}

TEST(LocalActivity, ImpulseOnBlackGivesItselfAndSixtyFourAround)
{
    checkImpulse<std::uint8_t>();
    checkImpulse<short>();
}

TEST(LocalActivity, SixteenBitMatchesTheReferenceOnRandomSamples)
{
    PlaneSet3<short> src(kW, kH);
    fillRandom(src, 77, -32768, 32768);
    Plane<short> out(kW - 4, kH - 4);
    kp::localActivity_16s(src, 2, 2, out);
    auto p = [&](int x, int y) { return int(src.row(0, y)[x]); };
    // The left/right pair and the up/down pair are averaged first, then the two results. Each
    // average rounds, so another grouping could differ by one. Differences of full-range samples
    // reach 65535, more than a short holds, hence absd<short> instead of a plain subtraction.
    EXPECT_TRUE(samePlanes(out, mapOf<short>(kW - 4, kH - 4, [&](int i, int j) {
                               const int x = i + 2, y = j + 2, c = p(x, y);
                               return avg(avg(absd<short>(c, p(x - 1, y)), absd<short>(c, p(x + 1, y))),
                                          avg(absd<short>(c, p(x, y - 1)), absd<short>(c, p(x, y + 1))));
                           })));
}

// Blocks without one pixel to spare inside the set, down to origins at the
// ends of the int range (y + j - 1 wrapped), are refused with 0 and out is
// left alone; a negative window centre is a window of no frames.
TEST(LocalActivity, BlocksWithoutTheirMarginAreRefused)
{
    PlaneSet3<short> src(10, 8);
    fillRandom(src, 3, -100, 100);
    Plane<short> out(4, 3);
    // A 4x3 block in a 10x8 set with one pixel to spare allows x from 1 to 10 - 4 - 1 = 5 and y
    // from 1 to 8 - 3 - 1 = 4. The last three pairs each miss one of these limits by one.
    for (const auto& [x, y] : {std::pair{INT_MAX, 1}, std::pair{1, INT_MAX}, std::pair{INT_MIN, 1},
                               std::pair{1, INT_MIN}, std::pair{0, 1}, std::pair{6, 1}, std::pair{1, 5}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        kp::setPlane_16s(-7, out);
        EXPECT_EQ(kp::localActivity_16s(src, x, y, out), 0);
        EXPECT_EQ(out.at(3, 2), -7);
    }
    EXPECT_EQ(kp::localActivity_16s(src, 5, 4, out), 1);  // the last block that fits
    // An average of absolute differences cannot be negative, so -7 here would mean that the block
    // was not written.
    EXPECT_NE(out.at(3, 2), -7);

    std::vector<PlaneSet3<short>> window = randomWindow<short>(1, -100, 100);
    // The 2x2 size differs from the window's frames on purpose: if the call resized the work set,
    // its width would no longer be 2.
    PlaneSet3<short> work(2, 2);
    const short corner = window[0].row(0, 0)[0];
    for (const int c : {-1, INT_MIN}) {
        // A window of no frames still counts as success, so the result is 1 here, unlike the 0 for
        // a refused block.
        EXPECT_EQ(kp::splitWindowDetail_16s_P3(window.data() + 0, c, work, 1.0f), 1);
        EXPECT_EQ(window[0].row(0, 0)[0], corner);
        EXPECT_EQ(work.width, 2);
    }
}

}  // namespace
