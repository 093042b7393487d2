// 16-bit Laplacian pyramid: reduce and expand against plain references of
// their definitions, exact collapse, level bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "zvenhlib/PyramidLap16s.h"

namespace {

// The weights add up to 16384 (820 + 4096 + 6552 + 4096 + 820), so reduce keeps a constant plane
// exactly. In expand a pixel meets only the weights that fall on even rows and columns, and these
// add up to 4096 for each parity: 4*41 + 4*328 + 2620, 4*205 + 2*1638, or 4*1024. Changing a
// single weight breaks both sums.
const int kW[5][5] = {{41, 205, 328, 205, 41},
                      {205, 1024, 1638, 1024, 205},
                      {328, 1638, 2620, 1638, 328},
                      {205, 1024, 1638, 1024, 205},
                      {41, 205, 328, 205, 41}};

struct Plane {
    int w, h;
    std::vector<int> v;
    int at(int x, int y) const { return v[y * w + x]; }
};

// Copies the region only, row by row, so planes with different row strides compare equal when
// their pixels do. The result is independent of later writes to the image.
Plane fromImage(const GIMG<short>& g)
{
    Plane p{g.roiWidth, g.roiHeight, {}};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.v.push_back(g.roiRow(y)[x]);
    return p;
}

// R: replicated border, floor of the weighted sum / 16384.
Plane refReduce(const Plane& f)
{
    Plane c{f.w / 2, f.h / 2, {}};
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            long long s = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    s += kW[dy + 2][dx + 2] *
                         f.at(std::clamp(2 * x + dx, 0, f.w - 1), std::clamp(2 * y + dy, 0, f.h - 1));
            // Floor and integer division differ for negative sums: -1 / 16384 must give -1 here,
            // not 0. Dividing by a power of two is exact in double, so the floor sees the true
            // quotient.
            c.v.push_back(static_cast<int>(std::floor(s / 16384.0)));
        }
    return c;
}

// E: zero-inserted image filtered by W, / 4096 rounded half to even, saturated.
Plane refExpand(const Plane& c, int w, int h)
{
    Plane f{w, h, {}};
    for (int Y = 0; Y < h; ++Y)
        for (int X = 0; X < w; ++X) {
            long long s = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int y = Y + dy, x = X + dx;
                    // Coarse samples beyond the plane count as zero and the divisor stays 4096, so
                    // the result is pulled towards zero near the edges, unlike in reduce with its
                    // replicated border.
                    if (y >= 0 && x >= 0 && y % 2 == 0 && x % 2 == 0 && y / 2 < c.h && x / 2 < c.w)
                        s += kW[dy + 2][dx + 2] * c.at(x / 2, y / 2);
                }
            // Ties matter for the exact comparison: a sum of 2048 is 0.5 and gives 0, while 6144
            // is 1.5 and gives 2.
            const double q = std::nearbyint(s / 4096.0);  // default mode: ties to even
            f.v.push_back(static_cast<int>(std::clamp(q, -32768.0, 32767.0)));
        }
    return f;
}

Plane sub(const Plane& a, const Plane& b)
{
    Plane d = a;
    // The difference of two 16-bit values can need 17 bits: 32767 - (-32768) = 65535 is held at
    // 32767.
    for (std::size_t i = 0; i < d.v.size(); ++i)
        d.v[i] = std::clamp(a.v[i] - b.v[i], -32768, 32767);
    return d;
}

void fillRandom(GIMG<short>& g, unsigned seed, int lo, int hi)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(lo, hi);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            g.row(y)[x] = static_cast<short>(u(rng));
}

TEST(PyramidLap16s, LevelsMatchTheReferenceDecomposition)
{
    // Full-range values: reduce and expand saturate where the reference does.
    for (auto [w, h] : {std::pair{37, 29}, std::pair{64, 48}}) {
        GIMG<short> base(w, h);
        fillRandom(base, 3 + w, -32768, 32767);
        // Taken before the pyramid exists, so the expected levels do not depend on what
        // construction does to the base image.
        const Plane g0 = fromImage(base);
        CPyramidLap16s pyr(&base, 2);
        ASSERT_EQ(pyr.levelCount(), 2);
        // Two levels mean two detail planes plus the twice reduced remainder at index 2. For 37 x
        // 29 the sides go to 18 x 14 and then 9 x 7, rounding down.
        const Plane g1 = refReduce(g0), g2 = refReduce(g1);
        const Plane l0 = sub(g0, refExpand(g1, g0.w, g0.h)), l1 = sub(g1, refExpand(g2, g1.w, g1.h));
        EXPECT_EQ(fromImage(*pyr.level(0)).v, l0.v);
        EXPECT_EQ(fromImage(*pyr.level(1)).v, l1.v);
        EXPECT_EQ(fromImage(*pyr.level(2)).v, g2.v);
    }
}

TEST(PyramidLap16s, CollapseOfItsOwnDecompositionIsExact)
{
    GIMG<short> base(101, 101);
    // Within +-12000 a detail value is at most 24000 in size, so the 16-bit subtraction never
    // saturates and adding the same expansion back restores each pixel exactly.
    fillRandom(base, 7, -12000, 12000);
    const Plane original = fromImage(base);
    CPyramidLap16s pyr(&base, 3);
    EXPECT_EQ(pyr.level(1)->roiWidth, 50);
    EXPECT_EQ(pyr.level(2)->roiWidth, 25);
    EXPECT_EQ(pyr.level(3)->roiWidth, 12);
    // The return value is the index of the top level that remains; once it is 0, a further call
    // has nothing to collapse and returns 0 again.
    EXPECT_EQ(pyr.collapseTop(), 2);
    EXPECT_EQ(pyr.collapseTop(), 1);
    EXPECT_EQ(pyr.collapseTop(), 0);
    EXPECT_EQ(pyr.collapseTop(), 0);
    EXPECT_EQ(fromImage(base).v, original.v);
}

TEST(PyramidLap16s, ConstantPlaneHasDetailOnlyAlongTheEdges)
{
    GIMG<short> base(96, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            base.row(y)[x] = 5000;
    CPyramidLap16s pyr(&base, 3);
    const GIMG<short>* top = pyr.level(3);
    for (int y = 0; y < top->roiHeight; ++y)
        for (int x = 0; x < top->roiWidth; ++x)
            ASSERT_EQ(top->roiRow(y)[x], 5000);
    for (int k = 0; k < 3; ++k) {
        const GIMG<short>* l = pyr.level(k);
        // The kernel reaches two pixels, so only the outer two rows and columns can miss coarse
        // samples. Inside them expand returns 5000 and the detail is 0.
        for (int y = 2; y < l->roiHeight - 2; ++y)
            for (int x = 2; x < l->roiWidth - 2; ++x)
                ASSERT_EQ(l->roiRow(y)[x], 0) << "level " << k << " at " << x << "," << y;
    }
    while (pyr.collapseTop() > 0) {
    }
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ(base.row(y)[x], 5000);
}

TEST(PyramidLap16s, FoldMovesDetailDownAndKeepsTheImage)
{
    GIMG<short> base(64, 64);
    // With +-8000 each detail plane stays within 16000, so level 0 plus an expanded level 1 stays
    // within 32000 and folding cannot saturate.
    fillRandom(base, 9, -8000, 8000);
    const Plane original = fromImage(base);
    CPyramidLap16s pyr(&base, 3);
    const Plane level1 = fromImage(*pyr.level(1));
    // The bottom level has no finer one to receive its detail, and index 3 is the remainder, not a
    // detail plane. Both are refused with 0 and leave level 1 as it was.
    EXPECT_EQ(pyr.foldLevel(0), 0);
    EXPECT_EQ(pyr.foldLevel(3), 0);
    EXPECT_EQ(fromImage(*pyr.level(1)).v, level1.v);
    EXPECT_EQ(pyr.foldLevel(1), 3);
    for (int v : fromImage(*pyr.level(1)).v)
        ASSERT_EQ(v, 0);
    while (pyr.collapseTop() > 0) {
    }
    // E rounds, so E(a) + E(b) and E(a + b) may differ by one.
    const Plane folded = fromImage(base);
    // Two halves show the difference of one: each rounds to 0 alone, but their sum rounds to 1.
    for (std::size_t i = 0; i < folded.v.size(); ++i)
        ASSERT_LE(std::abs(folded.v[i] - original.v[i]), 1) << i;
}

TEST(PyramidLap16s, RefusedRequestsAndSizes)
{
    GIMG<short> base(32, 32);
    fillRandom(base, 11, -100, 100);
    const Plane original = fromImage(base);
    CPyramidLap16s none(&base, 8);
    EXPECT_EQ(none.levelCount(), -1);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(none.level(k), nullptr);
    EXPECT_EQ(none.collapseTop(), 0);
    EXPECT_EQ(fromImage(base).v, original.v);

    CPyramidLap16s pyr(&base, 2);
    GIMG<short> wrong(15, 16), right(16, 16);
    // The target must be twice the size of the 8 x 8 top level. The index 999 is not an error: the
    // expected pixels are those of level 2, the top one.
    EXPECT_EQ(pyr.expandLevel(&wrong, 999), 0);
    EXPECT_EQ(pyr.expandLevel(&right, 999), 1);
    EXPECT_EQ(fromImage(right).v, refExpand(fromImage(*pyr.level(2)), 16, 16).v);

    // A fine plane claiming a side at the int range's end (a header over a
    // small buffer) has no padded copy: the allocation failure 102, with
    // neither plane written.
    GIMG<short> coarse(16, 16);
    fillRandom(coarse, 12, -100, 100);
    const Plane baseBefore = fromImage(base), coarseBefore = fromImage(coarse);
    // With two border pixels on each side, INT_MAX - 3 is the first side whose padded length
    // overflows int, and INT_MAX - 4 the last whose padded length still fits. Both sides of that
    // limit must end in the same code.
    for (const auto& [w, h] : {std::pair{INT_MAX, 32}, std::pair{32, INT_MAX}, std::pair{INT_MAX - 3, INT_MAX - 3},
                               std::pair{INT_MAX - 4, 32}}) {
        GIMG<short> claimed(32, 32, base.data, base.step);
        claimed.roiWidth = w, claimed.roiHeight = h;
        int code = 0;
        try {
            CPyramidLap16s::reduce2xLap(&claimed, &coarse);
        } catch (int c) {
            code = c;
        }
        EXPECT_EQ(code, 102) << w << " x " << h;
    }
    EXPECT_EQ(fromImage(base).v, baseBefore.v);
    EXPECT_EQ(fromImage(coarse).v, coarseBefore.v);
}

}  // namespace
