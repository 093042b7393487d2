// Dual-tree complex wavelet transform: each stage and each real tree against a
// plain circular filter-bank reference, perfect reconstruction, the complex
// recombination, band access and the threshold rows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "tests/zvenhlib/support/dtcwt_reference.h"
#include "zvenhlib/cdtcwt2d.h"
#include "zvenhlib/cdtcwtband.h"

namespace {

using dtref::Plane;

// Loads a reference plane into the transform's input.
void loadPlane(CDTCWT2d& t, const Plane& p)
{
    // The row step passed to load is in bytes, so p.w * 4 is one row of floats without padding.
    // The ASSERT leaves only this helper, so after a refused load the calling test still runs on.
    std::vector<float> buf(p.v.begin(), p.v.end());
    const int size[2] = {p.w, p.h};
    ASSERT_EQ(t.input()->load(buf.data(), p.w * 4, size), 0);
}

Plane storedPlane(CDTCWT2d& t, int w, int h)
{
    // The return value of store is not looked at here. A cell it left unwritten would keep -99 and
    // fail the caller's comparison with the source plane.
    std::vector<float> buf(static_cast<size_t>(w) * h, -99.0f);
    const int size[2] = {w, h};
    t.input()->store(buf.data(), w * 4, size);
    Plane p(w, h);
    for (size_t i = 0; i < buf.size(); ++i)
        p.v[i] = buf[i];
    return p;
}

// Every combination of stage kind and trees.
class StageTest : public ::testing::TestWithParam<std::tuple<bool, int, int>> {};

TEST_P(StageTest, AnalysisAndSynthesisMatchCircularReference)
{
    const auto [first, i, j] = GetParam();
    // Width and height differ so that a mix-up of row and column filtering cannot pass unseen.
    const int w = 24, h = 16;
    const Plane in = dtref::randomPlane(w, h, 7, -1, 1);
    CDTCWTBand large(w, h, 0);
    dtref::toBand(in, large);
    // The filters read past the inner area, and the reference is circular, so the border must hold
    // the periodic continuation before the stage runs.
    large.wrapBorders();
    std::unique_ptr<CDTCWTBand> small[4];
    CDTCWTBand* out[4];
    for (int k = 0; k < 4; ++k) {
        // Subbands are built from the nominal size of the large band and halve it themselves: 24 x
        // 16 with kind 1 to 4 gives an inner area of 12 x 8. Kind 0 keeps the full size.
        small[k] = std::make_unique<CDTCWTBand>(w, h, k + 1);
        out[k] = small[k].get();
    }
    CDTCWTLevel stage;
    ASSERT_EQ(stage.analyze(first, i, j, large, out), 0);
    Plane expected[4];
    dtref::analyze(in, first, i, j, expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_LT(dtref::maxAbsDiff(dtref::fromBand(*out[k]), expected[k]), 2e-6) << "slot " << k;

    // Synthesis of unrelated bands, against its own reference.
    Plane coeffs[4];
    for (int k = 0; k < 4; ++k) {
        // Fresh random planes of the subband's inner size, 12 x 8, take the place of the analysis
        // output. An error shared by analysis and synthesis therefore cannot cancel out, as it
        // could in a round trip.
        coeffs[k] = dtref::randomPlane(w / 2, h / 2, 20 + k, -1, 1);
        dtref::toBand(coeffs[k], *out[k]);
        // Synthesis also filters across the edges, so each subband needs its border wrapped after
        // it is filled.
        out[k]->wrapBorders();
    }
    CDTCWTBand rebuilt(w, h, 0);
    ASSERT_EQ(stage.synthesize(first, i, j, out, rebuilt), 0);
    EXPECT_LT(dtref::maxAbsDiff(dtref::fromBand(rebuilt), dtref::synthesize(coeffs, first, i, j)), 2e-6);
}

// Two stage kinds, two values of i and two of j give 8 cases.
INSTANTIATE_TEST_SUITE_P(StagesAndTrees, StageTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(0, 1), ::testing::Values(0, 1)));

TEST(StageTest, RefusesBadShapesAndTrees)
{
    // The fourth constructor argument is the border width. Bands built without it get the 5 that
    // the stage requires.
    CDTCWTBand large(16, 16, 0), odd4(12, 12, 0), border4(16, 16, 0, 4);
    std::unique_ptr<CDTCWTBand> small[4], tooSmall[4];
    CDTCWTBand *out[4], *outSmall[4];
    for (int k = 0; k < 4; ++k) {
        small[k] = std::make_unique<CDTCWTBand>(16, 16, k + 1);
        tooSmall[k] = std::make_unique<CDTCWTBand>(8, 8, k + 1);
        out[k] = small[k].get();
        outSmall[k] = tooSmall[k].get();
    }
    CDTCWTLevel stage;
    // Tree indices are 0 or 1. The values 2 and -1 try both sides of that range with otherwise
    // valid bands, so code 4 can come only from the index, while code 2 stands for a shape that
    // does not fit.
    EXPECT_EQ(stage.analyze(false, 2, 0, large, out), 4);
    EXPECT_EQ(stage.analyze(false, 0, -1, large, out), 4);
    EXPECT_EQ(stage.analyze(false, 0, 0, large, outSmall), 2);   // not 2:1
    EXPECT_EQ(stage.analyze(false, 0, 0, border4, out), 2);      // border other than 5
    // This swap has to follow the checks above, which rely on four matching bands in out. From
    // here on slots 0 to 2 fit the large band and slot 3 does not, and synthesis must refuse the
    // same mixture.
    out[3] = tooSmall[3].get();
    EXPECT_EQ(stage.analyze(false, 0, 0, large, out), 2);        // mixed small bands
    EXPECT_EQ(stage.synthesize(false, 0, 0, out, large), 2);
    // A subband halves its nominal size, and 15 has no whole half.
    EXPECT_THROW(CDTCWTBand(15, 16, 1), int);
}

// Each tree of the full transform (recombination undone) against the
// reference tree, level by level.
TEST(TransformTest, EveryTreeMatchesReferenceAtEveryLevel)
{
    // Both sides are multiples of 16, to which three levels round, so the transform has exactly
    // the size of the plane and the circular reference applies without tiling.
    const int w = 64, h = 48, levels = 3;
    const Plane in = dtref::randomPlane(w, h, 3);
    CDTCWT2d t(w, h, levels);
    loadPlane(t, in);
    ASSERT_EQ(t.forward(), 0);
    // The forward transform leaves its bands in recombined, complex form. Recombination is its own
    // inverse, so one more call per level brings back the four separate real trees.
    for (int l = 0; l < levels; ++l)
        t.recombine(l);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const auto bands = dtref::treeForward(in, levels, i, j);
            // Slot 0 is the low-pass band. At every level but the last it is merely the input of
            // the next level, so it is compared only at the last one; slots 1 to 3 are compared at
            // every level.
            for (int l = 0; l < levels; ++l)
                for (int k = (l == levels - 1 ? 0 : 1); k < 4; ++k)
                    EXPECT_LT(dtref::maxAbsDiff(dtref::fromBand(*t.treeBand(l, i, j, k)), bands[l][k]), 1e-5)
                        << "tree " << i << j << " level " << l << " slot " << k;
        }
}

TEST(TransformTest, ComplexBandsArePairwiseRecombinedTrees)
{
    const int w = 32, h = 32;
    const Plane in = dtref::randomPlane(w, h, 4);
    CDTCWT2d t(w, h, 2);
    loadPlane(t, in);
    ASSERT_EQ(t.forward(), 0);
    // orientation -> column tree, slot
    const int tree[6] = {0, 1, 0, 1, 0, 1}, slot[6] = {2, 3, 1, 1, 3, 2};
    for (int l = 0; l < 2; ++l) {
        std::vector<std::vector<Plane>> trees[2][2];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                trees[i][j] = dtref::treeForward(in, 2, i, j);
        for (int o = 0; o < 6; ++o) {
            // For example orientation 1 has column tree 1 and slot 3: its real part is found in
            // trees (0, 1) and its imaginary part in trees (1, 0), both in slot 3.
            const int j = tree[o], k = slot[o];
            // real part in row tree 0 (a + b)/sqrt2, imaginary part in row tree 1 (a - b)/sqrt2
            const Plane& a = trees[0][j][l][k];
            const Plane& b = trees[1][1 - j][l][k];
            const Plane re = dtref::fromBand(*t.treeBand(l, 0, j, k));
            const Plane im = dtref::fromBand(*t.treeBand(l, 1, 1 - j, k));
            for (size_t n = 0; n < re.v.size(); ++n) {
                // The factor 1/sqrt2 makes the step orthogonal and self-inverse. With a = 3 and b
                // = 1 it gives 2.83 and 1.41, and a second pass gives (2.83 + 1.41)/sqrt2 = 3 and
                // (2.83 - 1.41)/sqrt2 = 1.
                ASSERT_NEAR(re.v[n], (a.v[n] + b.v[n]) / std::sqrt(2.0), 1e-5);
                ASSERT_NEAR(im.v[n], (a.v[n] - b.v[n]) / std::sqrt(2.0), 1e-5);
            }
            // These compare addresses, not values: band hands out the image inside the transform,
            // so writing through the pointer changes the transform's own coefficients.
            EXPECT_EQ(t.band(l, o, true), t.treeBand(l, 0, j, k)->image());
            EXPECT_EQ(t.band(l, o, false), t.treeBand(l, 1, j, k)->image());
        }
    }
}

TEST(TransformTest, RecombinationTwiceRestoresBands)
{
    CDTCWT2d t(32, 32, 2);
    loadPlane(t, dtref::randomPlane(32, 32, 5));
    ASSERT_EQ(t.forward(), 0);
    // The band is copied out because recombine works in place.
    const Plane before = dtref::fromBand(*t.treeBand(1, 1, 0, 2));
    t.recombine(1);
    // Without this check a recombine that did nothing would pass the test.
    EXPECT_GT(dtref::maxAbsDiff(dtref::fromBand(*t.treeBand(1, 1, 0, 2)), before), 1e-3);
    t.recombine(1);
    EXPECT_LT(dtref::maxAbsDiff(dtref::fromBand(*t.treeBand(1, 1, 0, 2)), before), 1e-6);
}

// Forward then inverse returns the plane for 1..6 levels, also when the plane
// is tiled up to the transform size.
class ReconstructionTest : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(ReconstructionTest, ForwardInverseReturnsThePlane)
{
    const auto [w, h, levels] = GetParam();
    const Plane in = dtref::randomPlane(w, h, 11 + levels);
    CDTCWT2d t(w, h, levels);
    loadPlane(t, in);
    ASSERT_EQ(t.forward(), 0);
    // No recombine call is needed between the two: the inverse takes the complex bands as forward
    // leaves them and undoes the recombination itself.
    ASSERT_EQ(t.inverse(false), 0);
    EXPECT_LT(dtref::maxAbsDiff(storedPlane(t, w, h), in), 2e-6);
}

// The sizes 100 x 60, 130 x 70 and 300 x 260 cannot be halved as often as their level counts ask,
// so the transform is larger than the plane. Only the plane's own w x h area is read back and
// compared.
INSTANTIATE_TEST_SUITE_P(Levels, ReconstructionTest,
                         ::testing::Values(std::make_tuple(128, 128, 1), std::make_tuple(128, 64, 2),
                                           std::make_tuple(100, 60, 3), std::make_tuple(128, 128, 4),
                                           std::make_tuple(130, 70, 5), std::make_tuple(128, 128, 6),
                                           std::make_tuple(300, 260, 6)));

TEST(TransformTest, InverseWithRecombineLeavesComplexBands)
{
    CDTCWT2d t(32, 32, 2);
    loadPlane(t, dtref::randomPlane(32, 32, 6));
    ASSERT_EQ(t.forward(), 0);
    // With true, the inverse must recombine again after it has used the separate trees, so the
    // band has to match this copy taken right after forward.
    const Plane complexBand = dtref::fromBand(*t.treeBand(0, 1, 1, 3));
    ASSERT_EQ(t.inverse(true), 0);
    EXPECT_LT(dtref::maxAbsDiff(dtref::fromBand(*t.treeBand(0, 1, 1, 3)), complexBand), 1e-6);
}

TEST(TransformTest, SizeRoundingTilingAndLoadLimits)
{
    // Three levels round each side up to a multiple of 16: 100 becomes 112 and 60 becomes 64.
    CDTCWT2d t(100, 60, 3);
    EXPECT_EQ(t.width(), 112);
    EXPECT_EQ(t.height(), 64);
    const Plane in = dtref::randomPlane(100, 60, 8);
    loadPlane(t, in);
    const Plane whole = dtref::fromBand(*t.input());
    // The inner area holds the plane tiled; the border continues the inner
    // area periodically, as every band of the circular transform.
    for (int y = -5; y < 64 + 5; ++y)
        for (int x = -5; x < 112 + 5; ++x) {
            // The transform size is added first because % keeps the sign of a negative operand.
            // For x = -5 this gives column 107 of the inner area, which the tiling fills from
            // plane column 107 % 100 = 7.
            const int ix = (x + 112) % 112, iy = (y + 64) % 64;
            ASSERT_EQ(*t.input()->at(x, y), static_cast<float>(in.at(ix % 100, iy % 60))) << x << "," << y;
        }
    // Under half the transform size is refused and nothing is copied.
    std::vector<float> small(55 * 31, 5.0f);
    // Half of 112 x 64 is 56 x 32, so each size misses the limit by one in one direction only. The
    // buffer is smaller than either size describes, so the refusal has to come before any read.
    const int tooNarrow[2] = {55, 60}, tooLow[2] = {100, 31};
    EXPECT_EQ(t.input()->load(small.data(), 55 * 4, tooNarrow), 2);
    EXPECT_EQ(t.input()->load(small.data(), 100 * 4, tooLow), 2);
    EXPECT_EQ(dtref::maxAbsDiff(dtref::fromBand(*t.input()), whole), 0.0);
    EXPECT_THROW(CDTCWT2d(16, 16, 8), int);
    EXPECT_THROW(CDTCWT2d(16, 16, -1), int);
    // Sizes whose padded bands leave the int range are the allocation
    // failure they would be, before anything is allocated; so are such bands.
    for (const auto& [w, h, levels] : {std::tuple{INT_MAX, 16, 3}, std::tuple{16, INT_MAX - 1, 7},
                                       std::tuple{INT_MAX - 16, 16, 0}, std::tuple{16, INT_MAX - 12, 1}}) {
        // EXPECT_THROW would check only the type, so the code is compared in the handler, and
        // ADD_FAILURE catches a constructor that returns normally.
        try {
            CDTCWT2d huge(w, h, levels);
            ADD_FAILURE() << w << " x " << h << " constructed";
        } catch (int code) {
            EXPECT_EQ(code, 102) << w << " x " << h;
        }
    }
    for (const auto& [w, h, border] : {std::tuple{INT_MAX - 1, 2, 5}, std::tuple{2, INT_MAX - 11, 5},
                                       std::tuple{2, 2, INT_MAX}, std::tuple{INT_MAX - 1, 2, 0}}) {
        try {
            // Border cells count towards the size: INT_MAX - 1 columns with a border of 5 on both
            // sides already exceed the int range.
            CDTCWTBand huge(w, h, 0, border);
            ADD_FAILURE() << w << " x " << h << " border " << border << " constructed";
        } catch (int code) {
            EXPECT_EQ(code, 102) << w << " x " << h << " border " << border;
        }
    }
    // A plane of any size is loaded by its doubled extent in 64 bits.
    {
        // A plane must cover at least half the band, so 3 columns are refused for a band of 8, as
        // 2 x 3 < 8. In 32 bits 2 x INT_MAX would wrap to -2 and look too small as well. The
        // buffer holds just 8 x 8 floats, so the accepted loads must stop at the band's own size.
        CDTCWTBand band(8, 8, 0, 2);
        std::vector<float> one(8 * 8, 1.0f);
        const int wide[2] = {INT_MAX, 8}, high[2] = {8, INT_MAX}, tiny[2] = {3, 8};
        EXPECT_EQ(band.load(one.data(), 8 * 4, tiny), 2);
        EXPECT_EQ(band.load(one.data(), 8 * 4, high), 0);  // rows past the band are not read
        EXPECT_EQ(band.load(one.data(), 8 * 4, wide), 0);
        EXPECT_EQ(*band.at(7, 7), 1.0f);
    }
    // That this throws is established above; here only the code is checked, which differs from the
    // 102 of sizes that are too large.
    try {
        CDTCWT2d bad(16, 16, 8);
    } catch (int code) {
        EXPECT_EQ(code, 5);
    }
}

TEST(TransformTest, BandAccessAndMagnitude)
{
    const int levels = 2;
    CDTCWT2d t(32, 32, levels);
    loadPlane(t, dtref::randomPlane(32, 32, 9, -1, 1));
    ASSERT_EQ(t.forward(), 0);
    // A level index equal to the level count selects the low-pass residual of the last level. The
    // high bit of o is the row tree and the low bit the column tree, so o = 2 means tree (1, 0).
    // Just four such bands exist, hence the null for 4 and 5.
    for (int o = 0; o < 4; ++o)
        EXPECT_EQ(t.band(levels, o, true), t.treeBand(levels - 1, o >> 1, o & 1, 0)->image());
    EXPECT_EQ(t.band(levels, 4, true), nullptr);
    EXPECT_EQ(t.band(levels, 5, false), nullptr);
    EXPECT_EQ(t.band(-1, 0, true), nullptr);
    EXPECT_EQ(t.band(0, -1, true), nullptr);
    EXPECT_EQ(t.band(0, 6, true), nullptr);
    EXPECT_EQ(t.band(levels + 1, 0, true), nullptr);

    GIMG<float>* re = t.band(1, 4, true);
    GIMG<float>* im = t.band(1, 4, false);
    GIMG<float> plain(re->roiWidth, re->roiHeight), scaled(re->roiWidth, re->roiHeight);
    // The third argument chooses whether the magnitude is multiplied by the factor of its level.
    t.magnitude(1, 4, false, &plain);
    t.magnitude(1, 4, true, &scaled);
    for (int y = 0; y < re->roiHeight; ++y)
        for (int x = 0; x < re->roiWidth; ++x) {
            const double m = std::hypot(double(re->roiRow(y)[x]), double(im->roiRow(y)[x]));
            ASSERT_NEAR(plain.roiRow(y)[x], m, 1e-6);
            ASSERT_NEAR(scaled.roiRow(y)[x], m * zvenh::dtcwt::levelFactor(1), 1e-6);
        }
    // With the imaginary part zero the magnitude is |real|; the residual pairs with itself.
    for (int y = 0; y < im->roiHeight; ++y)
        std::memset(im->roiRow(y), 0, sizeof(float) * im->roiWidth);
    // The zeros written through im went straight into the transform, so this second call sees
    // them.
    t.magnitude(1, 4, false, &plain);
    for (int y = 0; y < re->roiHeight; ++y)
        for (int x = 0; x < re->roiWidth; ++x)
            ASSERT_FLOAT_EQ(plain.roiRow(y)[x], std::fabs(re->roiRow(y)[x]));
    // With both parts equal to r the magnitude is sqrt(r * r + r * r) = sqrt2 * |r|. One sample is
    // enough to show the pairing.
    GIMG<float>* low = t.band(levels, 2, true);
    GIMG<float> lowMag(low->roiWidth, low->roiHeight);
    t.magnitude(levels, 2, false, &lowMag);
    EXPECT_NEAR(lowMag.roiRow(1)[2], std::sqrt(2.0) * std::fabs(low->roiRow(1)[2]), 1e-6);
}

TEST(TransformTest, LevelThresholdRows)
{
    using zvenh::dtcwt::thresholdRow;
    // The expected row is (1 - f) * row0 + f * row1. Sigma 0.55 is 5.5 tenths, which lies halfway
    // between rows 4 and 5. Up to 0.1 row 0 is used alone, negative values included, and at 1.99
    // the last row is used alone rather than a 0.9 blend.
    struct Case { float sigma; int row0; int row1; float f; };
    const Case cases[] = {
        {-1.0f, 0, 0, 0.0f}, {0.05f, 0, 0, 0.0f}, {0.1f, 0, 0, 0.0f}, {0.15f, 0, 1, 0.5f},
        {0.55f, 4, 5, 0.5f}, {1.95f, 18, 19, 0.5f}, {1.99f, 19, 19, 0.0f}, {5.0f, 19, 19, 0.0f},
    };
    for (const Case& c : cases) {
        float out[6];
        EXPECT_EQ(CDTCWT2d::levelThresholds(c.sigma, out), 1);
        for (int l = 0; l < 6; ++l) {
            const double expected = (1 - c.f) * thresholdRow(c.row0)[l] + c.f * thresholdRow(c.row1)[l];
            EXPECT_NEAR(out[l], expected, 2e-6) << "sigma " << c.sigma << " level " << l;
        }
    }
    // 1.89 lies just below the switch at a = 18.9: still interpolated.
    float out[6];
    CDTCWT2d::levelThresholds(1.89f, out);
    EXPECT_GT(out[0], thresholdRow(19)[0] + 1e-5f);
}

// Every padded cell of a band, the extra column and row included.
void fillPadded(CDTCWTBand& band, float offset)
{
    // The loops run up to and including inner size + border, which takes in the extra column and
    // row. A row spans far fewer than 100 columns, so every cell gets its own value and a
    // misplaced one is noticed.
    const int b = band.border();
    for (int y = -b; y <= band.innerHeight() + b; ++y)
        for (int x = -b; x <= band.innerWidth() + b; ++x)
            *band.at(x, y) = offset + 100.0f * y + x;
}

TEST(BandUtilities, TransposeAndAddCoverTheWholePaddedBuffer)
{
    // Kind 0 of 12 x 8 against 8 x 12, border 3.
    CDTCWTBand wide(12, 8, 0, 3), tall(8, 12, 0, 3), other(12, 8, 0, 3);
    fillPadded(wide, 0.5f);
    // These old values are whole numbers while those of wide end in .5, so a cell that
    // transposeBand skipped could not match by chance.
    fillPadded(tall, -7.0f);
    ASSERT_TRUE(transposeBand(wide, tall));
    for (int y = -3; y <= 12 + 3; ++y)
        for (int x = -3; x <= 8 + 3; ++x)
            ASSERT_EQ(*tall.at(x, y), *wide.at(y, x)) << x << "," << y;

    fillPadded(other, 1000.0f);
    // The sum is (1000 + 100y + x) + (0.5 + 100y + x). All these values are exact in float, which
    // allows comparison with ASSERT_EQ.
    ASSERT_TRUE(addBand(other, wide));
    for (int y = -3; y <= 8 + 3; ++y)
        for (int x = -3; x <= 12 + 3; ++x)
            ASSERT_EQ(*other.at(x, y), 1000.5f + 200.0f * y + 2.0f * x) << x << "," << y;

    // Shapes that do not fit change nothing: a band of the same size (not the
    // transpose), another border, a subband of half the inner size.
    CDTCWTBand square(12, 8, 0, 3), otherBorder(8, 12, 0, 2), half(24, 16, 1, 3);
    fillPadded(square, 3.0f);
    fillPadded(otherBorder, 3.0f);
    EXPECT_TRUE(sameShape(square, wide));
    EXPECT_FALSE(transposeBand(wide, square));
    EXPECT_FALSE(transposeBand(wide, otherBorder));
    EXPECT_FALSE(addBand(otherBorder, tall));
    // Nominal 24 x 16 with kind 1 has the same 12 x 8 inner area as wide, and the borders agree,
    // so kind and nominal size do not matter to sameShape.
    EXPECT_TRUE(sameShape(half, wide)) << "a subband's inner size is half its nominal one";
    EXPECT_FALSE(addBand(tall, wide));
    for (CDTCWTBand* band : {&square, &otherBorder}) {
        const int b = band->border();
        for (int y = -b; y <= band->innerHeight() + b; ++y)
            for (int x = -b; x <= band->innerWidth() + b; ++x)
                ASSERT_EQ(*band->at(x, y), 3.0f + 100.0f * y + x);
    }
    for (int y = -3; y <= 12 + 3; ++y)
        for (int x = -3; x <= 8 + 3; ++x)
            ASSERT_EQ(*tall.at(x, y), *wide.at(y, x)) << "after a refused add: " << x << "," << y;
}

// An exception that leaves a destructor during unwinding ends the program through std::terminate.
// The destructor may therefore report a damaged guard only when no other exception is in flight.
TEST(TransformTest, DamagedGuardThrowsOnlyWhenNotUnwinding)
{
    auto* t = new CDTCWT2d(32, 32, 2);
    GIMG<float>* img = t->band(1, 3, false);
    // Row index height is one past the last image row, where the guard words begin.
    img->row(img->height)[0] = 1.0f;  // first guard word
    EXPECT_THROW(
        {
            try {
                delete t;
            } catch (int code) {
                EXPECT_EQ(code, 103);
                // The rethrow lets the surrounding EXPECT_THROW see the exception; without it the
                // macro would report that nothing was thrown.
                throw;
            }
        },
        int);
    // While another exception unwinds, the damaged guard is not reported.
    EXPECT_THROW(
        {
            CDTCWT2d u(32, 32, 2);
            GIMG<float>* g = u.band(0, 0, true);
            g->row(g->height)[1] = 2.0f;
            throw std::runtime_error("first");
        },
        std::runtime_error);
}

}  // namespace
