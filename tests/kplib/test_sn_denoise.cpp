// Single- and multi-frame denoise entries: margins, pass schedule, edge-filter
// gate, conversions and the frame window rules, checked against compositions
// of the smoothing routines and the colour conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/host_frames.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/packed_planes.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/sn_denoise.h"
#include "kplib/src/sn_denoise_frames.h"
#include "kplib/src/sn_smoothing_32f.h"
#include "kplib/src/sn_smoothing_8u.h"
#include "support/plane_fixtures.h"

namespace {

using kp::PlaneSet3;
using kp::Rect;
using U8 = std::uint8_t;

template <class T>
std::vector<T> noisyFrame(int W, int H, unsigned seed, double scale = 1.0)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 7.0);
    std::vector<T> f(static_cast<std::size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const double v = (x > y ? 80.0 : 150.0) + 15.0 * c + n(rng);
                f[(static_cast<std::size_t>(y) * W + x) * 3 + c] = static_cast<T>(std::clamp(v, 0.0, 255.0) * scale);
            }
    return f;
}

// Every frame as a plane set, each pixel through convert (copied without one).
template <class Out, class In, class... Convert>
std::vector<PlaneSet3<Out>> splitFrames(const std::vector<std::vector<In>>& frames, int W, int H,
                                        Convert... convert)
{
    std::vector<PlaneSet3<Out>> sets(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        sets[i].alloc(W, H);
        // An empty convert pack selects the plain split. The samples are copied out of the packed
        // frames, so the sets stay valid as references after an entry has overwritten its frame in
        // place.
        kp::splitPacked(frames[i].data(), sets[i], convert...);
    }
    return sets;
}

// Packs a set back into the layout the entries write, so a reference held as planes can be
// compared with a whole frame in one step.
std::vector<U8> interleave(const PlaneSet3<U8>& set)
{
    std::vector<U8> f(static_cast<std::size_t>(set.width) * set.height * 3);
    kp::mergePacked(set, f.data(), [](U8 a, U8 b, U8 c, U8* o) {
        o[0] = a;
        o[1] = b;
        o[2] = c;
    });
    return f;
}

// The YUV passes of the frame entries composed from the smoothing routines:
// the reference's luma alone at full thresholds, then every frame over the
// whole set at 3/4 of them with weights 0.9^|i - ref|, then one more pass
// over that result.
template <class T, class SmoothPlane, class SmoothSet>
void composeYuvPasses(const std::vector<PlaneSet3<T>>& sets, int ref, const Rect& roi, const float t[3],
                      const float s[3], SmoothPlane smoothPlane, SmoothSet smoothSet, PlaneSet3<T>& R)
{
    // The weights below are written out for three frames with the reference in the middle, so
    // callers must pass exactly three sets and ref = 1.
    const int W = R.width, H = R.height;
    const auto copySet = [W, H](const PlaneSet3<T>& from, PlaneSet3<T>& to) {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < H; ++y)
                std::copy(from.row(k, y), from.row(k, y) + W, to.row(k, y));
    };
    copySet(sets[ref], R);
    kp::Plane<T> luma = kptest::planeOf<T>(W, H, [&](int x, int y) { return R.row(0, y)[x]; });
    // The smoothing reads its image list while it writes the destination, so the source is a
    // separate copy. Sharing one plane would feed already smoothed samples back into later
    // windows.
    const kp::Plane<T> lumaSource = kptest::copyOf(luma);
    const kp::Plane<T>* lumaOnly[1] = {&lumaSource};
    const float one[1] = {1.0f}, weights[3] = {0.9f, 1.0f, 0.9f};
    const float scaled[3] = {0.75f * t[0], 0.75f * t[1], 0.75f * t[2]};
    smoothPlane(lumaOnly, 1, luma, roi, one, 1, t[0], s[0]);
    // Just the luma goes back, so R enters the frame pass with smoothed luma and the reference's
    // own chroma.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) R.row(0, y)[x] = luma.at(x, y);
    // The list names the unsmoothed frames, the reference included; the result of the luma pass
    // takes part through R alone.
    const PlaneSet3<T>* all[3] = {&sets[0], &sets[1], &sets[2]};
    smoothSet(all, 3, R, roi, scaled, s, weights, 1);
    // R is the destination of the last pass, so its current content has to be copied out to act as
    // the source.
    PlaneSet3<T> P(W, H);
    copySet(R, P);
    const PlaneSet3<T>* pOnly[1] = {&P};
    smoothSet(pOnly, 1, R, roi, scaled, s, one, 1);
}

TEST(SnDenoise, EdgeFilterGate)
{
    // Either setting opens the gate by itself: a blend of 0.1 at neutral gain, or a gain of 1.05
    // with no blend. The two gain limits behave differently, since 1.04 stays closed while 0.96
    // already runs.
    struct Case {
        float gain, blend;
        bool runs;
    } cases[] = {{1.0f, 0.09f, false}, {1.0f, 0.1f, true}, {1.04f, 0.05f, false}, {0.96f, 0.05f, true},
                 {1.05f, 0.0f, true}};
    for (const Case& c : cases)
        EXPECT_EQ(kp::snEdgeFilterRuns(c.gain, c.blend), c.runs) << c.gain << " " << c.blend;
}

TEST(SnDenoise, MarginsPassesAndTheCallersScales)
{
    const int W = 48, H = 40;
    const std::vector<U8> orig = noisyFrame<U8>(W, H, 1);
    const float sigma[3] = {1.0f, 1.5f, 1.0f};
    float t[3] = {20.0f, 16.0f, 12.0f};
    std::vector<U8> f = orig;
    // The region must stay 16 samples clear of every side. Here the left margin is 15; in the next
    // call the region ends at 16 + 17 = 33 of 48 columns, which leaves 15 on the right.
    EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 15, 16, W - 32, H - 32, t, sigma, 1, 1.0f, 1.0f, 0.0f), 0);
    EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 16, 16, W - 31, H - 32, t, sigma, 1, 1.0f, 1.0f, 0.0f), 0);
    // Regions whose sums pass INT_MAX: they must not wrap round into a fit.
    EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, INT_MAX, 16, INT_MAX, H - 32, t, sigma, 1, 1.0f, 1.0f, 0.0f), 0);
    EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 16, INT_MAX, W - 32, INT_MAX, t, sigma, 1, 1.0f, 1.0f, 0.0f), 0);
    // A refusal must come before any write, so the frame still equals the original after all four
    // calls.
    EXPECT_EQ(f, orig);
    // Margins of exactly 16 are accepted, which leaves a region of 16 x 8 samples in the 48 x 40
    // frame.
    ASSERT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 16, 16, W - 32, H - 32, t, sigma, 1, 1.0f, 1.0f, 0.0f), 1);
    EXPECT_EQ(t[0], 20.0f);  // the caller's scales are only read
    EXPECT_EQ(t[2], 12.0f);
    // Running the entry again on a fresh copy with the same array shows that no state, and no
    // shrunken scale, carries over from one call to the next.
    std::vector<U8> again = orig;
    kp::snDenoiseRGB_8uC3(again.data(), W, H, 16, 16, W - 32, H - 32, t, sigma, 1, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(again, f);

    // passes = 1: two exclude-centre passes over the grown region, with t and 0.75 t.
    PlaneSet3<U8> B(W, H), A(W, H);
    kp::splitPacked(orig.data(), B);
    // The region grows by 8 on every side, from 16 x 8 at (16, 16) to 32 x 24 at (8, 8). The
    // required margin of 16 still leaves 8 samples around it for the smoothing windows.
    const Rect grown{8, 8, W - 16, H - 16};
    const float one[1] = {1.0f};
    const PlaneSet3<U8>* images[1] = {&A};
    float scales[3] = {20.0f, 16.0f, 12.0f};
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass reads the finished result of the one before, so the source set is refreshed
        // before the destination is overwritten.
        kp::copyPlaneSet3_8u(B, A);
        ASSERT_EQ(kp::snSmoothing_8uRGBFn(images, 1, B, grown, scales, sigma, one, 0), 1);
        // The scales go from 20, 16, 12 to 15, 12, 9 for the second pass. A local array is used
        // because the caller's t must stay as it is.
        for (float& s : scales) s *= 0.75f;
    }
    EXPECT_EQ(f, interleave(B));

    // passes = -1: only the conversions; the YUV entry makes its 8-bit round trip.
    std::vector<U8> rgb = orig, yuv = orig, trip = orig;
    // The gain and blend given here would open the edge filter's gate, yet the frame comes back
    // untouched: without a smoothing pass there is no edge filtering either.
    kp::snDenoiseRGB_8uC3(rgb.data(), W, H, 16, 16, 16, 8, t, sigma, -1, 1.0f, 2.0f, 0.5f);
    EXPECT_EQ(rgb, orig);
    kp::snDenoiseYUV_8uC3(yuv.data(), W, H, 16, 16, 16, 8, t, sigma, -1, 1.0f, 2.0f, 0.5f);
    // The row step is in bytes, three per pixel. The reference makes the same 8-bit conversion
    // there and back, so the rounding losses of the trip are part of the expected result.
    kp::rgbToYUV_8u_C3IR(trip.data(), 3 * W, W, H);
    kp::yuvToRGB_8u_C3IR(trip.data(), 3 * W, W, H);
    EXPECT_EQ(yuv, trip);
}

// The edge filter after each smoothing pass (8 orientations, gains 1, floor
// 0): 8-bit planes at 64 times their value with noise 2 and divided back
// (nearest, halves to even), float planes rounded to 16 bits with noise 4.
void edgeFilterReference(kp::Plane<U8>& p, float sigma, float gain, float blend)
{
    // The factor 64 gives the filter fractional bits to work with and cannot overflow, since 255 *
    // 64 = 16320 fits a short.
    kp::Plane<short> C(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) C.at(x, y) = short(p.at(x, y) * 64);
    const float s[2] = {sigma, sigma}, gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    kp::zywledge_16s_C1IR(C, s, 0, gains, 8, 2.0f, gain, blend, 0.0f);
    // On the way back 96 / 64 = 1.5 becomes 2 and 160 / 64 = 2.5 also becomes 2. The clamp is
    // needed because a gain above 1 can push samples past either end of the 8-bit range.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = U8(std::clamp<long long>(kptest::divideNearestEven(C.at(x, y), 64), 0, 255));
}
void edgeFilterReference(kp::Plane<float>& p, float sigma, float gain, float blend)
{
    kp::Plane<short> C(p.width, p.height);
    // Values are rounded and clamped before the narrowing cast, since converting a float outside
    // the short range is undefined.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            C.at(x, y) = short(std::clamp<double>(std::nearbyint(p.at(x, y)), -32768, 32767));
    const float s[2] = {sigma, sigma}, gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    kp::zywledge_16s_C1IR(C, s, 0, gains, 8, 4.0f, gain, blend, 0.0f);
    // The plane returns holding whole numbers, so any later pass starts from rounded samples and
    // not from the smoothing's fractions.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.at(x, y) = C.at(x, y);
}

// Edge settings past the gate (a blend above 0.1, a gain outside 0.96 ..
// 1.04) run the edge filter after every pass, on the one plane or on every
// plane of an RGB set, over the whole frame.
TEST(SnDenoise, EdgeFilterFollowsEveryPass)
{
    const int W = 44, H = 40;
    const Rect grown{8, 8, W - 16, H - 16};
    const float one[1] = {1.0f};
    struct Edge {
        float sigma, gain, blend;
    };
    // The first setting opens the gate by a gain above the upper limit with no blend, the second
    // by a gain below the lower limit together with a large blend.
    for (const Edge e : {Edge{1.0f, 1.2f, 0.0f}, Edge{1.5f, 0.9f, 0.5f}}) {
        // One 8-bit plane, passes 1.
        const std::vector<U8> f8 = noisyFrame<U8>(W, H, 31);
        // The first W * H bytes of the packed frame are taken as one plane. They are still
        // interleaved channels, which does no harm here because the plane just has to be textured.
        std::vector<U8> plane8(f8.begin(), f8.begin() + W * H);
        kp::Plane<U8> B8 = kptest::planeOf<U8>(W, H, [&](int x, int y) { return plane8[y * W + x]; }), A8;
        ASSERT_EQ(kp::snDenoise_8uC1(plane8.data(), W, H, 16, 16, W - 32, H - 32, 1, 16.0f, 1.5f, e.sigma, e.gain,
                                     e.blend),
                  1);
        // A passes value of 1 means two rounds, at thresholds 16 and 12, the same schedule as in
        // the RGB entry.
        float t = 16.0f;
        for (int pass = 0; pass < 2; ++pass, t *= 0.75f) {
            A8 = kptest::copyOf(B8);
            const kp::Plane<U8>* images[1] = {&A8};
            kp::snSmoothing_8uFn(images, 1, B8, grown, one, 0, t, 1.5f);
            // The filter covers the whole plane although the smoothing touched just the grown
            // region, and its output is the source of the next round. Running it once after the
            // last round would give another result.
            edgeFilterReference(B8, e.sigma, e.gain, e.blend);
        }
        EXPECT_TRUE(kptest::samePlanes(kptest::planeOf<U8>(W, H, [&](int x, int y) { return plane8[y * W + x]; }), B8))
            << "8-bit plane, gain " << e.gain << " blend " << e.blend;
        // With gain 1 and blend 0 the gate stays closed, so this run is smoothing alone. It guards
        // against settings under which the comparison above would hold without any edge filtering.
        std::vector<U8> neutral(f8.begin(), f8.begin() + W * H);
        kp::snDenoise_8uC1(neutral.data(), W, H, 16, 16, W - 32, H - 32, 1, 16.0f, 1.5f, e.sigma, 1.0f, 0.0f);
        EXPECT_NE(neutral, plane8) << "the filter changes the plane";

        // One 16-bit plane through float, passes 0.
        std::vector<short> plane16(std::size_t(W) * H);
        // Scaling by 40 keeps the samples within 255 * 40 = 10200, well inside a short.
        for (int i = 0; i < W * H; ++i) plane16[i] = short(f8[i] * 40);
        kp::Plane<float> B16 = kptest::planeOf<float>(W, H, [&](int x, int y) { return plane16[y * W + x]; }), A16;
        ASSERT_EQ(kp::snDenoise_16sC1(plane16.data(), W, H, 16, 16, W - 32, H - 32, 0, 600.0f, 1.0f, e.sigma, e.gain,
                                      e.blend),
                  1);
        // Zero passes still mean one round of smoothing and edge filtering, so a single copy of
        // the source is enough.
        A16 = kptest::copyOf(B16);
        const kp::Plane<float>* images16[1] = {&A16};
        kp::snSmoothing_32fFn(images16, 1, B16, grown, one, 0, 600.0f, 1.0f);
        edgeFilterReference(B16, e.sigma, e.gain, e.blend);
        // The reference already holds whole numbers in the short range after its edge filter, so
        // this cast loses nothing and the comparison can be exact.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(plane16[y * W + x], short(B16.at(x, y))) << x << "," << y << ", gain " << e.gain;

        // An 8-bit RGB set, passes 0: every plane filtered.
        std::vector<U8> rgb = f8;
        const float t3[3] = {20.0f, 16.0f, 12.0f}, s3[3] = {1.0f, 1.5f, 1.0f};
        ASSERT_EQ(kp::snDenoiseRGB_8uC3(rgb.data(), W, H, 16, 16, W - 32, H - 32, t3, s3, 0, e.sigma, e.gain, e.blend),
                  1);
        // S becomes the result and P keeps the unsmoothed planes that the single round reads.
        PlaneSet3<U8> S(W, H), P(W, H);
        kp::splitPacked(f8.data(), S);
        kp::copyPlaneSet3_8u(S, P);
        const PlaneSet3<U8>* sets[1] = {&P};
        kp::snSmoothing_8uRGBFn(sets, 1, S, grown, t3, s3, one, 0);
        // The smoothing handles the three planes together, whereas the edge filter runs on each
        // plane by itself with the same settings.
        for (int k = 0; k < 3; ++k) {
            kp::Plane<U8> p = kptest::planeOf<U8>(W, H, [&](int x, int y) { return S.row(k, y)[x]; });
            edgeFilterReference(p, e.sigma, e.gain, e.blend);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) S.row(k, y)[x] = p.at(x, y);
        }
        EXPECT_EQ(rgb, interleave(S)) << "RGB set, gain " << e.gain << " blend " << e.blend;
    }
}

TEST(SnDenoise, SixteenBitEntriesChangeOnlyTheGrownRegion)
{
    const int W = 44, H = 40;
    std::vector<short> plane(static_cast<std::size_t>(W) * H);
    std::mt19937 rng(3);
    for (short& v : plane) v = static_cast<short>(rng() % 2000);  // rough everywhere
    const std::vector<short> orig = plane;
    // Gain 1 and blend 0 keep the edge filter off. It works on the whole frame, so with it running
    // the samples outside the grown region could change and the check below would not hold.
    ASSERT_EQ(kp::snDenoise_16sC1(plane.data(), W, H, 16, 16, W - 32, H - 32, 1, 300.0f, 1.0f, 1.0f, 1.0f, 0.0f), 1);
    bool changedInside = false;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The region starts at 16 and grows by 8, so changes are allowed in columns 8 to 35
            // and rows 8 to 31 of the 44 x 40 plane.
            const bool grown = x >= 8 && y >= 8 && x < W - 8 && y < H - 8;
            if (!grown) {
                ASSERT_EQ(plane[y * W + x], orig[y * W + x]) << x << "," << y;
            } else {
                // A sample in the region may keep its value by chance, so one change anywhere
                // inside is all that is asked for.
                changedInside = changedInside || plane[y * W + x] != orig[y * W + x];
            }
        }
    EXPECT_TRUE(changedInside);
    std::vector<short> rgb = noisyFrame<short>(W, H, 4, 100.0);
    const std::vector<short> rgbOrig = rgb;
    const float t[3] = {900.0f, 900.0f, 900.0f}, s[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(kp::snDenoiseRGB_16sC3(rgb.data(), W, H, 16, 16, W - 32, H - 32, t, s, 0, 1.0f, 1.0f, 0.0f), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 8 || y < 8 || x >= W - 8 || y >= H - 8) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[(y * W + x) * 3 + c], rgbOrig[(y * W + x) * 3 + c]);
            }
    // The loop has shown the outer band to be unchanged, so any difference found here lies inside
    // the grown region.
    EXPECT_NE(rgb, rgbOrig);
}

TEST(SnDenoiseFrames, WeightsAndRefusals)
{
    // The weight is 0.9 to the power of the distance from the reference: 1 at index 2, 0.9 one
    // step away and 0.81 two steps away. The comparison is exact, so the rounding of the product
    // matters too.
    const float five[5] = {0.81f, 0.9f, 1.0f, 0.9f, 0.81f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kp::snFrameWeight(i, 2), five[i]);
    // Seven frames around the middle: the decay goes on past two frames away.
    EXPECT_EQ(kp::snFrameWeight(0, 3), 0.729f);
    EXPECT_EQ(kp::snFrameWeight(6, 3), 0.729f);
    // With the reference at the first frame the decay must also tell distances 6 and 5 apart and
    // not level off.
    EXPECT_LT(kp::snFrameWeight(6, 0), kp::snFrameWeight(5, 0));
    // Indices far apart: the distance is exact (the int difference wrapped)
    // and its weight underflows to 0; equal extreme indices weigh 1.
    for (const auto& [i, ref] : {std::pair{INT_MAX, -1}, std::pair{INT_MIN, 0}, std::pair{INT_MIN, INT_MAX}})
        EXPECT_EQ(kp::snFrameWeight(i, ref), 0.0f) << i << "," << ref;
    EXPECT_EQ(kp::snFrameWeight(INT_MIN, INT_MIN), 1.0f);
    EXPECT_EQ(kp::snFrameWeight(-1, 0), 0.9f);

    const int W = 24, H = 20;
    std::vector<U8> f = noisyFrame<U8>(W, H, 9);
    const std::vector<U8> orig = f;
    // Eight valid pointers are supplied so that the call with a count of 8 is refused for its
    // count and not for a missing frame. Sharing one buffer lets a single comparison catch a write
    // to any of them.
    U8* frames[8] = {f.data(), f.data(), f.data(), f.data(), f.data(), f.data(), f.data(), f.data()};
    const float t[3] = {20, 20, 20}, s[3] = {1, 1, 1};
    // The counts 0 and 8 lie outside the accepted range, and a reference index must lie in 0 .. n
    // - 1, so -1 and 3 are refused for three frames.
    struct Case {
        int n, ref;
    } refused[] = {{0, 0}, {8, 0}, {3, -1}, {3, 3}};
    for (const Case& c : refused) {
        EXPECT_EQ(kp::snDenoiseFrames_8uC3(frames, c.n, c.ref, W, H, 6, 6, 8, 8, t, s, 0, 0x05), 0);
        // The second entry takes untyped pointers with the sample type as its first argument: 0
        // stands for 8-bit samples, and the tests below pass 1 for unsigned 16-bit ones.
        void* vf[8] = {f.data(), f.data(), f.data(), f.data(), f.data(), f.data(), f.data(), f.data()};
        EXPECT_EQ(kp::snDenoiseFrames_C3(0, vf, c.n, c.ref, W, H, 6, 6, 8, 8, t, s, 0, 0x05), 0);
    }
    // Flags without the smoothing bit 0x04 are a valid request that leaves an 8-bit RGB frame as
    // it was, so the result is 1 and not a refusal.
    EXPECT_EQ(kp::snDenoiseFrames_8uC3(frames, 3, 1, W, H, 6, 6, 8, 8, t, s, 0, 0), 1);
    EXPECT_EQ(kp::snDenoiseFrames_8uC3(frames, 3, 1, W, H, 6, 6, 8, 8, t, s, 0, 0x10), 1);  // RGB, no smoothing bit
    EXPECT_EQ(f, orig);
}

TEST(SnDenoiseFrames, EightBitRgbMatchesItsPasses)
{
    const int W = 30, H = 26, n = 3, ref = 1;
    std::vector<std::vector<U8>> f = {noisyFrame<U8>(W, H, 11), noisyFrame<U8>(W, H, 12), noisyFrame<U8>(W, H, 13)};
    const float t[3] = {18, 14, 22}, s[3] = {1.0f, 1.5f, 1.0f};
    // The region is 19 x 14 with margins of 5 on the left and 6 on the other sides. The frame
    // entries accept this, unlike the single-frame ones with their margin of 16.
    const Rect roi{5, 6, W - 11, H - 12};
    std::vector<PlaneSet3<U8>> sets = splitFrames<U8>(f, W, H);
    PlaneSet3<U8> R(W, H), P(W, H);
    kp::copyPlaneSet3_8u(sets[ref], R);
    // The scaled thresholds are three quarters of t: 18, 14 and 22 become 13.5, 10.5 and 16.5.
    const float one[1] = {1.0f}, weights[3] = {0.9f, 1.0f, 0.9f}, scaled[3] = {13.5f, 10.5f, 16.5f};
    const PlaneSet3<U8>* refOnly[1] = {&sets[ref]};
    const PlaneSet3<U8>* all[3] = {&sets[0], &sets[1], &sets[2]};
    // In RGB mode the first pass smooths all three planes of the reference at full thresholds,
    // where YUV mode would smooth the luma alone. The frame pass then reads the original sets
    // while R carries this result.
    kp::snSmoothing_8uRGBFn(refOnly, 1, R, roi, t, s, one, 0);
    kp::snSmoothing_8uRGBFn(all, 3, R, roi, scaled, s, weights, 0);
    kp::copyPlaneSet3_8u(R, P);
    const PlaneSet3<U8>* pOnly[1] = {&P};
    // The further pass has one source and keeps the reduced thresholds. Its last argument is 1
    // where the two passes before it use 0, so the calls are not interchangeable.
    kp::snSmoothing_8uRGBFn(pOnly, 1, R, roi, scaled, s, one, 1);

    U8* frames[3] = {f[0].data(), f[1].data(), f[2].data()};
    // The flags join the RGB bit 0x10 with the smoothing bit 0x04, and the passes argument of 1
    // adds the single further pass of the reference.
    ASSERT_EQ(kp::snDenoiseFrames_8uC3(frames, n, ref, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 1, 0x14), 1);
    EXPECT_EQ(f[ref], interleave(R));
}

// The 8-bit entry in YUV mode: the same passes on byte planes, and with
// the YUV-out bit the set is written back as it is.
TEST(SnDenoiseFrames, EightBitYuvMatchesItsPasses)
{
    const int W = 30, H = 26, n = 3, ref = 1;
    std::vector<std::vector<U8>> f = {noisyFrame<U8>(W, H, 21), noisyFrame<U8>(W, H, 22), noisyFrame<U8>(W, H, 23)};
    const float t[3] = {18, 14, 22}, s[3] = {1.0f, 1.5f, 1.0f};
    const Rect roi{5, 6, W - 11, H - 12};
    // Each pixel is converted to 8-bit YUV as it is split, so the reference starts from the same
    // rounded bytes as the entry.
    std::vector<PlaneSet3<U8>> sets =
        splitFrames<U8>(f, W, H, [](U8 r, U8 g, U8 b, U8 o[3]) { kp::rgbToYuvPixel_8u(r, g, b, o); });
    PlaneSet3<U8> R(W, H);
    composeYuvPasses(sets, ref, roi, t, s, kp::snSmoothing_8uFn, kp::snSmoothing_8uYUVFn, R);

    U8* frames[3] = {f[0].data(), f[1].data(), f[2].data()};
    // The output stays in YUV, so the unsmoothed state to compare with is the converted reference
    // and not the RGB input, which would differ even if no smoothing took place.
    const std::vector<U8> before = interleave(sets[ref]);
    // The flags 0x07 are YUV mode, the YUV-out bit 0x02 and the smoothing bit 0x04.
    ASSERT_EQ(kp::snDenoiseFrames_8uC3(frames, n, ref, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 1, 0x07), 1);
    EXPECT_EQ(f[ref], interleave(R));
    EXPECT_NE(f[ref], before);
}

// The float entry in YUV mode: the luma pre-pass on the reference's luma
// alone, the frame pass and the further passes over the whole YUV set, back
// to RGB and clamped to 32766.
TEST(SnDenoiseFrames, FloatYuvMatchesItsPasses)
{
    const int W = 30, H = 26, n = 3, ref = 1;
    std::vector<std::vector<unsigned short>> f = {noisyFrame<unsigned short>(W, H, 14, 100.0),
                                                  noisyFrame<unsigned short>(W, H, 15, 100.0),
                                                  noisyFrame<unsigned short>(W, H, 16, 100.0)};
    // The frames are scaled by 100, so the thresholds are of that order too; those of the 8-bit
    // tests would hardly smooth noise of deviation 700.
    const float t[3] = {1500, 1100, 900}, s[3] = {1.0f, 1.5f, 1.0f};
    const Rect roi{6, 6, W - 12, H - 12};
    // The conversion stays in float, so unlike the 8-bit entry no rounding happens before the
    // smoothing.
    std::vector<PlaneSet3<float>> sets =
        splitFrames<float>(f, W, H, [](unsigned short r, unsigned short g, unsigned short b, float o[3]) {
            const kp::Yuv32f c = kp::rgbToYuv32f(r, g, b);
            o[0] = c.y;
            o[1] = c.u;
            o[2] = c.v;
        });
    PlaneSet3<float> R(W, H);
    composeYuvPasses(sets, ref, roi, t, s, kp::snSmoothing_32fFn, kp::snSmoothing_32fYUVFn, R);
    std::vector<unsigned short> expected(f[ref].size());
    // The upper clamp is applied in float, after the conversion to RGB and before the cast to 16
    // bits. Doing it on the YUV values would not bound the channels.
    kp::mergePacked(R, expected.data(), [](float y, float u, float v, unsigned short* o) {
        const kp::Rgb32f c = kp::yuvToRgb32f(y, u, v);
        o[0] = zvp::cvt32f16u(std::min(c.r, 32766.0f));
        o[1] = zvp::cvt32f16u(std::min(c.g, 32766.0f));
        o[2] = zvp::cvt32f16u(std::min(c.b, 32766.0f));
    });

    void* frames[3] = {f[0].data(), f[1].data(), f[2].data()};
    const std::vector<unsigned short> before = f[ref];
    // Leaving out the YUV-out bit makes the entry convert back to RGB, which is why the result can
    // be compared with the input frame afterwards.
    ASSERT_EQ(kp::snDenoiseFrames_C3(1, frames, n, ref, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 1, 0x05), 1);
    EXPECT_EQ(f[ref], expected);
    EXPECT_NE(f[ref], before);
}

TEST(SnDenoiseFrames, FloatEntryOutputRules)
{
    const int W = 20, H = 16;
    const Rect roi{6, 6, 8, 4};
    const float t[3] = {500, 500, 500}, s[3] = {1, 1, 1};
    // Grey 16-bit frame as YUV output: chroma 0 outside the region, 16384 inside.
    std::vector<unsigned short> grey(static_cast<std::size_t>(W) * H * 3, 1000);
    void* frames[1] = {grey.data()};
    // The flags 0x03 ask for YUV output without smoothing. Grey has zero chroma, so the samples
    // show directly where the offset of 16384 was added, while the luma stays 1000 everywhere.
    ASSERT_EQ(kp::snDenoiseFrames_C3(1, frames, 1, 0, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 0, 0x03), 1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= roi.x && y >= roi.y && x < roi.x + roi.width && y < roi.y + roi.height;
            const unsigned short* p = &grey[(static_cast<std::size_t>(y) * W + x) * 3];
            ASSERT_EQ(p[0], 1000);
            ASSERT_EQ(p[1], inside ? 16384 : 0);
            ASSERT_EQ(p[2], inside ? 16384 : 0);
        }
    // Samples above 32766 come back clamped, smoothed or not.
    std::vector<unsigned short> bright(static_cast<std::size_t>(W) * H * 3, 40000);
    frames[0] = bright.data();
    ASSERT_EQ(kp::snDenoiseFrames_C3(1, frames, 1, 0, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 1, 0x04), 1);
    // The comparison covers the whole frame, so the limit also applies outside the 8 x 4 region
    // that gets smoothed.
    EXPECT_EQ(bright, std::vector<unsigned short>(bright.size(), 32766));
    // 8-bit frames through the float entry: a plain YUV round trip.
    std::vector<U8> f = noisyFrame<U8>(W, H, 21);
    std::vector<U8> expected(f.size());
    // The round trip is done pixel by pixel in float and rounded once at the end, in contrast to
    // the 8-bit entry with its rounded YUV bytes.
    for (std::size_t i = 0; i < f.size(); i += 3) {
        const kp::Yuv32f c = kp::rgbToYuv32f(f[i], f[i + 1], f[i + 2]);
        const kp::Rgb32f r = kp::yuvToRgb32f(c.y, c.u, c.v);
        expected[i] = zvp::cvt32f8u(r.r);
        expected[i + 1] = zvp::cvt32f8u(r.g);
        expected[i + 2] = zvp::cvt32f8u(r.b);
    }
    frames[0] = f.data();
    ASSERT_EQ(kp::snDenoiseFrames_C3(0, frames, 1, 0, W, H, roi.x, roi.y, roi.width, roi.height, t, s, 0, 0x01), 1);
    EXPECT_EQ(f, expected);
    // YUV written as it is, the chroma offset over regions at the ends of the
    // int range (x + width wrapped): only the part inside the frame, if any.
    const struct {
        Rect r;
        // The right end is exclusive. Starting at INT_MIN + 1 with width INT_MAX ends at 0 and
        // covers nothing, while starting at -1 ends at INT_MAX - 1 and covers the whole frame. A
        // negative width is an empty region.
        bool coversFrame;
    } regions[] = {{{INT_MAX, 0, INT_MAX, H}, false},
                   {{0, INT_MAX, W, INT_MAX}, false},
                   {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
                   {{INT_MIN + 1, INT_MIN + 1, INT_MAX, INT_MAX}, false},
                   {{-1, -1, INT_MAX, INT_MAX}, true},
                   {{0, 0, -1, H}, false}};
    for (const auto& region : regions) {
        const Rect& r = region.r;
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        std::vector<unsigned short> g(static_cast<std::size_t>(W) * H * 3, 1000);
        frames[0] = g.data();
        // A region that misses the frame is no error for this call: it returns 1 and writes the
        // YUV values without the offset.
        ASSERT_EQ(kp::snDenoiseFrames_C3(1, frames, 1, 0, W, H, r.x, r.y, r.width, r.height, t, s, 0, 0x03), 1);
        for (std::size_t i = 0; i < g.size(); i += 3) {
            ASSERT_EQ(g[i + 1], region.coversFrame ? 16384 : 0) << i / 3;
            ASSERT_EQ(g[i + 2], region.coversFrame ? 16384 : 0) << i / 3;
        }
    }
}

}  // namespace

namespace {

// FNV-1a over the samples' bytes.
template <class T>
std::uint64_t fnv1a(const std::vector<T>& v)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    // Samples wider than a byte are hashed in memory order, so the 16-bit hashes depend on the
    // byte order of the host.
    for (std::size_t i = 0; i < v.size() * sizeof(T); ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace

// Pins the current output of the entries whose inner loops are hand-tuned
// (hashes captured from the straightforward per-sample code): any change of
// the arithmetic, the walk order or the row blocking shows here. The frame is
// wider than a vector block plus a ragged tail; equal range scales take the
// merged-weight route of the RGB smoothing, unequal ones the general route.
TEST(SnDenoise, OutputPinnedOnSyntheticFrame)
{
    const int W = 83, H = 50;
    const std::vector<U8> f8 = noisyFrame<U8>(W, H, 11);
    const std::vector<short> f16 = noisyFrame<short>(W, H, 12, 64.0);
    // The two sets of range scales steer the RGB smoothing onto its two routes: three equal values
    // for one, three different ones for the other.
    const float eq[3] = {20.0f, 20.0f, 20.0f}, mixed[3] = {14.0f, 10.0f, 18.0f};
    const float s3[3] = {1.5f, 1.5f, 1.5f};
    struct Case {
        const char* name;
        std::uint64_t hash;
        // A plain function pointer accepts just lambdas without captures. The bodies can still use
        // W and H because these are constants known at compile time; inputs that are not must come
        // in as arguments.
        std::uint64_t (*run)(const std::vector<U8>&, const std::vector<short>&, const float*, const float*,
                             const float*);
    };
    const Case cases[] = {
        {"rgb8 equal t", 0xa988f5145336ac65ull,
         [](const std::vector<U8>& in, const std::vector<short>&, const float* eqT, const float*, const float* s) {
             // The entries work in place, so each case runs on its own copy and the cases stay
             // independent of their order.
             std::vector<U8> f = in;
             // This region keeps 17 samples clear on the left and right instead of the minimum of
             // 16, so the rows start at an odd column.
             EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 17, 16, W - 34, H - 32, eqT, s, 1, 1.0f, 1.0f, 0.0f), 1);
             return fnv1a(f);
         }},
        {"rgb8 mixed t", 0x19d4b70d7ba5d9ddull,
         [](const std::vector<U8>& in, const std::vector<short>&, const float*, const float* mixT, const float* s) {
             std::vector<U8> f = in;
             EXPECT_EQ(kp::snDenoiseRGB_8uC3(f.data(), W, H, 16, 16, W - 32, H - 32, mixT, s, 0, 1.0f, 1.0f, 0.0f),
                       1);
             return fnv1a(f);
         }},
        {"yuv8", 0xf384b163be0a0449ull,
         [](const std::vector<U8>& in, const std::vector<short>&, const float* eqT, const float*, const float*) {
             std::vector<U8> f = in;
             // The YUV entry gets two sigmas here where the RGB entries get three, so it must not
             // read a third.
             const float s[2] = {1.5f, 1.0f};
             EXPECT_EQ(kp::snDenoiseYUV_8uC3(f.data(), W, H, 16, 16, W - 32, H - 32, eqT, s, 1, 1.0f, 1.0f, 0.0f), 1);
             return fnv1a(f);
         }},
        {"plane8", 0xb343bbaccc301478ull,
         [](const std::vector<U8>& in, const std::vector<short>&, const float*, const float*, const float*) {
             std::vector<U8> f(in.begin(), in.begin() + W * H);
             EXPECT_EQ(kp::snDenoise_8uC1(f.data(), W, H, 16, 16, W - 32, H - 32, 1, 16.0f, 1.5f, 1.0f, 1.0f, 0.0f),
                       1);
             return fnv1a(f);
         }},
        {"rgb16", 0x477c8e7457fac589ull,
         [](const std::vector<U8>&, const std::vector<short>& in, const float* eqT, const float*, const float* s) {
             std::vector<short> f = in;
             // The 16-bit frame was made with a scale of 64, so the thresholds are multiplied by
             // the same factor: 20 becomes 1280.
             const float t[3] = {eqT[0] * 64, eqT[1] * 64, eqT[2] * 64};
             EXPECT_EQ(kp::snDenoiseRGB_16sC3(f.data(), W, H, 16, 16, W - 32, H - 32, t, s, 1, 1.0f, 1.0f, 0.0f), 1);
             return fnv1a(f);
         }},
        {"yuv16", 0x7b5986405a506eaaull,
         [](const std::vector<U8>&, const std::vector<short>& in, const float* eqT, const float*, const float*) {
             std::vector<short> f = in;
             // The two thresholds differ, 20 * 64 = 1280 and 20 * 48 = 960, and both arrays hold
             // just two values.
             const float t[2] = {eqT[0] * 64, eqT[1] * 48}, s[2] = {1.5f, 1.0f};
             EXPECT_EQ(kp::snDenoiseYUV_16sC3(f.data(), W, H, 16, 16, W - 32, H - 32, t, s, 1, 1.0f, 1.0f, 0.0f), 1);
             return fnv1a(f);
         }},
        {"plane16", 0xde7bd158b15befd9ull,
         [](const std::vector<U8>&, const std::vector<short>& in, const float*, const float*, const float*) {
             std::vector<short> f(in.begin(), in.begin() + W * H);
             EXPECT_EQ(kp::snDenoise_16sC1(f.data(), W, H, 16, 16, W - 32, H - 32, 1, 900.0f, 1.5f, 1.0f, 1.0f, 0.0f),
                       1);
             return fnv1a(f);
         }},
    };
    for (const Case& c : cases) {
        // Every case receives all inputs and ignores those it does not need, which gives the table
        // one common signature. The case's name in the message tells which entry changed.
        const std::uint64_t h = c.run(f8, f16, eq, mixed, s3);
        EXPECT_EQ(h, c.hash) << c.name;
    }
}
