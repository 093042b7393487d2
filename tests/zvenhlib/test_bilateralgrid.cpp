// The bilateral grid filter against a plain reference of the grid algorithm,
// plus its set-up rules, temporal blending and failure handling.
#include "zvenhlib/BilateralFilter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"

namespace {

using Plane = GIMG<float>;

void fill(Plane& p, const std::vector<float>& v)
{
    for (int y = 0; y < p.height; ++y)
        std::copy_n(v.begin() + std::ptrdiff_t(y) * p.width, p.width, p.row(y));
}

std::vector<float> pixels(const Plane& p)
{
    std::vector<float> v;
    for (int y = 0; y < p.height; ++y)
        v.insert(v.end(), p.row(y), p.row(y) + p.width);
    return v;
}

// Values in [lo, hi], a few of them exactly lo and hi.
std::vector<float> randomValues(int n, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = i % 17 == 0 ? hi : (i % 23 == 0 ? lo : d(rng));
    return v;
}

// Piecewise flat regions with edges and a little noise: the filter's
// weights then vary strongly across the image.
std::vector<float> patchy(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    std::vector<float> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float base = x < w / 3 ? 0.15f : (y < h / 2 ? 0.55f : 0.9f);
            v[std::size_t(y) * w + x] = std::clamp(base + noise(rng), 0.0f, 1.0f);
        }
    return v;
}

// The grid algorithm written out plainly: splat into the cell and bin that
// hold each pixel (the top border bin folded into the last data bin), smooth
// each plane by replicating its inner region's edge and a 3x3 binomial,
// smooth across planes with (1 2 1) after replicating the edge planes,
// normalise, and read back trilinearly at cell centres. Positions are formed
// in single precision as the filter forms them; sums run in double.
std::vector<float> referenceFilter(const std::vector<float>& img, const std::vector<float>& guide, int w, int h,
                                   int s, float lo, float hi, float step, int CX, int CY, int R)
{
    auto at = [&](int cy, int cx, int b) { return (std::size_t(cy) * CX + cx) * R + b; };
    std::vector<double> W(std::size_t(CX) * CY * R, 1e-11), V(W.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float g = std::clamp(guide[std::size_t(y) * w + x], lo, hi);
            const int b = std::min(int((g - lo) / step + 2.0f), R - 3);
            W[at(2 + y / s, 2 + x / s, b)] += 1.0;
            V[at(2 + y / s, 2 + x / s, b)] += img[std::size_t(y) * w + x];
        }
    auto smooth = [&](std::vector<double>& G) {
        std::vector<double> S(G.size(), 0.0);
        for (int cy = 0; cy < CY; ++cy) {
            for (int b = 1; b <= R - 2; ++b) {
                G[at(cy, 1, b)] = G[at(cy, 2, b)];
                G[at(cy, CX - 2, b)] = G[at(cy, CX - 3, b)];
            }
            for (int cx = 1; cx <= CX - 2; ++cx) {
                G[at(cy, cx, 1)] = G[at(cy, cx, 2)];
                G[at(cy, cx, R - 2)] = G[at(cy, cx, R - 3)];
            }
            for (int cx = 1; cx <= CX - 2; ++cx)
                for (int b = 1; b <= R - 2; ++b) {
                    double sum = 0;
                    for (int i = -1; i <= 1; ++i)
                        for (int j = -1; j <= 1; ++j)
                            sum += (2 - std::abs(i)) * (2 - std::abs(j)) * G[at(cy, cx + i, b + j)];
                    S[at(cy, cx, b)] = sum / 16;
                }
        }
        for (int cx = 0; cx < CX; ++cx)
            for (int b = 0; b < R; ++b) {
                S[at(1, cx, b)] = S[at(2, cx, b)];
                S[at(CY - 2, cx, b)] = S[at(CY - 3, cx, b)];
            }
        for (int cy = 1; cy <= CY - 2; ++cy)
            for (int cx = 1; cx <= CX - 2; ++cx)
                for (int b = 1; b <= R - 2; ++b)
                    G[at(cy, cx, b)] = 2 * S[at(cy, cx, b)] + S[at(cy - 1, cx, b)] + S[at(cy + 1, cx, b)];
    };
    smooth(W);
    smooth(V);
    for (std::size_t i = 0; i < V.size(); ++i)
        V[i] /= W[i];

    std::vector<float> out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float g = std::clamp(guide[std::size_t(y) * w + x], lo, hi);
            const float pr = (g - lo) / step + 1.5f;
            const double pos[3] = {double(float(y) / float(s) + 1.5f), double(float(x) / float(s) + 1.5f),
                                   double(pr)};
            const int i0[3] = {int(pos[0]), int(pos[1]), int(pos[2])};
            double sum = 0;
            for (int corner = 0; corner < 8; ++corner) {
                double wt = 1;
                int idx[3];
                for (int a = 0; a < 3; ++a) {
                    const int up = (corner >> a) & 1;
                    const double f = pos[a] - i0[a];
                    wt *= up ? f : 1 - f;
                    idx[a] = i0[a] + up;
                }
                sum += wt * V[at(idx[0], idx[1], idx[2])];
            }
            out[std::size_t(y) * w + x] = float(sum);
        }
    return out;
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(double(a[i]) - double(b[i])));
    return m;
}

// Filters a copy of img (guided by guide, or by itself when guide is empty).
std::vector<float> runFilter(CBilateralGrid& grid, const std::vector<float>& img, const std::vector<float>& guide,
                             int w, int h, float temporalWeight = 0.0f)
{
    Plane p(w, h);
    fill(p, img);
    if (guide.empty()) {
        EXPECT_EQ(grid.filter(&p, &p, temporalWeight), 0);
    } else {
        Plane g(w, h);
        fill(g, guide);
        EXPECT_EQ(grid.filter(&p, &g, temporalWeight), 0);
    }
    return pixels(p);
}

TEST(BilateralGridSetup, GridDimensions)
{
    const struct {
        int w, h, step;
        float lo, hi, rstep;
        int cellsX, cellsY, bins;
    } cases[] = {
        {100, 96, 16, 0.0f, 1.0f, 0.05f, 11, 10, 24},
        {100, 96, 16, 0.0f, 1.0f, 0.01f, 11, 10, 104},
        {100, 96, 16, 0.0f, 1.0f, 0.0041f, 11, 10, 248},
        {7, 5, 2, -0.5f, 0.5f, 0.3f, 8, 7, 8},
        // An empty range keeps one data bin.
        {7, 5, 2, 0.25f, 0.25f, 0.1f, 8, 7, 5},
    };
    for (const auto& c : cases) {
        CBilateralGrid g;
        ASSERT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 0) << c.rstep;
        EXPECT_EQ(g.cellsX(), c.cellsX);
        EXPECT_EQ(g.cellsY(), c.cellsY);
        EXPECT_EQ(g.rangeBins(), c.bins) << c.rstep;
    }
}

TEST(BilateralGridSetup, RefusedSettingsChangeNothing)
{
    const float nan = std::nanf("");
    const struct {
        int w, h, step;
        float lo, hi, rstep;
    } refused[] = {
        {100, 96, 1, 0.0f, 1.0f, 0.05f},    // spatial step below 2
        {100, 96, 16, 0.0f, 1.0f, 0.004f},  // would need 254 range bins
        {100, 96, 16, 0.0f, 1.0f, 0.0f},    // no range step
        {100, 96, 16, 0.0f, 1.0f, -0.1f},
        {100, 96, 16, 1.0f, 0.0f, 0.05f},   // reversed range
        {100, 96, 16, 0.0f, nan, 0.05f},
        {0, 96, 16, 0.0f, 1.0f, 0.05f},     // empty image
    };
    CBilateralGrid g;
    ASSERT_EQ(g.setup(30, 20, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    const float* grid = g.normalisedGrid();
    for (const auto& c : refused) {
        EXPECT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 5) << c.step << " " << c.rstep;
        EXPECT_EQ(g.cellsX(), 12);
        EXPECT_EQ(g.rangeBins(), 14);
        EXPECT_EQ(g.normalisedGrid(), grid);
    }
    // Still set up as before.
    const std::vector<float> img(600, 0.5f);
    EXPECT_EQ(maxAbsDiff(runFilter(g, img, {}, 30, 20), img), 0.0);
    // spatialStep 2 is the smallest accepted.
    EXPECT_EQ(g.setup(30, 20, 2, 0, 0.0f, 1.0f, 0.1f), 0);
}

TEST(BilateralGridFilter, MatchesPlainGridAlgorithm)
{
    const struct {
        int w, h, step;
        float lo, hi, rstep;
        bool joint;
    } cases[] = {
        {37, 29, 4, 0.0f, 1.0f, 0.1f, false},   // range a whole number of steps: values at 1 hit the top
        {37, 29, 3, 0.0f, 1.0f, 0.07f, false},
        {16, 16, 8, 0.0f, 1.0f, 0.25f, false},  // image a whole number of cells
        {41, 23, 5, 0.1f, 0.8f, 0.05f, true},   // guide partly outside the range
        {9, 7, 2, -1.0f, 2.0f, 0.2f, true},
    };
    unsigned seed = 11;
    for (const auto& c : cases) {
        const int n = c.w * c.h;
        const std::vector<float> img = c.joint ? randomValues(n, seed++, -0.2f, 1.2f) : patchy(c.w, c.h, seed++);
        const std::vector<float> guide = c.joint ? randomValues(n, seed++, -0.3f, 1.3f) : img;
        CBilateralGrid g;
        ASSERT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 0);
        const std::vector<float> out = runFilter(g, img, c.joint ? guide : std::vector<float>{}, c.w, c.h);
        const std::vector<float> ref = referenceFilter(img, guide, c.w, c.h, c.step, c.lo, c.hi, c.rstep,
                                                       g.cellsX(), g.cellsY(), g.rangeBins());
        EXPECT_LT(maxAbsDiff(out, ref), 2e-6) << c.w << "x" << c.h << " step " << c.step << " r " << c.rstep;
    }
}

TEST(BilateralGridFilter, ConstantImagesComeBackUnchanged)
{
    // Including the very ends of the range, and a range of one value.
    const struct {
        float value, lo, hi, rstep;
    } cases[] = {
        {0.37f, 0.0f, 1.0f, 0.05f}, {1.0f, 0.0f, 1.0f, 0.05f}, {0.0f, 0.0f, 1.0f, 0.1f},
        {1.0f, 0.0f, 1.0f, 0.0041f}, {0.25f, 0.25f, 0.25f, 0.1f}, {-0.4f, -0.61176f, 0.46275f, 0.0045f},
    };
    for (const auto& c : cases) {
        CBilateralGrid g;
        ASSERT_EQ(g.setup(45, 31, 4, 0, c.lo, c.hi, c.rstep), 0);
        const std::vector<float> img(45 * 31, c.value);
        const std::vector<float> out = runFilter(g, img, {}, 45, 31);
        EXPECT_LT(maxAbsDiff(out, img), 1e-6) << c.value << " in " << c.lo << ".." << c.hi;
    }
}

TEST(BilateralGridFilter, KeepsEdgesThatSpanManyRangeBins)
{
    // Two flat halves 0.2 and 0.8: a range step of 0.05 keeps them apart,
    // so each side keeps its level right up to the edge.
    const int w = 64, h = 40;
    std::vector<float> img(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[std::size_t(y) * w + x] = x < 29 ? 0.2f : 0.8f;
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 8, 0, 0.0f, 1.0f, 0.05f), 0);
    const std::vector<float> out = runFilter(g, img, {}, w, h);
    EXPECT_LT(maxAbsDiff(out, img), 1e-5);
}

TEST(BilateralGridFilter, GuideOutsideTheRangeActsAsItsEnds)
{
    const int w = 33, h = 21;
    const std::vector<float> img = randomValues(w * h, 5, 0.0f, 1.0f);
    std::vector<float> wild = randomValues(w * h, 6, -2.0f, 3.0f);
    std::vector<float> clamped = wild;
    for (float& v : clamped)
        v = std::clamp(v, 0.2f, 0.7f);
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 3, 0, 0.2f, 0.7f, 0.05f), 0);
    EXPECT_EQ(runFilter(g, img, wild, w, h), runFilter(g, img, clamped, w, h));
}

TEST(BilateralGridFilter, SizeMismatchLeavesTheImageAlone)
{
    CBilateralGrid g;
    Plane img(20, 10), guide(20, 10), other(21, 10);
    fill(img, randomValues(200, 1, 0.0f, 1.0f));
    const std::vector<float> before = pixels(img);
    EXPECT_EQ(g.filter(&img, &guide, 0.0f), 2);  // before any setup
    ASSERT_EQ(g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(g.filter(&img, &other, 0.0f), 2);
    EXPECT_EQ(g.filter(&other, &other, 0.0f), 2);
    guide.shiftRoi(1, 0);
    EXPECT_EQ(g.filter(&img, &guide, 0.0f), 2);
    img.shiftRoi(0, 1);  // full size fits, the region does not
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 2);
    img.resetRoi();
    EXPECT_EQ(pixels(img), before);
}

TEST(BilateralGridTemporal, BlendsWithThePreviousGridOnlyWithinASequence)
{
    const int w = 40, h = 30;
    const std::vector<float> a = patchy(w, h, 1), b = patchy(w, h, 2), guide = patchy(w, h, 3);
    CBilateralGrid plain;
    ASSERT_EQ(plain.setup(w, h, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    const std::vector<float> fa = runFilter(plain, a, guide, w, h);
    const std::vector<float> fb = runFilter(plain, b, guide, w, h);
    ASSERT_NE(fa, fb);

    CBilateralGrid t;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(runFilter(t, a, guide, w, h, 0.9f), fa);  // the first call never blends
    EXPECT_EQ(runFilter(t, b, guide, w, h, 1.0f), fa);  // all of the previous grid
    EXPECT_EQ(runFilter(t, b, guide, w, h, 7.0f), fa);  // above 1 acts as 1
    EXPECT_EQ(runFilter(t, b, guide, w, h, -3.0f), fb); // below 0 acts as 0

    // A half share lies between the two results.
    runFilter(t, a, guide, w, h, 0.0f);
    const std::vector<float> half = runFilter(t, b, guide, w, h, 0.5f);
    for (std::size_t i = 0; i < half.size(); ++i)
        ASSERT_NEAR(half[i], 0.5f * (fa[i] + fb[i]), 1e-5f) << i;

    // Setup again with the same values: same arrays, but a new sequence.
    const float* grid = t.normalisedGrid();
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(t.normalisedGrid(), grid);
    EXPECT_EQ(runFilter(t, b, guide, w, h, 1.0f), fb);
}

TEST(BilateralGridFilter, SameResultForAnyThreadCount)
{
    const int w = 301, h = 203;
    const std::vector<float> img = patchy(w, h, 9), guide = randomValues(w * h, 10, 0.0f, 1.0f);
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 6, 0, 0.0f, 1.0f, 0.04f), 0);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<float> one = runFilter(g, img, guide, w, h);
    omp_set_num_threads(std::max(threads, 4));
    const std::vector<float> many = runFilter(g, img, guide, w, h);
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
}

// Overwrites the guard word that follows the normalised grid.
void damageGuard(CBilateralGrid& g)
{
    auto* grid = const_cast<float*>(g.normalisedGrid());
    const std::size_t n = std::size_t(g.cellsX()) * g.cellsY() * g.rangeBins();
    const float junk = 1.0f;
    std::memcpy(grid + n, &junk, sizeof junk);
}

TEST(BilateralGridFailures, DamagedGuardWordThrowsAfterFreeingEverything)
{
    CBilateralGrid g;
    ASSERT_EQ(g.setup(20, 10, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    damageGuard(g);
    EXPECT_THROW(
        {
            try {
                g.release();
            } catch (int code) {
                EXPECT_EQ(code, 104);
                throw;
            }
        },
        int);
    EXPECT_EQ(g.normalisedGrid(), nullptr);
    // Usable again after a new setup.
    ASSERT_EQ(g.setup(20, 10, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    const std::vector<float> img(200, 0.5f);
    EXPECT_LT(maxAbsDiff(runFilter(g, img, {}, 20, 10), img), 1e-6);

    // The destructor throws too, but not while another exception unwinds.
    EXPECT_THROW(
        {
            CBilateralGrid d;
            d.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
            damageGuard(d);
        },
        int);
    try {
        CBilateralGrid d;
        d.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
        damageGuard(d);
        throw 7;
    } catch (int code) {
        EXPECT_EQ(code, 7);
    }
}

TEST(BilateralGridFailures, AllocationFailureThrowsAndALaterSetupRecovers)
{
    CBilateralGrid g;
    {
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Signal);
        EXPECT_THROW(
            {
                try {
                    g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
                } catch (int code) {
                    EXPECT_EQ(code, 1);
                    throw;
                }
            },
            int);
    }
    Plane img(20, 10);
    fill(img, std::vector<float>(200, 0.5f));
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 2);  // nothing to filter with
    ASSERT_EQ(g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 0);
}

}  // namespace
