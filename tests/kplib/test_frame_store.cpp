// The frame store: RGB frames into YUV slots, and frames and fields cut out
// of a plane.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "kplib/src/frame_errors.h"
#include "kplib/src/frame_store.h"
#include "platform/zvp_sysinfo.h"
#include "support/plane_fixtures.h"
#include "support/rounding_reference.h"
#include "tests/support/address_space.h"

namespace {

using kp::FrameStore;
using kp::ImageC3;
using Plane8u = kp::Plane<std::uint8_t>;
using u8 = std::uint8_t;

// Random RGB with the extreme colours first: pure red drives V above 255,
// cyan below 0, pure blue takes U to its top.
ImageC3<u8> rgbImage(int w, int h, std::uint32_t seed)
{
    ImageC3<u8> img(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x)
            img.row(y)[x] = static_cast<u8>(rng());
    const u8 extremes[][3] = {{255, 0, 0}, {0, 255, 255}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < 4 && i < w; ++i)
        std::memcpy(img.row(0) + 3 * i, extremes[i], 3);
    return img;
}

// The slot's planes against the conversion written out in double.
void expectYuvOf(const FrameStore& store, int index, const ImageC3<u8>& img)
{
    const Plane8u* py = store.plane(0, index);
    const Plane8u* pu = store.plane(1, index);
    const Plane8u* pv = store.plane(2, index);
    ASSERT_TRUE(py && pu && pv);
    for (const Plane8u* p : {py, pu, pv}) {
        ASSERT_EQ(p->width, img.width);
        ASSERT_EQ(p->height, img.height);
    }
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double r = img.row(y)[3 * x], g = img.row(y)[3 * x + 1], b = img.row(y)[3 * x + 2];
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            ASSERT_TRUE(kptest::roundsFrom(py->at(x, y), luma)) << "Y at " << x << "," << y;
            ASSERT_TRUE(kptest::roundsFrom(pu->at(x, y), 0.492 * (b - luma) + 128)) << "U at " << x << "," << y;
            ASSERT_TRUE(kptest::roundsFrom(pv->at(x, y), 0.877 * (r - luma) + 128)) << "V at " << x << "," << y;
        }
}

TEST(FrameStore, InitSetsTheFrameGeometryWithEmptySlots)
{
    FrameStore store;
    EXPECT_EQ(store.init(721, 577, 3, 2), 0);
    EXPECT_EQ(store.mode, 2);
    EXPECT_EQ(store.count, 3);
    EXPECT_EQ(store.halfWidth, 360);
    EXPECT_EQ(store.halfHeight, 288);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(store.plane(c, i), nullptr);

    // No slots at all: nothing can be stored, and destroy has only the
    // arrays to release, as often as it is called.
    FrameStore none;
    EXPECT_EQ(none.init(8, 4, 0, 1), 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.storeRGB(0, rgbImage(8, 4, 1)), 0);
    none.destroy();
    none.destroy();
    EXPECT_EQ(none.count, 0);

    // Bad geometry is refused before the store in use is touched.
    EXPECT_THROW(store.init(-1, 4, 2, 0), std::invalid_argument);
    EXPECT_THROW(store.init(4, 4, -2, 0), std::invalid_argument);
    EXPECT_THROW(store.init(4, 4, INT_MIN, 0), std::invalid_argument);
    EXPECT_EQ(store.count, 3);
    EXPECT_EQ(store.width, 721);
}

// A slot count whose three pointer arrays exceed the memory the process may
// use (pinned at 1 GiB: 44739242 slots fit) is a failed allocation, before
// the store in use is touched; the largest count that fits is taken.
TEST(FrameStore, SlotCountsBeyondTheMemoryAreRefused)
{
    struct Restore {
        ~Restore() { zvp::overridePhysicalMemory(std::nullopt); }
    } restore;
    zvp::overridePhysicalMemory(std::uint64_t{1} << 30);
    FrameStore store;
    store.init(8, 6, 2, 1);
    const int fits = static_cast<int>((std::uint64_t{1} << 30) / (3 * sizeof(void*)));
    for (int n : {INT_MAX, fits + 1}) {
        EXPECT_THROW(store.init(4, 4, n, 0), kp::MemoryException) << n;
        EXPECT_EQ(store.count, 2);
        EXPECT_EQ(store.width, 8);
        EXPECT_EQ(store.mode, 1);
    }
    zvp::overridePhysicalMemory(std::uint64_t{64} << 20);  // 64 MiB: 2796202 slots
    EXPECT_EQ(store.init(4, 4, 2796202, 0), 0);
    EXPECT_EQ(store.count, 2796202);
    EXPECT_THROW(store.init(4, 4, 2796203, 0), kp::MemoryException);
    EXPECT_EQ(store.count, 2796202);
    store.destroy();
}

TEST(FrameStore, StoresYuvOfTheImageAndReusesTheSlotPlanes)
{
    // 13 pixels make a row of 39 bytes in a 64-byte step: the image is read
    // with its own step, the planes written with theirs.
    FrameStore store;
    store.init(13, 7, 3, 0);
    const ImageC3<u8> first = rgbImage(13, 7, 2), second = rgbImage(13, 7, 3);
    ASSERT_EQ(store.storeRGB(1, first), 1);
    expectYuvOf(store, 1, first);
    EXPECT_EQ(store.plane(0, 0), nullptr);
    EXPECT_EQ(store.plane(0, 2), nullptr);

    const u8* buffers[3] = {store.plane(0, 1)->data, store.plane(1, 1)->data, store.plane(2, 1)->data};
    ASSERT_EQ(store.storeRGB(1, second), 1);
    expectYuvOf(store, 1, second);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(store.plane(c, 1)->data, buffers[c]) << "channel " << c << " was reallocated";

    // Re-initialising releases the slots and starts empty.
    store.init(13, 7, 2, 0);
    EXPECT_EQ(store.plane(0, 1), nullptr);
}

TEST(FrameStore, RefusedStoresChangeNothing)
{
    FrameStore store;
    store.init(9, 5, 2, 0);
    const ImageC3<u8> kept = rgbImage(9, 5, 4);
    ASSERT_EQ(store.storeRGB(0, kept), 1);

    struct Case {
        const char* what;
        int index, width, height;
    };
    const Case cases[] = {{"negative index", -1, 9, 5},   {"index at count", 2, 9, 5},
                          {"far index", 1000, 9, 5},     {"wider image", 0, 10, 5},
                          {"shorter image", 0, 9, 4},    {"empty slot, wrong size", 1, 8, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(store.storeRGB(c.index, rgbImage(c.width, c.height, 5)), 0) << c.what;
        expectYuvOf(store, 0, kept);
        EXPECT_EQ(store.plane(0, 1), nullptr) << c.what;
    }
    EXPECT_EQ(store.plane(0, 2), nullptr);
    EXPECT_EQ(store.plane(0, -1), nullptr);
    EXPECT_EQ(store.plane(3, 0), nullptr);
}

TEST(FrameStore, FailedSlotAllocationLeavesTheSlotEmptyAndFreesWhatItMade)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(250) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // One row of 100 million pixels: room for two of the slot's three
            // planes but not the third.
            const int width = 100000000;
            omp_set_num_threads(1);
            FrameStore store;
            store.init(width, 1, 1, 0);
            ImageC3<u8> image(width, 1);  // mapped, never touched
            if (!zvtest::limitAddressSpace(std::size_t(250) << 20))
                std::_Exit(2);
            bool thrown = false;
            try {
                store.storeRGB(0, image);
            } catch (const kp::MemoryException&) {
                thrown = true;
            }
            const bool empty = store.plane(0, 0) == nullptr && store.plane(1, 0) == nullptr;
            // Both planes made before the failure were released: two fit again.
            bool released = false;
            try {
                Plane8u a(width, 1);
                Plane8u b(width, 1);
                released = true;
            } catch (const kp::MemoryException&) {
            }
            std::fprintf(stderr, "%s %s %s\n", thrown ? "thrown" : "returned", empty ? "empty" : "filled",
                         released ? "released" : "leaked");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "thrown empty released");
}

// --- frames and fields ---------------------------------------------------

struct FieldCase {
    int mode, field;
    int parity;  // first source row; -1 for the whole frame
};

TEST(FrameStoreFields, EachModeAndFieldTakesItsRows)
{
    // The source is larger than the frame: only the frame's columns and
    // rows are read.
    Plane8u source(723, 579);
    kptest::fillRandom(source, 6, 0, 256);
    const FieldCase cases[] = {{0, 0, -1}, {0, 7, -1}, {1, 0, 0}, {1, 1, 1}, {2, 0, 1}, {2, 1, 0}};
    for (const FieldCase& c : cases) {
        FrameStore store;
        store.init(720, 576, 1, c.mode);
        Plane8u dst;
        ASSERT_EQ(store.extractField(source, c.field, dst), 1) << "mode " << c.mode << " field " << c.field;
        const int rows = c.parity < 0 ? 576 : 288;
        ASSERT_EQ(dst.width, 720);
        ASSERT_EQ(dst.height, rows);
        for (int i = 0; i < rows; ++i) {
            const int from = c.parity < 0 ? i : 2 * i + c.parity;
            ASSERT_EQ(std::memcmp(dst.row(i), source.row(from), 720), 0)
                << "mode " << c.mode << " field " << c.field << " row " << i << " is not source row " << from;
        }
    }
}

TEST(FrameStoreFields, OddHeightDropsTheLastRow)
{
    Plane8u source(16, 577);
    kptest::fillRandom(source, 7, 0, 256);
    FrameStore store;
    store.init(16, 577, 1, 1);
    for (int field = 0; field < 2; ++field) {
        Plane8u dst;
        ASSERT_EQ(store.extractField(source, field, dst), 1);
        ASSERT_EQ(dst.height, 288);
        for (int i = 0; i < 288; ++i)
            ASSERT_EQ(std::memcmp(dst.row(i), source.row(2 * i + field), 16), 0) << "field " << field << " row " << i;
    }
}

TEST(FrameStoreFields, DestinationIsReusedAtItsSizeAndMayBeTheSource)
{
    FrameStore store;
    store.init(10, 8, 1, 2);
    Plane8u source(10, 8);
    kptest::fillRandom(source, 8, 0, 256);

    Plane8u dst(10, 4);
    const u8* buffer = dst.data;
    ASSERT_EQ(store.extractField(source, 0, dst), 1);
    EXPECT_EQ(dst.data, buffer);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(dst.row(i), source.row(2 * i + 1), 10), 0);

    // The field of a plane written into that plane itself.
    Plane8u self = kptest::copyOf(source);
    ASSERT_EQ(store.extractField(self, 1, self), 1);
    ASSERT_EQ(self.height, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(self.row(i), source.row(2 * i), 10), 0);

    FrameStore progressive;
    progressive.init(10, 8, 1, 0);
    Plane8u frame = kptest::copyOf(source);
    ASSERT_EQ(progressive.extractField(frame, 0, frame), 1);
    EXPECT_TRUE(kptest::samePlanes(frame, source));
}

TEST(FrameStoreFields, RefusalsLeaveTheDestinationAlone)
{
    Plane8u source(12, 6), narrow(11, 6), shorter(12, 5);
    kptest::fillRandom(source, 9, 0, 256);
    struct Case {
        const char* what;
        int mode, field;
        const Plane8u* src;
    };
    const Case cases[] = {{"unknown mode", 3, 0, &source},      {"negative mode", -1, 0, &source},
                          {"field 2", 1, 2, &source},           {"field -1", 2, -1, &source},
                          {"narrower source", 0, 0, &narrow},   {"shorter source", 1, 1, &shorter}};
    for (const Case& c : cases) {
        FrameStore store;
        store.init(12, 6, 1, c.mode);
        Plane8u dst(5, 5);
        kptest::fillRandom(dst, 10, 0, 256);
        const Plane8u before = kptest::copyOf(dst);
        const u8* buffer = dst.data;
        EXPECT_EQ(store.extractField(*c.src, c.field, dst), 0) << c.what;
        EXPECT_EQ(dst.data, buffer) << c.what;
        EXPECT_TRUE(kptest::samePlanes(dst, before)) << c.what;
    }
}

}  // namespace
