// The matting solve's iterative route against the direct one: the same alpha
// within a tight tolerance on crops of real photographs and on a synthetic
// composite, fewer steps from a good starting alpha (given, or solved at half
// size), and results that do not depend on the thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/zvmasklib/support/matting_data.h"
#include "zvmasklib/mattingsolver.h"

namespace {

struct Region {
    int w = 0, h = 0;
    std::vector<std::uint8_t> r, g, b, constraint, alpha, truth;
    unsigned char* planes[3] = {};

    int solve(MattingSolver& s)
    {
        planes[0] = r.data();
        planes[1] = g.data();
        planes[2] = b.data();
        return s.solveRegion(planes, w, w, h, constraint.data(), w, alpha.data(), w);
    }
};

// A w x h crop of a photograph around the centre of its trimap's unknown
// pixels, as the keep/cut road hands it to the solver.
bool photoCrop(const std::string& name, int trimapSet, int w, int h, Region& reg)
{
    mattingdata::Photo p;
    if (!mattingdata::loadPhoto(name, trimapSet, p) || p.width < w || p.height < h)
        return false;
    double sx = 0, sy = 0, count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t t = p.trimap[(size_t)y * p.width + x];
            if (t != 0 && t != 255) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    const int x0 = std::clamp((int)(sx / count) - w / 2, 0, p.width - w);
    const int y0 = std::clamp((int)(sy / count) - h / 2, 0, p.height - h);
    reg.w = w;
    reg.h = h;
    for (auto* v : {&reg.r, &reg.g, &reg.b, &reg.constraint, &reg.alpha, &reg.truth})
        v->resize((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t s = (size_t)(y0 + y) * p.width + x0 + x, d = (size_t)y * w + x;
            reg.truth[d] = p.truth[s];
            reg.b[d] = p.bgra[4 * s];
            reg.g[d] = p.bgra[4 * s + 1];
            reg.r[d] = p.bgra[4 * s + 2];
            const std::uint8_t t = p.trimap[s];
            reg.constraint[d] = (t == 0 || t == 255) ? 255 : 0;
            reg.alpha[d] = t;
        }
    return true;
}

// I = a F + (1 - a) B with a soft, wavy edge: the local linear model holds,
// so both routes solve a well-posed system with a known answer.
Region compositeRegion(int w, int h, int halfBand = 40)
{
    Region reg;
    reg.w = w;
    reg.h = h;
    for (auto* v : {&reg.r, &reg.g, &reg.b, &reg.constraint, &reg.alpha, &reg.truth})
        v->resize((size_t)w * h);
    const double F[3] = {230, 60, 40}, B[3] = {20, 90, 210};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t)y * w + x;
            const double edge = w / 2 + 12 * std::sin(y * 0.11);
            const double a = std::clamp((x - edge) / 20.0 + 0.5, 0.0, 1.0);
            reg.truth[i] = (std::uint8_t)std::lround(a * 255);
            reg.r[i] = (std::uint8_t)std::lround(a * F[0] + (1 - a) * B[0]);
            reg.g[i] = (std::uint8_t)std::lround(a * F[1] + (1 - a) * B[1]);
            reg.b[i] = (std::uint8_t)std::lround(a * F[2] + (1 - a) * B[2]);
            const bool known = std::fabs(x - edge) > halfBand;
            reg.constraint[i] = known ? 255 : 0;
            reg.alpha[i] = known ? (x < edge ? 0 : 255) : 127;
        }
    return reg;
}

struct Outcome {
    std::vector<std::uint8_t> alpha;
    long long steps = 0;
    int fallbacks = 0;
};

Outcome solveOn(MattingRoute route, Region reg, bool alphaIsEstimate = false)
{
    ScopedMattingRoute scoped(route);
    mattingTimings() = MattingTimings();
    MattingSolver s;
    s.alphaIsEstimate = alphaIsEstimate;
    EXPECT_EQ(reg.solve(s), 0);
    return {reg.alpha, mattingTimings().iterations, mattingTimings().fallbacks};
}

// Mean absolute difference in levels over the unknown pixels.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                      const std::vector<std::uint8_t>& constraint)
{
    double sum = 0;
    long count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (constraint[i] == 0) {
            sum += std::abs(a[i] - b[i]);
            ++count;
        }
    return sum / std::max(count, 1L);
}

// The engine factorises unless a scope says otherwise; scopes nest and each
// restores the route it replaced. Whether a solve factorises follows the route
// and, for IterativeWhenWarm, whether its alpha already holds an estimate.
TEST(MattingRoutes, ScopedRouteDecidesWhichSolvesFactorise)
{
    struct Expect {
        MattingRoute route;
        bool directCold, directWarm;
    };
    auto check = [](const Expect& e) {
        EXPECT_EQ(mattingRoute(), e.route);
        EXPECT_EQ(mattingUsesDirect(false), e.directCold);
        EXPECT_EQ(mattingUsesDirect(true), e.directWarm);
        EXPECT_EQ(MattingSolver().useDirect, e.directCold);
    };
    const Expect direct{MattingRoute::Direct, true, true};
    const Expect iterative{MattingRoute::Iterative, false, false};
    const Expect warm{MattingRoute::IterativeWhenWarm, true, false};
    check(direct);
    {
        ScopedMattingRoute outer(MattingRoute::Iterative);
        check(iterative);
        {
            ScopedMattingRoute inner(MattingRoute::IterativeWhenWarm);
            check(warm);
        }
        check(iterative);
    }
    check(direct);
}

TEST(MattingRoutes, IterativeAlphaMatchesTheDirectOne)
{
    // Crops cut the unknown area at their frame, where nothing pins the
    // alpha: the worst conditioned systems the solver meets. There the
    // routes may differ by a level here and there, while the error against
    // the ground truth stays within 1% of the direct route's.
    struct Case {
        const char* name;
        int set;
        int w, h;   // 0: the synthetic composite
        double meanLevels;
        bool halfSizeStart;   // large enough to start from a half-size solve
    } cases[] = {
        {"composite", 0, 0, 0, 0.2, false},
        {"GT02", 1, 96, 80, 1.0, false},
        {"GT26", 2, 150, 140, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region reg;
        if (c.w == 0) {
            reg = compositeRegion(160, 150);
        } else if (!photoCrop(c.name, c.set, c.w, c.h, reg)) {
            std::printf("fixture %s not readable under %s: crop skipped\n", c.name, mattingdata::root().c_str());
            continue;
        }
        const Outcome direct = solveOn(MattingRoute::Direct, reg);
        const Outcome iterative = solveOn(MattingRoute::Iterative, reg);
        EXPECT_EQ(direct.steps, 0);
        EXPECT_GT(iterative.steps, 0);
        EXPECT_EQ(iterative.fallbacks, 0);
        EXPECT_LT(meanDifference(direct.alpha, iterative.alpha, reg.constraint), c.meanLevels);
        const double errorDirect = meanDifference(direct.alpha, reg.truth, reg.constraint);
        const double errorIterative = meanDifference(iterative.alpha, reg.truth, reg.constraint);
        EXPECT_LE(errorIterative, errorDirect * 1.01 + 0.01);
        if (c.halfSizeStart) {
            // The start from the region's own half-size solve saves more
            // full-size steps than the half-size ones cost.
            const Outcome fromTrimap = solveOn(MattingRoute::Iterative, reg, true);
            EXPECT_LT(iterative.steps, fromTrimap.steps);
        }
        // Known pixels are never written on either route.
        for (size_t i = 0; i < reg.alpha.size(); ++i) {
            if (reg.constraint[i]) {
                ASSERT_EQ(iterative.alpha[i], reg.alpha[i]) << i;
            }
        }
    }
}

TEST(MattingRoutes, AGoodStartingAlphaNeedsFewerSteps)
{
    Region reg = compositeRegion(160, 150);
    const Outcome direct = solveOn(MattingRoute::Direct, reg);
    // Cold: the unknown pixels start at the trimap's 127.
    const Outcome cold = solveOn(MattingRoute::Iterative, reg, true);
    // Warm: they start at the direct route's alpha (within its rounding).
    Region warmStart = reg;
    warmStart.alpha = direct.alpha;
    const Outcome warm = solveOn(MattingRoute::Iterative, warmStart, true);
    EXPECT_GT(cold.steps, 0);
    EXPECT_LT(4 * warm.steps, 3 * cold.steps);
    EXPECT_LT(meanDifference(direct.alpha, warm.alpha, reg.constraint), 0.2);
}

TEST(MattingRoutes, IterativeRouteDoesNotDependOnThreadCount)
{
    const Region reg = compositeRegion(240, 200);   // large enough for the parallel loops
    const int saved = omp_get_max_threads();
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 3, 6}) {
        omp_set_num_threads(threads);
        results.push_back(solveOn(MattingRoute::Iterative, reg).alpha);
    }
    omp_set_num_threads(saved);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

} // namespace
