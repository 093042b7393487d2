#include "zvenhlib/cnlbase.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "nltestkit.h"
#include "platform/zvp_alloc.h"
#include "zvenhlib/cnlgroup.h"

namespace {

using nltest::Img;

// Checks every distance map against a direct sum of squared differences and
// records the reference blocks visited.
class DistanceProbe : public CNLBase {
public:
    DistanceProbe(int block, int fft, std::vector<Img*> images, int sampleEvery = 1)
        : CNLBase(block, fft), images_(std::move(images)), sampleEvery_(sampleEvery) {}

    double worstError = 0;
    double largestDistance = 0;
    std::multiset<std::pair<int, int>> visited;
    std::atomic<int> workspaces{0};

protected:
    NLWorkspace* createWorkspace() override
    {
        ++workspaces;
        return new NLWorkspace;
    }
    int TFdoABlock(NLWorkspace*, int bx, int by, int fx, int fy, GIMG<float>* dist) override
    {
        double worst = 0, largest = 0;
        if ((bx + 7 * by) % sampleEvery_ == 0)
        for (int y = 0; y < candidatesY(); ++y)
            for (int x = 0; x < candidatesX(); ++x) {
                double ssd = 0;
                for (Img* im : images_)
                    for (int j = 0; j < blockH; ++j)
                        for (int i = 0; i < blockW; ++i) {
                            const double d = double(im->row(by + j)[bx + i]) - im->row(fy + y + j)[fx + x + i];
                            ssd += d * d;
                        }
                worst = std::max(worst, std::fabs(ssd - dist->row(y)[x]));
                largest = std::max(largest, ssd);
            }
        std::lock_guard<std::mutex> hold(lock_);
        worstError = std::max(worstError, worst);
        largestDistance = std::max(largestDistance, largest);
        visited.insert({bx, by});
        return 0;
    }

private:
    std::vector<Img*> images_;
    int sampleEvery_;
    std::mutex lock_;
};

TEST(NLBase, FftDistancesMatchDirectSumsOfSquares)
{
    // Large enough that candidate energies taken from whole-image sums of
    // squares in single precision would be off by several hundredths.
    Img a(520, 300), b(520, 300);
    nltest::fillRandom(a, 1, 0.5f, 1.0f);
    nltest::fillRandom(b, 2, 0.0f, 1.0f);
    for (int images : {1, 2}) {
        std::vector<Img*> list = {&a, &b};
        list.resize(static_cast<std::size_t>(images));
        DistanceProbe probe(8, 24, list, 61);
        GIMG<float>* arr[2] = {&a, &b};
        ASSERT_EQ(probe.proc(arr, images), 0);
        EXPECT_LT(probe.worstError, 5e-4) << images << " match images, largest distance " << probe.largestDistance;
        EXPECT_GT(probe.largestDistance, 1.0);
    }
}

TEST(NLBase, WalkVisitsTheStatedGroupsWithEdgeBlocksFlush)
{
    const int W = 41, H = 37;
    Img a(W, H);
    nltest::fillRandom(a, 3);
    DistanceProbe probe(8, 20, {&a});
    GIMG<float>* arr[1] = {&a};
    ASSERT_EQ(probe.proc(arr, 1), 0);
    std::multiset<std::pair<int, int>> want;
    const int s = probe.stepX;
    for (int y0 = 0; y0 < H - s + 1; y0 += 2 * s)
        for (int x0 = 0; x0 < W - 2 * s + 1; x0 += s)
            for (int ky = 0; ky < 2; ++ky)
                for (int kx = 0; kx < 2; ++kx) want.insert({std::min(x0 + kx * s, W - 8), std::min(y0 + ky * s, H - 8)});
    EXPECT_EQ(probe.visited, want);
    EXPECT_EQ(probe.visited.count({W - 8, H - 8}) > 0, true);
}

TEST(NLBase, RefusesWhatTheWalkCannotServe)
{
    Img a(40, 40), b(40, 39), small(31, 40);
    nltest::fillRandom(a, 4);
    DistanceProbe probe(8, 32, {&a});
    GIMG<float>* none[1] = {&a};
    EXPECT_EQ(probe.proc(none, 0), 4);
    GIMG<float>* four[4] = {&a, &a, &a, &a};
    EXPECT_EQ(probe.proc(four, 4), 4);
    GIMG<float>* mixed[2] = {&a, &b};
    EXPECT_EQ(probe.proc(mixed, 2), 2);
    GIMG<float>* tiny[1] = {&small};
    EXPECT_EQ(probe.proc(tiny, 1), 4);
    probe.stepX = 25;  // window no longer holds two blocks across
    EXPECT_EQ(probe.proc(none, 1), 4);
    probe.stepX = 0;
    EXPECT_EQ(probe.proc(none, 1), 4);
    // Steps and blocks are public ints: any of them is checked without
    // overflowing.
    struct Fields { int blockW, blockH, stepX, stepY; } fields[] = {
        {8, 8, INT_MAX, 3}, {8, 8, 3, INT_MAX}, {INT_MAX, 8, 3, 3}, {8, INT_MAX, 3, 3}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {8, 8, INT_MIN, 3}, {8, 8, -1, -1},     {8, 8, 24, 3},      {8, 8, 25, 3},
        // Blocks of no pixels: the correlation peak would lie a row above
        // the transform buffer, and INT_MIN overflows the candidate count.
        {INT_MIN, 8, 3, 3}, {8, INT_MIN, 3, 3}, {0, 8, 3, 3},       {8, 0, 3, 3},       {-1, -1, 3, 3},
    };
    for (const Fields& f : fields) {
        probe.blockW = f.blockW, probe.blockH = f.blockH, probe.stepX = f.stepX, probe.stepY = f.stepY;
        EXPECT_EQ(probe.proc(none, 1), f.stepX == 24 ? 0 : 4) << f.blockW << " " << f.blockH << " " << f.stepX << " " << f.stepY;
    }
    probe.visited.clear();
    probe.blockW = probe.blockH = 8, probe.stepX = 25, probe.stepY = 3;
    EXPECT_EQ(probe.proc(none, 1), 4);
    EXPECT_TRUE(probe.visited.empty());
}

// Windows whose padded FFT buffer holds more floats than an int counts are
// refused like a window of no size, before anything is planned; a re-plan to
// one keeps the working plans.
TEST(NLBase, WindowsBeyondTheIntRangeAreRefused)
{
    // 46340 x 46342 floats pass INT_MAX; 46339 rows of them do not.
    const int refused[] = {0, -1, INT_MIN, INT_MAX, INT_MAX - 1, 46341, 65536};
    for (const int fft : refused) {
        try {
            DistanceProbe probe(8, fft, {});
            FAIL() << "constructed with window " << fft;
        } catch (int code) {
            EXPECT_EQ(code, 106) << fft;
        }
    }
    EXPECT_FALSE(nlFloatsFitInt(46340, 46340, 1));
    EXPECT_TRUE(nlFloatsFitInt(46339, 46340, 1));
    EXPECT_FALSE(nlFloatsFitInt(1, INT_MAX, 1));
    EXPECT_TRUE(nlFloatsFitInt(1, INT_MAX - 2, 1));
    EXPECT_FALSE(nlFloatsFitInt(11585, 11585, 16));
    EXPECT_TRUE(nlFloatsFitInt(11584, 11584, 16));
    for (const int bad : {0, -1, INT_MIN}) {
        EXPECT_FALSE(nlFloatsFitInt(bad, 8, 1));
        EXPECT_FALSE(nlFloatsFitInt(8, bad, 1));
        EXPECT_FALSE(nlFloatsFitInt(8, 8, bad));
    }

    Img a(40, 40);
    nltest::fillRandom(a, 7);
    GIMG<float>* arr[1] = {&a};
    DistanceProbe probe(8, 20, {&a});
    for (const auto& [w, h] : {std::pair{INT_MAX, 20}, std::pair{20, INT_MAX}, std::pair{46341, 46341},
                               std::pair{INT_MAX, INT_MAX}}) {
        probe.fftW = w, probe.fftH = h;
        try {
            probe.initPlans();
            FAIL() << "planned " << w << " x " << h;
        } catch (int code) {
            EXPECT_EQ(code, 106);
        }
        EXPECT_EQ(probe.fftCols, 20);
        EXPECT_EQ(probe.fftRows, 20);
        EXPECT_EQ(probe.proc(arr, 1), 4) << w << " x " << h;
    }
    probe.fftW = probe.fftH = 20;
    ASSERT_EQ(probe.proc(arr, 1), 0);
    EXPECT_LT(probe.worstError, 1e-4);
}

// The suppression square is the caller's half-sizes cut to the map, for any
// int; an inverted square suppresses nothing.
TEST(NLBase, SuppressionSquaresOfAnySize)
{
    const int W = 9, H = 7;
    struct Case { int px, py, ex, ey; } cases[] = {
        {4, 3, 1, 2},        {0, 0, 2, 2},           {8, 6, 3, 0},          {4, 3, INT_MAX, INT_MAX}, {4, 3, INT_MAX, 0},
        {0, 6, 0, INT_MAX},  {4, 3, INT_MIN, 1},     {4, 3, 1, INT_MIN},    {4, 3, -1, -1},           {8, 6, INT_MIN, INT_MIN},
        {4, 3, 1000, 1000},  {4, 3, -5, 2},
    };
    for (const Case& c : cases) {
        Img dist(W, H);
        for (int y = 0; y < H; ++y) std::fill_n(dist.row(y), W, 1.0f);
        suppressAround(&dist, c.px, c.py, c.ex, c.ey);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = std::abs(static_cast<long long>(x) - c.px) <= c.ex &&
                                    std::abs(static_cast<long long>(y) - c.py) <= c.ey;
                ASSERT_EQ(dist.row(y)[x], inside ? 1e20f : 1.0f)
                    << x << "," << y << " around " << c.px << "," << c.py << " by " << c.ex << "," << c.ey;
            }
    }
}

// The window is h(x) h(y) with each Hamming ramp over its own side, for
// square and oblong blocks alike.
TEST(NLBase, HammingWindowOfAnyShape)
{
    const auto hamming = [](int n, int N) { return N > 1 ? 0.54 - 0.46 * std::cos(2.0 * M_PI * n / (N - 1)) : 1.0; };
    for (const auto& [w, h] : {std::pair{8, 8}, std::pair{10, 4}, std::pair{4, 10}, std::pair{1, 5}, std::pair{5, 1}}) {
        Img window(w, h);
        makeHammingWindow(&window);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(window.row(y)[x], hamming(x, w) * hamming(y, h), 1e-6) << w << " x " << h << " at " << x << "," << y;
    }
}

// The block helpers of the group denoisers copy nothing for a block of no
// columns (a negative width is no copy length) and place rows by their own
// strides otherwise.
TEST(NLGroup, BlockCopiesOfAnyWidth)
{
    Img src(6, 4);
    nltest::fillRandom(src, 9);
    for (const int bw : {3, 0, -1, INT_MIN}) {
        std::vector<float> slice(20, -2.0f);
        copyBlockToSlice(&src, 2, 1, bw, 2, slice.data(), 10);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(slice[static_cast<std::size_t>(j * 10 + i)], i < bw ? src.row(1 + j)[2 + i] : -2.0f) << bw;
    }
}

// Direct sum of squares over u <= x, v <= y, in double.
double squaredSum(const Img& img, int x, int y)
{
    double s = 0;
    for (int v = 0; v <= y; ++v)
        for (int u = 0; u <= x; ++u) s += double(img.row(v)[u]) * img.row(v)[u];
    return s;
}

TEST(NLBase, PrepareWorkKeepsOrReplacesTheIntegralImages)
{
    DistanceProbe probe(8, 32, {});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(probe.ssi[i], nullptr);
    probe.prepareWork(40, 30, 2);
    EXPECT_EQ(probe.nImages, 2);
    EXPECT_EQ(probe.width, 40);
    EXPECT_EQ(probe.height, 30);
    ASSERT_NE(probe.ssi[1], nullptr);
    EXPECT_EQ(probe.ssi[1]->width, 40);
    EXPECT_EQ(probe.ssi[1]->height, 30);
    EXPECT_EQ(probe.ssi[2], nullptr);

    const GIMG<float>* first = probe.ssi[0].get();
    probe.prepareWork(40, 30, 2);  // same size and count: kept
    EXPECT_EQ(probe.ssi[0].get(), first);
    probe.prepareWork(41, 30, 2);  // another size: recreated
    EXPECT_EQ(probe.ssi[0]->width, 41);
    EXPECT_EQ(probe.width, 41);
    probe.prepareWork(41, 30, 1);  // another count: all replaced
    EXPECT_EQ(probe.nImages, 1);
    EXPECT_NE(probe.ssi[0], nullptr);
    EXPECT_EQ(probe.ssi[1], nullptr);

    // Counts outside 1..3 and empty sizes change nothing.
    for (const auto& [w, h, n] : {std::tuple{40, 30, 0}, std::tuple{40, 30, 4}, std::tuple{0, 30, 1},
                                  std::tuple{40, -1, 2}}) {
        probe.prepareWork(w, h, n);
        EXPECT_EQ(probe.nImages, 1);
        EXPECT_EQ(probe.width, 41);
        EXPECT_EQ(probe.ssi[0]->width, 41);
    }
}

TEST(NLBase, ComputeSSIMatchesDirectSumsOfSquares)
{
    Img a(37, 23), b(37, 23), other(36, 23);
    nltest::fillRandom(a, 7, -1.0f, 1.0f);
    nltest::fillRandom(b, 8, 0.0f, 2.0f);
    DistanceProbe probe(8, 32, {});
    GIMG<float>* images[2] = {&a, &b};
    EXPECT_EQ(probe.computeSSI(images), 4);  // nothing prepared
    probe.prepareWork(37, 23, 2);
    ASSERT_EQ(probe.computeSSI(images), 0);
    for (int i = 0; i < 2; ++i)
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{36, 0}, std::pair{0, 22}, std::pair{17, 9},
                                   std::pair{36, 22}}) {
            const double want = squaredSum(*images[i], x, y);
            EXPECT_NEAR(probe.ssi[i]->row(y)[x], want, 1e-5 * want + 1e-7) << i << " at " << x << "," << y;
        }
    // A block's sum of squares from four lookups, as the walk would take it.
    const GIMG<float>& S = *probe.ssi[1];
    double block = 0;
    for (int y = 5; y < 13; ++y)
        for (int x = 10; x < 18; ++x) block += double(b.row(y)[x]) * b.row(y)[x];
    EXPECT_NEAR(S.row(12)[17] - S.row(4)[17] - S.row(12)[9] + S.row(4)[9], block, 1e-3);

    // A mismatched image is refused before anything is written.
    const float kept = probe.ssi[1]->row(22)[36];
    GIMG<float>* mismatched[2] = {&a, &other};
    EXPECT_EQ(probe.computeSSI(mismatched), 2);
    GIMG<float>* missing[2] = {&a, nullptr};
    EXPECT_EQ(probe.computeSSI(missing), 2);
    EXPECT_EQ(probe.ssi[1]->row(22)[36], kept);
}

TEST(NLBase, WalkKeepsTheIntegralImagesConsistentWithItsCount)
{
    Img a(40, 40);
    nltest::fillRandom(a, 5);
    DistanceProbe probe(8, 20, {&a}, 1000);
    probe.prepareWork(40, 40, 3);
    const GIMG<float>* first = probe.ssi[0].get();
    GIMG<float>* arr[1] = {&a};
    ASSERT_EQ(probe.proc(arr, 1), 0);
    EXPECT_EQ(probe.nImages, 1);
    EXPECT_EQ(probe.ssi[0].get(), first);
    EXPECT_EQ(probe.ssi[1], nullptr);
    EXPECT_EQ(probe.ssi[2], nullptr);
    // The integral images still serve the recorded run.
    ASSERT_EQ(probe.computeSSI(arr), 0);
    EXPECT_NEAR(probe.ssi[0]->row(39)[39], squaredSum(a, 39, 39), 1e-3);
}

TEST(NLBase, PlansFollowTheWindowOnlyThroughInitPlans)
{
    Img a(60, 50);
    nltest::fillRandom(a, 9);
    GIMG<float>* arr[1] = {&a};
    DistanceProbe probe(8, 20, {&a});
    EXPECT_EQ(probe.fftCols, 20);
    EXPECT_EQ(probe.fftPadW, 22);
    // A window changed by hand is refused until the plans follow it.
    probe.fftW = 25;
    probe.fftH = 24;
    EXPECT_EQ(probe.proc(arr, 1), 4);
    probe.initPlans();
    EXPECT_EQ(probe.fftCols, 25);
    EXPECT_EQ(probe.fftRows, 24);
    EXPECT_EQ(probe.fftPadW, 26);
    ASSERT_EQ(probe.proc(arr, 1), 0);
    EXPECT_LT(probe.worstError, 1e-4);
    EXPECT_FALSE(probe.visited.empty());

    // Defaults come back, the plans stay as they were.
    probe.prepareWork(60, 50, 1);
    probe.resetDefaults();
    EXPECT_EQ(probe.blockW, 8);
    EXPECT_EQ(probe.stepY, 3);
    EXPECT_EQ(probe.fftW, 32);
    EXPECT_EQ(probe.fftH, 32);
    EXPECT_EQ(probe.width, 0);
    EXPECT_EQ(probe.nImages, 0);
    EXPECT_EQ(probe.ssi[0], nullptr);
    EXPECT_EQ(probe.fftCols, 25);
    EXPECT_EQ(probe.proc(arr, 1), 4);
    probe.initPlans();
    probe.visited.clear();
    ASSERT_EQ(probe.proc(arr, 1), 0);
    EXPECT_LT(probe.worstError, 1e-4);
    EXPECT_FALSE(probe.visited.empty());
}

TEST(NLBase, PlanningFailuresThrowTheirCodes)
{
    {
        zvp::ScopedAllocFailure noBuffers(zvp::AllocKind::Signal);
        try {
            DistanceProbe probe(8, 32, {});
            FAIL() << "constructed without a planning buffer";
        } catch (int code) {
            EXPECT_EQ(code, 107);
        }
    }
    try {
        DistanceProbe probe(8, 0, {});
        FAIL() << "constructed without a window";
    } catch (int code) {
        EXPECT_EQ(code, 106);
    }
    // A failed re-plan keeps the working plans and sizes.
    DistanceProbe probe(8, 20, {});
    probe.fftW = 24;
    {
        zvp::ScopedAllocFailure noBuffers(zvp::AllocKind::Signal);
        EXPECT_THROW(probe.initPlans(), int);
    }
    EXPECT_EQ(probe.fftCols, 20);
    probe.fftW = 20;
    Img a(40, 40);
    nltest::fillRandom(a, 1);
    GIMG<float>* arr[1] = {&a};
    EXPECT_EQ(probe.proc(arr, 1), 0);
}

TEST(NLBase, AtMostFourStripesWhateverTheThreadCount)
{
    Img a(40, 400);
    nltest::fillRandom(a, 2);
    GIMG<float>* arr[1] = {&a};
    const int before = omp_get_max_threads();
    for (const int threads : {1, 16}) {
        omp_set_num_threads(threads);
        DistanceProbe probe(8, 20, {&a}, 1000);
        ASSERT_EQ(probe.proc(arr, 1), 0);
        EXPECT_EQ(probe.workspaces.load(), std::min(omp_get_num_procs(), 4)) << threads << " threads";
    }
    omp_set_num_threads(before);
}

}  // namespace
