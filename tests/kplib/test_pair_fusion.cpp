// Pair fusion and pair errors against scalar references written from the
// integer rules: |a - b|, (a + b) / 2 with halves to even, saturated sums,
// u * w / 64 with halves to even, the five-sample cross median, the 5 x 5 mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/pair_errors.h"
#include "kplib/src/pair_fusion.h"
#include "tests/kplib/support/pixel_rules.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using U8 = std::uint8_t;

using namespace kptest;

// The 23 x 17 block is cut out of 40 x 32 frames, so a block position must stay within x 0..17 and
// y 0..15. Moving a position or an offset in the tests below past those limits makes the
// references read outside the frame.
constexpr int kW = 23, kH = 17;  // block
constexpr int kFrameW = 40, kFrameH = 32;

// These return int whatever T is, so hi<T>() + 1.0 is 32768 for short instead of wrapping; the
// fills use it as the bound just above the largest sample.
template <class T>
int lo()
{
    return sampleMin<T>();
}
template <class T>
int hi()
{
    return sampleMax<T>();
}
// The second plane supplies the samples that a 5 x 5 window cannot produce near the border. The
// callers pass the median result for both, so the outer two rows and columns are expected to keep
// the median's value.
template <class T>
Plane<T> box5Into(const Plane<T>& src, const Plane<T>& ring)
{
    return boxMeanInto(src, ring, 5);
}

// Both weights count in 64ths, so 64 means one. They are held as int so that one struct serves the
// byte weights and the short luma weight; the calls narrow them.
struct Weights {
    int cw, lw;
};

// The raw error of the pair-fusion family before the median, three-plane form.
template <class T>
Plane<T> rawPairError(const PlaneSet3<T>& C, const PlaneSet3<T>& A, const PlaneSet3<T>& B, int xc, int yc, int xa,
                      int ya, int xb, int yb, Weights wt)
{
    // The two centre differences are averaged first and that mean is averaged with |a - b|, so the
    // candidates' own difference weighs as much as both others together. With c 100, a 104, b 109:
    // avg(4, 9) = 6, then avg(6, 5) = 6, as both halves go to even. Regrouping the averages
    // changes the result.
    return mapOf<T>(kW, kH, [&](int x, int y) {
        // Adds the block's position in the frame to the position inside the block, so (x, y) runs
        // over the block alone while the three sets are read at their own places.
        auto s = [&](const PlaneSet3<T>& p, int k, int px, int py) { return int(p.row(k, py + y)[px + x]); };
        const int c = s(C, 0, xc, yc), a = s(A, 0, xa, ya), b = s(B, 0, xb, yb);
        int e = avg(avg(absd<T>(c, a), absd<T>(c, b)), absd<T>(a, b));
        // The chroma term compares the centre with each candidate and, unlike luma, has no
        // candidate-to-candidate part. Plane means of 10 and 20 give t = 15; cw 96 turns that into
        // 22 (22.5 to even), which is then added to e with saturation.
        if (wt.cw > 8) {
            int ch[2];
            for (int k = 1; k <= 2; ++k)
                ch[k - 1] = avg(absd<T>(s(C, k, xc, yc), s(A, k, xa, ya)), absd<T>(s(C, k, xc, yc), s(B, k, xb, yb)));
            int t = avg(ch[0], ch[1]);
            if (wt.cw != 64) t = weigh<T>(t, wt.cw);
            e = sat<T>(e + t);
        }
        // The luma weight comes last and so scales the chroma share too: e = 28 with lw 100 gives
        // 43.75, rounded to 44.
        if (wt.lw > 64) e = weigh<T>(e, wt.lw);
        return e;
    });
}

// Shared ground for the 8-bit three-plane tests: C is the centre or reference frame, A and B are
// the candidates, E receives the error and O the fused samples. GoogleTest builds a new fixture
// per test, but the cases looped inside one test reuse the same outputs, so each call has to
// overwrite what the call before it left.
class PairFusionSets : public ::testing::Test {
protected:
    // Inputs have frame size and outputs have block size. Most of the calls take no block size, so
    // the output planes are what tells them how much to compute.
    PlaneSet3<U8> C{kFrameW, kFrameH}, A{kFrameW, kFrameH}, B{kFrameW, kFrameH};
    Plane<U8> E{kW, kH}, E2{kW, kH}, T{kW, kH};
    PlaneSet3<U8> O{kW, kH};
    // Each set has its own seed, so the three differ from one another while a failure repeats with
    // the same samples.
    void SetUp() override
    {
        fillRandom(C, 1, 0, 256);
        fillRandom(A, 2, 0, 256);
        fillRandom(B, 3, 0, 256);
    }
    // Checks O in its three planes, chroma included, whatever the weights were. An ASSERT in a
    // helper leaves only the helper, so after a mismatch the calling test goes on with its next
    // check.
    void expectMean(const PlaneSet3<U8>& a, int xa, int ya, const PlaneSet3<U8>& b, int xb, int yb)
    {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(O.row(k, y)[x], avg(a.row(k, ya + y)[xa + x], b.row(k, yb + y)[xb + x]))
                        << "plane " << k << " at " << x << "," << y;
    }
};

// Runs the pair form and the shifted form over the same weights, comparing the error both before
// and after the box mean.
TEST_F(PairFusionSets, BoxMembersMatchTheReferenceForEveryWeightRule)
{
    // cw <= 8 switches chroma off, cw = 64 adds it unscaled, others scale it;
    // lw <= 64 (also below 64) leaves E unscaled.
    const Weights cases[] = {{8, 64}, {9, 30}, {64, 64}, {96, 65}, {200, 255}};
    // Between them the pairs cover both sides of each switch: cw 8 and 9 lie around the chroma
    // threshold, lw 64 and 65 around the luma one, and 200 with 255 pushes many errors towards
    // saturation.
    for (const Weights wt : cases) {
        SCOPED_TRACE(::testing::Message() << "cw " << wt.cw << " lw " << wt.lw);
        // After the weights come the positions of the centre, the first candidate and the second,
        // as x, y pairs; the reference below must be given the same six numbers in the same order.
        kp::fusePairBox_8u_P3(C, A, B, U8(wt.cw), U8(wt.lw), 5, 6, 3, 9, 12, 4, E, O, E2, T);
        const Plane<U8> cleaned = crossMedian(rawPairError(C, A, B, 5, 6, 3, 9, 12, 4, wt));
        // E2 has to hold the median result from before the box mean, so it is a checked output
        // here and not just scratch space.
        EXPECT_TRUE(samePlanes(E2, cleaned));
        EXPECT_TRUE(samePlanes(E, box5Into(cleaned, cleaned)));
        expectMean(A, 3, 9, B, 12, 4);

        // The shifted form takes one candidate set and reads it at two positions. The reference
        // models that by passing A twice, which also makes its |a - b| a difference of A with
        // itself at another offset.
        kp::fuseShiftedPairBox_8u_P3(C, A, U8(wt.cw), U8(wt.lw), 5, 6, 3, 9, 12, 4, E, O, E2, T);
        const Plane<U8> shifted = crossMedian(rawPairError(C, A, A, 5, 6, 3, 9, 12, 4, wt));
        EXPECT_TRUE(samePlanes(E, box5Into(shifted, shifted)));
        expectMean(A, 3, 9, A, 12, 4);
    }
}

// Places sigma on both sides of the limit. E must equal the plain median result below it and the
// filtered one above it, while E2 stays unfiltered in both cases.
TEST_F(PairFusionSets, GaussMembersSmoothOnlyAboveSigmaPointEight)
{
    // Weights of 40 and 100 keep both the scaled chroma term and the luma weight switched on, so
    // the cleaned plane used by both calls includes them.
    const Weights wt{40, 100};
    const Plane<U8> cleaned = crossMedian(rawPairError(C, A, B, 4, 4, 6, 2, 2, 7, wt));
    // 0.8f widened to double exceeds 0.8, so it smooths; 0.79f does not.
    kp::fusePairGauss_8u_P3(C, A, B, U8(wt.cw), U8(wt.lw), 4, 4, 0.79f, 6, 2, 2, 7, E, O, E2, T);
    EXPECT_TRUE(samePlanes(E, cleaned));
    EXPECT_TRUE(samePlanes(E2, cleaned));
    kp::fusePairGauss_8u_P3(C, A, B, U8(wt.cw), U8(wt.lw), 4, 4, 0.8f, 6, 2, 2, 7, E, O, E2, T);
    // The filter overwrites its first argument, hence the copy: cleaned is still needed for the E2
    // check. As the library's own filter makes the expected plane, this test settles when
    // smoothing runs and on what input, not whether the kernel is right.
    Plane<U8> smoothed = kptest::copyOf(cleaned), work(kW, kH);
    kp::guass9Filter(smoothed, work, 0.8f, 0.8f);
    EXPECT_TRUE(samePlanes(E, smoothed));
    EXPECT_TRUE(samePlanes(E2, cleaned));
    expectMean(A, 6, 2, B, 2, 7);
}

// The 16-bit three-plane members follow the same rules on signed samples:
// differences saturate, the chroma term and the luma weight as in 8 bits.
TEST(PairFusionSets16, GaussMembersMatchTheReference)
{
    PlaneSet3<short> C(kFrameW, kFrameH), A(kFrameW, kFrameH), B(kFrameW, kFrameH), O(kW, kH);
    // C and A span the whole signed range while B is never negative, so differences can reach
    // 65535 and must saturate at 32767 before they enter an average.
    fillRandom(C, 11, lo<short>(), hi<short>() + 1.0);
    fillRandom(A, 12, lo<short>(), hi<short>() + 1.0);
    fillRandom(B, 13, 0, 32768);
    Plane<short> E(kW, kH), E2(kW, kH), T(kW, kH);
    // The three pairs take the chroma term through its off, unscaled and scaled branches; only the
    // last one has a luma weight above 64.
    for (const Weights wt : {Weights{8, 64}, Weights{64, 64}, Weights{96, 100}}) {
        SCOPED_TRACE(::testing::Message() << "cw " << wt.cw << " lw " << wt.lw);
        const Plane<short> cleaned = crossMedian(rawPairError(C, A, B, 4, 4, 6, 2, 2, 7, wt));
        // Sigma sits between the centre position and the two candidate positions, whereas
        // rawPairError takes the six coordinates without a break.
        kp::fusePairGauss_16s_P3(C, A, B, U8(wt.cw), short(wt.lw), 4, 4, 0.79f, 6, 2, 2, 7, E, O, E2, T);
        EXPECT_TRUE(samePlanes(E, cleaned));
        EXPECT_TRUE(samePlanes(E2, cleaned));
        kp::fusePairGauss_16s_P3(C, A, B, U8(wt.cw), short(wt.lw), 4, 4, 1.5f, 6, 2, 2, 7, E, O, E2, T);
        Plane<short> smoothed = kptest::copyOf(cleaned), work(kW, kH);
        kp::guass9Filter(smoothed, work, 1.5f, 1.5f);
        EXPECT_TRUE(samePlanes(E, smoothed));
        EXPECT_TRUE(samePlanes(E2, cleaned));
        // The fixture's expectMean accepts only 8-bit sets, so the mean is checked here directly,
        // with A at (6, 2) and B at (2, 7).
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(O.row(k, y)[x], avg(A.row(k, 2 + y)[6 + x], B.row(k, 7 + y)[2 + x]));

        // Sigma 0.5 stays under the limit, so E must equal the median result with no filter
        // applied.
        const Plane<short> shifted = crossMedian(rawPairError(C, A, A, 4, 4, 6, 2, 2, 7, wt));
        kp::fuseShiftedPairGauss_16s_P3(C, A, U8(wt.cw), short(wt.lw), 4, 4, 0.5f, 6, 2, 2, 7, E, O, E2, T);
        EXPECT_TRUE(samePlanes(E, shifted));
    }
}

// With one frame at one position in all three roles, each difference is 0. The chroma term, the
// doubling by lw 128 and the smoothing at sigma 2 must leave that 0 alone, and the mean of two
// equal samples must return the sample.
TEST_F(PairFusionSets, CandidatesEqualToTheCentreGiveNoError)
{
    kp::fuseShiftedPairGauss_8u_P3(C, C, 64, 128, 8, 8, 2.0f, 8, 8, 8, 8, E, O, E2, T);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(E.at(x, y), 0);
    expectMean(C, 8, 8, C, 8, 8);
}

TEST_F(PairFusionSets, SumVariantAddsBothErrorsAndTheBias)
{
    // No smoothing (sigma 0): E = |A - B(b1)| + |A - B(b2)| plus the summed chroma
    // term, weighed, biased; T = |B(b1) - B(b2)| biased; O = mean of S.
    const int cw = 80, lw = 100, bias = 3;
    // Here C is the reference, A is the candidate set read at both (2, 9) and (11, 3), and B only
    // supplies the samples averaged into O. The fixture's usual roles for A and B do not hold in
    // this call.
    kp::fuseShiftedPairSum_8u_P3(C, A, B, U8(cw), U8(lw), U8(bias), 0.0f, 6, 5, 2, 9, 11, 3, E, O, T);
    auto s = [&](const PlaneSet3<U8>& p, int k, int x, int y) { return int(p.row(k, y)[x]); };
    EXPECT_TRUE(samePlanes(E, mapOf<U8>(kW, kH, [&](int x, int y) {
                               auto err = [&](int k) {
                                   // Both differences are added and not averaged. Luma differences
                                   // of 20 and 30 give 50; a chroma mean of 15 weighed by 80 gives
                                   // 19, so e = 69; lw 100 makes that 108 and the bias 111. There
                                   // is no median step in this member.
                                   const int a = s(C, k, 6 + x, 5 + y);
                                   return sat<U8>(absd<U8>(a, s(A, k, 2 + x, 9 + y)) + absd<U8>(a, s(A, k, 11 + x, 3 + y)));
                               };
                               int e = sat<U8>(err(0) + weigh<U8>(avg(err(1), err(2)), cw));
                               return sat<U8>(weigh<U8>(e, lw) + bias);
                           })));
    // T gets the bias but neither the weights nor a chroma part, and it depends only on the
    // candidate set, not on the reference.
    EXPECT_TRUE(samePlanes(T, mapOf<U8>(kW, kH, [&](int x, int y) {
                               return sat<U8>(absd<U8>(s(A, 0, 2 + x, 9 + y), s(A, 0, 11 + x, 3 + y)) + bias);
                           })));
    expectMean(B, 2, 9, B, 11, 3);
}

// Sets the late member apart from the other Gauss member by its order of steps; the expected plane
// is built up in that same order.
TEST_F(PairFusionSets, GaussLateWeighsAfterSmoothingAndSkipsTheCandidateTerm)
{
    // E = avg(|C - B|, |C - A|) with no |A - B| term, the chroma term, the
    // median, the Gaussian, and only then the luma weight; O = mean(A, B).
    const kp::Size block{kW, kH};
    // This member is handed its block size through a pointer, and that size must agree with the
    // size of E, O and T.
    const Weights cases[] = {{8, 64}, {64, 100}, {96, 50}, {30, 200}};
    for (const Weights wt : cases)
        for (const float sigma : {0.5f, 1.5f}) {
            SCOPED_TRACE(::testing::Message() << "cw " << wt.cw << " lw " << wt.lw << " sigma " << sigma);
            kp::fusePairGaussLate_8u_P3(C, &block, U8(wt.cw), U8(wt.lw), 5, 6, sigma, A, 3, 9, B, 12, 4, E, O, T);
            // The luma weight is left out of this lambda on purpose: it belongs after the filter,
            // and including it here would round the values once before the median and the
            // smoothing see them.
            Plane<U8> want = crossMedian(mapOf<U8>(kW, kH, [&](int x, int y) {
                auto s = [&](const PlaneSet3<U8>& p, int k, int px, int py) { return int(p.row(k, py + y)[px + x]); };
                auto err = [&](int k) {
                    return avg(absd<U8>(s(C, k, 5, 6), s(B, k, 12, 4)), absd<U8>(s(C, k, 5, 6), s(A, k, 3, 9)));
                };
                int e = err(0);
                if (wt.cw > 8) {
                    int t = avg(err(1), err(2));
                    if (wt.cw != 64) t = weigh<U8>(t, wt.cw);
                    e = sat<U8>(e + t);
                }
                return e;
            }));
            if (sigma > 0.8f) {
                Plane<U8> work(kW, kH);
                kp::guass9Filter(want, work, sigma, sigma);
            }
            // Applied to samples that are already filtered and rounded: a smoothed 5 with lw 100
            // gives 7.8 and ends as 8. The pair with lw 50 shows that a weight under 64 does not
            // shrink the error.
            if (wt.lw > 64)
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) want.at(x, y) = U8(weigh<U8>(want.at(x, y), wt.lw));
            EXPECT_TRUE(samePlanes(E, want));
            expectMean(A, 3, 9, B, 12, 4);
        }
}

// The reference C is compared with A and B, but the output is averaged from two other sets, S1
// read at A's position and S2 at B's. Errors and fused samples can thus come from different
// versions of a frame.
TEST_F(PairFusionSets, PairSumTakesTwoRecordsAndMeansTheSourcesAtTheirPositions)
{
    // Reference A at a against B1 at b1 and B2 at b2: E = |A - B1| + |A - B2|
    // plus the summed chroma term, weighed, smoothed; T = |B1 - B2|;
    // O = mean(S1(b1), S2(b2)). No bias.
    PlaneSet3<U8> S1(kFrameW, kFrameH), S2(kFrameW, kFrameH);
    fillRandom(S1, 11, 0, 256);
    fillRandom(S2, 12, 0, 256);
    const Weights cases[] = {{8, 64}, {64, 64}, {80, 100}};
    for (const Weights wt : cases)
        for (const float sigma : {0.0f, 1.2f}) {
            SCOPED_TRACE(::testing::Message() << "cw " << wt.cw << " lw " << wt.lw << " sigma " << sigma);
            // The argument order differs from the sum variant above: sigma stands between the
            // chroma weight and the luma weight, and no bias is passed.
            kp::fusePairSum_8u_P3(C, A, B, S1, S2, U8(wt.cw), sigma, U8(wt.lw), 6, 5, 2, 9, 11, 3, E, O, T);
            auto s = [](const PlaneSet3<U8>& p, int k, int x, int y) { return int(p.row(k, y)[x]); };
            Plane<U8> want = mapOf<U8>(kW, kH, [&](int x, int y) {
                auto err = [&](int k) {
                    const int a = s(C, k, 6 + x, 5 + y);
                    return sat<U8>(absd<U8>(a, s(A, k, 2 + x, 9 + y)) + absd<U8>(a, s(B, k, 11 + x, 3 + y)));
                };
                int e = err(0);
                if (wt.cw > 8) {
                    int t = avg(err(1), err(2));
                    if (wt.cw != 64) t = weigh<U8>(t, wt.cw);
                    e = sat<U8>(e + t);
                }
                // The weight is applied before the smoothing below, the reverse of the late Gauss
                // member, and no median is taken in between.
                return wt.lw > 64 ? weigh<U8>(e, wt.lw) : e;
            });
            if (sigma > 0.8f) {
                Plane<U8> work(kW, kH);
                kp::guass9Filter(want, work, sigma, sigma);
            }
            EXPECT_TRUE(samePlanes(E, want));
            // T is the bare luma difference between the two candidates, the same for each weight
            // and sigma in the loops.
            EXPECT_TRUE(samePlanes(T, mapOf<U8>(kW, kH, [&](int x, int y) {
                                       return absd<U8>(s(A, 0, 2 + x, 9 + y), s(B, 0, 11 + x, 3 + y));
                                   })));
            expectMean(S1, 2, 9, S2, 11, 3);
        }
}

// One body for both sample types of the single-plane box members. Without chroma planes the rule
// shrinks to the three differences and the luma weight.
template <class T>
void checkPlaneBoxMembers()
{
    Plane<T> C(kFrameW, kFrameH), A(kFrameW, kFrameH), B(kFrameW, kFrameH);
    fillRandom(C, 4, lo<T>(), hi<T>() + 1.0);
    fillRandom(A, 5, lo<T>(), hi<T>() + 1.0);
    fillRandom(B, 6, lo<T>(), hi<T>() + 1.0);
    Plane<T> E(kW, kH), E2(kW, kH), Tw(kW, kH), O(kW, kH);
    // 8-bit weights are bytes; the 16-bit ones reach beyond.
    for (const int lw : {64, 50, 70, std::is_same_v<T, U8> ? 200 : 300}) {
        SCOPED_TRACE(lw);
        // Taking the second candidate as a parameter lets one lambda serve both forms: raw(B) for
        // the pair and raw(A) for the shifted call. It also captures lw, so it has to be created
        // inside the loop.
        auto raw = [&](const Plane<T>& b) {
            return mapOf<T>(kW, kH, [&](int x, int y) {
                const int c = C.at(7 + x, 3 + y), a = A.at(2 + x, 5 + y), bb = b.at(10 + x, 8 + y);
                int e = avg(avg(absd<T>(c, a), absd<T>(c, bb)), absd<T>(a, bb));
                return lw > 64 ? weigh<T>(e, lw) : e;
            });
        };
        // The branch not taken is discarded at compile time, so each instantiation only has to
        // match the member for its own sample type.
        if constexpr (std::is_same_v<T, U8>)
            kp::fusePairBox_8u_C1(C, A, B, U8(lw), 7, 3, 2, 5, 10, 8, E, O, E2, Tw);
        else
            kp::fusePairBox_16s_C1(C, A, B, short(lw), 7, 3, 2, 5, 10, 8, E, O, E2, Tw);
        const Plane<T> cleaned = crossMedian(raw(B));
        EXPECT_TRUE(samePlanes(E2, cleaned));
        EXPECT_TRUE(samePlanes(E, box5Into(cleaned, cleaned)));
        EXPECT_TRUE(samePlanes(O, mapOf<T>(kW, kH, [&](int x, int y) { return avg(A.at(2 + x, 5 + y), B.at(10 + x, 8 + y)); })));

        if constexpr (std::is_same_v<T, U8>)
            kp::fuseShiftedPairBox_8u_C1(C, A, U8(lw), 7, 3, 2, 5, 10, 8, E, O, E2, Tw);
        else
            kp::fuseShiftedPairBox_16s_C1(C, A, short(lw), 7, 3, 2, 5, 10, 8, E, O, E2, Tw);
        const Plane<T> shifted = crossMedian(raw(A));
        EXPECT_TRUE(samePlanes(E, box5Into(shifted, shifted)));
    }
}

TEST(PairFusionPlanes, EightBitBoxMembersMatchTheReference) { checkPlaneBoxMembers<U8>(); }
// With lw 300 an error of 6991 already gives a product above 32767, so the full-range samples
// exercise the upper limit of short.
TEST(PairFusionPlanes, SixteenBitBoxMembersSaturateLikeTheReference) { checkPlaneBoxMembers<short>(); }

// Blocks too narrow or too short for the median (3) or the box mean (5) keep
// what those steps cannot reach; sizes on both sides of each limit.
TEST(PairFusionPlanes, SmallBlocksKeepWhatTheFiltersCannotReach)
{
    Plane<U8> C(kFrameW, kFrameH), A(kFrameW, kFrameH), B(kFrameW, kFrameH);
    fillRandom(C, 7, 0, 256);
    fillRandom(A, 8, 0, 256);
    fillRandom(B, 9, 0, 256);
    // 1 x 1, 2 x 7 and 7 x 2 are too small for the median; 3 x 3, 4 x 9 and 9 x 4 allow the median
    // but not the box; 5 x 5 leaves one sample for the box and 6 x 6 leaves four.
    const int sizes[][2] = {{1, 1}, {2, 7}, {3, 3}, {4, 9}, {9, 4}, {5, 5}, {7, 2}, {6, 6}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        // Only the output planes change size from case to case; the frames and positions stay, so
        // the planes alone shrink the block.
        Plane<U8> E(w, h), E2(w, h), Tw(w, h), O(w, h);
        kp::fusePairBox_8u_C1(C, A, B, U8(70), 7, 3, 2, 5, 10, 8, E, O, E2, Tw);
        const Plane<U8> raw = mapOf<U8>(w, h, [&](int x, int y) {
            const int c = C.at(7 + x, 3 + y), a = A.at(2 + x, 5 + y), b = B.at(10 + x, 8 + y);
            return weigh<U8>(avg(avg(absd<U8>(c, a), absd<U8>(c, b)), absd<U8>(a, b)), 70);
        });
        // Where no median is possible this equals raw, and where no box mean is possible E must
        // equal E2. A filter that skipped its work without copying its input would fail here.
        const Plane<U8> cleaned = crossMedian(raw);
        EXPECT_TRUE(samePlanes(E2, cleaned));
        EXPECT_TRUE(samePlanes(E, box5Into(cleaned, cleaned)));
    }
}

TEST(PairFusionRounding, AveragesAndWeightsRoundHalvesToEven)
{
    // Row 0 is the ring that neither the median nor the box touches. Luma:
    // both candidates 2 (or 6) over a black centre give E = 1 (or 3), weighed
    // by 96 / 64 to 2 (1.5) and 4 (4.5). Cb: candidates 1 and 2, 2 and 3.
    PlaneSet3<U8> C(8, 6), P(8, 6);
    Plane<U8> E(4, 6), E2(4, 6), T(4, 6);
    PlaneSet3<U8> O(4, 6);
    // Luma repeats after four columns, so the two candidate blocks at x 0 and x 4 are identical
    // and their mutual difference is 0: avg(avg(2, 2), 0) = 1 and avg(avg(6, 6), 0) = 3.
    const U8 luma[4] = {2, 2, 6, 6}, cbA[4] = {1, 2, 0, 0}, cbB[4] = {2, 3, 0, 0};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int k = 0; k < 3; ++k) C.row(k, y)[x] = 0;
            P.row(0, y)[x] = luma[x % 4];
            // The left half of P holds the first candidate's Cb and the right half the second's,
            // so O pairs cbA[x] with cbB[x].
            P.row(1, y)[x] = x < 4 ? cbA[x] : cbB[x - 4];
            P.row(2, y)[x] = 0;
        }
    // A chroma weight of 0 turns the chroma term off, so the Cb values shape O and leave E alone.
    kp::fuseShiftedPairBox_8u_P3(C, P, 0, 96, 0, 0, 0, 0, 4, 0, E, O, E2, T);
    // One half goes up and the other down: 1.5 becomes 2 and 4.5 becomes 4. Rounding halves up
    // would give 5 for the second, and truncation 1 for the first.
    EXPECT_EQ(E.at(0, 0), 2);
    EXPECT_EQ(E.at(2, 0), 4);
    EXPECT_EQ(O.row(1, 0)[0], 2);  // avg(1, 2)
    EXPECT_EQ(O.row(1, 0)[1], 2);  // avg(2, 3)
}

// --- four-phase pair errors -----------------------------------------------------

class PairErrors : public PairFusionSets {
protected:
    // Takes frame coordinates, so the lambdas in these tests add the block position and the
    // candidate's displacement themselves.
    int luma(const PlaneSet3<U8>& p, int x, int y) { return p.row(0, y)[x]; }
};

TEST_F(PairErrors, SumAndVerticalSumMatchTheReference)
{
    Plane<U8> Q(kW, kH);
    // Displacements are relative to the block position: A is read from (6, 10) and B from (13, 3).
    // Unlike the fusion calls above, these members do not take absolute candidate positions.
    const int x = 9, y = 8, dxA = -3, dyA = 2, dxB = 4, dyB = -5;
    auto sum = [&](int i, int j) {
        return sat<U8>(absd<U8>(luma(B, x + dxB + i, y + dyB + j), luma(C, x + i, y + j)) +
                       absd<U8>(luma(A, x + dxA + i, y + dyA + j), luma(C, x + i, y + j)));
    };
    kp::pairErrorSum_8u_P3(C, A, B, x, y, dxA, dyA, dxB, dyB, Q, O);
    EXPECT_TRUE(samePlanes(Q, mapOf<U8>(kW, kH, sum)));
    expectMean(B, x + dxB, y + dyB, A, x + dxA, y + dyA);

    kp::pairErrorSumVertical_8u_P3(C, A, B, x, y, dxA, dyA, dxB, dyB, Q, T);
    // Each row is averaged with the one below it, so sums of 10 and 13 give 12. The last row has
    // no successor inside the block and keeps its plain sum.
    EXPECT_TRUE(samePlanes(Q, mapOf<U8>(kW, kH, [&](int i, int j) {
                               return j == kH - 1 ? sum(i, j) : avg(sum(i, j), sum(i, j + 1));
                           })));
}

TEST_F(PairErrors, AccumulateAddsTheAllowedErrorBeforeHalving)
{
    Plane<U8> Q(kW, kH), N(kW, kH);
    fillRandom(Q, 7, 0, 256);
    fillRandom(N, 8, 0, 40);
    // Q is both input and output here, so its starting values must be saved before the call for
    // the reference to use.
    const Plane<U8> q0 = kptest::copyOf(Q);
    const int x = 10, y = 7, dxA = 2, dyA = -1, dxB = -2, dyB = 1;
    kp::pairErrorAccumulate_8u_P3(C, A, B, x, y, dxA, dyA, dxB, dyB, Q, N, O);
    EXPECT_TRUE(samePlanes(Q, mapOf<U8>(kW, kH, [&](int i, int j) {
                               const int r = luma(C, x + i, y + j), a = luma(A, x + dxA + i, y + dyA + j),
                                         b = luma(B, x + dxB + i, y + dyB + j);
                               // N is subtracted from the mean error and the rest is floored at 0,
                               // so a large allowance never lowers Q. With differences 30 and 10
                               // and N = 5 the rest is 15; q0 = 100 makes 115, and averaging with
                               // |b - a| = 40 gives 78.
                               const int err = std::max(0, avg(absd<U8>(a, r), absd<U8>(b, r)) - N.at(i, j));
                               return avg(sat<U8>(q0.at(i, j) + err), absd<U8>(b, a));
                           })));
    expectMean(B, x + dxB, y + dyB, A, x + dxA, y + dyA);
}

TEST_F(PairErrors, MeanVariantsReadTheirLumaWhereTold)
{
    Plane<U8> Q(kW, kH), LA(kFrameW, kFrameH), LB(kFrameW, kFrameH), LR(kFrameW, kFrameH);
    fillRandom(LA, 9, 0, 256);
    fillRandom(LB, 10, 0, 256);
    fillRandom(LR, 11, 0, 256);
    const int x = 8, y = 8, dxA = 1, dyA = 2, dxB = -3, dyB = 4;
    // Q is the same in the three variants: it is always taken from the luma of the sets A and B,
    // even when T reads its luma from other planes.
    auto spread = mapOf<U8>(kW, kH, [&](int i, int j) {
        return absd<U8>(luma(B, x + dxB + i, y + dyB + j), luma(A, x + dxA + i, y + dyA + j));
    });
    // A null lr selects the luma of C as reference. The candidate positions are passed in full, so
    // the variant with its own luma offsets can use the same lambda.
    auto meanErr = [&](const Plane<U8>* lr, const Plane<U8>& la, const Plane<U8>& lb, int ax, int ay, int bx, int by) {
        return mapOf<U8>(kW, kH, [&, lr](int i, int j) {
            const int r = lr ? lr->at(x + i, y + j) : luma(C, x + i, y + j);
            return avg(absd<U8>(la.at(ax + i, ay + j), r), absd<U8>(lb.at(bx + i, by + j), r));
        });
    };

    kp::pairErrorMean_8u_P3(C, A, B, x, y, dxA, dyA, dxB, dyB, Q, T, O);
    Plane<U8> AY(kFrameW, kFrameH), BY(kFrameW, kFrameH);
    for (int j = 0; j < kFrameH; ++j)
        for (int i = 0; i < kFrameW; ++i) {
            // Copies the luma of the sets into single planes, because meanErr reads its candidates
            // through Plane.
            AY.at(i, j) = A.row(0, j)[i];
            BY.at(i, j) = B.row(0, j)[i];
        }
    EXPECT_TRUE(samePlanes(T, meanErr(nullptr, AY, BY, x + dxA, y + dyA, x + dxB, y + dyB)));
    EXPECT_TRUE(samePlanes(Q, spread));

    kp::pairErrorMeanSeparateLuma_8u_P3(A, B, LR, LA, LB, x, y, dxA, dyA, dxB, dyB, Q, T, O);
    EXPECT_TRUE(samePlanes(T, meanErr(&LR, LA, LB, x + dxA, y + dyA, x + dxB, y + dyB)));
    EXPECT_TRUE(samePlanes(Q, spread));

    // The four extra numbers move only the luma reads behind T, to (11, 6) in LA and (7, 13) in
    // LB. Q and O still follow dxA, dyA, dxB and dyB.
    kp::pairErrorMeanOffsetLuma_8u_P3(A, B, C, LA, LB, x, y, dxA, dyA, dxB, dyB, 3, -2, -1, 5, Q, T, O);
    EXPECT_TRUE(samePlanes(T, meanErr(nullptr, LA, LB, x + 3, y - 2, x - 1, y + 5)));
    EXPECT_TRUE(samePlanes(Q, spread));
    expectMean(B, x + dxB, y + dyB, A, x + dxA, y + dyA);
}

}  // namespace
