// Matting solver: the assembled Laplacian against a direct transcription of
// the window formula, its independence of the thread count, and solves whose
// answer is known.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "zvmasklib/mattinglaplacian.h"
#include "zvmasklib/mattingsolver.h"
#include "zvutils/zvsparse.h"

namespace {

// One test image as tightly packed byte planes, all with stride w. In constraint 255 marks a known
// pixel and 0 an unknown one; solving writes its answer into alpha in place, so a test that solves
// again needs a fresh copy.
struct Region {
    int w, h;
    std::vector<uint8_t> r, g, b, constraint, alpha;
    // The vector sizes read the members w and h, which must therefore stay declared ahead of the
    // vectors. Buffers start zeroed: until a test fills them, the pixels are black and unknown.
    Region(int w_, int h_) : w(w_), h(h_), r(w * h), g(w * h), b(w * h), constraint(w * h), alpha(w * h) {}
    unsigned char* planes[3];
    // The pointers are set anew at each call because a copied Region would otherwise still carry
    // pointers into the buffers of the one it was copied from.
    unsigned char* const* planePtrs()
    {
        planes[0] = r.data();
        planes[1] = g.data();
        planes[2] = b.data();
        return planes;
    }
    int solve(MattingSolver& s)
    {
        return s.solveRegion(planePtrs(), w, w, h, constraint.data(), w, alpha.data(), w);
    }
};

// Fills the colours only; constraint and alpha stay 0 for the caller to set. The fixed seed makes
// a failure repeatable.
Region randomRegion(int w, int h, unsigned seed)
{
    Region reg(w, h);
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        reg.r[i] = rng() & 255;
        reg.g[i] = rng() & 255;
        reg.b[i] = rng() & 255;
    }
    return reg;
}

// Dense matting Laplacian of all windows that touch an unknown pixel, written
// straight from the window formula (L = sum over windows of D - A).
std::vector<double> denseLaplacian(const Region& reg, const std::vector<uint8_t>& windowMap, double eps)
{
    const int w = reg.w, h = reg.h, N = w * h;
    // N x N doubles limit this to tiny regions: 11 x 9 pixels already need 99 * 99 = 9801 cells.
    std::vector<double> L((size_t)N * N, 0.0);
    // (i, j) is the top-left corner of a 3 x 3 window, so the bounds admit just the windows lying
    // wholly inside the region.
    for (int i = 0; i + 2 < h; ++i)
        for (int j = 0; j + 2 < w; ++j) {
            // The map is read at the window's centre. Nonzero there means that all nine pixels are
            // known, and such a window adds nothing to the system.
            if (windowMap[(i + 1) * w + j + 1] != 0)
                continue;
            int idx[9];
            double I[9][3], m[3] = {0, 0, 0};
            for (int a = 0; a < 9; ++a) {
                // a runs over the window row by row: a = 5 gives row 1, column 2.
                idx[a] = (i + a / 3) * w + j + a % 3;
                I[a][0] = reg.r[idx[a]] / 255.0;
                I[a][1] = reg.g[idx[a]] / 255.0;
                I[a][2] = reg.b[idx[a]] / 255.0;
                for (int c = 0; c < 3; ++c)
                    m[c] += I[a][c] / 9;
            }
            double S[3][3];
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 3; ++d) {
                    double s = 0;
                    for (int a = 0; a < 9; ++a)
                        s += I[a][c] * I[a][d];
                    // Covariance as mean of products minus product of means. The eps / 9 on the
                    // diagonal keeps the matrix invertible when the window has one colour and the
                    // covariance is zero.
                    S[c][d] = s / 9 - m[c] * m[d] + (c == d ? eps / 9 : 0);
                }
            // Gauss-Jordan inverse.
            double M[3][6];
            // The left half holds S and the right half the identity; once the left half is reduced
            // to the identity, columns 3 to 5 hold the inverse, read below as M[c][d + 3].
            for (int c = 0; c < 3; ++c)
                for (int d = 0; d < 6; ++d)
                    M[c][d] = d < 3 ? S[c][d] : (d - 3 == c);
            for (int c = 0; c < 3; ++c) {
                // Picks the largest remaining entry of the column as pivot, so that a small
                // diagonal entry is not divided by.
                int piv = c;
                for (int r = c + 1; r < 3; ++r)
                    if (std::fabs(M[r][c]) > std::fabs(M[piv][c]))
                        piv = r;
                for (int d = 0; d < 6; ++d)
                    std::swap(M[c][d], M[piv][d]);
                const double p = M[c][c];
                for (int d = 0; d < 6; ++d)
                    M[c][d] /= p;
                for (int r = 0; r < 3; ++r)
                    if (r != c) {
                        // Taken before the loop, which overwrites M[r][c] itself when d reaches c.
                        const double f = M[r][c];
                        for (int d = 0; d < 6; ++d)
                            M[r][d] -= f * M[c][d];
                    }
            }
            for (int a = 0; a < 9; ++a)
                for (int b = 0; b < 9; ++b) {
                    double q = 0;
                    for (int c = 0; c < 3; ++c)
                        for (int d = 0; d < 3; ++d)
                            q += (I[a][c] - m[c]) * M[c][d + 3] * (I[b][d] - m[d]);
                    const double A = (1 + q) / 9;
                    // Adding A to the diagonal and subtracting it from column b keeps the row sums
                    // at zero. For a == b the two cancel, so a pixel's affinity to itself leaves
                    // no trace.
                    L[(size_t)idx[a] * N + idx[a]] += A;  // degree
                    L[(size_t)idx[a] * N + idx[b]] -= A;
                }
        }
    return L;
}

// Two byte maps of the region's size. window is 0 where the 3 x 3 block around a pixel holds an
// unknown one; var is 0 where a pixel takes part in such a block and so becomes a variable of the
// system.
struct Maps {
    std::vector<uint8_t> window, var;
};

// The second erosion must read the first one's result. Away from the frame, one unknown pixel
// gives 3 x 3 zeros in window and 5 x 5 zeros in var.
Maps erodedMaps(const Region& reg)
{
    Maps m{std::vector<uint8_t>(reg.w * reg.h), std::vector<uint8_t>(reg.w * reg.h)};
    zvmatting::erode3x3Replicate(reg.constraint.data(), reg.w, m.window.data(), reg.w, reg.w, reg.h);
    zvmatting::erode3x3Replicate(m.window.data(), reg.w, m.var.data(), reg.w, reg.w, reg.h);
    return m;
}

// Builds the system under test. On return varIndex holds a pixel's variable number, or -1 for a
// pixel outside the system. The 1e-7 has to equal the eps given to denseLaplacian, or the two
// matrices are not comparable.
zvmatting::MattingSystem assemble(Region& reg, const Maps& m, std::vector<int>& varIndex)
{
    zvmatting::MattingSystem sys;
    const zvmatting::PlaneSet ps{{reg.r.data(), reg.g.data(), reg.b.data()}, reg.w};
    zvmatting::buildMattingSystem(ps, reg.w, reg.h, m.window.data(), reg.w, m.var.data(), reg.w,
                                  reg.constraint.data(), reg.w, reg.alpha.data(), reg.w, 1e-7, varIndex, sys);
    return sys;
}

} // namespace

TEST(MattingLaplacian, MatchesWindowFormulaOnRandomColours)
{
    Region reg = randomRegion(11, 9, 7);
    // Known everywhere except a blob touching the left edge and one pixel
    // near the bottom-right corner.
    for (int i = 0; i < reg.w * reg.h; ++i) {
        reg.constraint[i] = 255;
        // Varied alphas let the right-hand side check notice a value fetched from the wrong pixel.
        reg.alpha[i] = (i * 37) & 255;
    }
    for (int y = 2; y <= 4; ++y)
        for (int x = 0; x <= 2; ++x)
            reg.constraint[y * reg.w + x] = 0;
    // The variables around this pixel start at column 7 while those of the blob end at column 4,
    // so the system falls into two groups with no entry between them.
    reg.constraint[7 * reg.w + 9] = 0;

    const Maps m = erodedMaps(reg);
    std::vector<int> varIndex;
    const zvmatting::MattingSystem sys = assemble(reg, m, varIndex);
    const std::vector<double> L = denseLaplacian(reg, m.window, 1e-7);
    const int N = reg.w * reg.h;

    // Rebuild the dense upper triangle from the CSR rows.
    std::vector<int> pixelOf(sys.n);
    // Inverts varIndex, so that the checks below hold for whatever order the variables are
    // numbered in.
    for (int p = 0; p < N; ++p)
        if (m.var[p] == 0) {
            ASSERT_GE(varIndex[p], 0);
            pixelOf[varIndex[p]] = p;
        } else {
            EXPECT_EQ(varIndex[p], -1);
        }
    int entries = 0;
    for (int i = 0; i < sys.n; ++i) {
        const int p = pixelOf[i];
        // rowStart and cols count from 1, hence the - 1 at each use. Starting at the diagonal with
        // ascending columns means that a row stores just its part of the upper triangle.
        ASSERT_EQ(sys.cols[sys.rowStart[i] - 1], i + 1) << "row " << i << " must start with its diagonal";
        int lastCol = 0;
        for (int k = sys.rowStart[i] - 1; k < sys.rowStart[i + 1] - 1; ++k) {
            const int j = sys.cols[k] - 1;
            EXPECT_GT(j + 1, lastCol) << "columns ascend";
            lastCol = j + 1;
            const int q = pixelOf[j];
            // A known pixel adds its constraint, 255, to the diagonal. This ties it to its given
            // alpha by a heavy weight instead of removing it from the system; an unknown pixel
            // adds 0.
            const double expected = L[(size_t)p * N + q] + (p == q ? reg.constraint[p] : 0);
            // The tolerance grows with the entry: a diagonal near 256 may be off by about 2.6e-4,
            // a small coupling by about 1e-6.
            EXPECT_NEAR(sys.values[k], expected, 1e-6 * (1 + std::fabs(expected))) << p << "," << q;
            ++entries;
        }
        // Alpha enters on a 0 to 1 scale times the weight: a known 128 gives 255 * 128 / 255 =
        // 128. An unknown pixel gives 0 whatever its alpha byte holds.
        EXPECT_DOUBLE_EQ(sys.rhs[i], reg.constraint[p] * reg.alpha[p] / 255.0);
    }
    // Every nonzero of the dense upper triangle among the variables is stored.
    int denseEntries = 0;
    // Comparing with exactly 0.0 works because cells of pixel pairs that share no window are never
    // touched. The count finds entries missing from the sparse rows, which the loop above cannot
    // see.
    for (int i = 0; i < sys.n; ++i)
        for (int j = i; j < sys.n; ++j)
            denseEntries += i == j || L[(size_t)pixelOf[i] * N + pixelOf[j]] != 0.0;
    EXPECT_EQ(entries, denseEntries);
}

// With one colour the deviations from the mean vanish, so q = 0 and the nine affinities are 1 / 9.
// A diagonal cell then gets 1 - 1 / 9 = 8 / 9 plus its constraint.
TEST(MattingLaplacian, UniformWindowGivesEqualAffinities)
{
    Region reg(3, 3);
    for (int i = 0; i < 9; ++i) {
        reg.r[i] = 90;
        reg.g[i] = 40;
        reg.b[i] = 200;
        reg.constraint[i] = 255;
    }
    reg.constraint[4] = 0;
    const Maps m = erodedMaps(reg);
    std::vector<int> varIndex;
    const zvmatting::MattingSystem sys = assemble(reg, m, varIndex);
    ASSERT_EQ(sys.n, 9);
    // A single window couples all nine pixels, and the upper triangle with diagonal has 9 * 10 / 2
    // = 45 entries.
    ASSERT_EQ(sys.values.size(), 45u);
    for (int i = 0; i < 9; ++i)
        for (int k = sys.rowStart[i] - 1; k < sys.rowStart[i + 1] - 1; ++k) {
            const bool diag = sys.cols[k] == i + 1;
            const double expected = diag ? reg.constraint[i] + 8.0 / 9.0 : -1.0 / 9.0;
            EXPECT_NEAR(sys.values[k], expected, 1e-9);
        }
}

TEST(MattingSolver, SolvesTheSingleWindowExample)
{
    // One colour; corners KEEP, edges CUT, centre unknown: the centre solves
    // to 127.5 and is written truncated; known pixels are never written.
    Region reg(3, 3);
    // Four neighbours at 255 and four at 0 average 4 * 255 / 8 = 127.5. The layout is symmetric
    // about that level, so the slight give of the weighted known pixels cancels out at the centre.
    const uint8_t kinds[9] = {255, 0, 255, 0, 127, 0, 255, 0, 255};
    for (int i = 0; i < 9; ++i) {
        reg.r[i] = reg.g[i] = reg.b[i] = 120;
        reg.constraint[i] = i == 4 ? 0 : 255;
        reg.alpha[i] = kinds[i];
    }
    MattingSolver s;
    EXPECT_EQ(reg.solve(s), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(reg.alpha[i], i == 4 ? 127 : kinds[i]) << i;
}

TEST(MattingSolver, RecoversAlphaOfATwoColourComposite)
{
    // I = a F + (1 - a) B with constant F and B satisfies the local linear
    // model exactly, so the solve returns the alpha ramp it was made from.
    const int w = 48, h = 40;
    Region reg(w, h);
    std::vector<int> truth(w * h);
    const double F[3] = {230, 60, 40}, B[3] = {20, 90, 210};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            // The ramp is 16 columns wide and moves left by 0.3 per row: it starts at column 14 in
            // row 0 and near 2.3 in row 39, leaving known pixels on both sides of each row.
            const double a = std::clamp((x - 14 + 0.3 * y) / 16.0, 0.0, 1.0);
            truth[i] = (int)std::lround(a * 255);
            // The colours are mixed from the rounded alpha, so truth is the value they encode and
            // not merely close to it.
            const double at = truth[i] / 255.0;
            reg.r[i] = (uint8_t)std::lround(at * F[0] + (1 - at) * B[0]);
            reg.g[i] = (uint8_t)std::lround(at * F[1] + (1 - at) * B[1]);
            reg.b[i] = (uint8_t)std::lround(at * F[2] + (1 - at) * B[2]);
            const bool known = truth[i] == 0 || truth[i] == 255;
            reg.constraint[i] = known ? 255 : 0;
            reg.alpha[i] = known ? truth[i] : 127;
        }
    MattingSolver s;
    ASSERT_EQ(reg.solve(s), 0);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
        worst = std::max(worst, std::abs(reg.alpha[i] - truth[i]));
    // Rounding the colours to bytes costs accuracy: red spans 210 levels over the full alpha
    // range, so one level of red is worth about 1.2 levels of alpha.
    EXPECT_LE(worst, 4);
}

TEST(MattingSolver, ResultDoesNotDependOnThreadCount)
{
    // Enough windows (60,000) for the assembly to run in parallel.
    const int w = 1000, h = 120;
    Region base = randomRegion(w, h, 3);
    for (int i = 0; i < w * h; ++i) {
        const int x = i % w;
        // Columns 200 to 701 are unknown, so windows centred on columns 199 to 702 and rows 1 to
        // 118 touch them: 504 * 118 = 59,472.
        base.constraint[i] = (x < 200 || x > 701) ? 255 : 0;
        base.alpha[i] = x < 200 ? 0 : (x > 701 ? 255 : 127);
    }
    const int saved = omp_get_max_threads();
    std::vector<std::vector<uint8_t>> results;
    std::vector<std::vector<double>> matrices;
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        // Solving overwrites alpha, so each thread count gets its own copy and starts from the
        // same input.
        Region reg = base;
        const Maps m = erodedMaps(reg);
        std::vector<int> varIndex;
        matrices.push_back(assemble(reg, m, varIndex).values);
        MattingSolver s;
        ASSERT_EQ(reg.solve(s), 0);
        results.push_back(reg.alpha);
    }
    omp_set_num_threads(saved);
    // Guards the test's own premise: with a smaller region the equalities below could hold without
    // the assembly having run in parallel.
    ASSERT_GE(zvmatting::countMattingWindows(base.constraint.data(), w, w, h), 50000);
    // Exact equality of doubles is intended. Floating-point sums change with the order of their
    // terms, so this fails if the order of accumulation varies with the threads.
    EXPECT_EQ(matrices[0], matrices[1]);
    EXPECT_EQ(matrices[0], matrices[2]);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Code 4 reports that there was nothing to solve, either because no pixel is unknown or because a
// side of 2 leaves no room for a 3 x 3 window. In the latter case the unknown pixel keeps its byte
// too.
TEST(MattingSolver, NothingToSolveLeavesAlphaAlone)
{
    struct Case {
        int w, h;
        bool anyUnknown;
    } cases[] = {{6, 6, false}, {2, 8, true}, {8, 2, true}};
    for (const Case& c : cases) {
        Region reg = randomRegion(c.w, c.h, 11);
        for (int i = 0; i < c.w * c.h; ++i) {
            reg.constraint[i] = (c.anyUnknown && i == 1) ? 0 : 255;
            reg.alpha[i] = (uint8_t)(i * 13);
        }
        const std::vector<uint8_t> before = reg.alpha;
        MattingSolver s;
        EXPECT_EQ(reg.solve(s), 4) << c.w << "x" << c.h;
        EXPECT_EQ(reg.alpha, before);
    }
}

TEST(MattingSolver, FactorBeyondTheMemoryLimitThrows125)
{
    Region reg = randomRegion(20, 20, 5);
    for (int i = 0; i < 400; ++i) {
        // Columns 5 to 19 are unknown, so there is a real system to factorise; without unknown
        // pixels the solve would return 4 instead of reaching the limit.
        reg.constraint[i] = (i % 20 < 5) ? 255 : 0;
        reg.alpha[i] = 255;
    }
    const std::vector<uint8_t> before = reg.alpha;
    ScopedSparseMemoryLimit limit(0);
    MattingSolver s;
    try {
        reg.solve(s);
        FAIL() << "expected a thrown code";
    } catch (int code) {
        EXPECT_EQ(code, 125);
    }
    // A failed solve must leave the caller's alpha as it was, with no partial result written.
    EXPECT_EQ(reg.alpha, before);
}

TEST(MattingSolverTrimap, StretchesLevelsBeforeClassifying)
{
    // A 3 x 5 trimap: too small to hold a window row with unknown pixels
    // around, so only the stretch shows.
    struct Case {
        // out is compared exactly only when it is 0 or 255; the other values just mark the pixel
        // as still unknown. For 5 and 250 the table has 252 reach 255, while 250 and 251 stay
        // below it.
        int lo, hi, in, out;
    } cases[] = {{5, 250, 5, 0}, {5, 250, 127, 126}, {5, 250, 250, 253}, {5, 250, 251, 254}, {5, 250, 252, 255},
                 {0, 255, 127, 127}, {0, 255, 3, 3}};
    for (const Case& c : cases) {
        Region reg(4, 3);
        std::fill(reg.constraint.begin(), reg.constraint.end(), 255);  // also the trimap: KEEP
        // Index 5 is column 1, row 1 of the 4 x 3 region, an inner pixel with a full window around
        // it.
        reg.constraint[5] = (uint8_t)c.in;
        MattingSolver s;
        s.trimapLo = (uint8_t)c.lo;
        s.trimapHi = (uint8_t)c.hi;
        // The trimap is replaced by the alpha in place. The expected code is 0 even when the
        // stretch leaves no unknown pixel, unlike solveRegion, which answers 4 there.
        EXPECT_EQ(s.solveTrimap(reg.planePtrs(), reg.w, reg.w, reg.h, reg.constraint.data(), reg.w), 0);
        // A lone unknown pixel in a 4 x 3 region of one colour solves to the
        // KEEP level around it; known bytes show the stretch.
        if (c.out == 0 || c.out == 255) {
            EXPECT_EQ(reg.constraint[5], c.out) << c.in;
        } else {
            EXPECT_GE(reg.constraint[5], 250) << c.in;
        }
    }
}

TEST(MattingSolverTrimap, SolvesUnknownPixelsBetweenKeepAndCut)
{
    Region reg(24, 12);
    std::vector<uint8_t> trimap(24 * 12);
    for (int i = 0; i < 24 * 12; ++i) {
        const int x = i % 24;
        // The colour changes at column 12, in the middle of the unknown band of columns 8 to 15,
        // so the solved alpha has to switch there and not at the band's borders.
        reg.r[i] = reg.g[i] = reg.b[i] = x < 12 ? 30 : 220;
        trimap[i] = x < 8 ? 0 : (x >= 16 ? 255 : 127);
    }
    MattingSolver s;
    ASSERT_EQ(s.solveTrimap(reg.planePtrs(), 24, 24, 12, trimap.data(), 24), 0);
    for (int y = 0; y < 12; ++y) {
        // Columns 10 and 13 are unknown pixels on either side of the colour step and get some
        // tolerance; columns 2 and 20 are known and must come back exactly.
        EXPECT_LE(trimap[y * 24 + 10], 5);
        EXPECT_GE(trimap[y * 24 + 13], 250);
        EXPECT_EQ(trimap[y * 24 + 2], 0);
        EXPECT_EQ(trimap[y * 24 + 20], 255);
    }
}

TEST(MattingSolverTrimap, SharpeningKeepsExtremesAndFlatAreas)
{
    const int w = 24, h = 12;
    std::vector<uint8_t> map(w * h);
    for (int i = 0; i < w * h; ++i) {
        const int x = i % w;
        map[i] = x < 6 ? 0 : (x < 12 ? 100 : (x < 18 ? 140 : 255));
    }
    const std::vector<uint8_t> before = map;
    postSharpenAlpha(map.data(), w, w, h, 3.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            // The bands of 100 and 140 cover columns 6 to 11 and 12 to 17. Two columns of margin
            // on both sides leave 8 and 9, and 14 and 15.
            const bool flat = x == 8 || x == 9 || x == 14 || x == 15;  // 5 x 5 neighbourhood of one value
            if (before[i] == 0 || before[i] == 255 || flat) {
                EXPECT_EQ(map[i], before[i]) << x << "," << y;
            }
        }
    // Across the 100 | 140 step the contrast grows.
    EXPECT_LT(map[6 * w + 11], 100);
    EXPECT_GT(map[6 * w + 12], 140);
}

// The gain saturates: every g from 255 / 64 on sharpens as 4 does, and every g
// at or below 0 (or not a number, or too small to reach 1 / 64) as 0 does.
TEST(MattingSolverTrimap, SharpeningGainsBeyondTheByteRangeSaturate)
{
    const int w = 24, h = 12;
    std::vector<uint8_t> start(w * h);
    for (int i = 0; i < w * h; ++i)
        start[i] = (uint8_t)(20 + (i * 97 + (i / w) * 31) % 215);  // edges everywhere, no 0 or 255
    auto sharpened = [&](float g) {
        std::vector<uint8_t> map = start;
        postSharpenAlpha(map.data(), w, w, h, g);
        return map;
    };
    const std::vector<uint8_t> strongest = sharpened(4.0f), none = sharpened(0.0f);
    // Without a visible effect of the gain on this map, the comparisons below would hold
    // trivially.
    ASSERT_NE(strongest, none);
    const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
    // In steps of 1 / 64, 1.5e9 becomes 9.6e10, beyond a 32-bit int. Converting such a float to
    // int is undefined in C++, so the gain has to be limited before the conversion.
    for (float g : {1.5e9f, 1e10f, big, inf})
        EXPECT_EQ(sharpened(g), strongest) << g;
    // NaN fails every ordered comparison, so a limit written as a plain comparison can let it
    // through; it has to end up as 0 like the negative gains.
    for (float g : {-1.5e9f, -1e10f, -big, -inf, std::nanf(""), 0.0f, 1e-38f})
        EXPECT_EQ(sharpened(g), none) << g;
}
