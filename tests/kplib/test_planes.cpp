// Plane records: sizes, steps, set layout, ownership and allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kplib/src/fmatrix.h"
#include "kplib/src/planes.h"
#include "platform/zvp_alloc.h"

namespace {

using kp::ImageC3;
using kp::MemoryException;
using kp::Plane;
using kp::PlaneSet3;
using kp::PlaneSet4;

bool aligned32(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }

TEST(PlaneRecords, StepIsRowBytesRoundedTo32)
{
    struct Case {
        int bytesPerPixel, width, expectedStep;
    };
    // A row's bytes are rounded up to a multiple of 32: 9 floats take 36 bytes and get a step of
    // 64, while 32 single bytes fit exactly and stay at 32.
    const Case cases[] = {{1, 3, 32}, {4, 9, 64}, {1, 32, 32}, {1, 33, 64}, {2, 16, 32}, {2, 17, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesPerPixel << " bytes x " << c.width);
        int step = 0;
        if (c.bytesPerPixel == 1) {
            Plane<std::uint8_t> p(c.width, 2);
            step = p.step;
            EXPECT_TRUE(aligned32(p.data));
        } else if (c.bytesPerPixel == 2) {
            Plane<short> p(c.width, 2);
            step = p.step;
        } else {
            // The float case sizes an empty record through alloc, while the other two use the
            // constructor, so both routes are held to the same step rule.
            Plane<float> p;
            p.alloc(c.width, 2);
            step = p.step;
            EXPECT_EQ(p.width, c.width);
            EXPECT_EQ(p.height, 2);
        }
        EXPECT_EQ(step, c.expectedStep);
    }
    ImageC3<short> c3(5, 2);  // 30 bytes a row
    EXPECT_EQ(c3.step, 32);
}

TEST(PlaneRecords, ZeroAreaKeepsSizeWithoutPixels)
{
    Plane<float> p;
    // A size without area is accepted and remembered, so callers can still read the height of 5,
    // but no buffer is held and the step is 0.
    p.alloc(0, 5);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 5);

    PlaneSet3<std::uint8_t> s(7, 0);
    EXPECT_EQ(s.plane[0], nullptr);
    EXPECT_EQ(s.plane[2], nullptr);
    EXPECT_EQ(s.width, 7);
    EXPECT_EQ(s.step, 0);
}

TEST(PlaneRecords, SetPlanesFollowEachOtherInOneBuffer)
{
    PlaneSet3<short> s;
    s.alloc(4, 5);
    ASSERT_NE(s.plane[0], nullptr);
    // The step counts bytes, so the distances between planes have to be taken on char pointers.
    const auto* base = reinterpret_cast<const char*>(s.plane[0]);
    EXPECT_EQ(reinterpret_cast<const char*>(s.plane[1]) - base, 5 * s.step);
    EXPECT_EQ(reinterpret_cast<const char*>(s.plane[2]) - base, 10 * s.step);

    PlaneSet4<float> s4(3, 2);
    const auto* base4 = reinterpret_cast<const char*>(s4.plane[0]);
    // Plane 3 comes after three planes of two rows each, so it starts six steps into the buffer.
    EXPECT_EQ(reinterpret_cast<const char*>(s4.plane[3]) - base4, 6 * s4.step);

    // Every row of every plane is writable up to the step's width (one buffer).
    PlaneSet3<float> f(9, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                f.row(k, y)[x] = static_cast<float>(100 * k + 10 * y + x);
    // The value 228 names plane 2, row 2, column 8. Reading back after all the writes shows that
    // the rows and planes don't overlap.
    EXPECT_EQ(f.row(2, 2)[8], 228.0f);
    EXPECT_EQ(f.row(0, 0)[0], 0.0f);
}

TEST(PlaneRecords, RefusedSizesThrowAndLeaveTheRecordEmpty)
{
    // The record holds pixels beforehand, so the checks show that a refused size also drops the
    // old buffer and dimensions.
    Plane<std::uint8_t> p(8, 8);
    EXPECT_THROW(p.alloc(-1, 4), MemoryException);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 0);
    EXPECT_EQ(p.step, 0);

    // 65536 x 65536 overflows an int product (to 0): it must not pass as an
    // empty plane, nor allocate 4 GiB.
    Plane<std::uint8_t> big;
    EXPECT_THROW(big.alloc(65536, 65536), MemoryException);
    EXPECT_EQ(big.data, nullptr);
    EXPECT_EQ(big.height, 0);

    // A set whose 3 * height rows no longer fit int offsets.
    PlaneSet3<float> set;
    // A row of 65536 floats takes 262144 bytes, and 3 * 8192 rows of that come to 6442450944, well
    // beyond the largest int.
    EXPECT_THROW(set.alloc(1 << 16, 1 << 13), MemoryException);
    EXPECT_EQ(set.plane[0], nullptr);
    EXPECT_EQ(set.width, 0);
}

TEST(PlaneRecords, AllocatorFailureOnAHoldingRecordLeavesItEmpty)
{
    PlaneSet3<std::uint8_t> s(10, 10);
    ImageC3<std::uint8_t> c3(4, 4);
    {
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Image);
        EXPECT_THROW(s.alloc(20, 20), MemoryException);
        EXPECT_THROW(c3.alloc(5, 5), MemoryException);
    }
    for (auto* p : s.plane)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(c3.data, nullptr);
    EXPECT_EQ(c3.width, 0);

    try {
        Plane<float> p;
        // Declared inside the try block, so the forced failure has already ended when the handler
        // runs.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Image);
        p.alloc(3, 3);
        FAIL() << "no exception";
    } catch (const kp::BException& e) {
        e.report();  // caught through the base, as callers may
    }
}

TEST(PlaneRecords, MovesTransferOwnershipAndReleaseClears)
{
    std::vector<PlaneSet3<std::uint8_t>> window;
    // The vector starts without reserved room, so it has to relocate its sets as it grows. Each
    // must still have its pixels and its width afterwards.
    for (int i = 0; i < 5; ++i)
        window.emplace_back(6, 4);  // grows the vector: moves earlier sets
    for (auto& s : window) {
        ASSERT_NE(s.plane[0], nullptr);
        EXPECT_EQ(s.width, 6);
    }
    Plane<short> a(3, 3);
    short* const data = a.data;
    Plane<short> b(std::move(a));
    EXPECT_EQ(b.data, data);
    // The source has to be emptied, otherwise two records would own one buffer and both would free
    // it.
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.width, 0);
    Plane<short> c(2, 2);
    // The target already owns a 2 x 2 buffer, so the assignment has to replace both its pixels and
    // its size.
    c = std::move(b);
    EXPECT_EQ(c.data, data);
    EXPECT_EQ(c.width, 3);

    c.release();
    c.release();  // harmless on an emptied record
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(c.step, 0);

    ImageC3<float> empty;
    // Releasing a record that never held a buffer must work as well.
    empty.release();
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.width, 0);
}

TEST(FloatMatrix, HoldsRowsTimesColumns)
{
    kp::fmatrix m(3, 4);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = static_cast<float>(r * 4 + c);
    // Elements are stored row by row: row 2, column 3 is at 2 * 4 + 3 = 11.
    EXPECT_EQ(m.data[11], 11.0f);
    // A negative row count is refused with the same exception type as the plane records use.
    EXPECT_THROW(kp::fmatrix(-1, 4), MemoryException);
}

}  // namespace
