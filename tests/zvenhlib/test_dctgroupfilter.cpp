// 3-D DCT group filter against a plain double-precision reference of the
// same collaborative filter, plus its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "zvenhlib/DctGroupFilter.h"

namespace {

// Orthonormal 8-point DCT matrix.
double dctWeight(int k, int n)
{
    // k is the frequency and n the sample. The factors, sqrt(1/8) for k = 0 and 1/2 otherwise,
    // give each row of the matrix unit length, so its inverse is its transpose.
    const double pi = 3.14159265358979323846;
    return (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos(pi * k * (2 * n + 1) / 16.0);
}

// Separable 3-D transform of a [8][8][8] array (group, row, column).
std::vector<double> transform3d(const std::vector<double>& a, bool inverse)
{
    std::vector<double> cur = a;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> out(512, 0.0);
        // Index i is 64 * group + 8 * row + column. For i = 139 on the row axis, stride is 8,
        // coord is 17 % 8 = 1 and base is 131, the element of the same line with coordinate 0.
        const int stride = axis == 0 ? 64 : axis == 1 ? 8 : 1;
        for (int i = 0; i < 512; ++i) {
            const int coord = (i / stride) % 8;
            const int base = i - coord * stride;
            double s = 0.0;
            // The inverse swaps the two arguments, which applies the transposed matrix.
            for (int n = 0; n < 8; ++n)
                s += (inverse ? dctWeight(n, coord) : dctWeight(coord, n)) * cur[base + n * stride];
            out[i] = s;
        }
        cur = out;
    }
    return cur;
}

// The filter, written plainly in double precision.
std::vector<double> referenceFilter(const std::vector<double>& tile, int W, int H, const BMResult& m,
                                    const std::vector<float>& table, double strength, double gain)
{
    // The tiny starting weight carries the input pixel, so a pixel that no block covers comes back
    // unchanged instead of dividing by zero. Covered pixels hardly notice it, as a block's weight
    // is at least 1/513.
    std::vector<double> acc(W * H), wsum(W * H, 1e-7);
    for (int i = 0; i < W * H; ++i)
        acc[i] = tile[i] * 1e-7;
    for (int j = 0; j < m.referenceCount(); ++j) {
        std::vector<double> g(512);
        for (int k = 0; k < 8; ++k) {
            // A position packs the block's top-left corner as y * nx + x. With nx = 17, position
            // 40 is x = 6, y = 2.
            const int x = m.matchPositions(j)[k] % m.nx, y = m.matchPositions(j)[k] / m.nx;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    g[64 * k + 8 * r + c] = tile[(y + r) * W + x + c];
        }
        std::vector<double> coef = transform3d(g, false), kept(512, 0.0);
        int n = 0;
        double all = 0.0, sumKept = 0.0;
        for (int i = 0; i < 512; ++i) {
            // The 64 thresholds belong to the row and column frequencies and repeat for each of
            // the 8 frequencies along the group.
            const double t = table[i % 64] * strength;
            all += coef[i];
            // The comparison includes equality, so at strength 0 even zero coefficients are kept
            // and counted.
            if (std::abs(coef[i]) >= t) {
                kept[i] = coef[i];
                ++n;
            }
        }
        // When nothing survives, the first coefficient is restored, so the group falls back to its
        // mean instead of to black. This must precede the sum below, which feeds the boost.
        if (n == 0) {
            kept[0] = coef[0];
            n = 1;
        }
        for (double v : kept)
            sumKept += v;
        if (gain > 0.05) {
            // The boost makes up for the share of the signed sum lost to thresholding. With all =
            // 1.2 and sumKept = 0.999 the ratio is 1.2: gain 1 gives a boost of 1.2, while gain
            // 0.2 gives 1.04, which is too small to be applied. The loop starts at 1 so that the
            // group's mean level stays put.
            const double boost = std::min(1.25, (all / (sumKept + 0.001) - 1.0) * gain + 1.0);
            if (boost > 1.05)
                for (int i = 1; i < 512; ++i)
                    kept[i] *= boost;
        }
        const std::vector<double> back = transform3d(kept, true);
        // Groups described by few coefficients count more: n = 1 weighs 1/2, n = 511 only 1/512.
        const double w = 1.0 / (n + 1);
        for (int k = 0; k < 8; ++k) {
            const int x = m.matchPositions(j)[k] % m.nx, y = m.matchPositions(j)[k] / m.nx;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    acc[(y + r) * W + x + c] += w * back[64 * k + 8 * r + c];
                    wsum[(y + r) * W + x + c] += w;
                }
        }
    }
    for (int i = 0; i < W * H; ++i)
        acc[i] /= wsum[i];
    return acc;
}

// One noisy tile with its match record and threshold table. The input is kept separately because
// the filter overwrites the tile in place.
struct Fixture {
    int W = 24, H = 20;
    GIMG<float> tile{24, 20};
    std::vector<double> input;
    BMResult matches;
    std::vector<float> table;

    explicit Fixture(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float v = 0.3f + 0.01f * x + ((x / 4 + y / 5) % 2 ? 0.1f : 0.0f) + noise(rng);
                tile.row(y)[x] = v;
                input.push_back(v);
            }
        // The record must be configured first, since the loops below take their counts from it.
        // Entry 0 of each group stays as configure left it; the others are random, may repeat, and
        // stay below nx * ny so that their blocks lie inside the tile.
        matches.configure(W, H, 8, 4, 8);
        for (int r = 0; r < matches.referenceCount(); ++r)
            for (int k = 1; k < 8; ++k)
                matches.matchPositions(r)[k] = static_cast<int>(rng() % (matches.nx * matches.ny));
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                table.push_back(0.02f + 0.005f * (r + c));
    }
};

TEST(DctGroupFilter, MatchesThePlainReference)
{
    struct Case {
        float strength, gain;
    };
    // Strength 1000 raises the lowest threshold to 20, above any coefficient this tile can
    // produce, so every group takes the fallback to its mean.
    for (Case c : {Case{1.0f, 0.0f}, Case{3.0f, 0.0f}, Case{2.0f, 1.0f}, Case{1000.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << " gain " << c.gain);
        Fixture f(11);
        CDctGroupFilter filt;
        ASSERT_EQ(filt.setup(f.matches, f.table.data(), c.gain, 1e6f), 1);
        ASSERT_EQ(filt.filter(&f.tile, f.matches, c.strength), CDctGroupFilter::kDone);
        // The reference reads the saved input, as the tile already holds the filtered result.
        const std::vector<double> ref = referenceFilter(f.input, f.W, f.H, f.matches, f.table, c.strength, c.gain);
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x)
                ASSERT_NEAR(f.tile.row(y)[x], ref[y * f.W + x], 2e-5) << x << "," << y;
    }
}

TEST(DctGroupFilter, StrengthZeroReturnsTheInput)
{
    // With all thresholds at 0 the kept sum equals the full sum, so even gain 1 finds no loss to
    // make up and the transform pair must return the input.
    Fixture f(12);
    CDctGroupFilter filt;
    ASSERT_EQ(filt.setup(f.matches, f.table.data(), 1.0f, 0.0f), 1);
    filt.filter(&f.tile, f.matches, 0.0f);
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x)
            ASSERT_NEAR(f.tile.row(y)[x], f.input[y * f.W + x], 1e-5);
}

TEST(DctGroupFilter, FlatAreasKeepTheirLevelUnderHugeThresholds)
{
    // The first coefficient of a flat group at 0.4 is about 9.05, far below the smallest threshold
    // of 20000, so only the fallback can preserve the level.
    Fixture f(13);
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x)
            f.tile.row(y)[x] = 0.4f;
    CDctGroupFilter filt;
    ASSERT_EQ(filt.setup(f.matches, f.table.data(), 0.0f, 0.0f), 1);
    filt.filter(&f.tile, f.matches, 1e6f);
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x)
            ASSERT_NEAR(f.tile.row(y)[x], 0.4f, 1e-5);
}

TEST(DctGroupFilter, RefusesForeignGeometry)
{
    Fixture f(14);
    CDctGroupFilter filt;
    ASSERT_EQ(filt.setup(f.matches, f.table.data(), 0.0f, 0.0f), 1);
    GIMG<float> wider(f.W + 1, f.H);
    // A marker value shows that the refused call leaves the tile alone.
    wider.row(0)[0] = 0.123f;
    EXPECT_EQ(filt.filter(&wider, f.matches, 1.0f), CDctGroupFilter::kWrongTileSize);
    EXPECT_EQ(wider.row(0)[0], 0.123f);

    BMResult sixteen;
    sixteen.configure(f.W, f.H, 16, 4, 8);
    CDctGroupFilter unusable;
    // A block size of 16 fails at set-up, and a filter in that state must then refuse even a
    // matching tile.
    EXPECT_EQ(unusable.setup(sixteen, f.table.data(), 0.0f, 0.0f), 0);
    EXPECT_EQ(unusable.filter(&f.tile, f.matches, 1.0f), CDctGroupFilter::kWrongTileSize);

    // A record of another geometry, or with positions off the tile, is
    // refused before anything is read through it.
    const std::vector<float> before = [&] {
        std::vector<float> v;
        for (int y = 0; y < f.H; ++y) v.insert(v.end(), f.tile.row(y), f.tile.row(y) + f.W);
        return v;
    }();
    // The first position past the end: valid ones run from 0 to last - 1.
    const int last = f.matches.nx * f.matches.ny;
    const struct {
        const char* what;
        void (*spoil)(BMResult&, int);
    } records[] = {
        {"nx 0", [](BMResult& m, int) { m.nx = 0; }},
        {"nx INT_MAX", [](BMResult& m, int) { m.nx = INT_MAX; }},
        {"nx INT_MIN", [](BMResult& m, int) { m.nx = INT_MIN; }},
        {"K 4", [](BMResult& m, int) { m.K = 4; }},
        {"K INT_MAX", [](BMResult& m, int) { m.K = INT_MAX; }},
        {"columns INT_MAX", [](BMResult& m, int) { m.refCols = INT_MAX; }},
        {"rows past the arrays", [](BMResult& m, int) { m.refRows += 1; }},
        {"columns and rows near 2^16", [](BMResult& m, int) { m.refCols = m.refRows = 65536; }},
        {"negative columns", [](BMResult& m, int) { m.refCols = -m.refCols; }},
        {"position past the tile", [](BMResult& m, int n) { m.matchPositions(1)[3] = n; }},
        {"negative position", [](BMResult& m, int) { m.matchPositions(0)[7] = -1; }},
        {"position INT_MAX", [](BMResult& m, int) { m.matchPositions(0)[1] = INT_MAX; }},
    };
    for (const auto& r : records) {
        // Each case spoils a fresh copy, so a refusal can come only from the one field changed.
        BMResult m = f.matches;
        r.spoil(m, last);
        EXPECT_EQ(filt.filter(&f.tile, m, 1.0f), CDctGroupFilter::kWrongTileSize) << r.what;
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x) ASSERT_EQ(f.tile.row(y)[x], before[y * f.W + x]) << r.what;
    }
    // The filter's own geometry fields are public: a record that follows
    // them past the tile is refused as well.
    for (const int perRow : {f.W - 6, INT_MAX, INT_MIN}) {
        CDctGroupFilter moved;
        ASSERT_EQ(moved.setup(f.matches, f.table.data(), 0.0f, 0.0f), 1);
        // Filter and record are changed alike, so comparing them with each other finds nothing
        // wrong. At W - 6 = 18 positions per row, a block in the last column would end one pixel
        // past the tile.
        moved.positionsPerRow = perRow;
        BMResult m = f.matches;
        m.nx = perRow;
        EXPECT_EQ(moved.filter(&f.tile, m, 1.0f), CDctGroupFilter::kWrongTileSize) << perRow;
    }
    // Tile sides at the ends of the int range: a header of a negative side
    // makes no filter; the public sides set so after the set-up are refused
    // at the tile that claims them.
    for (const int side : {INT_MIN, INT_MIN + 6, -1}) {
        for (const bool across : {true, false}) {
            // INT_MIN + 6 is the largest side for which side - 8 + 1 falls below the int range.
            BMResult header = f.matches;
            (across ? header.tileWidth : header.tileHeight) = side;
            CDctGroupFilter none;
            EXPECT_EQ(none.setup(header, f.table.data(), 0.0f, 0.0f), 0) << side;
            EXPECT_EQ(none.filter(&f.tile, f.matches, 1.0f), CDctGroupFilter::kWrongTileSize) << side;

            CDctGroupFilter moved;
            ASSERT_EQ(moved.setup(f.matches, f.table.data(), 0.0f, 0.0f), 1);
            // The false side goes on a separate header, which leaves f.tile intact for the
            // following passes.
            GIMG<float> claimed(f.W, f.H, f.tile.data, f.tile.step);
            (across ? moved.tileWidth : moved.tileHeight) = side;
            (across ? claimed.roiWidth : claimed.roiHeight) = side;
            EXPECT_EQ(moved.filter(&claimed, f.matches, 1.0f), CDctGroupFilter::kWrongTileSize) << side;
        }
    }
    // A tile under a block on both sides has negative position counts;
    // their product is no range of blocks, so a record that follows them
    // is refused before a block is read above the tile.
    GIMG<float> small(4, 4);
    for (int y = 0; y < 4; ++y) std::fill(small.row(y), small.row(y) + 4, 0.5f);
    BMResult tiny;
    tiny.configure(4, 4, 8, 4, 8);
    CDctGroupFilter tinyFilter;
    // Set-up accepts a tile smaller than a block, so the refusal has to come from filter.
    ASSERT_EQ(tinyFilter.setup(tiny, f.table.data(), 0.0f, 0.0f), 1);
    tiny.nx = tiny.ny = -3;
    // One reference with eight positions and eight distances keeps the array sizes consistent with
    // the counts.
    tiny.refCols = tiny.refRows = 1;
    tiny.positions = {0, 1, 2, 3, 4, 5, 6, 8};  // (-3) x (-3) = 9 "positions"
    tiny.distances.assign(8, 0.0f);
    EXPECT_EQ(tinyFilter.filter(&small, tiny, 1.0f), CDctGroupFilter::kWrongTileSize);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(small.row(y)[x], 0.5f);

    BMResult edge = f.matches;
    // The highest valid position must still be accepted, which guards against a limit that is one
    // too strict. On this tile it is 220, or x = 16, y = 12, and its block ends exactly at column
    // 23 and row 19.
    edge.matchPositions(0)[7] = last - 1;  // the last block of the tile
    EXPECT_EQ(filt.filter(&f.tile, edge, 1.0f), CDctGroupFilter::kDone);
}

}  // namespace
