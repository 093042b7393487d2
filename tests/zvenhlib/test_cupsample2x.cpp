/*
 * Checks the guided 2x upsampling of 8-bit, 16-bit and float images, where source pixels land on
 * even destination coordinates and the pixels between them are weighted means steered by guide
 * differences. The integer forms are compared bit for bit with a slow per-pixel reference, which
 * builds its own weight table and placement counts and computes the cell centres before the edge
 * pixels that reuse them. Images sit as regions inside larger buffers filled with a marker value,
 * so a stray or missing write shows up. The exact tests also vary the process-wide OpenMP thread
 * count and put it back at the end.
 */
#include "zvenhlib/cupsample2x.h"

#include <gtest/gtest.h>

#include <climits>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using Img8 = GIMG<unsigned char>;
using ImgF = GIMG<float>;

// An owned image whose region (w x h) sits at (2, 1) inside a larger buffer,
// so that region addressing and row steps are exercised.
template <class T>
std::unique_ptr<GIMG<T>> image(int w, int h, T fill)
{
    // The extra size leaves 2 columns to the left and 3 to the right of the region, and 1 row
    // above and 2 below it.
    auto img = std::make_unique<GIMG<T>>(w + 5, h + 3);
    // Filled through row() before the region is shifted, so the margin carries the fill value too
    // and tests can look for writes outside the region.
    for (int y = 0; y < img->height; ++y)
        std::fill(img->row(y), img->row(y) + img->width, fill);
    img->shiftRoi(2, 1);
    img->roiWidth = w;
    img->roiHeight = h;
    return img;
}

// Takes x before y, relative to the region. The S and D helpers in the tests take the row first,
// so the arguments swap where they call this.
template <class T>
T& px(GIMG<T>& img, int x, int y)
{
    return img.roiRow(y)[x];
}

// Both bounds are inclusive. The generator is passed by reference, so successive calls give
// different images while a fixed seed keeps the whole sequence repeatable.
std::unique_ptr<Img8> randomImage(int w, int h, std::mt19937& rng, int lo = 0, int hi = 255)
{
    auto img = image<unsigned char>(w, h, 0);
    std::uniform_int_distribution<int> v(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px(*img, x, y) = static_cast<unsigned char>(v(rng));
    return img;
}

// Smooth patches with edges: weights from 255 down to 1 all occur.
std::unique_ptr<Img8> patchyGuide(int w, int h, std::mt19937& rng)
{
    auto img = image<unsigned char>(w, h, 0);
    // The highest level plus the highest noise is 250, so the sum fits a byte without wrapping.
    // Two pixels of the same patch level differ by at most 20 per guide, while the two levels can
    // lie up to 230 apart.
    std::uniform_int_distribution<int> noise(0, 20), level(0, 230);
    const int a = level(rng), b = level(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px(*img, x, y) = static_cast<unsigned char>((x * 3 + y * 2) % 17 < 9 ? a + noise(rng) : b + noise(rng));
    return img;
}

// How many of the k rows or columns are placed at o, o + 2, o + 4 and so on in a destination of n.
// The count m is kept only if n / 2 exceeds the last position, else one is dropped: n = 100, k =
// 50, o = 0 gives m = 50, 50 > 98 fails, and 49 are placed, the last at 96. The result can be
// negative, in which case the loops over it do not run.
int placed(int n, int k, int o)
{
    const int m = std::min(n / 2, k);
    return n / 2 > o + 2 * (m - 1) ? m : m - 1;
}

// Rounds in the current floating-point mode, by default to nearest with ties to even. The clamp
// comes before the cast because converting a float outside the range of T is undefined.
template <class T>
T toSample(float v)
{
    constexpr float hi = float(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::nearbyint(v), 0.0f, hi));
}

// Range weights by summed guide difference, straight from their definition:
// 8-bit 255 exp(-d / 2s), 16-bit 65535 exp(-d / 2s), at least 1; the 16-bit
// table gives 1 to the saturated sum 65535.
template <class T>
std::vector<int> referenceWeights(float s)
{
    const int top = std::numeric_limits<T>::max();
    std::vector<int> table(std::size_t(top) + 1);
    for (int i = 0; i <= top; ++i) {
        // At s = 9 a difference of 1 gives 255 * exp(-1 / 18) = 241.2, stored as 241: the fraction
        // is cut off, not rounded.
        const double v = double(top) * std::exp(-0.5 * (i / double(s)));
        // Anything below 2 ends up as 1, never 0, so a sum of weights is always positive and can
        // be divided by.
        table[i] = v < 1.4 ? 1 : int(v);
    }
    // At sigma 1024 the formula already ends at 1 here. The line matters only for sigmas so wide
    // that the curve has not yet died out at 65535.
    if (top == 65535)
        table[65535] = 1;
    return table;
}

// The documented result in destination coordinates, one pixel at a time.
// dst holds each destination's previous values and receives the result.
template <class T>
void referenceUpsample(const std::vector<GIMG<T>*>& src, std::vector<std::vector<T>>& dst,
                       const std::vector<int>& dstW, const std::vector<int>& dstH,
                       const std::vector<GIMG<T>*>& guides, float s)
{
    const int top = std::numeric_limits<T>::max();
    const std::vector<int> table = referenceWeights<T>(s);
    // The first map alone sets the size of the centre grid used for all maps, whereas the coarse
    // copy below goes by each map's own size.
    const int hw = std::min(dstW[0] / 2, src[0]->roiWidth), hh = std::min(dstH[0] / 2, src[0]->roiHeight);
    // The sum is capped after each guide, so it stays a valid table index. Without guides it is 0
    // and every neighbour gets the top weight, which turns the blend into a plain mean.
    auto weight = [&](int ty, int tx, int ny, int nx) {
        int d = 0;
        for (auto* g : guides)
            d = std::min(top, d + std::abs(int(px(*g, tx, ty)) - int(px(*g, nx, ny))));
        return table[d];
    };
    struct Term { int y, x, v; };
    auto blend = [&](int ty, int tx, const Term (&t)[4]) {
        // Bit-exact agreement depends on this arithmetic: single precision, terms added in the
        // listed order, then multiplication by the reciprocal instead of a division. With 16-bit
        // samples one product can reach about 4.3e9, beyond the 2^24 up to which float holds every
        // integer, so a different order can round differently.
        float f = 0.0f, w = 0.0f;
        for (const auto& term : t) {
            const int wt = weight(ty, tx, term.y, term.x);
            f += float(wt) * float(term.v);
            w += float(wt);
        }
        return toSample<T>(f * (1.0f / w));
    };
    for (std::size_t i = 0; i < src.size(); ++i) {
        GIMG<T>& sp = *src[i];
        auto S = [&](int r, int c) { return int(px(sp, c, r)); };
        auto D = [&](int y, int x) -> T& { return dst[i][std::size_t(y) * dstW[i] + x]; };
        // First pass: source pixel (r, c) goes unchanged to destination (2r, 2c).
        for (int r = 0; r < placed(dstH[i], sp.roiHeight, 0); ++r)
            for (int c = 0; c < placed(dstW[i], sp.roiWidth, 0); ++c)
                D(2 * r, 2 * c) = px(sp, c, r);
        // Each cell centre needs four source corners, hence one row and one column fewer than the
        // source grid. Centres are stored already rounded to T, and the edge pixels below blend
        // these rounded values.
        std::vector<std::vector<int>> E(std::max(hh - 1, 0), std::vector<int>(std::max(hw - 1, 0)));
        for (int r = 0; r < hh - 1; ++r)
            for (int c = 0; c < hw - 1; ++c)
                E[r][c] = blend(2 * r + 1, 2 * c + 1,
                                {{2 * r, 2 * c, S(r, c)}, {2 * r + 2, 2 * c, S(r + 1, c)},
                                 {2 * r, 2 * c + 2, S(r, c + 1)}, {2 * r + 2, 2 * c + 2, S(r + 1, c + 1)}});
        // Fewer centres are placed than computed. For a 10 x 10 destination and a 5 x 5 source, E
        // is 4 x 4 but only 3 x 3 of it is placed, at 1, 3 and 5; the centres at 7 still feed the
        // edge pixels in row 6 and column 6.
        for (int r = 0; r < placed(dstH[i], hh - 1, 1); ++r)
            for (int c = 0; c < placed(dstW[i], hw - 1, 1); ++c)
                D(2 * r + 1, 2 * c + 1) = T(E[r][c]);
        // Even rows, odd columns: the source pixels to the left and right, then the centres above
        // and below. The first such row is 2, so row 0 keeps its old values at odd columns.
        for (int r = 0; r < placed(dstH[i], hh - 1, 2); ++r)
            for (int c = 0; c < placed(dstW[i], hw - 1, 1); ++c)
                D(2 * r + 2, 2 * c + 1) =
                    blend(2 * r + 2, 2 * c + 1,
                          {{2 * r + 2, 2 * c, S(r + 1, c)}, {2 * r + 2, 2 * c + 2, S(r + 1, c + 1)},
                           {2 * r + 1, 2 * c + 1, E[r][c]}, {2 * r + 3, 2 * c + 1, E[r + 1][c]}});
        // The same with the axes swapped: source pixels above and below, centres to the left and
        // right, starting at column 2.
        for (int r = 0; r < placed(dstH[i], hh - 1, 1); ++r)
            for (int c = 0; c < placed(dstW[i], hw - 1, 2); ++c)
                D(2 * r + 1, 2 * c + 2) =
                    blend(2 * r + 1, 2 * c + 2,
                          {{2 * r, 2 * c + 2, S(r, c + 1)}, {2 * r + 2, 2 * c + 2, S(r + 1, c + 1)},
                           {2 * r + 1, 2 * c + 1, E[r][c]}, {2 * r + 1, 2 * c + 3, E[r][c + 1]}});
    }
}

// The pointers do not own the images, so the vector of owners must outlive them. Calling data() on
// the returned temporary is fine inside an argument list, since it lives until the full call has
// ended.
template <class T>
std::vector<GIMG<T>*> ptrs(const std::vector<std::unique_ptr<GIMG<T>>>& v)
{
    std::vector<GIMG<T>*> p;
    for (auto& i : v)
        p.push_back(i.get());
    return p;
}

TEST(UpsampleTables, WeightTableAndPlacedCounts)
{
    unsigned char t9[256], t10[256];
    zvenh::upsampleWeightTable(9.0f, t9);
    zvenh::upsampleWeightTable(10.0f, t10);
    const int head9[] = {255, 241, 228, 215, 204}, head10[] = {255, 242, 230, 219, 208};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t9[i], head9[i]);
        EXPECT_EQ(t10[i], head10[i]);
    }
    // The last differences with a weight above 1: 255 * exp(-87 / 18) = 2.03 is stored as 2, while
    // 88 gives 1.92 and so 1. At scale 10 the same step lies between 96 (2.10) and 97 (1.996).
    EXPECT_GT(t9[87], 1);
    EXPECT_GT(t10[96], 1);
    for (int i = 88; i < 256; ++i)
        EXPECT_EQ(t9[i], 1) << i;
    for (int i = 97; i < 256; ++i)
        EXPECT_EQ(t10[i], 1) << i;

    // Only {4, 1, 1} keeps its full count, as 2 > 1 + 0 holds. With offset 2 the same sizes give 2
    // > 2, which fails, and nothing is placed.
    struct { int n, k, o, count; } counts[] = {
        {100, 50, 0, 49}, {100, 49, 1, 48}, {100, 49, 2, 48}, {4, 2, 0, 1}, {4, 1, 1, 1},
        {4, 1, 2, 0},     {10, 5, 0, 4},    {101, 51, 0, 49}, {8, 4, 0, 3}, {6, 3, 0, 2},
    };
    for (auto c : counts)
        EXPECT_EQ(zvenh::upsamplePlacedCount(c.n, c.k, c.o), c.count) << c.n << " " << c.k << " " << c.o;
    // Any ints: the rule in 64 bits, held above INT_MIN.
    auto rule = [](long long n, long long k, long long o) {
        // Plain int would overflow here: for k = INT_MIN the term 2 * (m - 1) is about -4.3e9.
        const long long half = n / 2, m = std::min(half, k);
        return std::max<long long>(half > o + 2 * (m - 1) ? m : m - 1, INT_MIN);
    };
    const int big = INT_MAX, small = INT_MIN;
    struct { int n, k, o; } far[] = {
        {big, big, big}, {100, 50, big}, {100, small, 0}, {100, 50, small}, {small, small, small},
        {big, 1, small}, {0, small, big}, {-7, 3, 0},
    };
    for (auto c : far)
        EXPECT_EQ(zvenh::upsamplePlacedCount(c.n, c.k, c.o), rule(c.n, c.k, c.o)) << c.n << " " << c.k << " " << c.o;
}

// Which destination pixels are written: everything up to row and column
// `last`, except row 0 at odd columns and column 0 at odd rows.
TEST(Upsample, WritesTheDocumentedPixelsAndLeavesTheRest)
{
    std::mt19937 rng(5);
    // lastX and lastY follow from the placed counts: 10 pixels and 5 source columns place 4 coarse
    // columns, the last at 6. In the 4 x 4 case one coarse pixel and one centre are placed and no
    // edge pixels, so no single limit describes it and -1 marks it.
    struct Case { int dw, dh, sw, sh, lastX, lastY; } cases[] = {
        {100, 100, 50, 50, 96, 96}, {10, 10, 5, 5, 6, 6}, {21, 15, 11, 8, 16, 10}, {4, 4, 2, 2, -1, -1},
    };
    for (const auto& c : cases) {
        // Source values from 100 to 200 keep every weighted mean in that range as well, so a
        // written pixel can never be mistaken for the fill value 7.
        auto src = randomImage(c.sw, c.sh, rng, 100, 200);
        auto dst = image<unsigned char>(c.dw, c.dh, 7);
        std::vector<std::unique_ptr<Img8>> guides;
        for (int l = 0; l < 3; ++l)
            guides.push_back(patchyGuide(c.dw, c.dh, rng));
        Img8* s = src.get();
        Img8* d = dst.get();
        ASSERT_EQ(CUpSampleZV2X(&s, &d, 1, ptrs(guides).data(), 3, 9.0f), 1);
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                bool written = y <= c.lastY && x <= c.lastX && !(y == 0 && x % 2) && !(x == 0 && y % 2);
                if (c.lastX < 0)  // the 4 x 4 case: only the coarse (0, 0) and the centre (1, 1)
                    written = (x == 0 && y == 0) || (x == 1 && y == 1);
                ASSERT_EQ(px(*dst, x, y) != 7, written) << c.dw << "x" << c.dh << " at " << x << "," << y;
            }
        // Nothing outside the destination's region was touched.
        for (int y = 0; y < dst->height; ++y)
            for (int x = 0; x < dst->width; ++x) {
                // The offsets 2 and 1 repeat the region shift made in image() and must change
                // along with it.
                const bool inside = y >= 1 && y < 1 + c.dh && x >= 2 && x < 2 + c.dw;
                if (!inside) {
                    ASSERT_EQ(dst->row(y)[x], 7);
                }
            }
        // The coarse grid carries the source unchanged.
        EXPECT_EQ(px(*dst, 0, 0), px(*src, 0, 0));
        EXPECT_EQ(px(*dst, 2, 2), c.lastX < 0 ? 7 : px(*src, 1, 1));
    }
}

TEST(Upsample, PlainMeanWithoutGuidesRoundsTheHalfUp)
{
    // Neighbours 0, 0, 255, 255 at weight 255 each: 130050 * (1 / 1020) in
    // single precision is 127.50000763 -> 128.
    auto src = image<unsigned char>(2, 2, 0);
    px(*src, 1, 0) = 255;
    px(*src, 1, 1) = 255;
    auto dst = image<unsigned char>(4, 4, 7);
    Img8* s = src.get();
    Img8* d = dst.get();
    // A null guide array goes with a guide count of 0. The scale has no influence then, since
    // every summed difference is 0.
    ASSERT_EQ(CUpSampleZV2X(&s, &d, 1, nullptr, 0, 9.0f), 1);
    EXPECT_EQ(px(*dst, 1, 1), 128);
}

TEST(Upsample, GuideEdgeAlmostRemovesTheFarSide)
{
    // Target and top neighbours share their colour; the bottom neighbours
    // differ by 30 in each of three guides (sum 90, weight 1 at scale 9):
    // 2 * 255 / (2 * 255 + 2) -> 1.
    auto src = image<unsigned char>(2, 2, 0);
    px(*src, 0, 1) = 255;
    px(*src, 1, 1) = 255;
    auto dst = image<unsigned char>(4, 4, 7);
    std::vector<std::unique_ptr<Img8>> guides;
    for (int l = 0; l < 3; ++l) {
        guides.push_back(image<unsigned char>(4, 4, 100));
        // The sum of 90 lies just past 88, the first difference whose weight is 1 at scale 9. The
        // target (1, 1) and the top neighbours stay at 100, so their weight is the full 255.
        px(*guides[l], 0, 2) = 130;
        px(*guides[l], 2, 2) = 130;
    }
    Img8* s = src.get();
    Img8* d = dst.get();
    ASSERT_EQ(CUpSampleZV2X(&s, &d, 1, ptrs(guides).data(), 3, 9.0f), 1);
    EXPECT_EQ(px(*dst, 1, 1), 1);
}

TEST(Upsample, RefusesWithNothingWritten)
{
    std::mt19937 rng(9);
    // Four is the largest number of maps and of guides accepted in these tests, so five is the
    // first count beyond it. A 20-pixel destination needs 10 source pixels and guides of its full
    // size, so 9 and 19 each fall one short. With the second source too small, the first map has
    // to stay unwritten as well, which means that sizes are checked for all maps up front.
    struct Case { const char* what; int maps, guides, smallSrc, smallGuide; } cases[] = {
        {"five guides", 1, 5, 0, 0},  {"five maps", 5, 3, 0, 0}, {"no map", 0, 3, 0, 0},
        {"second source too small", 2, 3, 1, 0}, {"guide too small", 1, 3, 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Img8>> src, dst, guides;
        // At least one image is built even for the case without maps, so that the refusal rests on
        // the count and not on empty arrays.
        for (int i = 0; i < std::max(c.maps, 1); ++i) {
            src.push_back(randomImage(i == 1 && c.smallSrc ? 9 : 10, 10, rng));
            dst.push_back(image<unsigned char>(20, 20, 7));
        }
        for (int l = 0; l < c.guides; ++l)
            guides.push_back(patchyGuide(l == 0 && c.smallGuide ? 19 : 20, 20, rng));
        EXPECT_EQ(CUpSampleZV2X(ptrs(src).data(), ptrs(dst).data(), c.maps, ptrs(guides).data(), c.guides, 9.0f), 0)
            << c.what;
        for (auto& d : dst)
            for (int y = 0; y < d->height; ++y)
                for (int x = 0; x < d->width; ++x)
                    ASSERT_EQ(d->row(y)[x], 7) << c.what;
    }
}

// Destination regions claim any number of rows over 20 x 20 buffers: none
// (0, -1, INT_MIN) places nothing; half of INT_MAX rows for each of three
// maps is a stage-1 image past the int range, which cannot be had (102)
// before anything is written.
TEST(Upsample, DestinationRowsAtTheEndsOfTheIntRange)
{
    std::mt19937 rng(13);
    struct Case { int dstRows, srcRows, maps; bool throws; } cases[] = {
        {0, 10, 1, false}, {-1, 10, 3, false}, {INT_MIN, 10, 4, false}, {INT_MAX, INT_MAX / 2, 3, true},
        {INT_MAX, INT_MAX, 4, true},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Img8>> src, dst;
        for (int i = 0; i < c.maps; ++i) {
            src.push_back(randomImage(10, 10, rng));
            // Only the stated height changes; the buffer keeps its few rows. Code that walked the
            // claimed rows would leave the buffer.
            src.back()->roiHeight = c.srcRows;
            dst.push_back(image<unsigned char>(20, 20, 7));
            dst.back()->roiHeight = c.dstRows;
        }
        // Start values that neither outcome produces: a normal return has to replace -1 by 1, and
        // a throw has to replace 0 by the error code.
        int code = 0, result = -1;
        try {
            result = CUpSampleZV2X(ptrs(src).data(), ptrs(dst).data(), c.maps, nullptr, 0, 9.0f);
        } catch (int thrown) {
            code = thrown;
        }
        if (c.throws) {
            EXPECT_EQ(code, zvcode::kImageAlloc) << c.dstRows << " rows, " << c.maps << " maps";
        } else {
            EXPECT_EQ(code, 0) << c.dstRows << " rows";
            EXPECT_EQ(result, 1) << c.dstRows << " rows";
        }
        for (auto& d : dst)
            for (int y = 0; y < d->height; ++y)
                for (int x = 0; x < d->width; ++x)
                    ASSERT_EQ(d->row(y)[x], 7) << c.dstRows << " rows at " << x << "," << y;
    }
}

// Bit-exact agreement with the per-pixel definition, for several map and
// guide counts, odd sizes and thread counts.
TEST(Upsample, MatchesTheDefinitionExactlyForAnyThreadCount)
{
    // The first two cases and the last give sources larger than half of an odd destination or an
    // exact half of an even one; the case with 0 guides covers the plain mean, and 4 maps and 4
    // guides are the upper counts.
    struct Case { int dw, dh, sw, sh, maps, guides; float s; } cases[] = {
        {37, 29, 19, 15, 1, 3, 9.0f}, {40, 30, 20, 15, 2, 4, 10.0f}, {64, 48, 33, 25, 4, 1, 9.0f},
        {9, 7, 5, 4, 3, 0, 9.0f},     {4, 4, 2, 2, 1, 3, 9.0f},      {130, 66, 65, 33, 1, 3, 9.0f},
        {401, 330, 201, 165, 2, 3, 9.0f},  // large enough to run on several threads
    };
    std::mt19937 rng(21);
    // The thread count is global to the process, so it is saved here for the tests that run later.
    const int saved = omp_get_max_threads();
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Img8>> src, guides;
        for (int i = 0; i < c.maps; ++i)
            src.push_back(randomImage(c.sw, c.sh, rng));
        for (int l = 0; l < c.guides; ++l)
            guides.push_back(patchyGuide(c.dw, c.dh, rng));
        // Random old contents instead of a constant: the reference starts from a copy of them, so
        // a pixel that should have been left alone is compared with its own previous value.
        std::vector<std::vector<std::uint8_t>> before(c.maps), expected;
        for (auto& b : before) {
            b.resize(std::size_t(c.dw) * c.dh);
            for (auto& v : b)
                v = static_cast<std::uint8_t>(rng());
        }
        expected = before;
        referenceUpsample(ptrs(src), expected, std::vector<int>(c.maps, c.dw), std::vector<int>(c.maps, c.dh),
                          ptrs(guides), c.s);
        for (int threads : {1, 4, 8}) {
            omp_set_num_threads(threads);
            // A fresh destination with the same old contents for each thread count, so that one
            // run cannot hide what the next one fails to write.
            std::vector<std::unique_ptr<Img8>> dst;
            for (int i = 0; i < c.maps; ++i) {
                dst.push_back(image<unsigned char>(c.dw, c.dh, 0));
                for (int y = 0; y < c.dh; ++y)
                    for (int x = 0; x < c.dw; ++x)
                        px(*dst[i], x, y) = before[i][std::size_t(y) * c.dw + x];
            }
            ASSERT_EQ(CUpSampleZV2X(ptrs(src).data(), ptrs(dst).data(), c.maps, ptrs(guides).data(), c.guides, c.s),
                      1);
            for (int i = 0; i < c.maps; ++i)
                for (int y = 0; y < c.dh; ++y)
                    for (int x = 0; x < c.dw; ++x)
                        ASSERT_EQ(px(*dst[i], x, y), expected[i][std::size_t(y) * c.dw + x])
                            << c.dw << "x" << c.dh << " map " << i << " at " << x << "," << y << " threads "
                            << threads;
        }
    }
    omp_set_num_threads(saved);
}

TEST(UpsampleFloat, LinearWeightsFollowTheKnots)
{
    const float s = 9.0f;
    // x is the difference divided by 2s and w lies close to exp(-x). At s = 9 the second knot is
    // therefore reached at a difference of 18 * 0.2012 = 3.62. The tolerance is relative, because
    // the weights span almost six orders of magnitude.
    struct { double x, w; } knots[] = {{0.0, 1.0},
                                       {0.201189354, 0.817757547},
                                       {1.37583756, 0.252627909},
                                       {4.62774754, 0.0097767543},
                                       {13.3672533, 1.5655811e-06}};
    for (auto k : knots)
        EXPECT_NEAR(zvenh::upsampleWeightLinear(float(2 * s * k.x), s), k.w, k.w * 1e-5) << k.x;
    // Linear between knots, the last knot's weight from the far knot on.
    EXPECT_NEAR(zvenh::upsampleWeightLinear(float(s * 0.201189354), s), (1.0 + 0.817757547) / 2, 1e-6);
    // 200000 / 18 is far past the last knot. The exponential itself would underflow to 0 there,
    // but the weight stays at a small positive value.
    EXPECT_NEAR(zvenh::upsampleWeightLinear(200000.0f, s), 1.73719177e-12, 1e-18);
}

TEST(UpsampleFloat, SamePixelsAsTheByteFormWithUnroundedMeans)
{
    // Uniform guides: every new pixel is the plain mean of its neighbours, kept in float.
    const int sw = 6, sh = 5, dw = 12, dh = 10;
    auto src = image<float>(sw, sh, 0.0f);
    // The product is reduced first: y * 7 % 5 runs through 0, 2, 4, 1, 3, so the rows do not rise
    // evenly and a mix-up of neighbouring rows changes the means.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            px(*src, x, y) = float(x * 3 + y * 7 % 5);
    // The source holds no negative values, so no mean of it can equal the fill value -1.
    auto dst = image<float>(dw, dh, -1.0f);
    std::vector<std::unique_ptr<ImgF>> guides;
    for (int l = 0; l < 3; ++l)
        guides.push_back(image<float>(dw, dh, 0.25f * l));
    ImgF* s = src.get();
    ImgF* d = dst.get();
    ASSERT_EQ(CUpSampleZV2X(&s, &d, 1, ptrs(guides).data(), 3, 9.0f), 1);
    auto S = [&](int r, int c) { return px(*src, c, r); };
    auto D = [&](int y, int x) { return px(*dst, x, y); };
    // Cell centre (odd y, odd x), also where it is computed but not placed.
    auto centre = [&](int y, int x) {
        // Integer division maps an odd coordinate to the source pixel before it. For (1, 1) the
        // corners are 0, 2, 3 and 5, and their mean 2.5 is a value an integer image could not
        // hold.
        return (S(y / 2, x / 2) + S(y / 2 + 1, x / 2) + S(y / 2, x / 2 + 1) + S(y / 2 + 1, x / 2 + 1)) / 4;
    };
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Width 12 places 5 of 6 coarse columns, the last at 8; height 10 places 4 of 5 rows,
            // the last at 6.
            const bool written = y <= 6 && x <= 8 && !(y == 0 && x % 2) && !(x == 0 && y % 2);
            if (!written) {
                EXPECT_EQ(D(y, x), -1.0f) << x << "," << y;
                continue;
            }
            float want;
            if (y % 2 == 0 && x % 2 == 0)
                want = S(y / 2, x / 2);
            else if (y % 2 && x % 2)
                want = centre(y, x);
            else if (y % 2 == 0)
                want = (S(y / 2, x / 2) + S(y / 2, x / 2 + 1) + centre(y - 1, x) + centre(y + 1, x)) / 4;
            else
                want = (S(y / 2, x / 2) + S(y / 2 + 1, x / 2) + centre(y, x - 1) + centre(y, x + 1)) / 4;
            EXPECT_NEAR(D(y, x), want, 1e-4f) << x << "," << y;
        }
}

using Img16 = GIMG<unsigned short>;

std::unique_ptr<Img16> random16(int w, int h, std::mt19937& rng, int lo, int hi)
{
    auto img = image<unsigned short>(w, h, 0);
    std::uniform_int_distribution<int> v(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px(*img, x, y) = static_cast<unsigned short>(v(rng));
    return img;
}

// Patches a few thousand apart with noise of a few hundred: at sigma 1024
// weights from 65535 down to 1 all occur, and a large step between patches
// saturates the summed difference of several guides.
std::unique_ptr<Img16> patchy16(int w, int h, std::mt19937& rng, int step)
{
    auto img = image<unsigned short>(w, h, 0);
    // The level leaves room for the step and the noise: with step 40000 it is at most 24935, and
    // 24935 + 40000 + 600 is exactly 65535, so the cast never wraps.
    std::uniform_int_distribution<int> noise(0, 600), level(0, 65535 - step - 600);
    const int a = level(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px(*img, x, y) = static_cast<unsigned short>(((x * 5 + y * 3) % 13 < 6 ? a : a + step) + noise(rng));
    return img;
}

TEST(Upsample16, WeightTable)
{
    std::vector<unsigned short> t(zvenh::kUpsampleTable16uSize);
    // Sigma 3 is the steep case: the weight is already 1 from a difference of 63 on, so nearly the
    // whole table is at its floor.
    for (float sigma : {1024.0f, 3.0f}) {
        zvenh::upsampleWeightTable16u(sigma, t.data());
        const std::vector<int> want = referenceWeights<unsigned short>(sigma);
        for (int i = 0; i < 65536; ++i)
            ASSERT_EQ(t[i], want[i]) << "sigma " << sigma << " at " << i;
        EXPECT_EQ(t[65536], 1);
    }
    // The loop above left the table at sigma 3, so it has to be filled again before the fixed
    // values are checked.
    zvenh::upsampleWeightTable16u(1024.0f, t.data());
    EXPECT_EQ(t[0], 65535);
    EXPECT_EQ(t[1024], 39748);  // 65535 exp(-0.5)
    EXPECT_EQ(t[65535], 1);     // a saturated sum counts as unrelated
}

// Bit-exact agreement with the per-pixel definition, including difference
// sums that saturate at 65535 and sources at the top of the range.
TEST(Upsample16, MatchesTheDefinitionExactly)
{
    // Saturation needs several guides: three steps of 30000 or two of 40000 add up to more than
    // 65535 and are capped there, while a single guide cannot exceed it.
    struct Case { int dw, dh, sw, sh, maps, guides, step; float s; } cases[] = {
        {37, 29, 19, 15, 1, 1, 3000, 1024.0f}, {40, 31, 20, 16, 2, 3, 30000, 1024.0f},
        {10, 10, 5, 5, 1, 2, 40000, 64.0f},    {402, 331, 201, 166, 1, 1, 5000, 1024.0f},
    };
    std::mt19937 rng(77);
    const int saved = omp_get_max_threads();
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<Img16>> src, guides;
        for (int i = 0; i < c.maps; ++i)
            src.push_back(random16(c.sw, c.sh, rng, 0, 65535));
        for (int l = 0; l < c.guides; ++l)
            guides.push_back(patchy16(c.dw, c.dh, rng, c.step));
        // The reference starts from 7, the fill value of the destinations below, so pixels that
        // are not written compare equal.
        std::vector<std::vector<unsigned short>> expected(c.maps, std::vector<unsigned short>(std::size_t(c.dw) * c.dh, 7));
        referenceUpsample(ptrs(src), expected, std::vector<int>(c.maps, c.dw), std::vector<int>(c.maps, c.dh),
                          ptrs(guides), c.s);
        for (int threads : {1, 4}) {
            omp_set_num_threads(threads);
            std::vector<std::unique_ptr<Img16>> dst;
            for (int i = 0; i < c.maps; ++i)
                dst.push_back(image<unsigned short>(c.dw, c.dh, 7));
            ASSERT_EQ(CUpSampleZV2X(ptrs(src).data(), ptrs(dst).data(), c.maps, ptrs(guides).data(), c.guides, c.s),
                      1);
            for (int i = 0; i < c.maps; ++i)
                for (int y = 0; y < c.dh; ++y)
                    for (int x = 0; x < c.dw; ++x)
                        ASSERT_EQ(px(*dst[i], x, y), expected[i][std::size_t(y) * c.dw + x])
                            << c.dw << "x" << c.dh << " map " << i << " at " << x << "," << y << " threads "
                            << threads;
        }
    }
    omp_set_num_threads(saved);

    // Five guides: refused before anything is written.
    auto src = random16(5, 5, rng, 0, 65535);
    auto dst = image<unsigned short>(10, 10, 7);
    std::vector<std::unique_ptr<Img16>> five;
    for (int l = 0; l < 5; ++l)
        five.push_back(patchy16(10, 10, rng, 100));
    Img16* sp = src.get();
    Img16* dp = dst.get();
    EXPECT_EQ(CUpSampleZV2X(&sp, &dp, 1, ptrs(five).data(), 5, 1024.0f), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(px(*dst, x, y), 7);
}

// The signed form is the unsigned form on top-bit-flipped samples; its
// inputs and the destination pixels it does not write come back unchanged.
TEST(Upsample16, SignedFormFlipsAroundTheUnsignedOne)
{
    std::mt19937 rng(3);
    const int dw = 22, dh = 17, sw = 11, sh = 9;
    auto srcU = random16(sw, sh, rng, 0, 65535);
    auto guideU = patchy16(dw, dh, rng, 4000);
    auto dstU = image<unsigned short>(dw, dh, 0x8007);
    auto srcS = image<short>(sw, sh, 0);
    auto guideS = image<short>(dw, dh, 0);
    auto dstS = image<short>(dw, dh, 7);  // 7 is 0x8007 with its top bit flipped
    // Flipping the top bit adds 32768, so -1 becomes 32767 and 0 becomes 32768. Order and
    // differences between samples are unchanged, which is why both forms must find the same
    // weights.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            px(*srcS, x, y) = static_cast<short>(px(*srcU, x, y) ^ 0x8000);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            px(*guideS, x, y) = static_cast<short>(px(*guideU, x, y) ^ 0x8000);
    // Copies of the inputs, taken before the call, show whether the signed form leaves source and
    // guide as they were.
    std::vector<short> srcBefore, guideBefore;
    for (int y = 0; y < sh; ++y)
        srcBefore.insert(srcBefore.end(), srcS->roiRow(y), srcS->roiRow(y) + sw);
    for (int y = 0; y < dh; ++y)
        guideBefore.insert(guideBefore.end(), guideS->roiRow(y), guideS->roiRow(y) + dw);

    Img16* su = srcU.get();
    Img16* du = dstU.get();
    Img16* gu = guideU.get();
    ASSERT_EQ(CUpSampleZV2X(&su, &du, 1, &gu, 1, 1024.0f), 1);
    GIMG<short>* ss = srcS.get();
    GIMG<short>* ds = dstS.get();
    GIMG<short>* gs = guideS.get();
    ASSERT_EQ(CUpSampleZV2X(&ss, &ds, 1, &gs, 1, 1024.0f), 1);

    // The cast to unsigned short has to come before the flip: a negative short would otherwise be
    // widened with its sign bits and never match the unsigned result.
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            ASSERT_EQ(static_cast<unsigned short>(px(*dstS, x, y)) ^ 0x8000, px(*dstU, x, y)) << x << "," << y;
    EXPECT_EQ(px(*dstS, 1, 0), 7);  // not written: unchanged
    // With 22 x 17 pixels the last written column is 18 and the last written row 12, so the far
    // corner lies well outside.
    EXPECT_EQ(px(*dstS, dw - 1, dh - 1), 7);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            ASSERT_EQ(px(*srcS, x, y), srcBefore[std::size_t(y) * sw + x]);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            ASSERT_EQ(px(*guideS, x, y), guideBefore[std::size_t(y) * dw + x]);
}

} // namespace
