// Nearest-neighbour block matching: features, exact and approximate search,
// half-resolution matching with full-resolution refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "platform/zvp_sysinfo.h"
#include "zvenhlib/ImBMAnn.h"

namespace {

void fillNoise(GIMG<float>& t, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.2f);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            t.row(y)[x] = n(rng);
}

void copyBlock(GIMG<float>& t, int sx, int sy, int dx, int dy, int size)
{
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            t.row(dy + r)[dx + c] = t.row(sy + r)[sx + c];
}

// Independent feature of the 8x8 block at (x, y): 2x2 means, the 4x4 DCT
// matrix in double precision, DC times 0.5.
std::vector<double> referenceFeature(const GIMG<float>& t, int x, int y)
{
    const double pi = 3.14159265358979323846;
    double m[4][4], f[4][4];
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
            const int px = x + 2 * a, py = y + 2 * b;
            m[b][a] = 0.25 * (double(t.row(py)[px]) + t.row(py)[px + 1] + t.row(py + 1)[px] + t.row(py + 1)[px + 1]);
        }
    auto w = [&](int k, int n) { return (k == 0 ? 0.5 : std::sqrt(0.5)) * std::cos(pi * k * (2 * n + 1) / 8.0); };
    for (int v = 0; v < 4; ++v)
        for (int u = 0; u < 4; ++u) {
            double s = 0.0;
            for (int b = 0; b < 4; ++b)
                for (int a = 0; a < 4; ++a)
                    s += w(v, b) * w(u, a) * m[b][a];
            f[v][u] = s;
        }
    f[0][0] *= 0.5;
    return std::vector<double>(&f[0][0], &f[0][0] + 16);
}

double ssd(const GIMG<float>& t, int ax, int ay, int bx, int by)
{
    double s = 0.0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const double e = double(t.row(ay + r)[ax + c]) - t.row(by + r)[bx + c];
            s += e * e;
        }
    return s;
}

TEST(ImBMAnn, FeaturesMatchTheDefinition)
{
    GIMG<float> tile(40, 36);
    fillNoise(tile, 1);
    BMResult res;
    res.configure(40, 36, 8, 3, 8);
    CImBMAnn m(2, 32, 0.5f);
    ASSERT_EQ(m.proc(&tile, &res), 1);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{32, 28}, std::pair{13, 7}}) {
        const std::vector<double> ref = referenceFeature(tile, x, y);
        const float* f = m.features().data() + (y * res.nx + x) * CImBMAnn::kFeatureSize;
        for (int i = 0; i < 16; ++i)
            ASSERT_NEAR(f[i], ref[i], 1e-5) << x << "," << y << " value " << i;
    }
}

TEST(ImBMAnn, ExactSearchReturnsTheNearestFeatures)
{
    GIMG<float> tile(48, 40);
    fillNoise(tile, 2);
    copyBlock(tile, 6, 9, 30, 21, 8);  // a planted duplicate of reference (6, 9)
    BMResult res;
    res.configure(48, 40, 8, 3, 8);
    CImBMAnn m(2, -1, 0.5f);
    ASSERT_EQ(m.proc(&tile, &res), 1);

    const int refDup = (9 / 3) * res.refCols + 6 / 3;
    const int* p = res.matchPositions(refDup);
    std::vector<int> top = {p[0], p[1]};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int>{9 * res.nx + 6, 21 * res.nx + 30}));
    EXPECT_EQ(res.matchDistances(refDup)[1], 0.0f);

    // Every reference: the K distances are the K smallest of a brute force.
    for (int r = 0; r < res.referenceCount(); r += 7) {
        const std::vector<double> q = referenceFeature(tile, res.referenceX(r), res.referenceY(r));
        std::vector<double> all;
        for (int y = 0; y < res.ny; ++y)
            for (int x = 0; x < res.nx; ++x) {
                const std::vector<double> f = referenceFeature(tile, x, y);
                double d = 0.0;
                for (int i = 0; i < 16; ++i)
                    d += (f[i] - q[i]) * (f[i] - q[i]);
                all.push_back(d);
            }
        std::partial_sort(all.begin(), all.begin() + 8, all.end());
        for (int k = 0; k < 8; ++k)
            ASSERT_NEAR(res.matchDistances(r)[k], all[k], 1e-5 + 1e-4 * all[k]) << "ref " << r << " k " << k;
    }
}

TEST(ImBMAnn, HalfResolutionMatchRefinesToFullResolutionBlocks)
{
    GIMG<float> tile(128, 128);
    fillNoise(tile, 3);
    copyBlock(tile, 40, 24, 90, 66, 8);  // duplicate at even offsets of reference (40, 24)
    BMResult res;
    res.configure(128, 128, 8, 4, 8);
    EXPECT_EQ(res.nx, 121);
    EXPECT_EQ(res.refCols, 31);
    EXPECT_EQ(res.refRows, 31);
    BMParams params;
    ASSERT_EQ(halfResBlockMatch(params, &tile, &res), 1);

    const int refDup = (24 / 4) * res.refCols + 40 / 4;
    std::vector<int> top = {res.matchPositions(refDup)[0], res.matchPositions(refDup)[1]};
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int>{24 * res.nx + 40, 66 * res.nx + 90}));
    for (int r = 0; r < res.referenceCount(); ++r) {
        const int* p = res.matchPositions(r);
        const float* d = res.matchDistances(r);
        for (int k = 0; k < 8; ++k) {
            const int x = p[k] % res.nx, y = p[k] / res.nx;
            ASSERT_LT(y, res.ny);
            ASSERT_NEAR(d[k], ssd(tile, res.referenceX(r), res.referenceY(r), x, y), 1e-4 * (1.0 + d[k]));
            if (k > 0) {
                ASSERT_LE(d[k - 1], d[k]);
            }
        }
    }
}

TEST(ImBMAnn, WrongGeometryIsRefusedAndLeavesTheResultAlone)
{
    GIMG<float> tile(64, 64);
    fillNoise(tile, 4);
    BMParams params;
    BMResult step2;
    step2.configure(64, 64, 8, 2, 8);
    const std::vector<int> before = step2.positions;
    EXPECT_EQ(halfResBlockMatch(params, &tile, &step2), 0);
    EXPECT_EQ(step2.positions, before);

    BMResult other;
    other.configure(60, 64, 8, 4, 8);  // header of another tile size
    EXPECT_EQ(halfResBlockMatch(params, &tile, &other), 0);
    CImBMAnn m(2, 32, 0.5f);
    EXPECT_EQ(m.proc(&tile, &other), 0);
    BMResult block16;
    block16.configure(64, 64, 16, 4, 8);
    EXPECT_EQ(m.proc(&tile, &block16), 0);
}

TEST(ImBMAnn, ConstantTileGivesValidZeroDistanceMatches)
{
    GIMG<float> tile(70, 66);  // even width: last half-resolution column meets nx - 1
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 70; ++x)
            tile.row(y)[x] = 0.3f;
    BMResult res;
    res.configure(70, 66, 8, 4, 8);
    ASSERT_EQ(halfResBlockMatch(BMParams{}, &tile, &res), 1);
    for (std::size_t i = 0; i < res.positions.size(); ++i) {
        ASSERT_GE(res.positions[i], 0);
        ASSERT_LT(res.positions[i], res.nx * res.ny);
        ASSERT_EQ(res.distances[i], 0.0f);
    }
}

TEST(ImBMAnn, ApproximateSearchIsReproducibleAcrossThreads)
{
    GIMG<float> tile(128, 128);
    fillNoise(tile, 5);
    auto run = [&](BMResult& res) {
        res.configure(128, 128, 8, 4, 8);
        halfResBlockMatch(BMParams{}, &tile, &res);
    };
    BMResult a, b, c;
    std::thread t1([&] { run(a); });
    std::thread t2([&] { run(b); });
    t1.join();
    t2.join();
    run(c);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(a.positions, c.positions);
    EXPECT_EQ(a.distances, c.distances);
}

// The record at the ends of the int range: a tile of more block positions
// than an int names has no result, like a tile of no block, and the
// accessors answer for any field values and any r without dividing by zero
// or overflowing.
TEST(BMResult, GridsOfAnySize)
{
    const struct {
        int w, h, block, step, K;
        int nx, refCols, refRows;  // 0 0 0: an empty result
    } cases[] = {
        {24, 20, 8, 4, 8, 17, 5, 4},
        {8, 8, 8, 1, 1, 1, 1, 1},
        {INT_MAX, 8, 8, INT_MAX, 1, INT_MAX - 7, 1, 1},  // INT_MAX - 7 positions: still named
        {46349, 46349, 8, 46341, 8, 0, 0, 0},            // 46342^2 positions pass INT_MAX
        {INT_MAX, INT_MAX, 8, INT_MAX, 8, 0, 0, 0},
        {0, 20, 8, 4, 8, 0, 0, 0},
        {-1, 20, 8, 4, 8, 0, 0, 0},
        {INT_MIN, 20, 8, 4, 8, 0, 0, 0},
        {24, 20, INT_MIN, 4, 8, 0, 0, 0},
        {24, 20, 8, INT_MIN, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " block " << c.block << " step " << c.step);
        BMResult r;
        r.configure(c.w, c.h, c.block, c.step, c.K);
        EXPECT_EQ(r.nx, c.nx);
        EXPECT_EQ(r.refCols, c.refCols);
        EXPECT_EQ(r.refRows, c.refRows);
        ASSERT_EQ(r.positions.size(), static_cast<std::size_t>(c.refCols) * c.refRows * c.K);
        // Every reference starts as K copies of its own position.
        for (int i = 0; i < r.referenceCount(); ++i)
            for (int k = 0; k < c.K; ++k)
                ASSERT_EQ(r.matchPositions(i)[k], (i / c.refCols) * c.step * r.nx + (i % c.refCols) * c.step);
        // No reference outside 0 .. count - 1, none at all in an empty result.
        for (const int i : {-1, INT_MIN, r.referenceCount(), INT_MAX}) {
            EXPECT_EQ(r.referenceX(i), -1) << i;
            EXPECT_EQ(r.referenceY(i), -1) << i;
        }
    }
    // Fields set by hand: the count holds at INT_MAX, positions at the far
    // end of a grid whose step leaves the int range hold there too.
    BMResult edited;
    edited.refCols = edited.refRows = INT_MAX;
    edited.step = INT_MAX;
    EXPECT_EQ(edited.referenceCount(), INT_MAX);
    EXPECT_EQ(edited.referenceX(INT_MAX - 1), INT_MAX);
    EXPECT_EQ(edited.referenceY(INT_MAX - 1), 0);
    edited.refRows = -2;
    EXPECT_EQ(edited.referenceCount(), INT_MIN);
    EXPECT_EQ(edited.referenceX(0), -1);
}

// A header claiming a tile at the ends of the int range is refused by both
// matchers before anything is sized or read (the tile image claims the same
// region over a small buffer; the header's grid is its own, with a step that
// keeps the arrays small).
TEST(ImBMAnn, HeadersAtTheEndsOfTheIntRangeAreRefused)
{
    GIMG<float> tile(64, 64);
    fillNoise(tile, 9);
    const struct {
        int w, h, step;
    } regions[] = {
        {INT_MIN, 64, 4}, {64, INT_MIN, 4}, {INT_MIN + 3, INT_MIN + 3, 4},
        {46349, 46349, 46341},  // 46342^2 block positions: more than an int names
        {INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& g : regions) {
        SCOPED_TRACE(testing::Message() << g.w << " x " << g.h);
        GIMG<float> claimed(64, 64, tile.data, tile.step);
        claimed.roiWidth = g.w;
        claimed.roiHeight = g.h;
        // The header configure would make were its arithmetic unbounded.
        const auto narrow = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
        BMResult r;
        r.tileWidth = g.w, r.tileHeight = g.h, r.blockSize = 8, r.step = g.step, r.K = 8;
        r.nx = narrow(std::int64_t{g.w} - 7), r.ny = narrow(std::int64_t{g.h} - 7);
        r.refCols = std::max(narrow((std::int64_t{g.w} - 8) / g.step + 1), 0);
        r.refRows = std::max(narrow((std::int64_t{g.h} - 8) / g.step + 1), 0);
        r.positions.assign(static_cast<std::size_t>(r.refCols) * r.refRows * 8, -5);
        r.distances.assign(r.positions.size(), -5.0f);
        CImBMAnn m(2, 32, 0.5f);
        EXPECT_EQ(m.proc(&claimed, &r), 0);
        EXPECT_EQ(halfResBlockMatch(BMParams{}, &claimed, &r), 0);
        EXPECT_EQ(r.positions, std::vector<int>(r.positions.size(), -5));
    }
}

// Tree and neighbour counts of any int: no tree, a forest too large for the
// memory and a neighbour count the half-resolution tile cannot fill are
// refused with the result untouched, before anything is sized by them; a
// forest of a few hundred trees still searches.
TEST(ImBMAnn, CountsOutsideTheirRangeAreRefused)
{
    GIMG<float> tile(24, 24);
    fillNoise(tile, 6);
    BMResult res;
    res.configure(24, 24, 8, 4, 8);
    for (int r = 0; r < res.referenceCount(); ++r) res.matchDistances(r)[3] = -7.0f;
    const std::vector<int> positions = res.positions;
    const std::vector<float> distances = res.distances;
    for (const int trees : {0, -1, INT_MIN, INT_MAX}) {
        CImBMAnn m(trees, 32, 0.5f);
        EXPECT_EQ(m.proc(&tile, &res), 0) << trees;
        EXPECT_EQ(res.positions, positions);
        EXPECT_EQ(res.distances, distances);
    }
    for (const int trees : {1, 64, 65, 200}) {
        CImBMAnn m(trees, 32, 0.5f);
        BMResult ok;
        ok.configure(24, 24, 8, 4, 8);
        EXPECT_EQ(m.proc(&tile, &ok), 1) << trees;
        for (int r = 0; r < ok.referenceCount(); ++r) EXPECT_EQ(ok.matchDistances(r)[0], 0.0f);  // itself
    }

    // Half resolution: a 64 x 64 tile has 29 x 29 half-resolution positions.
    GIMG<float> big(64, 64);
    fillNoise(big, 7);
    BMResult half;
    half.configure(64, 64, 8, 4, 8);
    for (int r = 0; r < half.referenceCount(); ++r) half.matchDistances(r)[5] = -3.0f;
    const std::vector<int> halfPositions = half.positions;
    const std::vector<float> halfDistances = half.distances;
    struct Case { int trees, neighbours; } refused[] = {
        {0, 8}, {-1, 8}, {INT_MIN, 8}, {INT_MAX, 8},
        {2, 0}, {2, -1}, {2, INT_MIN}, {2, INT_MAX}, {2, 29 * 29 + 1},
    };
    for (const Case& c : refused) {
        BMParams params;
        params.trees = c.trees;
        params.neighbours = c.neighbours;
        EXPECT_EQ(halfResBlockMatch(params, &big, &half), 0) << c.trees << " trees, " << c.neighbours;
        EXPECT_EQ(half.positions, halfPositions);
        EXPECT_EQ(half.distances, halfDistances);
    }
    BMParams all;
    all.neighbours = 29 * 29;
    EXPECT_EQ(halfResBlockMatch(all, &big, &half), 1);
    for (int r = 0; r < half.referenceCount(); ++r) EXPECT_EQ(half.matchDistances(r)[0], 0.0f);
}

// The forest's bound on a machine of 1 GiB: a tree costs 96 bytes a
// position and 8 KiB of its own, and every tree count and position count
// of any int is answered without overflow.
TEST(ImBMAnn, ForestsAreBoundedByTheMachinesMemory)
{
    zvp::overridePhysicalMemory(std::uint64_t(1) << 30);
    const long long positions = 10000;                                    // 968,192 bytes a tree
    const int fitting = static_cast<int>((std::uint64_t(1) << 30) / (positions * 96 + 8192));  // 1109
    const struct { int trees; long long positions; bool fits; } cases[] = {
        {1, positions, true},         {fitting, positions, true}, {fitting + 1, positions, false},
        {0, positions, false},        {-1, positions, false},     {INT_MIN, positions, false},
        {INT_MAX, 0, false},          {INT_MAX, positions, false}, {1, LLONG_MAX / 96, false},
        {1, LLONG_MAX, false},
        {1, -1, false},               {2, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CImBMAnn::forestFits(c.trees, c.positions), c.fits) << c.trees << " trees, " << c.positions;
    zvp::overridePhysicalMemory(std::nullopt);
}

}  // namespace
