// Planar frames: host output, resampling, grain, median and noise.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kplib/src/frame_errors.h"
#include "kplib/src/planar_frame.h"
#include "kplib/src/plane_resample.h"
#include "tests/support/address_space.h"

namespace {

template <class T>
struct TestFrame : kp::CFrameP<T> {
    int computeFrame() override { return 0; }
};

template <class T>
void fillPlanes(TestFrame<T>& f, int w, int h, int count)
{
    f.planeCount = count;
    for (int k = 0; k < count; ++k) {
        f.planes[k].alloc(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.planes[k].at(x, y) = T((x * 7 + y * 13 + k * 50) % 200 + 20);
    }
}

TEST(PlanarFrame, ConvertARGBWritesColourSamplesAndKeepsSampleZero)
{
    TestFrame<std::uint8_t> f;
    fillPlanes(f, 6, 4, 3);
    std::vector<std::uint8_t> host(6 * 4 * 4, 0xA5);
    ASSERT_EQ(f.convertARGB(host.data(), 6 * 4, 6, 4, false, 0), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* px = &host[(y * 6 + x) * 4];
            EXPECT_EQ(px[0], 0xA5);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(px[1 + c], f.planes[c].at(x, y));
        }

    TestFrame<std::uint8_t> two;
    fillPlanes(two, 6, 4, 2);
    std::vector<std::uint8_t> untouched(host.size(), 7);
    EXPECT_EQ(two.convertARGB(untouched.data(), 24, 6, 4, true, 0), kp::kFrameBadPlane);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t v) { return v == 7; }));
}

// A resize whose work plane cannot be had (a tall column spread over a wide
// row needs 2^34 bytes of it) throws MemoryException to the caller from the
// parallel resampling, leaving the host buffer as it was.
TEST(PlanarFrame, ResizeWithoutRoomForItsWorkPlaneThrowsToTheCaller)
{
    TestFrame<std::uint8_t> f;
    fillPlanes(f, 1, 65536, 3);
    std::vector<std::uint8_t> host(65536 * 4, 9);
    EXPECT_THROW(f.convertARGB(host.data(), 65536 * 4, 65536, 1, false, 0), kp::MemoryException);
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](std::uint8_t v) { return v == 9; }));
}

// A host image of no pixels has nothing to be written: 0, the buffer as it
// was, with or without grain, whatever the planes' size.
TEST(PlanarFrame, HostOfNoPixelsIsLeftAsItWas)
{
    const struct { int width, height; } hosts[] = {
        {0, 4}, {6, 0}, {0, 0}, {-1, 4}, {6, -1}, {INT_MIN, 4}, {6, INT_MIN}, {INT_MIN, INT_MIN}, {0, INT_MAX}, {INT_MAX, -1},
    };
    for (const auto& host : hosts) {
        for (int grain : {0, 20}) {
            TestFrame<std::uint8_t> f;
            fillPlanes(f, 6, 4, 3);
            std::vector<std::uint8_t> buffer(6 * 4 * 4, 0x5A);
            EXPECT_EQ(f.convertARGB(buffer.data(), 24, host.width, host.height, true, grain), 0)
                << host.width << " x " << host.height << " grain " << grain;
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t v) { return v == 0x5A; }));

            TestFrame<short> g;
            fillPlanes(g, 6, 4, 3);
            std::vector<short> wide(6 * 4 * 4, -7);
            EXPECT_EQ(g.convertARGB(wide.data(), 48, host.width, host.height, false, grain), 0)
                << host.width << " x " << host.height << " grain " << grain;
            EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](short v) { return v == -7; }));
        }
    }
}

// Planes of no pixels (no columns, no rows, or a negative size) cannot fill
// a host image of some size: kFrameBadPlane, the buffer as it was.
TEST(PlanarFrame, PlanesOfNoPixelsAreRefusedForAHostOfSomeSize)
{
    const struct { int width, height, emptyPlane; } cases[] = {
        {0, 4, 0}, {6, 0, 0}, {0, 0, 0}, {-3, 4, 0}, {6, -2, 0}, {INT_MIN, INT_MIN, 0}, {0, 4, 1}, {6, 0, 2},
    };
    for (const auto& c : cases) {
        TestFrame<std::uint8_t> f;
        fillPlanes(f, 6, 4, 3);
        // A record can hold a negative size only by assignment: alloc refuses it.
        f.planes[c.emptyPlane].release();
        f.planes[c.emptyPlane].width = c.width;
        f.planes[c.emptyPlane].height = c.height;
        for (const auto& host : {std::pair{6, 4}, std::pair{3, 2}, std::pair{1, 1}}) {
            std::vector<std::uint8_t> buffer(6 * 4 * 4, 0x5A);
            EXPECT_EQ(f.convertARGB(buffer.data(), 24, host.first, host.second, false, 10), kp::kFrameBadPlane)
                << "plane " << c.emptyPlane << " of " << c.width << " x " << c.height << ", host " << host.first;
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t v) { return v == 0x5A; }));
        }
    }
    TestFrame<short> g;
    g.planeCount = 3;
    for (auto& p : g.planes)
        p.alloc(0, 4);
    std::vector<short> wide(4 * 4 * 4, -7);
    EXPECT_EQ(g.convertARGB(wide.data(), 32, 4, 4, false, 0), kp::kFrameBadPlane);
    EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](short v) { return v == -7; }));
}

TEST(PlanarFrame, SixteenBitResizeLeavesTheSourcePlanesAsTheyWere)
{
    TestFrame<short> f;
    fillPlanes(f, 8, 8, 3);
    f.planes[0].at(3, 3) = -500;
    f.planes[1].at(0, 0) = -1;
    std::vector<std::vector<short>> before;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 8; ++y)
            before.emplace_back(f.planes[k].row(y), f.planes[k].row(y) + 8);
    std::vector<short> host(4 * 4 * 4, 0);
    ASSERT_EQ(f.convertARGB(host.data(), 4 * 4 * 2, 4, 4, false, 0), 0);
    int i = 0;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(std::vector<short>(f.planes[k].row(y), f.planes[k].row(y) + 8), before[i++]);
    for (int p = 0; p < 16; ++p)
        for (int c = 1; c <= 3; ++c)
            EXPECT_GE(host[4 * p + c], 0);
}

TEST(PlanarFrame, SupersamplingAveragesTheCoveredPixels)
{
    // 8x8 -> 2x2 (factor 0.25): each output is the rounded mean of a 4x4 block.
    kp::Plane<std::uint8_t> src(8, 8), dst(2, 2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src.at(x, y) = std::uint8_t(x * 30 + y);
    kp::resamplePlane_8u(src, dst, kp::ResampleMethod::Supersample);
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            int sum = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    sum += src.at(4 * bx + x, 4 * by + y);
            EXPECT_NEAR(dst.at(bx, by), sum / 16.0, 0.5) << bx << "," << by;
        }
    // Lanczos keeps a flat plane flat at any factor.
    kp::Plane<std::uint8_t> flat(9, 7), up(20, 13);
    for (int y = 0; y < 7; ++y)
        std::fill(flat.row(y), flat.row(y) + 9, std::uint8_t(77));
    kp::resamplePlane_8u(flat, up, kp::ResampleMethod::Lanczos);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(up.at(x, y), 77);
}

// A plane record claiming more samples than it holds, over a buffer it does
// not own: the resampler has to refuse these sizes before it reads a sample.
struct BorrowedPlane : kp::Plane<std::uint8_t> {
    BorrowedPlane(std::uint8_t* samples, int w, int h)
    {
        data = samples;
        width = w;
        height = h;
        step = 1;
    }
    ~BorrowedPlane() { data = nullptr; }
};

// A destination of no pixels is nothing to do; a source of no pixels has no
// sample to replicate, so every destination sample becomes the floor `lo`.
TEST(PlaneResample, PlanesOfNoPixelsAtEitherEnd)
{
    for (auto method : {kp::ResampleMethod::Lanczos, kp::ResampleMethod::Supersample}) {
        kp::Plane<std::uint8_t> src(4, 4);
        for (int y = 0; y < 4; ++y)
            std::fill(src.row(y), src.row(y) + 4, std::uint8_t(90));
        for (const auto& size : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
            kp::Plane<std::uint8_t> dst(size.first, size.second);
            kp::resamplePlane_8u(src, dst, method);
            EXPECT_EQ(dst.data, nullptr);
            EXPECT_EQ(dst.width, size.first);
            EXPECT_EQ(dst.height, size.second);
        }
        kp::Plane<std::uint8_t> negative;
        negative.width = -1;
        negative.height = INT_MIN;
        kp::resamplePlane_8u(src, negative, method);
        EXPECT_EQ(negative.width, -1);

        for (const auto& size : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{4, INT_MIN}}) {
            kp::Plane<std::uint8_t> empty;
            empty.width = size.first;
            empty.height = size.second;
            kp::Plane<std::uint8_t> dst(3, 5);
            for (int y = 0; y < 5; ++y)
                std::fill(dst.row(y), dst.row(y) + 3, std::uint8_t(0xAB));
            kp::resamplePlane_8u(empty, dst, method);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 3; ++x)
                    ASSERT_EQ(dst.at(x, y), 0) << size.first << " x " << size.second;

            kp::Plane<short> emptyWide;
            emptyWide.width = size.first;
            emptyWide.height = size.second;
            kp::Plane<short> wide(2, 2);
            for (int y = 0; y < 2; ++y)
                std::fill(wide.row(y), wide.row(y) + 2, short(-9));
            kp::resamplePlane_16s(emptyWide, wide, method, 12, 3000);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    ASSERT_EQ(wide.at(x, y), 12) << size.first << " x " << size.second;
        }
    }
}

// Shrinking a source of INT_MAX columns or rows to one sample needs a tap
// window wider than the int range (3 / factor source pixels a side for
// Lanczos, 1 / factor + 1 for supersampling): refused as a table that cannot
// be had, before any sample is read.
TEST(PlaneResample, TapWindowsPastTheIntRangeAreRefused)
{
    std::vector<std::uint8_t> samples(64, 1);
    for (auto method : {kp::ResampleMethod::Lanczos, kp::ResampleMethod::Supersample}) {
        for (const auto& size : {std::pair{INT_MAX, 1}, std::pair{1, INT_MAX}}) {
            BorrowedPlane src(samples.data(), size.first, size.second);
            kp::Plane<std::uint8_t> dst(1, 1);
            EXPECT_THROW(kp::resamplePlane_8u(src, dst, method), kp::MemoryException)
                << size.first << " x " << size.second;
        }
    }
}

// The tap tables are work the resampler may not get either: a row of 2^26
// samples shrunk to one needs 6 * 2^26 Lanczos taps (1.5 GiB of tables) or
// 2^26 + 1 supersampling taps (512 MiB). With `room` bytes left, each throws
// MemoryException, on its own and through the frame's host output (three
// planes in parallel tiles), which leaves the host buffer as it was. Meant
// for a death test's child: it caps its own address space and exits.
[[noreturn]] void shrinkRowsWithoutRoomForTheirTaps(std::size_t room)
{
    const int width = 1 << 26;
    omp_set_num_threads(1);
    kp::Plane<std::uint8_t> src(width, 1);  // mapped, never read
    kp::Plane<std::uint8_t> dst(1, 1);
    TestFrame<std::uint8_t> f;
    f.planeCount = 3;
    for (int k = 0; k < 3; ++k)
        f.planes[k].alloc(width, 1);
    std::vector<std::uint8_t> host(4, 9);
    if (!zvtest::limitAddressSpace(room))
        std::_Exit(2);
    int thrown = 0;
    for (auto method : {kp::ResampleMethod::Lanczos, kp::ResampleMethod::Supersample}) {
        try {
            kp::resamplePlane_8u(src, dst, method);
        } catch (const kp::MemoryException&) {
            ++thrown;
        }
    }
    try {
        f.convertARGB(host.data(), 4, 1, 1, false, 0);
    } catch (const kp::MemoryException&) {
        ++thrown;
    }
    const bool kept = host == std::vector<std::uint8_t>(4, 9);
    std::fprintf(stderr, "%d thrown, host %s\n", thrown, kept ? "kept" : "written");
    std::_Exit(0);
}

TEST(PlaneResample, TapTablesThatCannotBeHadThrowMemoryException)
{
    const std::size_t planeBytes = std::size_t(4) << 26, room = std::size_t(128) << 20;
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(planeBytes + room);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(shrinkRowsWithoutRoomForTheirTaps(room), ::testing::ExitedWithCode(0), "3 thrown, host kept");
}

TEST(PlanarFrame, GrainRepeatsForOnePositionAndSparesSampleZero)
{
    TestFrame<std::uint8_t> f;
    fillPlanes(f, 16, 8, 3);
    f.position = 1234;
    std::vector<std::uint8_t> a(16 * 8 * 4, 9), b(a), clean(a);
    ASSERT_EQ(f.convertARGB(a.data(), 64, 16, 8, false, 20), 0);
    ASSERT_EQ(f.convertARGB(b.data(), 64, 16, 8, false, 20), 0);
    ASSERT_EQ(f.convertARGB(clean.data(), 64, 16, 8, false, 0), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, clean);
    for (std::size_t p = 0; p < a.size(); p += 4)
        EXPECT_EQ(a[p], 9);
    f.position = 1235;
    ASSERT_EQ(f.convertARGB(b.data(), 64, 16, 8, false, 20), 0);
    EXPECT_NE(a, b);
}

std::uint8_t crossMedian3(const kp::Plane<std::uint8_t>& p, int x, int y)
{
    std::uint8_t v[5] = {p.at(x, y), p.at(x - 1, y), p.at(x + 1, y), p.at(x, y - 1), p.at(x, y + 1)};
    std::nth_element(v, v + 2, v + 5);
    return v[2];
}

TEST(PlanarFrame, MedianPlaneFiltersTheInsideAndChecksItsArguments)
{
    TestFrame<std::uint8_t> f;
    fillPlanes(f, 9, 9, 3);
    f.planes[0].at(4, 4) = 255;
    kp::Plane<std::uint8_t> orig(9, 9);
    for (int y = 0; y < 9; ++y)
        std::copy(f.planes[0].row(y), f.planes[0].row(y) + 9, orig.row(y));
    EXPECT_EQ(f.medianPlane(0, 0, false), 0);
    EXPECT_EQ(f.planes[0].at(4, 4), 255);
    EXPECT_EQ(f.medianPlane(0, 4, false), kp::kFrameBadPlane);
    EXPECT_EQ(f.medianPlane(3, 1, false), kp::kFrameBadPlane);
    ASSERT_EQ(f.medianPlane(0, 1, false), 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool edge = x == 0 || y == 0 || x == 8 || y == 8;
            EXPECT_EQ(f.planes[0].at(x, y), edge ? orig.at(x, y) : crossMedian3(orig, x, y)) << x << "," << y;
        }

    TestFrame<std::uint8_t> g;
    fillPlanes(g, 9, 12, 1);
    for (int x = 0; x < 9; ++x)
        g.planes[0].at(x, 5) = 250;  // one odd row: the even field never sees it
    kp::Plane<std::uint8_t> before(9, 12);
    for (int y = 0; y < 12; ++y)
        std::copy(g.planes[0].row(y), g.planes[0].row(y) + 9, before.row(y));
    ASSERT_EQ(g.medianPlane(0, 1, true), 0);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(g.planes[0].at(x, 0), before.at(x, 0));
        EXPECT_EQ(g.planes[0].at(x, 1), before.at(x, 1));
    }
    for (int x = 1; x < 8; ++x)  // the even row 4 is filtered from rows 2, 4, 6 only
        EXPECT_LT(g.planes[0].at(x, 4), 250);

    // 16-bit planes, signed samples: the crosses of 3 x 3 and 5 x 5 (m = 1,
    // 2) and the 7 x 7 square (m = 3) against a scalar median, the outer m
    // rows and columns kept.
    for (int type : {1, 2, 3}) {
        TestFrame<short> s;
        fillPlanes(s, 15, 13, 2);
        std::mt19937 rng(type);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 15; ++x) s.planes[1].at(x, y) = short(int(rng() % 6001) - 3000);
        kp::Plane<short> src(15, 13);
        for (int y = 0; y < 13; ++y)
            std::copy(s.planes[1].row(y), s.planes[1].row(y) + 15, src.row(y));
        ASSERT_EQ(s.medianPlane(1, type, false), 0);
        const int m = type;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 15; ++x) {
                short expected = src.at(x, y);
                if (x >= m && y >= m && x < 15 - m && y < 13 - m) {
                    std::vector<short> v;
                    for (int dy = -m; dy <= m; ++dy)
                        for (int dx = -m; dx <= m; ++dx)
                            if (type == 3 || dx == 0 || dy == 0)
                                v.push_back(src.at(x + dx, y + dy));
                    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                    expected = v[v.size() / 2];
                }
                ASSERT_EQ(s.planes[1].at(x, y), expected) << "type " << type << " at " << x << "," << y;
            }
    }
}

TEST(PlanarFrame, PlaneNoiseSaturatesAndChecksTheIndex)
{
    TestFrame<std::uint8_t> f;
    fillPlanes(f, 4, 4, 1);
    f.planes[0].at(1, 1) = 255;
    EXPECT_EQ(f.addPlaneNoise(1, 10), kp::kFrameBadPlane);
    ASSERT_EQ(f.addPlaneNoise(0, 255), 0);
    EXPECT_EQ(f.planes[0].at(1, 1), 255);
}

}  // namespace
