#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "kpdll/src/maskalpha_export.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;
using zvmaskalpha::WorkSize;

constexpr double kLargestBudget = 2320000000.0;

TEST(MaskAlphaPlan, WorkingSizeFollowsTheMemoryEstimate)
{
    struct Case { int w, h; float count; double budget; WorkSize size; int ww, wh; double z; };
    const Case cases[] = {
        {1000, 1000, 100000, kLargestBudget, WorkSize::Full, 1000, 1000, 0.2965},
        {2000, 1000, 300000, kLargestBudget, WorkSize::Half, 1000, 500, 0.5085},  // too many pixels for full
        {1200, 1200, 390000, kLargestBudget, WorkSize::Full, 1200, 1200, 0.5746},
        {1200, 1200, 400000, kLargestBudget, WorkSize::Half, 600, 600, 0.5818},   // too many COMPUTE pixels
        {6000, 4000, 10000000, kLargestBudget, WorkSize::Reduced, 2070, 1380, 2.8983},
        // a budget below 10 counts as 500,000,000
        {1000, 1000, 300000, kLargestBudget, WorkSize::Full, 1000, 1000, 0.5034},
        {1000, 1000, 300000, 0.0, WorkSize::Half, 500, 500, 1.0844},
        {1000, 1000, 300000, -1e300, WorkSize::Half, 500, 500, 1.0844},
        {1000, 1000, 300000, NAN, WorkSize::Half, 500, 500, 1.0844},  // not a number: as below 10
        // half of 20000 x 10000 is beyond what the solver takes: reduced to at most 25,000,000 pixels
        {20000, 10000, 0, kLargestBudget, WorkSize::Reduced, 7071, 3535, 1.0171},
    };
    for (const Case& c : cases) {
        const auto plan = zvmaskalpha::planWorkSize(c.w, c.h, c.count, c.budget);
        EXPECT_EQ(plan.size, c.size) << c.w << " x " << c.h << " count " << c.count << " budget " << c.budget;
        EXPECT_EQ(plan.width, c.ww);
        EXPECT_EQ(plan.height, c.wh);
        EXPECT_NEAR(plan.z, c.z, 1e-4);
        EXPECT_LE(double(plan.width) * plan.height, zvmaskalpha::kSolverMaxPixels);
    }
    // Counts the entry refuses leave no working size rather than an undefined one.
    for (float count : {NAN, -1e10f, -INFINITY}) {
        const auto plan = zvmaskalpha::planWorkSize(1000, 1000, count, kLargestBudget);
        EXPECT_EQ(plan.size, WorkSize::Reduced) << count;
        EXPECT_EQ(plan.width, 0) << count;
        EXPECT_EQ(plan.height, 0) << count;
    }
}

TEST(MaskAlphaPlan, ThrownCodesBecomeNegativeResults)
{
    EXPECT_EQ(zvmaskalpha::resultOf([]() -> int { throw 125; }), -875);
    EXPECT_EQ(zvmaskalpha::resultOf([]() -> int { throw 102; }), -898);
    EXPECT_EQ(zvmaskalpha::resultOf([]() -> int { throw std::runtime_error("x"); }), -1000);
    EXPECT_EQ(zvmaskalpha::resultOf([]() -> int { return 1; }), 1);
}

// Three colour planes and a trimap of one size, with padded rows.
struct Scene {
    Plane r, g, b, mask;
    unsigned char* planes[3];
    MaskAlphaParams params{};
    Scene(int w, int h) : r(w, h), g(w, h), b(w, h), mask(w, h)
    {
        planes[0] = r.data(), planes[1] = g.data(), planes[2] = b.data();
        params.planes = planes;
        params.planeStride = r.step;
        params.mask = mask.data();
        params.maskStride = mask.step;
        params.width = w;
        params.height = h;
    }
    // Red subject on the left fading over `band` columns into a blue background;
    // trimap KEEP left of the fade, CUT right of it, COMPUTE over it.
    void paintFade(int fadeStart, int band, int margin)
    {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const double t = std::clamp((x - fadeStart) / double(band), 0.0, 1.0);
                r.at(x, y) = static_cast<unsigned char>(200 - 170 * t + (x * 7 + y * 3) % 5);
                g.at(x, y) = static_cast<unsigned char>(40 + (x + y) % 3);
                b.at(x, y) = static_cast<unsigned char>(30 + 170 * t);
                mask.at(x, y) = x < fadeStart - margin ? 255 : (x >= fadeStart + band + margin ? 0 : 127);
            }
    }
};

int callMaskAlpha(const MaskAlphaParams* p, float count, int hi = 255, int lo = 0, int ahi = 255, int alo = 0)
{
    static const auto fn = trimaptest::resolve<ZvMaskAlphaFn>("zvMaskAlpha");
    return fn(p, 0, hi, lo, ahi, alo, count);
}

TEST(MaskAlphaExport, RejectsBadParametersWithoutTouchingTheMask)
{
    struct Case { const char* what; void (*spoil)(Scene&); float count; int hi, lo, ahi, alo; int want; };
    const Case cases[] = {
        {"no planes", [](Scene& s) { s.params.planes = nullptr; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"missing plane", [](Scene& s) { s.planes[2] = nullptr; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"no mask", [](Scene& s) { s.params.mask = nullptr; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"zero width", [](Scene& s) { s.params.width = 0; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"negative height", [](Scene& s) { s.params.height = -4; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"short plane rows", [](Scene& s) { s.params.planeStride = 5; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"short mask rows", [](Scene& s) { s.params.maskStride = -1; }, 10, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"level above 255", [](Scene&) {}, 10, 256, 0, 255, 0, kMaskAlphaBadParams},
        {"negative level", [](Scene&) {}, 10, 255, 0, 255, -1, kMaskAlphaBadParams},
        {"equal trimap levels", [](Scene&) {}, 10, 100, 100, 255, 0, kMaskAlphaBadParams},
        {"crossed trimap levels", [](Scene&) {}, 10, 50, 200, 255, 0, kMaskAlphaBadParams},
        {"count not a number", [](Scene&) {}, NAN, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"negative count", [](Scene&) {}, -1, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"count -1.5e9", [](Scene&) {}, -1.5e9f, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"count -1e10", [](Scene&) {}, -1e10f, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"count -FLT_MAX", [](Scene&) {}, -FLT_MAX, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"count -inf", [](Scene&) {}, -INFINITY, 255, 0, 255, 0, kMaskAlphaBadParams},
        {"count inf", [](Scene&) {}, INFINITY, 255, 0, 255, 0, kMaskAlphaBadParams},
        // Finite counts far beyond the image shrink the working size to nothing.
        {"count 1.5e9", [](Scene&) {}, 1.5e9f, 255, 0, 255, 0, kMaskAlphaTooSmall},
        {"count 1e10", [](Scene&) {}, 1e10f, 255, 0, 255, 0, kMaskAlphaTooSmall},
        {"count FLT_MAX", [](Scene&) {}, FLT_MAX, 255, 0, 255, 0, kMaskAlphaTooSmall},
    };
    for (const Case& c : cases) {
        Scene s(12, 10);
        s.paintFade(4, 4, 0);
        const auto before = s.mask.bytes;
        c.spoil(s);
        EXPECT_EQ(callMaskAlpha(&s.params, c.count, c.hi, c.lo, c.ahi, c.alo), c.want) << c.what;
        EXPECT_EQ(s.mask.bytes, before) << c.what;
    }
    EXPECT_EQ(callMaskAlpha(nullptr, 10), kMaskAlphaBadParams);
}

// The count only chooses the working size: none, or one below any float's
// resolution, solves at full size as a small count does.
TEST(MaskAlphaExport, CountsNearZeroSolveAtFullSize)
{
    auto solved = [](float count) {
        Scene s(12, 10);
        s.paintFade(4, 4, 0);
        EXPECT_EQ(callMaskAlpha(&s.params, count), 1) << count;
        return s.mask.bytes;
    };
    const auto reference = solved(10);
    EXPECT_EQ(solved(0.0f), reference);
    EXPECT_EQ(solved(1e-38f), reference);
}

TEST(MaskAlphaExport, ImagesTooSmallOrTooThinAreRefused)
{
    // 3 x 3 is below what the solver takes; 3 x 600,000 goes to half size, and
    // its three columns cannot hold the edge fill of the up-sampling.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{3, 600000}}) {
        Scene s(w, h);
        for (auto& v : s.mask.bytes) v = 127;
        const auto before = s.mask.bytes;
        EXPECT_EQ(callMaskAlpha(&s.params, float(w) * h), kMaskAlphaTooSmall) << w << " x " << h;
        EXPECT_EQ(s.mask.bytes, before);
    }
}

int recordTotal(int, int total, void* user)
{
    *static_cast<int*>(user) = total;
    return 1;
}

// Checks the computed mask of a fade scene: marks away from the band survive
// (within `reach` of it the smoothing may soften them), computed alpha lies in
// 1..254 and falls from the subject side to the background side.
void expectFadeMatte(Scene& s, int fadeStart, int band, int reach = 4)
{
    const int w = s.mask.width, h = s.mask.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = s.mask.at(x, y);
            if (x < fadeStart - 2 - reach) {
                EXPECT_EQ(v, 255) << x << "," << y;
            } else if (x >= fadeStart + band + 2 + reach) {
                EXPECT_EQ(v, 0) << x << "," << y;
            }
        }
    const int y = h / 2;
    for (int x = fadeStart - 2; x < fadeStart + band + 2; ++x) {
        const int v = s.mask.at(x, y);
        EXPECT_GE(v, 1) << "column " << x;
        EXPECT_LE(v, 254) << "column " << x;
    }
    EXPECT_GT(s.mask.at(fadeStart, y), 160);
    EXPECT_LT(s.mask.at(fadeStart + band - 1, y), 96);
}

TEST(MaskAlphaExport, FullSizeSolveKeepsMarksAndComputesTheFade)
{
    Scene s(48, 40);
    s.paintFade(20, 8, 2);
    int total = 0;
    s.params.progress = recordTotal;
    s.params.user = &total;
    ASSERT_EQ(callMaskAlpha(&s.params, 12 * 40), 1);
    EXPECT_EQ(total, 130);
    expectFadeMatte(s, 20, 8);
}

TEST(MaskAlphaExport, HalfSizeSolveComesBackToFullSize)
{
    // 1,500,000 pixels: solved at 750 x 1000 and up-sampled.
    Scene s(1500, 1000);
    s.paintFade(700, 24, 2);
    ASSERT_EQ(callMaskAlpha(&s.params, 28 * 1000), 1);
    expectFadeMatte(s, 700, 24);
}

TEST(MaskAlphaExport, ReducedSizeSolveComesBackToFullSize)
{
    // The count only steers the working size: ten million asks for a
    // reduction beyond 2 on any machine, so 400 x 300 is solved near 138 x 104.
    Scene s(400, 300);
    s.paintFade(180, 48, 2);
    ASSERT_EQ(callMaskAlpha(&s.params, 1e7f), 1);
    expectFadeMatte(s, 180, 48, 12);
    // The bottom rows the up-sampling leaves unwritten repeat the last filled row.
    for (int y = 291; y < 300; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(s.mask.at(x, y), s.mask.at(x, 290)) << x << "," << y;
}

TEST(MaskAlphaExport, ComputedExtremesStayApartFromMarks)
{
    // A COMPUTE hole inside a flat KEEP area comes out fully kept and ends as
    // 254; CUT only in a far corner of another colour.
    Scene s(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool corner = x >= 34 && y >= 34;
            s.r.at(x, y) = corner ? 10 : 180;
            s.g.at(x, y) = corner ? 200 : 90;
            s.b.at(x, y) = corner ? 20 : 60;
            s.mask.at(x, y) = corner ? 0 : 255;
        }
    for (int y = 10; y < 16; ++y)
        for (int x = 10; x < 16; ++x) s.mask.at(x, y) = 127;
    ASSERT_EQ(callMaskAlpha(&s.params, 36), 1);
    for (int y = 10; y < 16; ++y)
        for (int x = 10; x < 16; ++x) EXPECT_EQ(s.mask.at(x, y), 254) << x << "," << y;
    EXPECT_EQ(s.mask.at(0, 0), 255);
    EXPECT_EQ(s.mask.at(39, 39), 0);
}

}  // namespace

namespace {

// max(a - lo, 0) * k / 64 with k = min(16320 / (hi - lo), 255), from the rule:
// the rational quotient, nearest with halves to the even neighbour, saturated.
int stretchedAlpha(int a, int hi, int lo)
{
    const int k = std::min(16320 / (hi - lo), 255);
    const int product = std::max(a - lo, 0) * k;
    int q = product / 64;
    const int twiceRem = 2 * (product % 64);
    if (twiceRem > 64 || (twiceRem == 64 && q % 2 == 1)) ++q;
    return std::min(q, 255);
}

TEST(MaskAlphaExport, AlphaLevelsStretchTheComputedAlpha)
{
    // Pinned values of the stretch with levels 50 and 200 (k = 108).
    for (auto [a, want] : {std::pair{50, 0}, std::pair{125, 127}, std::pair{200, 253}, std::pair{10, 0}})
        EXPECT_EQ(stretchedAlpha(a, 200, 50), want) << a;

    // The same scene with levels 0/255 and with 50/200: the stretch comes after
    // the solve and the smoothing, and the final rules after the stretch. With
    // 50/200 both 0 and 1 stretch to 0 and both 254 and 255 to 255, so the
    // unstretched result (already through the final rules) predicts every byte.
    Scene plain(48, 40), levels(48, 40);
    plain.paintFade(20, 8, 2);
    levels.paintFade(20, 8, 2);
    const auto trimap = plain.mask.bytes;
    ASSERT_EQ(callMaskAlpha(&plain.params, 12 * 40), 1);
    ASSERT_EQ(callMaskAlpha(&levels.params, 12 * 40, 255, 0, 200, 50), 1);
    int inBetween = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            const int t = trimap[std::size_t(y) * plain.mask.step + x];
            int want = stretchedAlpha(plain.mask.at(x, y), 200, 50);
            if (want == 0 && t != 0) want = 1;
            if (want == 255 && t != 255) want = 254;
            ASSERT_EQ(levels.mask.at(x, y), want) << x << "," << y << " unstretched " << int(plain.mask.at(x, y));
            inBetween += want > 1 && want < 254;
        }
    EXPECT_GT(inBetween, 0) << "the scene has no alpha for the stretch to move";
}

}  // namespace

namespace {

TEST(MaskAlphaExport, HalfSizeEdgesTheUpsamplerSkipsRepeatTheirInnerNeighbour)
{
    // 41 x 39 solved at 20 x 19 (a count of 400,000 always asks for half
    // size): the up-sampling leaves the last four columns and rows unwritten,
    // so they repeat the trimap byte of the fourth-last one, through the final
    // rules of each pixel's own trimap byte.
    const int w = 41, h = 39;
    Scene s(w, h);
    s.paintFade(15, 10, 0);
    const int marks[3] = {0, 127, 255};
    for (int y = 0; y < h; ++y)
        for (int x = w - 4; x < w; ++x) s.mask.at(x, y) = static_cast<unsigned char>(marks[(x + 2 * y) % 3]);
    for (int x = 0; x < w; ++x)
        for (int y = h - 4; y < h; ++y) s.mask.at(x, y) = static_cast<unsigned char>(marks[(3 * x + y) % 3]);
    Plane trimap = s.mask;
    ASSERT_EQ(callMaskAlpha(&s.params, 400000.0f), 1);

    const auto finalRule = [](int v, int t) { return v == 0 && t != 0 ? 1 : (v == 255 && t != 255 ? 254 : v); };
    for (int y = 1; y < h - 4; ++y)
        for (int x = w - 3; x < w; ++x)
            EXPECT_EQ(s.mask.at(x, y), finalRule(trimap.at(w - 4, y), trimap.at(x, y))) << x << "," << y;
    for (int x = 1; x < w - 4; ++x)
        for (int y = h - 3; y < h; ++y)
            EXPECT_EQ(s.mask.at(x, y), finalRule(trimap.at(x, h - 4), trimap.at(x, y))) << x << "," << y;
}

}  // namespace
