/*
 * Checks an in-place joint bilateral filter for 8-bit planes, and the two tables its weights come
 * from, against hand-worked numbers and a plain per-pixel formula. Planes with padded rows are
 * filled with constant, patchy or random bytes, and a small wrapper turns lists of them into the
 * pointer arrays the filter takes. The reference reads the maps and writes to copies, so it has to
 * run on maps the filter has not yet changed. Its integer rounding and its order of float
 * additions are part of what is expected, because results are compared byte for byte. Refused
 * calls are checked on the whole buffers, padding included.
 */
#include "zvenhlib/cblfrgb.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "zvutils/zvimg.h"

namespace {

// A width x height 8-bit plane with a padded row step.
struct Plane {
    int width, height, step;
    std::vector<std::uint8_t> bytes;
    // bytes is sized from step, so step has to stay declared before it: members are initialised in
    // the order of their declaration.
    Plane(int w, int h, int pad = 3) : width(w), height(h), step(w + pad), bytes(std::size_t(step) * h, 0) {}
    std::uint8_t& at(int x, int y) { return bytes[std::size_t(y) * step + x]; }
    std::uint8_t at(int x, int y) const { return bytes[std::size_t(y) * step + x]; }
    std::uint8_t* data() { return bytes.data(); }
};

// The padding gets the value v too, so a test may compare the whole buffer with v.
Plane filled(int w, int h, std::uint8_t v, int pad = 3)
{
    Plane p(w, h, pad);
    std::fill(p.bytes.begin(), p.bytes.end(), v);
    return p;
}

// Guides with flat patches (small noise) split by hard edges, so that both
// strong and vanishing weights occur.
Plane patchyGuide(int w, int h, std::mt19937& rng, int pad)
{
    Plane p(w, h, pad);
    // The highest level plus the highest noise is 246, so the sum fits a byte without wrapping.
    std::uniform_int_distribution<int> noise(0, 6), level(0, 240);
    const int a = level(rng), b = level(rng), c = level(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Level a fills the triangle at the top left; the rest is vertical stripes, four
            // columns of b and then three of c.
            const int base = x + y < (w + h) / 2 ? a : (x % 7 < 4 ? b : c);
            p.at(x, y) = static_cast<std::uint8_t>(base + noise(rng));
        }
    return p;
}

// Fills the padding with random bytes as well, so that a write there changes a buffer compared as
// a whole.
Plane randomMap(int w, int h, std::mt19937& rng, int pad)
{
    Plane p(w, h, pad);
    std::uniform_int_distribution<int> v(0, 255);
    for (auto& b : p.bytes)
        b = static_cast<std::uint8_t>(v(rng));
    return p;
}

// Divides a non-negative v by 128, rounding to nearest with ties to the even quotient: 64 gives 0,
// 192 (1.5) gives 2 and 320 (2.5) gives 2 again.
int roundHalfEvenDiv128(int v)
{
    int q = v / 128, rem = v % 128;
    if (rem > 64 || (rem == 64 && (q & 1)))
        ++q;
    return q;
}

// Under the default rounding mode nearbyint also takes ties to even, so 80.5 becomes 80. The clamp
// comes before the cast, which would be undefined for a float out of range.
std::uint8_t toByte(float v)
{
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
}

// The documented per-pixel formula, evaluated pixel by pixel with the
// offsets in row-major order.
void referenceFilter(const std::vector<Plane*>& maps, const std::vector<Plane*>& guides, int r, float sr,
                     float ss, float e, std::vector<Plane>& out)
{
    // Range weight per guide difference, cut down to an integer: for sr = 15 and v = 5 it is 255 *
    // exp(-1/3) = 182.7, stored as 182.
    int lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = static_cast<int>(255.0 * std::exp(-3.0 * (v / double(sr)) * (v / double(sr))));
    const int w = maps[0]->width, h = maps[0]->height;
    // The outputs start as copies of the maps, so the frame of r pixels that the loops below leave
    // out keeps its input.
    for (std::size_t j = 0; j < maps.size(); ++j)
        out.push_back(*maps[j]);
    for (int y = r; y < h - r; ++y)
        for (int x = r; x < w - r; ++x) {
            std::vector<float> acc(maps.size());
            // The pixel itself gets the weight 255 * e, tiny for a small e. It decides the result
            // only when the neighbours have no weight, and then keeps wsum above 0 and the pixel
            // at its own value.
            for (std::size_t j = 0; j < maps.size(); ++j)
                acc[j] = float(maps[j]->at(x, y)) * (255.0f * e);
            float wsum = 255.0f * e;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    if (!dx && !dy)
                        continue;
                    // The absolute differences are summed over the guides and held at 255, so d is
                    // a valid index: differences of 200 and 100 give 255, not 300.
                    int d = 0;
                    for (auto* g : guides)
                        d = std::min(255, d + std::abs(g->at(x + dx, y + dy) - g->at(x, y)));
                    // The spatial factor is cut to an integer before it meets the range weight. At
                    // ss = 0.825 a direct neighbour has k = 61 and, with equal guides, the weight
                    // 255 * 61 / 128 = 121.5, rounded to 122; a diagonal one has k = 29 and the
                    // weight 58.
                    const int k = static_cast<int>(128.0f * expf(-float(dx * dx + dy * dy) / (2.0f * ss * ss)));
                    const int wt = roundHalfEvenDiv128(lut[d] * k);
                    for (std::size_t j = 0; j < maps.size(); ++j)
                        acc[j] += float(wt) * float(maps[j]->at(x + dx, y + dy));
                    wsum += float(wt);
                }
            // Multiplying by the rounded reciprocal can differ in the last bit from dividing by
            // wsum, so an exact comparison needs this form.
            const float inv = 1.0f / wsum;
            for (std::size_t j = 0; j < maps.size(); ++j)
                out[j].at(x, y) = toByte(acc[j] * inv);
        }
}

// Runs CBLFRGB on the planes behind the pointers, which are changed in place although the vectors
// are copies. Size and row step are taken from the first map and the step of the guides from the
// first guide, so the planes of each list must agree in these, and maps must not be empty.
int filter(std::vector<Plane*> maps, std::vector<Plane*> guides, int r, float sr = 15.0f, float ss = 0.825f,
           float e = 1e-6f)
{
    std::vector<unsigned char*> m, g;
    for (auto* p : maps)
        m.push_back(p->data());
    for (auto* p : guides)
        g.push_back(p->data());
    return CBLFRGB(maps[0]->width, maps[0]->height, m.data(), maps[0]->step, int(m.size()),
                   g.empty() ? nullptr : g.data(), guides.empty() ? 0 : guides[0]->step, int(g.size()), r, sr,
                   ss, e);
}

TEST(BilateralTables, RangeAndSpatialFactorsMatchTheirDefinitions)
{
    unsigned char t15[256], t10[256];
    zvenh::bilateralRangeTable(15.0f, t15);
    zvenh::bilateralRangeTable(10.0f, t10);
    const int head[] = {255, 251, 241, 226, 206, 182, 157, 132, 108, 86, 67, 50, 37, 26, 18, 12, 8, 5, 3, 2, 1};
    for (int v = 0; v < 21; ++v)
        EXPECT_EQ(t15[v], head[v]) << "v=" << v;
    for (int v = 21; v < 256; ++v)
        EXPECT_EQ(t15[v], 0) << "v=" << v;
    // 255 * exp(-3 * 1.3 * 1.3) = 1.6 still gives 1 at v = 13; at v = 14 it is 0.71 and is cut to
    // 0. The same ratio of 1.4 ends the table for 15 at v = 21.
    EXPECT_GT(t10[13], 0);
    for (int v = 14; v < 256; ++v)
        EXPECT_EQ(t10[v], 0) << "v=" << v;

    // The factor depends on the squared distance alone, so signs do not matter: 61.4, 29.4, 6.8
    // and 3.3 for squares 1, 2, 4 and 5 are cut down, and 0.36 for 8 becomes 0.
    struct { int dx, dy, k; } spatial[] = {{1, 0, 61}, {0, -1, 61}, {1, 1, 29}, {-1, 1, 29},
                                           {2, 0, 6},  {1, 2, 3},   {2, 2, 0},  {3, 0, 0}};
    for (auto s : spatial)
        EXPECT_EQ(zvenh::bilateralSpatialFactor(s.dx, s.dy, 0.825f), s.k) << s.dx << "," << s.dy;

    // Offsets of any size: the squared distance is exact before it becomes a
    // float, so wide scales still weigh far offsets by their true distance.
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    auto reference = [](long double dx, long double dy, float scale) {
        const float d2 = static_cast<float>(dx * dx + dy * dy);
        const float k = 128.0f * expf(-d2 / (2.0f * scale * scale));
        return k >= 0.0f ? static_cast<int>(k) : 0;
    };
    // 46341 is the first integer whose square exceeds the int range, and INT_MIN in both
    // directions gives 2^63, one more than a signed 64-bit integer holds.
    struct Far { int dx, dy; float scale; } far[] = {
        {46341, 0, 1e5f},   {-46341, 0, 1e5f}, {46341, 46341, 1e5f}, {0, -65536, 1e5f}, {big, 0, 1e9f},
        {small, 0, 1e9f},   {small, small, 1e9f}, {big, big, 2e9f},   {small, big, 0.825f}, {1, -1, 1e9f},
        {0, 0, 0.825f},     {-1, 0, 0.825f},
    };
    for (const auto& f : far)
        EXPECT_EQ(zvenh::bilateralSpatialFactor(f.dx, f.dy, f.scale), reference(f.dx, f.dy, f.scale))
            << f.dx << "," << f.dy << " at " << f.scale;
    EXPECT_GT(zvenh::bilateralSpatialFactor(46341, 0, 1e5f), 100);  // 128 exp(-0.107)
}

TEST(Bilateral, RefusesWithoutTouchingTheMaps)
{
    std::mt19937 rng(1);
    // The small images fail because the inner rectangle is just one pixel wide or high, such as 5
    // - 2 * 2 = 1; a 4 x 4 image at radius 1, with 2 x 2 inner pixels, is served in the exact test
    // below.
    struct Case { const char* what; int w, h, r, maps, guides; } cases[] = {
        {"radius 0", 8, 8, 0, 1, 3},       {"radius 4", 12, 12, 4, 1, 3},  {"5x5 at radius 2", 5, 5, 2, 1, 3},
        {"3x3 at radius 1", 3, 3, 1, 1, 3}, {"inner 1 wide", 3, 9, 1, 1, 3}, {"no map", 8, 8, 1, 0, 3},
        {"five maps", 8, 8, 1, 5, 3},       {"no guide", 8, 8, 1, 1, 0},
        {"width 0", 0, 8, 1, 1, 3},         {"height -1", 8, -1, 1, 1, 3},  {"width INT_MIN", INT_MIN, 8, 1, 1, 3},
        {"height INT_MIN at radius 3", 8, INT_MIN, 3, 1, 3},
    };
    for (const auto& c : cases) {
        // Sizes that no buffer has are passed as they are over 8 x 8 maps:
        // nothing may be read.
        const int aw = c.w >= 1 && c.w <= 64 ? c.w : 8, ah = c.h >= 1 && c.h <= 64 ? c.h : 8;
        std::vector<Plane> maps, guides;
        // One map is made even for the case without maps, as its step and pointer are used for the
        // call; only the count passed is 0.
        for (int j = 0; j < std::max(c.maps, 1); ++j)
            maps.push_back(randomMap(aw, ah, rng, 2));
        for (int l = 0; l < c.guides; ++l)
            guides.push_back(patchyGuide(aw, ah, rng, 1));
        const auto before = maps;
        std::vector<unsigned char*> m, g;
        for (auto& p : maps)
            m.push_back(p.data());
        for (auto& p : guides)
            g.push_back(p.data());
        EXPECT_EQ(CBLFRGB(c.w, c.h, m.data(), maps[0].step, c.maps, g.empty() ? nullptr : g.data(),
                          aw + 1, c.guides, c.r, 15.0f, 0.825f, 1e-6f),
                  0)
            << c.what;
        for (std::size_t j = 0; j < maps.size(); ++j)
            EXPECT_EQ(maps[j].bytes, before[j].bytes) << c.what;
    }

    // Four maps INT_MAX rows high have more inner rows together than an int
    // holds: their result image cannot be had, before anything is read.
    std::vector<Plane> maps, guides;
    std::vector<unsigned char*> m, g;
    for (int j = 0; j < 4; ++j)
        maps.push_back(randomMap(8, 8, rng, 2));
    guides.push_back(patchyGuide(8, 8, rng, 1));
    const auto before = maps;
    for (auto& p : maps)
        m.push_back(p.data());
    g.push_back(guides[0].data());
    int code = 0;
    // At radius 1 each map would have INT_MAX - 2 inner rows. The refusal arrives as a thrown int
    // instead of a return value, and code stays 0 if nothing is thrown.
    try {
        CBLFRGB(8, INT_MAX, m.data(), maps[0].step, 4, g.data(), 9, 1, 1, 15.0f, 0.825f, 1e-6f);
    } catch (int thrown) {
        code = thrown;
    }
    EXPECT_EQ(code, zvcode::kImageAlloc);
    for (std::size_t j = 0; j < maps.size(); ++j)
        EXPECT_EQ(maps[j].bytes, before[j].bytes);
}

TEST(Bilateral, UniformGuideGivesTheNeighbourMeanWithWeights122And58)
{
    // Inner pixel (2, 2) of a 5 x 5 map: direct neighbours 10, 20, 30, 40,
    // diagonal ones 200, own value 255:
    // (122 * 100 + 58 * 800 + 2.55e-4 * 255) / (720 + 2.55e-4) = 81.3889 -> 81.
    Plane map = filled(5, 5, 200);
    map.at(2, 2) = 255;
    map.at(2, 1) = 10;
    map.at(1, 2) = 20;
    map.at(3, 2) = 30;
    map.at(2, 3) = 40;
    // Constant guides make each difference 0, whatever their levels, so the spatial factors alone
    // set the weights: 4 * 122 + 4 * 58 = 720.
    Plane guide = filled(5, 5, 90);
    Plane g2 = filled(5, 5, 7);
    ASSERT_EQ(filter({&map}, {&guide, &g2}, 1), 1);
    EXPECT_EQ(map.at(2, 2), 81);
    // (1, 1): direct 200, 200, 10, 20; diagonal 200, 200, 200, 255
    // -> (122 * 430 + 58 * 855) / 720 = 141.74 -> 142.
    EXPECT_EQ(map.at(1, 1), 142);
}

TEST(Bilateral, PixelWithoutSimilarNeighboursKeepsItsValueAndIsIgnoredByThem)
{
    // Guide 0 everywhere except 21 at (3, 3): every neighbour of (3, 3)
    // differs by 21, weight 0, so (3, 3) keeps its own value, and its
    // neighbours average only the other seven.
    Plane map = filled(7, 7, 100, 0);
    map.at(3, 3) = 13;
    Plane guide = filled(7, 7, 0);
    // 21 is the smallest difference with weight 0 at the default range scale of 15.
    guide.at(3, 3) = 21;
    ASSERT_EQ(filter({&map}, {&guide}, 1), 1);
    EXPECT_EQ(map.at(3, 3), 13);
    for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x)
            if (x != 3 || y != 3) {
                // If the 13 took part, a direct neighbour of (3, 3) would become (598 * 100 + 122
                // * 13) / 720 = 85.3 instead of 100.
                EXPECT_EQ(map.at(x, y), 100) << x << "," << y;
            }
}

TEST(Bilateral, ConstantMapsStayConstantUnderAnyGuide)
{
    std::mt19937 rng(3);
    // The values at and next to both ends of the byte range would reveal a sum times reciprocal
    // that rounds to the wrong side.
    for (int v : {0, 1, 127, 254, 255}) {
        Plane map = filled(23, 17, static_cast<std::uint8_t>(v));
        Plane g1 = patchyGuide(23, 17, rng, 2), g2 = randomMap(23, 17, rng, 2), g3 = patchyGuide(23, 17, rng, 2);
        ASSERT_EQ(filter({&map}, {&g1, &g2, &g3}, 2), 1);
        for (auto b : map.bytes)
            ASSERT_EQ(b, v);
    }
}

// The filter must equal the per-pixel formula bit for bit, write only the
// inner rectangle, and give the same bytes for any thread count.
TEST(Bilateral, MatchesTheFormulaExactlyForAnyThreadCount)
{
    struct Case { int w, h, r, maps, guides; float sr, ss, e; } cases[] = {
        {41, 33, 1, 1, 3, 15.0f, 0.825f, 1e-6f}, {40, 31, 1, 2, 3, 10.0f, 0.825f, 1e-6f},
        {29, 37, 2, 4, 1, 15.0f, 1.5f, 1e-3f},   {33, 27, 3, 3, 5, 25.0f, 2.0f, 1e-6f},
        {4, 4, 1, 1, 2, 15.0f, 0.825f, 1e-6f},
        {262, 150, 1, 1, 3, 15.0f, 0.825f, 1e-6f},  // large enough to run on several threads
    };
    std::mt19937 rng(11);
    const int saved = omp_get_max_threads();
    for (const auto& c : cases) {
        std::vector<Plane> maps, guides;
        for (int j = 0; j < c.maps; ++j)
            maps.push_back(randomMap(c.w, c.h, rng, 5));
        for (int l = 0; l < c.guides; ++l)
            guides.push_back(patchyGuide(c.w, c.h, rng, 2));
        // The pointers are taken once the vectors are full, since a later push_back could move the
        // planes.
        std::vector<Plane*> mp, gp;
        for (auto& p : maps)
            mp.push_back(&p);
        for (auto& p : guides)
            gp.push_back(&p);
        std::vector<Plane> expected;
        referenceFilter(mp, gp, c.r, c.sr, c.ss, c.e, expected);

        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            // Each thread count starts from a fresh copy, as the filter overwrites its maps.
            std::vector<Plane> run = maps;
            std::vector<Plane*> rp;
            for (auto& p : run)
                rp.push_back(&p);
            ASSERT_EQ(filter(rp, gp, c.r, c.sr, c.ss, c.e), 1);
            // The loops cover the full width and height, so the frame is checked against the input
            // as well as the inner rectangle against the formula.
            for (int j = 0; j < c.maps; ++j)
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        ASSERT_EQ(run[j].at(x, y), expected[j].at(x, y))
                            << "map " << j << " at " << x << "," << y << " r=" << c.r << " threads=" << threads;
        }
    }
    // The thread setting outlives the test, so the tests that follow get the earlier one back.
    omp_set_num_threads(saved);
}

} // namespace
