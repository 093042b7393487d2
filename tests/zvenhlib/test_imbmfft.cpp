// FFT block matching against a brute-force search of the same windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "zvenhlib/ImBMFFT.h"

namespace {

std::unique_ptr<GIMG<float>> texturedPlane(int w, int h, unsigned seed)
{
    auto plane = std::make_unique<GIMG<float>>(w, h);
    GIMG<float>& p = *plane;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.row(y)[x] = 0.5f + 0.3f * std::sin(x * 0.21f) * std::cos(y * 0.17f) + 0.1f * ((x / 5 + y / 7) % 3) +
                          noise(rng);
    return plane;
}

double ssd(const GIMG<float>& p, int ax, int ay, int bx, int by, int b)
{
    double s = 0;
    for (int j = 0; j < b; ++j)
        for (int i = 0; i < b; ++i) {
            const double d = double(p.row(ay + j)[ax + i]) - p.row(by + j)[bx + i];
            s += d * d;
        }
    return s;
}

// Replays a matcher's picks over exact SSDs of the same search windows: every
// entry must be the reference's own block (entry 0) or the smallest SSD among
// the positions not yet excluded, with the matcher's distance equal to the
// exact SSD. Near-equal SSDs may be taken in either order, so each pick is
// checked against the exclusions of the matcher's own earlier picks.
struct ExactReplay {
    int block, window, moveStep, radius, stepX = 2;
    void check(const GIMG<float>& p, const BMResult& r) const
    {
        const int m = (window - block - stepX) / 2, n = window - block + 1;
        int px = 0, py = 0;
        bool first = true;
        for (int i = 0; i < r.referenceCount(); ++i) {
            const int rx = r.referenceX(i), ry = r.referenceY(i);
            int wx = std::clamp(rx - m, 0, p.width - window), wy = std::clamp(ry - m, 0, p.height - window);
            if (!first) {
                wx = (wx - px) / moveStep == 0 ? px : wx;
                wy = (wy - py) / moveStep == 0 ? py : wy;
            }
            first = false;
            px = wx;
            py = wy;
            std::vector<double> map(static_cast<std::size_t>(n) * n);
            for (int v = 0; v < n; ++v)
                for (int u = 0; u < n; ++u)
                    map[v * n + u] = ssd(p, rx, ry, wx + u, wy + v, block);
            auto exclude = [&](int x, int y) {
                for (int v = std::max(0, y - radius); v <= std::min(n - 1, y + radius); ++v)
                    for (int u = std::max(0, x - radius); u <= std::min(n - 1, x + radius); ++u)
                        map[v * n + u] = 1e20;
            };
            ASSERT_EQ(r.matchPositions(i)[0], ry * r.nx + rx);
            ASSERT_EQ(r.matchDistances(i)[0], 0.0f);
            exclude(rx - wx, ry - wy);
            for (int k = 1; k < r.K; ++k) {
                const int pos = r.matchPositions(i)[k];
                const int x = pos % r.nx - wx, y = pos / r.nx - wy;
                ASSERT_TRUE(x >= 0 && x < n && y >= 0 && y < n) << "reference " << i << " entry " << k;
                const double smallest = *std::min_element(map.begin(), map.end());
                const double exact = map[y * n + x];
                ASSERT_LT(exact, 1e19) << "excluded position taken: reference " << i << " entry " << k;
                const double d = r.matchDistances(i)[k];
                ASSERT_NEAR(d, exact, 2e-4 + 1e-4 * exact) << "reference " << i << " entry " << k;
                ASSERT_LE(d, smallest + 2e-4 + 1e-4 * smallest) << "reference " << i << " entry " << k;
                exclude(x, y);
            }
        }
    }
};

TEST(ImBMFFT, PicksAreTheExactGreedyMinimaOfTheirWindows)
{
    const struct {
        int w, h, block, window, moveStep, radius, refStep, K;
    } cases[] = {
        {96, 80, 8, 32, 4, 2, 3, 6},  // fine grid: windows shared between references
        {70, 64, 6, 24, 1, 1, 5, 8},  // window moves with every reference
        {64, 48, 8, 48, 8, 3, 8, 4},  // window wider than the reference spacing, clamped to the plane
    };
    for (const auto& c : cases) {
        const auto plane = texturedPlane(c.w, c.h, 5);
        BMResult r;
        r.configure(c.w, c.h, c.block, c.refStep, c.K);
        CImBMFFT matcher(c.block, c.window, c.moveStep, c.radius);
        EXPECT_EQ(matcher.proc(plane.get(), r), 1);
        ExactReplay{c.block, c.window, c.moveStep, c.radius}.check(*plane, r);
        if (HasFatalFailure())
            return;
    }
}

TEST(ImBMFFT, ExhaustedWindowGivesTheFirstPositionAt1e20)
{
    // A 16-pixel window holds 9 x 9 positions of an 8-pixel block; an
    // exclusion radius of 4 empties it after a few picks.
    const auto planePtr = texturedPlane(40, 40, 8);
    const GIMG<float>& plane = *planePtr;
    BMResult r;
    r.configure(40, 40, 8, 16, 8);
    CImBMFFT matcher(8, 16, 4, 4);
    matcher.proc(&plane, r);
    for (int i = 0; i < r.referenceCount(); ++i) {
        const float* d = r.matchDistances(i);
        const int* p = r.matchPositions(i);
        EXPECT_EQ(d[7], 1e20f) << i;
        const int last = int(std::find(d, d + 8, 1e20f) - d);
        EXPECT_GT(last, 1);
        // The window's origin is the first valid position.
        const int wx = std::clamp(r.referenceX(i) - 3, 0, 24), wy = std::clamp(r.referenceY(i) - 3, 0, 24);
        for (int k = last; k < 8; ++k)
            EXPECT_EQ(p[k], wy * r.nx + wx) << i << " " << k;
    }
}

TEST(ImBMFFT, RefusesBadGeometryWithoutWriting)
{
    const auto planePtr = texturedPlane(48, 40, 1);
    const GIMG<float>& plane = *planePtr;
    const auto narrow = texturedPlane(30, 40, 1);
    GIMG<float> minWide(48, 40, plane.data, plane.step);  // a header claiming a width of INT_MIN
    minWide.width = INT_MIN;
    const struct {
        const char* what;
        const GIMG<float>* plane;
        int recordWidth;
        void (*spoil)(CImBMFFT&);
    } cases[] = {
        {"plane below the window", narrow.get(), 30, [](CImBMFFT&) {}},
        {"plane width INT_MIN", &minWide, 48, [](CImBMFFT&) {}},
        {"references beyond the plane's width", &plane, 60, [](CImBMFFT&) {}},
        {"no plane", nullptr, 48, [](CImBMFFT&) {}},
        {"window move step 0", &plane, 48, [](CImBMFFT& m) { m.windowMoveStep = 0; }},
        {"negative exclusion radius", &plane, 48, [](CImBMFFT& m) { m.excludeRadiusY = -1; }},
        {"non-square block", &plane, 48, [](CImBMFFT& m) { m.blockHeight = 6; }},
        {"window changed since planning", &plane, 48, [](CImBMFFT& m) { m.windowWidth = m.windowHeight = 16; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CImBMFFT matcher(8, 32, 4, 2);
        c.spoil(matcher);
        BMResult r;
        r.configure(c.recordWidth, 40, 8, 4, 4);
        const std::vector<int> positions = r.positions;
        const std::vector<float> distances = r.distances;
        EXPECT_EQ(matcher.proc(c.plane, r), CImBMFFT::kRefused);
        EXPECT_EQ(r.positions, positions);
        EXPECT_EQ(r.distances, distances);
    }

    // Record headers of any int: grids and positions beyond the int range
    // are refused without writing.
    {
        const struct {
            const char* what;
            int step, refCols, refRows, nx;
        } headers[] = {
            {"step INT_MAX", INT_MAX, 3, 2, 41},          {"step past the plane", 21, 3, 2, 41},
            {"columns INT_MAX", 1, INT_MAX, 2, 41},       {"rows INT_MAX", 1, 2, INT_MAX, 41},
            {"both near 2^16", 1, 65536, 65536, 41},      {"nx INT_MAX", 4, 2, 2, INT_MAX},
            {"nx INT_MIN", 4, 2, 2, INT_MIN},             {"nx past the int range", 4, 2, 2, INT_MAX / 32 + 1},
        };
        for (const auto& h : headers) {
            SCOPED_TRACE(h.what);
            CImBMFFT matcher(8, 32, 4, 2);
            BMResult r;
            r.configure(48, 40, 8, 4, 4);
            r.step = h.step, r.refCols = h.refCols, r.refRows = h.refRows, r.nx = h.nx;
            const std::vector<int> positions = r.positions;
            const std::vector<float> distances = r.distances;
            EXPECT_EQ(matcher.proc(&plane, r), CImBMFFT::kRefused);
            EXPECT_EQ(r.positions, positions);
            EXPECT_EQ(r.distances, distances);
        }
    }

    CImBMFFT matcher(8, 32, 4, 2);
    BMResult empty;
    empty.configure(4, 4, 8, 4, 4);  // no reference
    EXPECT_EQ(matcher.proc(&plane, empty), 1);
    EXPECT_TRUE(empty.positions.empty());

    CImBMFFT unplanned;  // the default matcher has no plans until createPlans
    const auto large = texturedPlane(64, 64, 2);
    BMResult grid;
    grid.configure(64, 64, 8, 8, 4);
    EXPECT_EQ(unplanned.proc(large.get(), grid), CImBMFFT::kRefused);
    unplanned.createPlans();
    EXPECT_EQ(unplanned.proc(large.get(), grid), 1);
    EXPECT_GT(grid.matchDistances(0)[1], 0.0f);

    // A window no transform can be planned for is the plan failure 106.
    for (int window : {0, -8, CImBMFFT::kMaxWindow + 1}) {
        CImBMFFT bad;
        bad.windowWidth = bad.windowHeight = window;
        try {
            bad.createPlans();
            ADD_FAILURE() << window << " planned";
        } catch (int code) {
            EXPECT_EQ(code, 106) << window;
        }
    }
}

TEST(ImBMFFT, DistanceMapSumsTheChannelsSsds)
{
    // Two channels, a 24-pixel window at (10, 6) and an 8-pixel reference
    // block at (21, 15): the map is the sum of both channels' exact SSDs over
    // the 17 x 17 positions; the rest of a larger map holds the energies.
    const auto a = texturedPlane(50, 40, 11), b = texturedPlane(50, 40, 12);
    const GIMG<float>* planes[2] = {a.get(), b.get()};
    CImBMFFT matcher(8, 24, 4, 2);
    matcher.allocIntegrals(50, 40, 2);
    ASSERT_EQ(matcher.computeSSI(planes), 0);
    const auto window = matcher.makeWindow();
    ASSERT_EQ(matcher.prepareWindow(planes, 10, 6, *window), 1);

    GIMG<float> out(20, 19);
    const float energy = matcher.distanceMap(planes, 21, 15, *window, &out);
    double exactEnergy = 0;
    for (const GIMG<float>* p : planes)
        for (int y = 15; y < 23; ++y)
            for (int x = 21; x < 29; ++x)
                exactEnergy += double(p->row(y)[x]) * p->row(y)[x];
    EXPECT_NEAR(energy, exactEnergy, 1e-4 * exactEnergy);
    for (int v = 0; v < 19; ++v)
        for (int u = 0; u < 20; ++u) {
            const double exact = u < 17 && v < 17 ? ssd(*a, 21, 15, 10 + u, 6 + v, 8) + ssd(*b, 21, 15, 10 + u, 6 + v, 8)
                                                  : exactEnergy;
            ASSERT_NEAR(out.row(v)[u], exact, 2e-4 + 1e-4 * exact) << u << "," << v;
        }
    EXPECT_NEAR(out.row(15 - 6)[21 - 10], 0.0, 2e-4);  // the reference against itself

    // Refusals write nothing and return the refusal value.
    for (int v = 0; v < 19; ++v)
        std::fill_n(out.row(v), 20, 7.0f);
    GIMG<float> small(16, 17);
    const auto unprepared = matcher.makeWindow();
    const GIMG<float>* missing[2] = {a.get(), nullptr};
    EXPECT_EQ(matcher.distanceMap(planes, 43, 15, *window, &out), CImBMFFT::kNoDistanceMap);  // block beyond the plane
    EXPECT_EQ(matcher.distanceMap(planes, 21, -1, *window, &out), CImBMFFT::kNoDistanceMap);
    EXPECT_EQ(matcher.distanceMap(planes, 21, 15, *window, &small), CImBMFFT::kNoDistanceMap);
    EXPECT_EQ(matcher.distanceMap(planes, 21, 15, *unprepared, &out), CImBMFFT::kNoDistanceMap);
    EXPECT_EQ(matcher.distanceMap(missing, 21, 15, *window, &out), CImBMFFT::kNoDistanceMap);
    for (int v = 0; v < 19; ++v)
        for (int u = 0; u < 20; ++u)
            ASSERT_EQ(out.row(v)[u], 7.0f);
    EXPECT_EQ(matcher.prepareWindow(planes, 27, 6, *unprepared), CImBMFFT::kRefused);  // leaves the planes
    EXPECT_EQ(matcher.prepareWindow(missing, 10, 6, *unprepared), CImBMFFT::kRefused);
    EXPECT_EQ(unprepared->originX, -1);

    // Window and block fields of any int: the map's positions are formed
    // without overflow and the map is refused; a window made for them has
    // boxes held to the int range (one past any plane is the allocation
    // failure it would be).
    const struct {
        int window, block;
        bool boxesAllocate;
    } fields[] = {{INT_MAX, INT_MIN, false}, {0, INT_MIN, false}, {INT_MIN, 1, true}, {INT_MAX, -1, false},
                  {INT_MIN, INT_MAX, true}};
    for (const auto& f : fields) {
        SCOPED_TRACE(testing::Message() << "window " << f.window << ", block " << f.block);
        CImBMFFT spoiled(8, 24, 4, 2);
        spoiled.allocIntegrals(50, 40, 2);
        ASSERT_EQ(spoiled.computeSSI(planes), 0);
        const auto prepared = spoiled.makeWindow();
        ASSERT_EQ(spoiled.prepareWindow(planes, 10, 6, *prepared), 1);
        spoiled.windowWidth = f.window;
        spoiled.blockWidth = f.block;
        EXPECT_EQ(spoiled.distanceMap(planes, 21, 15, *prepared, &out), CImBMFFT::kNoDistanceMap);
        try {
            const auto made = spoiled.makeWindow();
            EXPECT_TRUE(f.boxesAllocate);
            EXPECT_EQ(spoiled.prepareWindow(planes, 10, 6, *made), CImBMFFT::kRefused);
        } catch (int code) {
            EXPECT_FALSE(f.boxesAllocate);
            EXPECT_EQ(code, 102);
        }
    }
    for (int v = 0; v < 19; ++v)
        for (int u = 0; u < 20; ++u)
            ASSERT_EQ(out.row(v)[u], 7.0f);

    matcher.allocIntegrals(50, 40, 1);  // the window was made for two channels
    EXPECT_EQ(matcher.prepareWindow(planes, 10, 6, *window), CImBMFFT::kRefused);
}

TEST(ImBMFFT, ExcludeSetsTheClippedRectangle)
{
    CImBMFFT matcher;
    matcher.excludeRadiusX = 2;
    matcher.excludeRadiusY = 1;
    const struct {
        int x, y;
    } centres[] = {{4, 3}, {0, 7}, {9, 0}, {12, 3}, {-3, 3}};
    for (const auto& c : centres) {
        GIMG<float> map(10, 8);
        for (int y = 0; y < 8; ++y)
            std::fill_n(map.row(y), 10, 0.5f);
        matcher.exclude(&map, c.x, c.y);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool inside = std::abs(x - c.x) <= 2 && std::abs(y - c.y) <= 1;
                ASSERT_EQ(map.row(y)[x], inside ? 1e20f : 0.5f) << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
}

TEST(ImBMFFT, IntegralImagesOnlyForOneOrTwoChannels)
{
    CImBMFFT matcher(8, 16, 4, 2);
    matcher.allocIntegrals(20, 10, 2);
    EXPECT_EQ(matcher.channelCount, 2);
    matcher.allocIntegrals(30, 30, 0);
    matcher.allocIntegrals(30, 30, 3);
    EXPECT_EQ(matcher.channelCount, 2);
    EXPECT_EQ(matcher.integralWidth, 20);

    const auto a = texturedPlane(20, 10, 3), b = texturedPlane(20, 10, 4);
    const GIMG<float>* planes[2] = {a.get(), b.get()};
    matcher.computeSSI(planes);
    auto squares = [](const GIMG<float>& p, int x0, int y0, int size) {
        double s = 0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x)
                s += double(p.row(y)[x]) * p.row(y)[x];
        return s;
    };
    EXPECT_NEAR(matcher.boxSquares(1, 0, 0, 5), squares(*b, 0, 0, 5), 1e-4);
    EXPECT_NEAR(matcher.boxSquares(0, 11, 3, 6), squares(*a, 11, 3, 6), 1e-4);
    EXPECT_NEAR(matcher.boxSquares(0, 0, 4, 6), squares(*a, 0, 4, 6), 1e-4);
    for (const auto& outside : {std::array<int, 4>{2, 0, 0, 5}, {0, 16, 0, 5}, {0, 0, 6, 5}, {1, -1, 0, 2}, {0, 0, 0, 0}})
        EXPECT_EQ(matcher.boxSquares(outside[0], outside[1], outside[2], outside[3]), -1.0);

    // Planes smaller than the integral images are refused.
    const auto shortPlane = texturedPlane(20, 9, 5);
    const GIMG<float>* tooSmall[2] = {a.get(), shortPlane.get()};
    EXPECT_EQ(matcher.computeSSI(tooSmall), CImBMFFT::kPlaneTooSmall);
    EXPECT_NEAR(matcher.boxSquares(1, 0, 0, 5), squares(*b, 0, 0, 5), 1e-4);

    // The integral fields are public: changed from what allocIntegrals made,
    // they describe no integral images, and nothing reads or writes past
    // those held.
    const auto wide = texturedPlane(64, 64, 6), wide2 = texturedPlane(64, 64, 7);
    const GIMG<float>* widePlanes[2] = {wide.get(), wide2.get()};
    const struct {
        int channels, width, height;
    } fields[] = {{3, 20, 10}, {INT_MAX, 20, 10}, {0, 20, 10}, {-1, 20, 10}, {INT_MIN, 20, 10}, {2, 40, 10},
                  {2, 20, 11}, {2, INT_MAX, 10}, {2, INT_MIN, INT_MIN}, {1, 10, 21}};
    for (const auto& f : fields) {
        matcher.channelCount = f.channels, matcher.integralWidth = f.width, matcher.integralHeight = f.height;
        EXPECT_EQ(matcher.computeSSI(widePlanes), CImBMFFT::kPlaneTooSmall) << f.channels << " " << f.width;
        EXPECT_EQ(matcher.boxSquares(0, 0, 0, 1), -1.0) << f.channels << " " << f.width;
        const auto w = matcher.makeWindow();
        EXPECT_EQ(matcher.prepareWindow(widePlanes, 0, 0, *w), CImBMFFT::kRefused) << f.channels << " " << f.width;
    }
    matcher.channelCount = 2, matcher.integralWidth = 20, matcher.integralHeight = 10;
    EXPECT_NEAR(matcher.boxSquares(1, 0, 0, 5), squares(*b, 0, 0, 5), 1e-4);
}

// stepX / stepY only centre the search window: steps of any int push it to
// the plane's edge exactly as steps just large enough do.
TEST(ImBMFFT, CentringStepsOfAnySizeMatchTheirClampedWindows)
{
    const auto plane = texturedPlane(64, 56, 3);
    auto run = [&](int sx, int sy) {
        BMResult r;
        r.configure(64, 56, 8, 6, 5);
        CImBMFFT matcher(8, 24, 2, 1);
        matcher.stepX = sx, matcher.stepY = sy;
        EXPECT_EQ(matcher.proc(plane.get(), r), 1) << sx << "," << sy;
        return std::make_pair(r.positions, r.distances);
    };
    const auto far = run(1000, 1000), near = run(-1000, -1000);
    EXPECT_NE(far, near);
    EXPECT_EQ(run(INT_MAX, INT_MAX), far);
    EXPECT_EQ(run(INT_MIN, INT_MIN), near);
    EXPECT_EQ(run(INT_MAX, INT_MIN), run(1000, -1000));
    BMResult r;
    r.configure(64, 56, 8, 6, 5);
    CImBMFFT matcher(8, 24, 2, 1);
    matcher.stepX = matcher.stepY = INT_MIN;
    ASSERT_EQ(matcher.proc(plane.get(), r), 1);
    ExactReplay{8, 24, 2, 1, -1000}.check(*plane, r);
}

}  // namespace
