#include "kpdll/src/maskbbox_export.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

using MaskBBoxFn = ZvMaskBBoxFn;

MaskBBoxFn engineMaskBBox()
{
    static void* handle = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<MaskBBoxFn>(dlsym(handle, "zvMaskBBox")) : nullptr;
}

// A region of samples inside a larger buffer whose padding holds COMPUTE
// values, so that reading past the region's width would show in the box.
template <class S>
struct Region {
    int width, height, step;  // step in bytes
    std::vector<S> buf;
    Region(int w, int h, S fill, S padding)
        : width(w), height(h), step(int((w + 7) * sizeof(S))), buf(std::size_t(w + 7) * (h + 1), padding)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = fill;
    }
    S& at(int x, int y) { return buf[std::size_t(y) * (width + 7) + x]; }
};

struct Box {
    int left, width, top, height, keep, cut;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "{" << b.left << ", " << b.width << ", " << b.top << ", " << b.height << ", keep " << b.keep
              << ", cut " << b.cut << "}";
}

template <class S>
Box run(Region<S>& r, int keepThr = 255, int cutThr = 0)
{
    MaskBBoxFn fn = engineMaskBBox();
    if (!fn) {
        ADD_FAILURE() << "engine " << ZV_ENGINE_PATH << " does not export zvMaskBBox";
        return {};
    }
    Box b{-9, -9, -9, -9, -9, -9};
    EXPECT_EQ(fn(sizeof(S) == 1 ? 0 : 1, r.buf.data(), r.step, r.width, r.height, &b.left, &b.width, &b.top,
                 &b.height, &b.keep, &b.cut, 12345, keepThr, cutThr),
              1);
    return b;
}

constexpr Box kEmpty{0, 0, 0, 0, -1, -1};

TEST(MaskBBoxExport, BoxesOfByteTrimaps)
{
    struct Case {
        const char* what;
        int w, h;
        std::uint8_t fill;
        std::function<void(Region<std::uint8_t>&)> paint;
        Box expected;
        int keepThr = 255, cutThr = 0;
    } cases[] = {
        {"no COMPUTE", 50, 50, 255, [](auto& r) { r.at(3, 3) = 0; }, kEmpty},
        {"one COMPUTE sample", 100, 100, 255, [](auto& r) { r.at(40, 50) = 127; }, {28, 25, 38, 25, 624, 0}},
        {"COMPUTE only in rows 0 to 5", 60, 100, 0,
         [](auto& r) { for (int y = 0; y <= 5; ++y) r.at(30, y) = 127; }, kEmpty},
        {"all COMPUTE", 30, 30, 127, [](auto&) {}, {0, 30, 0, 30, 0, 0}},
        {"clipped at the right and bottom", 100, 100, 0,
         [](auto& r) { for (int y = 70; y <= 95; ++y) r.at(97, y) = 127; }, {85, 15, 58, 42, 0, 15 * 42 - 26}},
        {"KEEP and CUT halves around a COMPUTE line", 60, 40, 255,
         [](auto& r) {
             for (int y = 0; y < 40; ++y)
                 for (int x = 30; x < 60; ++x) r.at(x, y) = 0;
             for (int y = 10; y <= 29; ++y) r.at(30, y) = 127;
         },
         {18, 25, 0, 40, 12 * 40, 13 * 40 - 20}},
        {"COMPUTE only in column 0 still grows to the right", 80, 100, 255,
         [](auto& r) { for (int y = 40; y <= 60; ++y) r.at(0, y) = 127; }, {0, 13, 28, 45, 13 * 45 - 21, 0}},
        {"hardness thresholds 245 and 5", 40, 40, 250,
         [](auto& r) {
             for (int x = 0; x < 40; ++x) r.at(x, 39) = 3;
             for (int y = 12; y <= 24; ++y) r.at(20, y) = 244;
             r.at(20, 25) = 6;
         },
         {8, 25, 0, 38, 25 * 38 - 14, 0}, 245, 5},
    };
    for (const auto& c : cases) {
        Region<std::uint8_t> r(c.w, c.h, c.fill, 127);
        c.paint(r);
        EXPECT_EQ(run(r, c.keepThr, c.cutThr), c.expected) << c.what;
    }
}

TEST(MaskBBoxExport, SixteenBitSamplesUseThresholdsTimes128)
{
    // 255 is COMPUTE on the 16-bit scale; KEEP starts at 32640 and CUT is 0 only.
    const std::uint16_t cycle[] = {32640, 32639, 0, 1, 65535, 255};
    Region<std::uint16_t> r(30, 30, 0, 1000);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            r.at(x, y) = cycle[(x + y) % 6];
    EXPECT_EQ(run(r), (Box{0, 30, 0, 30, 300, 150}));
}

// Thresholds far outside the sample range classify as the range's ends do:
// a keep threshold above every sample makes nothing KEEP, a cut threshold
// below every sample nothing CUT, and the reverse makes everything so. On the
// 16-bit scale the thresholds are multiplied by 128, which must not overflow.
TEST(MaskBBoxExport, ThresholdsFarOutsideTheSampleRange)
{
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const std::uint16_t cycle[] = {0, 1, 32640, 65535};
    const std::uint8_t byteCycle[] = {0, 1, 128, 255};
    Region<std::uint16_t> wide(30, 30, 0, 1000);
    Region<std::uint8_t> bytes(30, 30, 0, 127);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            wide.at(x, y) = cycle[(x + y) % 4];
            bytes.at(x, y) = byteCycle[(x + y) % 4];
        }
    struct Case {
        int keepThr, cutThr;
        Box expected;
    } cases[] = {
        {kMax, kMin, {0, 30, 0, 30, 0, 0}},        // every sample is COMPUTE
        {kMax, -1, {0, 30, 0, 30, 0, 0}},
        {kMax, 0, {0, 30, 0, 30, 0, 225}},         // only 0 is CUT
        {kMin, kMin, kEmpty},                      // every sample is KEEP
        {kMax, kMax, kEmpty},                      // every sample is CUT
        {kMax - 1, kMin + 1, {0, 30, 0, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(wide, c.keepThr, c.cutThr), c.expected) << "16-bit, " << c.keepThr << " / " << c.cutThr;
        EXPECT_EQ(run(bytes, c.keepThr, c.cutThr), c.expected) << "8-bit, " << c.keepThr << " / " << c.cutThr;
    }
}

TEST(MaskBBoxExport, LargeRegionCountsEverySampleOfTheBox)
{
    // Big enough for the counts to be split over threads.
    Region<std::uint8_t> r(700, 500, 0, 127);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x)
            r.at(x, y) = (x * 7 + y * 3) % 5 == 0 ? 255 : 0;
    for (int y = 100; y < 400; ++y)
        r.at(50 + y, y) = 128;
    int keep = 0, cut = 0;
    for (int y = 88; y < 412; ++y)
        for (int x = 138; x < 462; ++x) {
            keep += r.at(x, y) == 255;
            cut += r.at(x, y) == 0;
        }
    EXPECT_EQ(run(r), (Box{138, 324, 88, 324, keep, cut}));
}

TEST(MaskBBoxExport, CountsNeedBothPointersAndBoxPointersAreRequired)
{
    MaskBBoxFn fn = engineMaskBBox();
    ASSERT_NE(fn, nullptr);
    Region<std::uint8_t> full(30, 30, 127, 127);
    Region<std::uint8_t> none(30, 30, 255, 255);
    for (auto* r : {&full, &none}) {
        int l = -9, w = -9, t = -9, h = -9, keep = -9;
        EXPECT_EQ(fn(0, r->buf.data(), r->step, 30, 30, &l, &w, &t, &h, &keep, nullptr, 0, 255, 0), 1);
        EXPECT_EQ(w, r == &full ? 30 : 0);
        EXPECT_EQ(keep, -9) << "a count is written only when both pointers are given";
    }
    int l = -9, w = -9, h = -9;
    EXPECT_EQ(fn(0, full.buf.data(), full.step, 30, 30, &l, &w, nullptr, &h, nullptr, nullptr, 0, 255, 0), 0);
    EXPECT_EQ(l, -9);
    EXPECT_EQ(fn(0, nullptr, 30, 30, 30, &l, &w, &l, &h, nullptr, nullptr, 0, 255, 0), 0);
}

// INT_MAX bytes of address space, zero (CUT) until written; only the pages
// written are backed, so a region of INT_MAX columns costs a few pages.
class ReservedBytes {
public:
    ReservedBytes()
        : p_(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~ReservedBytes()
    {
        if (ok())
            munmap(p_, kBytes);
    }
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;
    bool ok() const { return p_ != MAP_FAILED; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(p_); }

    static constexpr std::size_t kBytes = INT_MAX;

private:
    void* p_;
};

// Regions at the ends of the int range: sizes of no samples give the empty
// box; rows that all alias one buffer row (step 0) stand for a region of
// INT_MAX rows, and a reserved mapping for one of INT_MAX columns. The box
// reaches the region's last row or column without forming row + 12 or
// column + 12 past INT_MAX. The scans stop at the COMPUTE samples near the
// edges, and the counts are left out: they would visit 2^31 samples or more.
TEST(MaskBBoxExport, RegionsAtTheEndsOfTheIntRange)
{
    MaskBBoxFn fn = engineMaskBBox();
    ASSERT_NE(fn, nullptr);
    ReservedBytes wide;
    if (wide.ok()) {
        wide.data()[0] = 127;
        wide.data()[INT_MAX - 1] = 127;
    }
    std::uint8_t one[16] = {127};

    struct Case {
        const char* what;
        const std::uint8_t* region;
        int step, width, height;
        Box expected;  // the counts are not asked for: -9 stays
    } cases[] = {
        {"width INT_MIN", one, 16, INT_MIN, 30, {0, 0, 0, 0, -9, -9}},
        {"width -1", one, 16, -1, 30, {0, 0, 0, 0, -9, -9}},
        {"height 0", one, 16, 1, 0, {0, 0, 0, 0, -9, -9}},
        {"height INT_MIN", one, 16, 1, INT_MIN, {0, 0, 0, 0, -9, -9}},
        {"INT_MAX rows of COMPUTE", one, 0, 1, INT_MAX, {0, 1, 0, INT_MAX, -9, -9}},
        {"INT_MAX columns, COMPUTE at both ends", wide.data(), 0, INT_MAX, 24, {0, INT_MAX, 0, 24, -9, -9}},
    };
    for (const Case& c : cases) {
        if (c.region == wide.data() && !wide.ok())
            continue;
        Box b{-9, -9, -9, -9, -9, -9};
        EXPECT_EQ(fn(0, c.region, c.step, c.width, c.height, &b.left, &b.width, &b.top, &b.height, nullptr, nullptr,
                     0, 255, 0),
                  1)
            << c.what;
        EXPECT_EQ(b, c.expected) << c.what;
    }
    if (!wide.ok())
        GTEST_SKIP() << "no address space for a reserved mapping of INT_MAX bytes: INT_MAX columns not tried";
}

} // namespace
