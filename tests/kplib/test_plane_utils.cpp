// Plane utilities against scalar references: copies and conversions with
// their resizing, compare-and-copy, sorted insertion, blending and borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/plane_utils.h"
#include "platform/zvp_alloc.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kptest::fillRandom;
using kptest::planeOf;
using kptest::samePlanes;
using u8 = std::uint8_t;

// Round to nearest, halves to even (the default FP environment), then clamp.
double nearestClamp(double v, double lo, double hi) { return std::clamp(std::nearbyint(v), lo, hi); }

// Overload for interleaved records, next to the fixture's fillRandom. It covers 3 * width samples
// in each row and leaves the row padding alone.
template <class T>
void fillRandom(kp::ImageC3<T>& img, std::uint32_t seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    // The upper bound is exclusive and the cast below truncates, so bytes are filled with a bound
    // of 256: 255.9 becomes 255. A bound of 255 would leave 254 as the largest value.
    std::uniform_real_distribution<double> dist(lo, hi);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < 3 * img.width; ++x)
            img.row(y)[x] = static_cast<T>(dist(rng));
}

TEST(PlaneCopies, DestinationTakesTheSourceSizeAndReusesAMatchingBuffer)
{
    Plane<u8> src(13, 7);
    fillRandom(src, 1, 0, 256);

    Plane<u8> same(13, 7);
    // The address is noted before the copy, since only an unchanged pointer proves that the
    // matching buffer was reused rather than replaced by one of equal size.
    u8* const kept = same.data;
    kp::copyPlane_8u(src, same);
    EXPECT_EQ(same.data, kept);
    EXPECT_TRUE(samePlanes(src, same));

    // One destination has the wrong shape and the other has no buffer at all. Both must end up as
    // 13 x 7.
    Plane<u8> other(40, 2), empty;
    kp::copyPlane_8u(src, other);
    kp::copyPlane_8u(src, empty);
    EXPECT_TRUE(samePlanes(src, other));
    EXPECT_TRUE(samePlanes(src, empty));

    kp::copyPlane_8u(src, src);  // onto itself
    // The copy in other was made before src was copied onto itself, so it still shows what src has
    // to contain.
    EXPECT_TRUE(samePlanes(src, other));

    // Failure to reallocate: the exception leaves the destination empty.
    Plane<u8> victim(3, 3);
    {
        // The failure lasts only as long as this block, so the allocations further down work
        // again. The 3 x 3 victim has to be reallocated for a 13 x 7 source, which is what makes
        // the copy reach the allocator.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Image);
        EXPECT_THROW(kp::copyPlane_8u(src, victim), kp::MemoryException);
    }
    EXPECT_EQ(victim.data, nullptr);
    EXPECT_EQ(victim.width, 0);

    PlaneSet3<short> s16(5, 4), d16;
    fillRandom(s16, 2, -32768, 32767);
    kp::copyPlaneSet3_16s(s16, d16);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(d16.row(k, y)[x], s16.row(k, y)[x]);
}

TEST(PlaneConversions, RoundHalfToEvenAndSaturate)
{
    // The halves sit next to both even and odd numbers, and the large values leave the target
    // ranges: 70000 is beyond even the unsigned 16-bit maximum, and -40000 is below the signed
    // minimum. 255.5 rounds to 256 first and is then cut to 255 for bytes.
    const std::vector<float> in = {-3.0f, 0.5f, 1.5f, 2.5f, 3.5f, 254.5f, 255.5f, 300.0f, -0.5f, 70000.0f, -40000.0f};
    Plane<float> f(static_cast<int>(in.size()), 1);
    // With a single row there is no step to respect, so the samples can be copied straight to the
    // start of the buffer.
    std::copy(in.begin(), in.end(), f.data);

    Plane<u8> b;
    kp::convertPlane_32f8u(f, b);
    Plane<short> s;
    kp::convertPlane_32f16s(f, s);
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(b.data[i], nearestClamp(in[i], 0, 255)) << in[i];
        EXPECT_EQ(s.data[i], nearestClamp(in[i], -32768, 32767)) << in[i];
    }
    // Literal results that don't rely on nearestClamp: 1.5 and 2.5 both go to 2, where rounding
    // halves up would give 3 for the second.
    EXPECT_EQ(b.data[2], 2);  // 1.5
    EXPECT_EQ(b.data[3], 2);  // 2.5

    PlaneSet3<float> fs(static_cast<int>(in.size()), 1);
    for (int k = 0; k < 3; ++k)
        std::copy(in.begin(), in.end(), fs.plane[k]);
    PlaneSet3<unsigned short> us;
    kp::convertPlaneSet3_32f16u(fs, us);
    // Reads the last plane, which a conversion that stopped after the first one would leave unset.
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(us.plane[2][i], nearestClamp(in[i], 0, 65535)) << in[i];

    // Interleaved records: every sample of every pixel, the destination
    // resized from a wrong size.
    kp::ImageC3<float> fc(static_cast<int>(in.size()), 1);
    // Adding the channel number makes the three samples of a pixel differ, so a mixed-up channel
    // shows. The input 0.5 becomes 0.5, 1.5 and 2.5, which convert to 0, 2 and 2.
    for (std::size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < 3; ++c)
            fc.data[3 * i + c] = in[i] + static_cast<float>(c);
    kp::ImageC3<short> sc(2, 5);
    kp::ImageC3<unsigned short> uc;
    kp::convertImageC3_32f16s(fc, sc);
    kp::convertImageC3_32f16u(fc, uc);
    ASSERT_EQ(sc.width, fc.width);
    ASSERT_EQ(sc.height, 1);
    ASSERT_EQ(uc.width, fc.width);
    for (std::size_t i = 0; i < in.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const double v = static_cast<double>(in[i]) + c;
            EXPECT_EQ(sc.data[3 * i + c], nearestClamp(v, -32768, 32767)) << v;
            EXPECT_EQ(uc.data[3 * i + c], nearestClamp(v, 0, 65535)) << v;
        }

    // Widening and narrowing of integer planes over a random, padded plane.
    Plane<short> wide(37, 9);
    // The range runs past both ends of a byte, so the narrowing has to saturate: -5 must give 0
    // and 300 must give 255, not the low byte 44.
    fillRandom(wide, 3, -600, 600);
    Plane<u8> narrow;
    kp::convertPlane_16s8u(wide, narrow);
    Plane<float> back;
    kp::convertPlane_16s32f(wide, back);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(narrow.at(x, y), std::clamp<int>(wide.at(x, y), 0, 255));
            ASSERT_EQ(back.at(x, y), static_cast<float>(wide.at(x, y)));
        }

    Plane<u8> bytes(29, 4);
    fillRandom(bytes, 17, 0, 256);
    Plane<unsigned short> words(3, 3);
    // Widening keeps the value and doesn't scale it to the 16-bit range: 200 stays 200. The 3 x 3
    // destination must also take the size of the source.
    kp::convertPlane_8u16u(bytes, words);
    ASSERT_EQ(words.width, 29);
    ASSERT_EQ(words.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 29; ++x)
            ASSERT_EQ(words.at(x, y), bytes.at(x, y));

    PlaneSet3<unsigned short> set16(23, 5);
    fillRandom(set16, 18, 0, 65536);
    // The random fill can't be relied on to reach the maximum, so it is placed by hand. Treated as
    // signed 16-bit it would turn into -1, which the literal check at the end would catch.
    set16.row(1, 4)[22] = 65535;
    PlaneSet3<float> setf;
    kp::convertPlaneSet3_16u32f(set16, setf);
    ASSERT_EQ(setf.width, 23);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(setf.row(k, y)[x], static_cast<float>(set16.row(k, y)[x])) << k;
    EXPECT_EQ(setf.row(1, 4)[22], 65535.0f);
}

TEST(PlaneConversions, InterleavedRecordsKeepEverySample)
{
    // 21 pixels = 63 samples per row: a padded row whose tail is not a
    // multiple of any vector width.
    constexpr int kW = 21, kH = 6;
    // The copy starts at 1 x 1 and must grow to the size of the source before any row is moved.
    kp::ImageC3<u8> b(kW, kH), bCopy(1, 1);
    fillRandom(b, 19, 0, 256);
    kp::copyImageC3_8u(b, bCopy);
    kp::ImageC3<short> s(kW, kH);
    fillRandom(s, 20, -32768, 32768);
    // The extreme goes into the very first sample here, and the unsigned one below into the very
    // last sample of the last row, where the remainder of a vector loop would handle it.
    s.row(0)[0] = -32768;
    kp::ImageC3<unsigned short> u(kW, kH);
    fillRandom(u, 21, 0, 65536);
    u.row(kH - 1)[3 * kW - 1] = 65535;
    // One destination is empty and the other is four pixels too wide, so both must be resized
    // before the rows are compared.
    kp::ImageC3<float> fs, fu(kW + 4, kH);
    kp::convertImageC3_16s32f(s, fs);
    kp::convertImageC3_16u32f(u, fu);
    ASSERT_EQ(bCopy.width, kW);
    ASSERT_EQ(fs.height, kH);
    ASSERT_EQ(fu.width, kW);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 3 * kW; ++x) {
            ASSERT_EQ(bCopy.row(y)[x], b.row(y)[x]) << x << "," << y;
            ASSERT_EQ(fs.row(y)[x], static_cast<float>(s.row(y)[x])) << x << "," << y;
            ASSERT_EQ(fu.row(y)[x], static_cast<float>(u.row(y)[x])) << x << "," << y;
        }
    EXPECT_EQ(fs.row(0)[0], -32768.0f);
    EXPECT_EQ(fu.row(kH - 1)[3 * kW - 1], 65535.0f);
}

// Interleaved records without pixels may be of any width: their copy takes
// the size and moves nothing (three samples a pixel of INT_MAX wrapped).
TEST(PlaneConversions, InterleavedRecordsWithoutPixels)
{
    // Each pair has an area of 0, whatever the other dimension says, even when it is negative.
    // Such a size counts as an empty record, not as an error.
    for (const auto& [w, h] : {std::pair{INT_MAX, 0}, std::pair{INT_MIN, 0}, std::pair{0, INT_MAX}, std::pair{-1, 0}}) {
        const kp::ImageC3<u8> src(w, h);
        kp::ImageC3<u8> dst(2, 2);
        kp::copyImageC3_8u(src, dst);
        EXPECT_EQ(dst.width, w);
        EXPECT_EQ(dst.height, h);
        // The destination held 2 x 2 pixels before, so a null pointer shows that the old buffer
        // was given up.
        EXPECT_EQ(dst.data, nullptr);
    }
}

TEST(PlaneConversions, InterleavedAndSinglePlaneMoves)
{
    PlaneSet3<short> set(6, 3);
    fillRandom(set, 4, -1000, 1000);
    kp::ImageC3<short> c3;
    kp::copyPlaneSet3ToC3_16s(set, c3);
    ASSERT_EQ(c3.width, 6);
    // Plane c supplies sample 3 * x + c of each row, so pixel 2 takes samples 6, 7 and 8 from
    // planes 0, 1 and 2.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(c3.row(y)[3 * x + c], set.row(c, y)[x]);

    PlaneSet3<u8> bytes(6, 3);
    const u8 values[3] = {7, 8, 9};
    kp::setPlaneSet3_8u(values, bytes);
    // Marks the last pixel of the middle plane. The copy of plane 1 must show it at the far
    // corner, while plane 2 keeps its fill value of 9.
    bytes.row(1, 2)[5] = 99;
    Plane<u8> one;
    kp::copyPlaneFromSet_8u(bytes, 1, one);
    EXPECT_EQ(one.at(0, 0), 8);
    EXPECT_EQ(one.at(5, 2), 99);
    EXPECT_EQ(bytes.row(2, 2)[5], 9);

    // Each sample encodes its own position as 100 * y + x, so a wrong origin can be read off the
    // value.
    Plane<short> src = planeOf<short>(10, 8, [](int x, int y) { return 100 * y + x; });
    Plane<short> dst(4, 3);
    // The rectangle starts at column 5, row 2, so its first sample is 205. Its last one is two
    // columns and one row further on, at column 7, row 3, which gives 307.
    kp::extractRect_16s_C1(src, kp::Rect{5, 2, 3, 2}, dst);
    EXPECT_EQ(dst.at(0, 0), 205);
    EXPECT_EQ(dst.at(2, 1), 307);
}

TEST(CompareAndCopy, OffsetSourceGivesPerPixelExtremes)
{
    Plane<short> src(12, 10), dst(7, 5), before;
    fillRandom(src, 5, -500, 500);
    fillRandom(dst, 6, -500, 500);
    // The comparison overwrites dst in place, so the earlier values must be saved to work out the
    // expected result.
    kp::copyPlane_16s(dst, before);
    Plane<u8> mask(7, 5);
    // The 7 x 5 block read at (3, 4) covers columns 3 to 9 and rows 4 to 8 of the 12 x 10 source,
    // and so stays inside it.
    kp::copyWhereLess_16s_C1(src, 3, 4, dst, mask);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const short s = src.at(x + 3, y + 4), d = before.at(x, y);
            ASSERT_EQ(dst.at(x, y), std::min(s, d));
            ASSERT_EQ(mask.at(x, y), s < d ? 255 : 0);
        }

    Plane<u8> a(9, 4), m(9, 4), b8;
    fillRandom(a, 7, 0, 256);
    Plane<u8> c8(9, 4);
    fillRandom(c8, 8, 0, 256);
    kp::copyPlane_8u(c8, b8);
    // Random bytes may not produce a tie, so one is placed by hand. It shows that the comparisons
    // are strict, as this pixel must be 0 in the mask of both the maximum and the minimum.
    a.at(4, 2) = b8.at(4, 2);  // equal values set neither mask
    kp::maxInto_8u_C1(a, c8, m);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(c8.at(x, y), std::max(a.at(x, y), b8.at(x, y)));
            ASSERT_EQ(m.at(x, y), a.at(x, y) > b8.at(x, y) ? 255 : 0);
        }

    Plane<u8> lower(9, 4);
    // Starts again from the saved values, since c8 already holds the maximum. The mask m is reused
    // with its old marks, so the second call has to write the zeros as well as the 255s.
    kp::copyPlane_8u(b8, lower);
    kp::minInto_8u_C1(a, lower, m);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(lower.at(x, y), std::min(a.at(x, y), b8.at(x, y)));
            ASSERT_EQ(m.at(x, y), a.at(x, y) < b8.at(x, y) ? 255 : 0);
        }
}

// Offsets at the ends of the int range, and one pixel before the source:
// the block would be read outside the source (y + r wrapped at INT_MAX), so
// nothing is compared, copied or written. The same holds for a rectangle
// extracted from outside its source.
TEST(CompareAndCopy, OffsetsOutsideTheSourceWriteNothing)
{
    // A 4 x 3 block fits into the 8 x 6 source at x from 0 to 4 and y from 0 to 3. The pairs (5,
    // 0) and (0, 4) below are therefore each just one step too far.
    Plane<short> src(8, 6), dst(4, 3), before, rect(4, 3);
    fillRandom(src, 9, -500, 500);
    fillRandom(dst, 10, -500, 500);
    kp::copyPlane_16s(dst, before);
    // The value 7 marks the rectangle as unwritten. Its 4 x 3 size equals the size requested
    // below, so a resize can't explain a change.
    kp::setPlane_16s(7, rect);
    Plane<u8> mask(4, 3);
    PlaneSet3<u8> src3(8, 6), dst3(4, 3);
    fillRandom(src3, 11, 0, 256);
    fillRandom(dst3, 12, 0, 256);
    PlaneSet3<u8> before3;
    kp::copyPlaneSet3_8u(dst3, before3);
    for (const auto& [x, y] : {std::pair{INT_MAX, 0}, std::pair{0, INT_MAX}, std::pair{INT_MIN, 0},
                               std::pair{0, INT_MIN}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{5, 0},
                               std::pair{0, 4}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // The mask is set to 3 again for every offset, because a comparison writes 0 or 255 and
        // either would replace it.
        kp::setPlane_8u(3, mask);
        // Both directions are tried, since a single one could leave the destination unchanged
        // merely because its values already win.
        kp::copyWhereLess_16s_C1(src, x, y, dst, mask);
        kp::copyWhereGreater_16s_C1(src, x, y, dst, mask);
        kp::copyWhereGreater_8u_P3(src3, x, y, dst3, mask);
        EXPECT_TRUE(samePlanes(dst, before));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dst3.row(k, 2)[3], before3.row(k, 2)[3]);
        EXPECT_EQ(mask.at(0, 0), 3);
        kp::extractRect_16s_C1(src, kp::Rect{x, y, 4, 3}, rect);
        EXPECT_EQ(rect.at(0, 0), 7);
    }
    // The block that just fits is still compared.
    kp::copyWhereLess_16s_C1(src, 4, 3, dst, mask);
    // At (4, 3) the block ends exactly at the source's edge, 4 + 4 = 8 and 3 + 3 = 6, so its last
    // pixel (3, 2) is compared with the source's last pixel (7, 5). The refused calls left dst
    // equal to before, which makes before the right reference.
    EXPECT_EQ(dst.at(3, 2), std::min(before.at(3, 2), src.at(7, 5)));
}

TEST(CompareAndCopy, ChromaFollowsStrictlyGreaterLuma)
{
    PlaneSet3<u8> src(3, 1), dst(3, 1);
    // The pixels cover a greater, an equal and a smaller source luma. Only the first, 50 against
    // 40, may bring its chroma of 200 along; the tie at 60 and the smaller 70 keep the
    // destination's 10.
    const u8 srcLuma[3] = {50, 60, 70}, dstLuma[3] = {40, 60, 80};
    for (int x = 0; x < 3; ++x) {
        src.plane[0][x] = srcLuma[x];
        dst.plane[0][x] = dstLuma[x];
        src.plane[1][x] = src.plane[2][x] = 200;
        dst.plane[1][x] = dst.plane[2][x] = 10;
    }
    Plane<u8> mask(3, 1);
    kp::copyWhereGreater_8u_P3(src, 0, 0, dst, mask);
    const u8 expectLuma[3] = {50, 60, 80}, expectChroma[3] = {200, 10, 10};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(dst.plane[0][x], expectLuma[x]);
        EXPECT_EQ(dst.plane[1][x], expectChroma[x]);
        EXPECT_EQ(dst.plane[2][x], expectChroma[x]);
    }
}

TEST(SortedInsertion, KeepsTheSmallestAscending)
{
    struct Case {
        u8 fresh;
        u8 expect[3];
    };
    // The starting stack is 10, 20, 30. Inserting 15 pushes 30 out, 40 is dropped because it
    // exceeds all three, 20 is kept next to its equal, and 5 moves every entry down one slot.
    const Case cases[] = {{15, {10, 15, 20}}, {40, {10, 20, 30}}, {20, {10, 20, 20}}, {5, {5, 10, 20}}};
    for (const Case& c : cases) {
        // The stack is built afresh for each case because the insertion changes it in place.
        Plane<u8> stack[3] = {Plane<u8>(1, 1), Plane<u8>(1, 1), Plane<u8>(1, 1)};
        stack[0].data[0] = 10;
        stack[1].data[0] = 20;
        stack[2].data[0] = 30;
        Plane<u8> fresh(1, 1), mask(1, 1);
        fresh.data[0] = c.fresh;
        kp::insertSorted_8u(fresh, stack, 3, mask);
        // The unary plus in the message promotes the byte to int, so that it prints as a number
        // and not as a character.
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(stack[d].data[0], c.expect[d]) << "new " << +c.fresh << " slot " << d;
    }
}

TEST(SortedInsertion, PresetToMaximumGivesTheMedian)
{
    constexpr int kFrames = 7, kW = 11, kH = 6;
    std::vector<Plane<short>> frames, stack;
    for (int i = 0; i < kFrames; ++i) {
        frames.emplace_back(kW, kH);
        // A seed per frame keeps the frames different; identical ones would make the order of
        // insertion meaningless.
        fillRandom(frames.back(), 100 + i, -2000, 2000);
        stack.emplace_back(kW, kH);
        // The preset must lie above every sample, here below 2000, so that each inserted frame
        // pushes one preset out. After seven insertions into seven slots none is left, and slot 3
        // holds the median.
        kp::setPlane_16s(32767, stack.back());
    }
    Plane<u8> mask(kW, kH);
    for (const auto& f : frames)
        kp::insertSorted_16s(f, stack.data(), kFrames, mask);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The reference collects the seven samples of one pixel and sorts them. Comparing
            // every slot is stricter than comparing the median alone.
            std::vector<short> v;
            for (const auto& f : frames)
                v.push_back(f.at(x, y));
            std::sort(v.begin(), v.end());
            for (int d = 0; d < kFrames; ++d)
                ASSERT_EQ(stack[d].at(x, y), v[d]);
        }
}

TEST(Blend, WeightedMeanInUnitsOf255)
{
    constexpr int kW = 19, kH = 5;
    PlaneSet3<u8> a(kW, kH), b(kW, kH), before;
    fillRandom(a, 9, 0, 256);
    fillRandom(b, 10, 0, 256);
    // The blend writes its result into b, which is also an input, so the old contents are needed
    // for the reference.
    kp::copyPlaneSet3_8u(b, before);
    Plane<u8> wa(kW, kH), wb(kW, kH);
    fillRandom(wa, 11, 0, 256);
    // The two weights add up to 255 at each pixel, which makes the result a true mean that stays
    // within the byte range.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            wb.at(x, y) = static_cast<u8>(255 - wa.at(x, y));
    // All the weight goes to a at this pixel, so the blend must return a unchanged there, as the
    // last check of the test confirms.
    wa.at(0, 0) = 255;
    wb.at(0, 0) = 0;
    Plane<float> scratch(kW, kH);
    kp::blendWeighted_8u_P3(a, wa, b, wb, scratch);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The sum is formed in int and is at most 255 * 255 = 65025, which a float holds
                // exactly. Rounding error can therefore only come from the scaling.
                const float sum = static_cast<float>(a.row(k, y)[x] * wa.at(x, y) + before.row(k, y)[x] * wb.at(x, y));
                // Multiplies by 1/255 in single precision. For example, 100 with weight 51 and 200
                // with weight 204 sum to 45900, which scales to 180.
                const float scaled = sum * 0.003921569f;
                ASSERT_EQ(b.row(k, y)[x], nearestClamp(scaled, 0, 255)) << k << " " << x << " " << y;
            }
    EXPECT_EQ(b.row(1, 0)[0], a.row(1, 0)[0]);
}

// Border replication must equal "nearest inner pixel" for every form.
template <class T>
T nearestInner(const Plane<T>& original, int x, int y, int top, int bottom, int left, int right)
{
    // Limits the column to the inner range: with a width of 17, a left count of 0 and a right
    // count of 5 the last inner column is 11, so x = 15 reads column 11. At least one inner pixel
    // must exist, since std::clamp needs its lower bound not to exceed the upper one.
    const int cx = std::clamp(x, left, original.width - right - 1);
    const int cy = std::clamp(y, top, original.height - bottom - 1);
    return original.at(cx, cy);
}

TEST(BorderReplication, EveryFormFillsWithTheNearestInnerPixel)
{
    struct Case {
        int w, h, top, bottom, left, right;
    };
    // The second and third cases have uneven counts, including zeros, so that exchanged sides show
    // up. The cases with four equal counts couldn't reveal that.
    const Case cases[] = {{6, 6, 2, 2, 2, 2}, {17, 9, 3, 0, 0, 5}, {8, 8, 0, 4, 1, 0}, {33, 20, 8, 8, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " t" << c.top << " b" << c.bottom << " l" << c.left
                                        << " r" << c.right);
        Plane<u8> p8(c.w, c.h), ref8;
        fillRandom(p8, 12, 0, 256);
        // Replication works in place, so each form needs a reference taken before its call.
        kp::copyPlane_8u(p8, ref8);
        kp::replicatePlaneBorder_8u_C1(p8, c.top, c.bottom, c.left, c.right);

        Plane<float> pf(c.w, c.h), reff;
        fillRandom(pf, 13, -1, 1);
        kp::copyPlane_32f(pf, reff);
        kp::replicatePlaneBorder_32f_C1(pf, c.left, c.right, c.top, c.bottom);  // other argument order

        PlaneSet3<short> ps(c.w, c.h);
        fillRandom(ps, 14, -100, 100);
        // Holds plane 2 of the short set only, and the comparison below reads the same plane.
        Plane<short> ref2(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            std::copy(ps.row(2, y), ps.row(2, y) + c.w, ref2.row(y));
        kp::replicatePlaneBorder_16s_P3(ps, c.top, c.bottom, c.left, c.right);

        Plane<unsigned short> p16(c.w, c.h), ref16;
        fillRandom(p16, 22, 0, 65536);
        ref16 = kptest::copyOf(p16);
        kp::replicatePlaneBorder_16u_C1(p16, c.top, c.bottom, c.left, c.right);

        // Every plane of the float set, each with contents of its own.
        PlaneSet3<float> pfs(c.w, c.h);
        fillRandom(pfs, 23, -1000, 1000);
        Plane<float> reffs[3];
        // Each plane is compared with its own reference, so a border filled from the wrong plane
        // would be noticed.
        for (int k = 0; k < 3; ++k) {
            reffs[k] = Plane<float>(c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                std::copy(pfs.row(k, y), pfs.row(k, y) + c.w, reffs[k].row(y));
        }
        kp::replicatePlaneBorder_32f_P3(pfs, c.top, c.bottom, c.left, c.right);

        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                ASSERT_EQ(p8.at(x, y), nearestInner(ref8, x, y, c.top, c.bottom, c.left, c.right)) << x << "," << y;
                ASSERT_EQ(pf.at(x, y), nearestInner(reff, x, y, c.top, c.bottom, c.left, c.right)) << x << "," << y;
                ASSERT_EQ(ps.row(2, y)[x], nearestInner(ref2, x, y, c.top, c.bottom, c.left, c.right));
                ASSERT_EQ(p16.at(x, y), nearestInner(ref16, x, y, c.top, c.bottom, c.left, c.right));
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(pfs.row(k, y)[x], nearestInner(reffs[k], x, y, c.top, c.bottom, c.left, c.right))
                        << "plane " << k;
            }
    }
}

TEST(BorderReplication, CountsWithoutAnInnerPixelChangeNothing)
{
    Plane<u8> p(5, 5), ref;
    fillRandom(p, 15, 0, 256);
    kp::copyPlane_8u(p, ref);
    // Three rows at the top and two at the bottom use up all 5, so there is no row left to copy
    // from and the plane must stay as it is.
    kp::replicatePlaneBorder_8u_C1(p, 3, 2, 0, 0);  // no inner row left
    kp::replicatePlaneBorder_8u_C1(p, 0, 0, 5, 0);
    // Counts whose sum leaves the int range leave none either (they wrapped
    // to a small sum).
    kp::replicatePlaneBorder_8u_C1(p, INT_MAX, INT_MAX, 0, 0);
    kp::replicatePlaneBorder_8u_C1(p, 0, 0, INT_MAX, 2);
    // The columns do have inner pixels here but the rows don't. The call must then leave the left
    // and right borders alone too.
    kp::replicatePlaneBorder_8u_C1(p, 1, INT_MAX, 1, 1);
    EXPECT_TRUE(samePlanes(p, ref));
    // Negative counts are none: the result of 0.
    Plane<u8> q = kptest::copyOf(p), q0 = kptest::copyOf(p);
    // Every negative count acts as 0, so this call amounts to a bottom border of one row, the same
    // as the call on q0.
    kp::replicatePlaneBorder_8u_C1(q, INT_MIN, 1, -1, INT_MIN);
    kp::replicatePlaneBorder_8u_C1(q0, 0, 1, 0, 0);
    EXPECT_TRUE(samePlanes(q, q0));
}

TEST(BorderCopy, CopiesTheFourStripsOnly)
{
    Plane<float> src(9, 7), dst(10, 8);
    fillRandom(src, 16, 0, 1);
    // The source values lie between 0 and 1, so -1 marks each destination pixel that was not
    // written.
    kp::setPlane_32f(-1.0f, dst);
    kp::copyPlaneBorder_32f_C1(src, dst, 2, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // The strips are two columns wide and one row high and are placed by the source's
            // size: columns 0, 1, 7 and 8, and rows 0 and 6. The destination's extra column 9 and
            // row 7 must keep their -1.
            const bool strip = x < 9 && y < 7 && (y < 1 || y >= 6 || x < 2 || x >= 7);
            ASSERT_EQ(dst.at(x, y), strip ? src.at(x, y) : -1.0f) << x << "," << y;
        }
}

}  // namespace
