// Keep/cut compute: level choice, the request's pre-check, validation,
// margins, the final clamp and restore, failures that put the region back,
// and the driver's fallback to a finer level.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/address_space.h"
#include "zvmasklib/keepcut.h"
#include "zvmasklib/keepcutrequest.h"
#include "zvutils/zvlibutils.h"

namespace {

// A disc of one colour with a soft rim over a shaded background, composited
// from a known alpha; the trimap marks a band around the rim COMPUTE.
struct Scene {
    int w, h;
    std::vector<uint8_t> bgra, trimap, truth;

    Scene(int w_, int h_, int band) : w(w_), h(h_), bgra(4 * w_ * h_), trimap(w_ * h_), truth(w_ * h_)
    {
        const double cx = w * 0.5, cy = h * 0.5, R = std::min(w, h) * 0.3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                const double d = std::hypot(x - cx, y - cy) - R;
                const double a = std::clamp(0.5 - d / 6.0, 0.0, 1.0);
                truth[i] = (uint8_t)std::lround(a * 255);
                const double at = truth[i] / 255.0;
                const double F[3] = {40, 70, 210}, B[3] = {60 + 0.2 * x, 180 - 0.1 * y, 40};  // b, g, r
                for (int c = 0; c < 3; ++c)
                    bgra[4 * i + c] = (uint8_t)std::lround(at * F[c] + (1 - at) * B[c]);
                bgra[4 * i + 3] = 255;
                trimap[i] = std::fabs(d) <= band ? 127 : (d < 0 ? 255 : 0);
            }
    }

    KeepCutParams params(int left, int top, int rw, int rh, int margin)
    {
        return KeepCutParams{bgra.data(), 4 * w, trimap.data(), w, w, h, left, top, rw, rh, margin, nullptr,
                             nullptr};
    }
    KeepCutParams whole() { return params(0, 0, w, h, 0); }
};

double meanErrorOverCompute(const Scene& s, const std::vector<uint8_t>& painted)
{
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < painted.size(); ++i)
        if (painted[i] != 0 && painted[i] != 255) {
            sum += std::abs(s.trimap[i] - s.truth[i]);
            ++n;
        }
    return sum / std::max(n, 1);
}

} // namespace

TEST(KeepCutLevel, FollowsTheMemoryNeed)
{
    struct Case {
        double pixels, unknown;
        int budget, level;
    } cases[] = {
        {2000.0 * 2000, 3000000, 2320000, 1},
        {1000.0 * 1000, 500000, 2320000, 0},
        {1933333, 0, 2320000, 0},
        {1933334, 0, 2320000, 1},
        {4000.0 * 3000, 1200000, 2320000, 2},
        {1000000, 1000000, 400000, 2},  // unknown pixels dominate the need
        {61866666, 0, 2320000, 4},
        {7000.0 * 9000, 0, 2320000, -1},
        // Budgets outside the machine's range: none at all fits nothing, the
        // largest int fits everything.
        {1000.0 * 1000, 500000, 0, -1},
        {100, 100, 1, -1},
        {7000.0 * 9000, 7000.0 * 9000, INT_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepCutLevel(c.pixels, c.unknown, c.budget), c.level) << c.pixels << " " << c.unknown;
}

TEST(KeepCutRequest, ComputesTheBandAndKeepsEveryMark)
{
    for (int hq : {0, 1}) {
        Scene s(220, 180, 5);
        const std::vector<uint8_t> painted = s.trimap;
        KeepCutParams p = s.whole();
        ASSERT_EQ(keepCutToAlpha(&p, hq), 0);
        for (size_t i = 0; i < painted.size(); ++i) {
            if (painted[i] == 0 || painted[i] == 255)
                ASSERT_EQ(s.trimap[i], painted[i]) << i;
            else
                ASSERT_TRUE(s.trimap[i] >= 1 && s.trimap[i] <= 254) << i;
        }
        EXPECT_LT(meanErrorOverCompute(s, painted), 6.0) << "hq " << hq;
    }
}

TEST(KeepCutRequest, HighQualityAtFullSizeEqualsDraft)
{
    Scene a(160, 140, 6), b(160, 140, 6);
    KeepCutParams pa = a.whole(), pb = b.whole();
    ASSERT_EQ(keepCutToAlpha(&pa, 0), 0);
    ASSERT_EQ(keepCutToAlpha(&pb, 1), 0);
    EXPECT_EQ(a.trimap, b.trimap);
}

TEST(KeepCutRequest, ResultDoesNotDependOnThreadCount)
{
    // High quality on a box of about 2.2 MP: a coarse level, then tiles.
    const int saved = omp_get_max_threads();
    std::vector<std::vector<uint8_t>> results;
    for (int threads : {1, 8, 3}) {
        omp_set_num_threads(threads);
        Scene s(2400, 2400, 6);
        KeepCutParams p = s.whole();
        EXPECT_EQ(keepCutToAlpha(&p, 1), 0);
        EXPECT_GE(keepCutTimings().level, 1) << "the box is meant to need a coarse level";
        results.push_back(s.trimap);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Under an address-space limit the compute's threads map their stacks and
// take their malloc arena before the room is measured, and share one arena:
// a compute that fits the limit finishes. Eight threads with an arena of
// their own each reserved 64 MiB of room already promised to the solves, and
// this compute failed below about 900 MB above what the process mapped. A
// fresh process, since arenas stay once made.
TEST(KeepCutRequest, ComputeThatFitsAnAddressSpaceLimitFinishes)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(650) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(120);
            omp_set_num_threads(8);
            Scene s(1600, 1200, 30);
            const std::vector<uint8_t> painted = s.trimap;
            KeepCutParams p = s.whole();
            if (!zvtest::limitAddressSpace(std::size_t(650) << 20))
                std::_Exit(3);
            const int result = keepCutToAlpha(&p, 1);
            std::fprintf(stderr, "result %d, mean error %s\n", result,
                         meanErrorOverCompute(s, painted) < 6.0 ? "small" : "large");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "result 0, mean error small");
}

TEST(KeepCutRequest, PreCheckRefusesTooFewMarks)
{
    // 60 x 60 KEEP region; COMPUTE and CUT pixels placed near the centre.
    struct Case {
        const char* name;
        int compute, cut, result;
    } cases[] = {
        {"no COMPUTE pixel: empty box", 0, 10, 1},
        {"two COMPUTE pixels", 2, 10, 0},
        {"three COMPUTE pixels, three CUT", 3, 3, 1},
    };
    for (const Case& c : cases) {
        Scene s(60, 60, 0);
        std::fill(s.trimap.begin(), s.trimap.end(), 255);
        for (int i = 0; i < c.compute; ++i)
            s.trimap[30 * 60 + 28 + i] = 127;
        for (int i = 0; i < c.cut; ++i)
            s.trimap[33 * 60 + 20 + i] = 0;
        const std::vector<uint8_t> before = s.trimap;
        KeepCutParams p = s.whole();
        EXPECT_EQ(keepCutToAlpha(&p, 1), c.result) << c.name;
        EXPECT_EQ(s.trimap, before) << c.name;
    }
}

TEST(KeepCutRequest, RegionTooThinForAnyWindowIsNotReportedAsDone)
{
    // Enough marks for the pre-check, but one or two columns hold no 3x3
    // window: the solve computes nothing, so the request says too few marks
    // and leaves the trimap as painted, in draft and high quality.
    for (const int w : {1, 2}) {
        for (const int hq : {0, 1}) {
            const int h = 40;
            std::vector<uint8_t> bgra(4 * w * h), trimap(w * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int i = y * w + x;
                    for (int c = 0; c < 3; ++c)
                        bgra[4 * i + c] = (uint8_t)(y * 6 + c * 20);
                    trimap[i] = y < 12 ? 255 : (y >= 28 ? 0 : 127);
                }
            const std::vector<uint8_t> before = trimap;
            KeepCutParams p{bgra.data(), 4 * w, trimap.data(), w, w, h, 0, 0, w, h, 0, nullptr, nullptr};
            EXPECT_EQ(keepCutToAlpha(&p, hq), keepcut::kNothingKnown) << w << " hq " << hq;
            EXPECT_EQ(trimap, before) << w << " hq " << hq;
        }
    }
}

TEST(KeepCutRequest, BadBlocksAreRefusedWithoutTouchingAnything)
{
    Scene s(40, 30, 4);
    const std::vector<uint8_t> before = s.trimap;
    struct Case {
        const char* name;
        void (*spoil)(KeepCutParams&);
    } cases[] = {
        {"no image", [](KeepCutParams& p) { p.image = nullptr; }},
        {"no trimap", [](KeepCutParams& p) { p.trimap = nullptr; }},
        {"zero width", [](KeepCutParams& p) { p.width = 0; }},
        {"negative height", [](KeepCutParams& p) { p.height = -3; }},
        {"empty region", [](KeepCutParams& p) { p.roiWidth = 0; }},
        {"region left of the image", [](KeepCutParams& p) { p.left = -1; }},
        {"region beyond the right edge", [](KeepCutParams& p) { p.left = 10; }},
        {"region beyond the bottom", [](KeepCutParams& p) { p.roiHeight = 31; }},
        {"image rows too short", [](KeepCutParams& p) { p.imageStride = 4 * 40 - 1; }},
        {"trimap rows too short", [](KeepCutParams& p) { p.trimapStride = 39; }},
        {"size overflowing an int", [](KeepCutParams& p) { p.left = 0x7fffffff; }},
    };
    for (const Case& c : cases) {
        KeepCutParams p = s.whole();
        c.spoil(p);
        EXPECT_EQ(keepCutToAlpha(&p, 0), kKeepCutBadParams) << c.name;
    }
    EXPECT_EQ(keepCutToAlpha(nullptr, 0), kKeepCutBadParams);
    EXPECT_EQ(s.trimap, before);
}

TEST(KeepCutRequest, LocalComputeLeavesTheMarginAndEverythingOutside)
{
    // Region at the image's top-left corner: margins only to the right and
    // below. Pixels outside the region, COMPUTE ones included, must not change.
    Scene s(200, 160, 5);
    const std::vector<uint8_t> painted = s.trimap;
    const int rw = 110, rh = 90;
    KeepCutParams p = s.params(0, 0, rw, rh, 4);
    ASSERT_EQ(keepCutToAlpha(&p, 1), 0);
    int computed = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int i = y * s.w + x;
            const bool inside = x < rw && y < rh;
            const bool painted127 = painted[i] != 0 && painted[i] != 255;
            if (!inside || !painted127) {
                ASSERT_EQ(s.trimap[i], painted[i]) << x << "," << y;
            } else {
                ASSERT_TRUE(s.trimap[i] >= 1 && s.trimap[i] <= 254);
                computed += std::abs(s.trimap[i] - s.truth[i]) < 20;
            }
        }
    EXPECT_GT(computed, 0);
}

TEST(KeepCutRequest, RegionsAtTheImageEdgesTouchNothingOutsideThemOrTheRowPadding)
{
    // Both buffers have padded rows; the trimap's padding must survive, as
    // must every pixel outside the region and every mark inside it.
    struct Case {
        const char* name;
        int left, top, rw, rh, margin;
    } cases[] = {
        {"left edge", 0, 30, 80, 90, 4},
        {"right edge", 120, 30, 80, 90, 4},
        {"top edge", 40, 0, 110, 70, 4},
        {"bottom edge", 40, 90, 110, 70, 4},
        {"margin larger than the image", 50, 40, 100, 80, 5000},
        {"whole image with a margin", 0, 0, 200, 160, 4},
        {"thin strip across the band", 60, 20, 3, 120, 4},
    };
    const int imagePad = 20, trimapPad = 13;
    for (const Case& c : cases) {
        Scene s(200, 160, 5);
        const int is = 4 * s.w + imagePad, ts = s.w + trimapPad;
        std::vector<uint8_t> image((size_t)is * s.h, 0xA5), trimap((size_t)ts * s.h, 0x5A);
        for (int y = 0; y < s.h; ++y) {
            std::copy_n(&s.bgra[(size_t)4 * y * s.w], 4 * s.w, &image[(size_t)y * is]);
            std::copy_n(&s.trimap[(size_t)y * s.w], s.w, &trimap[(size_t)y * ts]);
        }
        const std::vector<uint8_t> before = trimap;
        KeepCutParams p{image.data(), is, trimap.data(), ts, s.w, s.h, c.left, c.top, c.rw, c.rh, c.margin,
                        nullptr, nullptr};
        ASSERT_EQ(keepCutToAlpha(&p, 1), 0) << c.name;
        bool computedAny = false;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < ts; ++x) {
                const size_t i = (size_t)y * ts + x;
                const bool inside = x >= c.left && x < c.left + c.rw && y >= c.top && y < c.top + c.rh;
                if (!inside || before[i] == 0 || before[i] == 255) {
                    ASSERT_EQ(trimap[i], before[i]) << c.name << " at " << x << "," << y;
                } else {
                    ASSERT_TRUE(trimap[i] >= 1 && trimap[i] <= 254) << c.name << " at " << x << "," << y;
                    computedAny |= trimap[i] != before[i];
                }
            }
        EXPECT_TRUE(computedAny) << c.name;
    }
}

TEST(KeepCutRequest, FailureAfterWritingPutsTheRegionBack)
{
    for (int hq : {0, 1}) {
        Scene s(120, 100, 5);
        const std::vector<uint8_t> before = s.trimap;
        KeepCutParams p = s.whole();
        ScopedKeepCutFault fault(122);
        EXPECT_EQ(keepCutToAlpha(&p, hq), 122 - 1000);
        EXPECT_EQ(s.trimap, before);
    }
}

TEST(KeepCutRequest, ProgressReachesTheCallbackInOrder)
{
    struct Log {
        std::atomic<int> inside{0};
        bool overlapped = false;
        bool badTotal = false;
        int calls = 0;
        int last = -1;
        bool wentBackUnexplained = false;
    } log;
    Scene s(160, 120, 5);
    KeepCutParams p = s.whole();
    p.user = &log;
    p.progress = [](int done, int total, void* user) {
        Log& l = *static_cast<Log*>(user);
        if (l.inside.fetch_add(1) != 0)
            l.overlapped = true;
        l.badTotal |= total != 10000 || done < 0 || done >= total;
        // The counter only moves forward, except when it wraps to half.
        if (done < l.last && done != total / 2)
            l.wentBackUnexplained = true;
        l.last = done;
        ++l.calls;
        l.inside.fetch_sub(1);
        return 1;
    };
    const int result = keepCutToAlpha(&p, 1);
    // The progress state outlives the request: forget the callback before
    // `log` goes out of scope.
    progressInit(nullptr, nullptr, 0, 0);
    ASSERT_EQ(result, 0);
    EXPECT_GT(log.calls, 0);
    EXPECT_FALSE(log.overlapped);
    EXPECT_FALSE(log.badTotal);
    EXPECT_FALSE(log.wentBackUnexplained);
}

namespace {

struct DriverImages {
    int w, h;
    std::unique_ptr<GIMG<unsigned char>> planes[3], protect, trimap;
    GIMG<unsigned char>* planePtrs[3];
    DriverImages(int w_, int h_) : w(w_), h(h_)
    {
        for (int c = 0; c < 3; ++c) {
            planes[c] = std::make_unique<GIMG<unsigned char>>(w, h);
            planePtrs[c] = planes[c].get();
        }
        protect = std::make_unique<GIMG<unsigned char>>(w, h);
        trimap = std::make_unique<GIMG<unsigned char>>(w, h);
    }
    void setAll(int x, int y, unsigned char colour, unsigned char value)
    {
        for (auto& p : planes)
            p->row(y)[x] = colour;
        trimap->row(y)[x] = value;
        protect->row(y)[x] = (value == 0 || value == 255) ? 255 : 0;
    }
};

} // namespace

TEST(KeepCutDriver, SolvesAFinerLevelWhenTheCoarseOneLostTheUnknownPixels)
{
    // 800 x 500 at the smallest budget works at level 1, which samples even
    // rows and columns only: three unknown pixels at odd positions vanish there.
    DriverImages im(800, 500);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            im.setAll(x, y, x < 400 ? 230 : 20, x < 400 ? 255 : 0);
    const int spots[3][2] = {{101, 201}, {151, 303}, {201, 99}};
    for (const auto& s : spots)
        im.setAll(s[0], s[1], 230, 127);
    ASSERT_EQ(keepCutLevel(800.0 * 500, 3, 400000), 1);
    EXPECT_EQ(solveKeepCut(im.planePtrs, im.protect.get(), im.trimap.get(), 0, 1, 400000), 0);
    for (const auto& s : spots)
        EXPECT_GE(im.trimap->row(s[1])[s[0]], 250) << s[0] << "," << s[1];
}

TEST(KeepCutDriver, RegionBeyondThirtyTwoBudgetsIsRefusedUntouched)
{
    DriverImages im(4000, 2700);
    for (int y = 0; y < im.h; ++y) {
        std::fill_n(im.trimap->row(y), im.w, (unsigned char)127);
        std::fill_n(im.protect->row(y), im.w, (unsigned char)0);
    }
    EXPECT_EQ(solveKeepCut(im.planePtrs, im.protect.get(), im.trimap.get(), 1, 1, 400000), 3);
    for (int y = 0; y < im.h; y += 97)
        EXPECT_EQ(im.trimap->row(y)[im.w / 2], 127);
}

// The solve addresses the three colour planes with one row step; planes whose
// steps differ (one of them from the fallback allocator) are refused as an
// allocation failure before anything is read or written.
TEST(KeepCutSolve, ColourPlanesWithDifferentRowStepsAreRefused)
{
    const int w = 32, h = 32;
    GIMG<unsigned char> red(w, h), green(w, h), protect(w, h), trimap(w, h);
    std::vector<unsigned char> blueBytes((size_t)(red.step + 16) * h, 90);
    GIMG<unsigned char> blue(w, h, blueBytes.data(), red.step + 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            red.row(y)[x] = green.row(y)[x] = (unsigned char)(x * 8);
            const unsigned char mark = x < 10 ? 0 : (x > 22 ? 255 : 127);
            trimap.row(y)[x] = mark;
            protect.row(y)[x] = mark == 127 ? 0 : 255;
        }
    GIMG<unsigned char>* const planes[3] = {&red, &green, &blue};
    int thrown = 0;
    try {
        solveKeepCut(planes, &protect, &trimap, 0, 1);
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 102);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(trimap.row(y)[x], x < 10 ? 0 : (x > 22 ? 255 : 127));
}
