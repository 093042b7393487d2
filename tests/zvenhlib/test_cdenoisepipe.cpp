/*
 * Runs two denoising pipelines on small synthetic three-plane images and compares the result with
 * the clean originals. The usual path is a noise profile, either measured by analyze or written by
 * hand, then setup, which picks block and window sizes from it, then process or processWavelet,
 * which overwrite the planes in place. Because of that, errors, means and copies to compare
 * against are taken before the call. Return codes separate success (0) from refused planes (2 or
 * 4), while a failed work copy arrives as a thrown code. The last test checks the static and free
 * helper functions on their own, including NaN and values no int can hold.
 */
#include "zvenhlib/cdenoisepipea.h"
#include "zvenhlib/cdenoisepipeb.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "nltestkit.h"

namespace {

using nltest::Img;

// Luma with structure and two mild chroma ramps, all with noise.
struct Planes {
    // The clean planes stay as the reference for the error measurements; y, c1 and c2 are the
    // noisy copies the pipelines overwrite.
    Img cleanY, cleanC1, cleanC2, y, c1, c2;
    // Holds the addresses of this object's own y, c1 and c2, so a copied Planes would still point
    // into the one it was copied from.
    GIMG<float>* ptr[3];
    Planes(int w, int h, float sigma)
        : cleanY(w, h), cleanC1(w, h), cleanC2(w, h), y(w, h), c1(w, h), c2(w, h), ptr{&y, &c1, &c2}
    {
        nltest::fillScene(cleanY);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                // One period is about 209 pixels, so a 97 pixel wide plane sees less than half a
                // wave and the signal stays far smoother than the noise.
                cleanC1.row(r)[x] = 0.1f * std::sin(0.03f * x);
                // Rises by 0.001 per row from -0.05: row 50 is about 0 and row 82, the last of an
                // 83 row plane, about 0.032, so both signs occur.
                cleanC2.row(r)[x] = -0.05f + 0.001f * r;
            }
        nltest::copy(cleanY, y);
        nltest::copy(cleanC1, c1);
        nltest::copy(cleanC2, c2);
        // A different seed per plane gives each its own noise; chroma gets half the luma sigma.
        nltest::addNoise(y, sigma, 1);
        nltest::addNoise(c1, sigma * 0.5f, 2);
        nltest::addNoise(c2, sigma * 0.5f, 3);
    }
    // Joins the noisy planes in the order y, c1, c2, so that one vector comparison shows whether
    // any pixel of the three changed.
    std::vector<float> all() const
    {
        std::vector<float> v = nltest::pixels(y), a = nltest::pixels(c1), b = nltest::pixels(c2);
        v.insert(v.end(), a.begin(), a.end());
        v.insert(v.end(), b.begin(), b.end());
        return v;
    }
};

TEST(DenoisePipe, SetupChoosesParametersFromTheNoiseLevel)
{
    // The NaN row has both flags set, yet expects 12, 16, 8, 48 like sigma 0.2 with neither flag,
    // and not the 12, 12, 6, 32 that sigma 0.16 gives with the same flags.
    struct Case { float mean, sigma; bool fast, twoPass; int group, block, step, fft; };
    const Case cases[] = {
        {0.25f, 0.05f, false, true, 12, 8, 3, 48},   // d = 0.1
        {0.6f, 0.13f, false, true, 16, 12, 5, 64},
        {0.6f, 0.2f, false, false, 12, 16, 8, 48},
        {0.6f, 0.16f, true, false, 12, 16, 9, 48},
        {0.6f, 0.16f, true, true, 12, 12, 6, 32},
        {0.6f, std::nanf(""), true, true, 12, 16, 8, 48},
    };
    for (const Case& c : cases) {
        const NoiseProfile p{c.mean, c.sigma, 0.5f, c.mean, c.sigma, 0.5f};
        CDenoisePipeA a;
        // Has to be an ASSERT: a.dn is dereferenced below, which needs a set-up that succeeded.
        ASSERT_EQ(a.setup(&p, c.fast, c.twoPass), 0);
        EXPECT_EQ(a.maxGroup, c.group) << c.sigma;
        EXPECT_EQ(a.blockSize, c.block) << c.sigma;
        EXPECT_EQ(a.dn->stepX, c.step) << c.sigma;
        EXPECT_EQ(a.fftSize, c.fft) << c.sigma;
    }
    // The second pipeline's fast two-pass row searches wider windows.
    const NoiseProfile p{0.6f, 0.16f, 0.5f, 0.6f, 0.16f, 0.5f};
    CDenoisePipeB b;
    ASSERT_EQ(b.setup(&p, true, true), 0);
    // The first pipeline picks 32 for this same profile and these same flags, as the fifth case
    // above expects.
    EXPECT_EQ(b.fftSize, 48);
}

TEST(DenoisePipe, FirstPipelineDenoisesLumaAndChroma)
{
    Planes img(97, 83, 0.06f);  // odd sizes: half-size copies are one pixel larger than half
    CDenoisePipeA pipe;
    NoiseProfile profile{};
    ASSERT_EQ(pipe.analyze(&img.y, &profile), 1);
    // The expected value is 0.09 with a tolerance of 0.027, so a measured sigma from 0.063 to
    // 0.117 passes for added noise of 0.06.
    EXPECT_NEAR(profile.sigma, 1.5f * 0.06f, 0.3f * 0.09f);
    ASSERT_EQ(pipe.setup(&profile, true, true), 0);
    // Measured before process, which replaces the noisy planes; afterwards the starting error
    // could no longer be computed.
    const double y0 = nltest::rmse(img.y, img.cleanY), c0 = nltest::rmse(img.c1, img.cleanC1);
    ASSERT_EQ(pipe.process(img.ptr, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.3f, 0.2f, 0.2f), 0);
    EXPECT_LT(nltest::rmse(img.y, img.cleanY), 0.6 * y0);
    EXPECT_LT(nltest::rmse(img.c1, img.cleanC1), 0.6 * c0);
    EXPECT_EQ(img.y.width, 97);
    EXPECT_TRUE(nltest::allFinite(img.y) && nltest::allFinite(img.c1) && nltest::allFinite(img.c2));
}

TEST(DenoisePipe, StagesBelowTheirThresholdsChangeNothing)
{
    Planes img(64, 64, 0.05f);
    const std::vector<float> before = img.all();
    const NoiseProfile p{0.4f, 0.05f, 0.5f, 0.4f, 0.05f, 0.5f};
    CDenoisePipeA a;
    a.setup(&p, true, true);
    EXPECT_EQ(a.process(img.ptr, 0.11f, 0.009f, 1.0f, 3.0f, 1.5f, 1.0f, 0.01f, 0.01f, 0.01f), 0);
    // Compared exactly, without a tolerance: even the rounding of a transform and its inverse
    // would count as a change. The second pipeline below reuses these planes, which relies on this
    // holding.
    EXPECT_EQ(img.all(), before);
    CDenoisePipeB b;
    b.setup(&p, true, true);
    EXPECT_EQ(b.processWavelet(img.ptr, 0.11f, 0.009f, 0.5f, 3.0f, 1.5f, 0.01f, 0.001f, 1.0f, 0.5f, 0.5f, 0.001f), 0);
    EXPECT_EQ(img.all(), before);
}

TEST(DenoisePipe, SmoothingStepsBeyondTheIntRangeMakeOneCell)
{
    // Settings whose grid steps no int holds: the steps are held to the int
    // range, the luma grid of the override still smooths (one cell), the
    // computed range steps are infinite and their grids refused.
    const NoiseProfile p{0.4f, 0.05f, 0.5f, 0.4f, 0.05f, 0.5f};
    Planes img(64, 64, 0.05f);
    const std::vector<float> y0 = nltest::pixels(img.y);
    CDenoisePipeA a;
    a.setup(&p, true, true);
    // Set after setup and before process. The call below differs from the unchanged-planes call of
    // the previous test only in its last two arguments, so these two fields are what should make
    // the luma move.
    a.lumaGridStep = 1e30f;
    a.lumaGridRange = 0.02f;
    ASSERT_EQ(a.process(img.ptr, 0.11f, 0.009f, 1.0f, 3.0f, 1.5f, 1.0f, 0.01f, 1e30f, 1e30f), 0);
    EXPECT_NE(nltest::pixels(img.y), y0);
    EXPECT_TRUE(nltest::allFinite(img.y) && nltest::allFinite(img.c1) && nltest::allFinite(img.c2));

    Planes other(64, 64, 0.05f);
    const std::vector<float> before = other.all();
    CDenoisePipeB b;
    b.setup(&p, true, true);
    ASSERT_EQ(b.process(other.ptr, 0.11f, 0.009f, 1e30f, 3.0f, 1.5f, 1.0f, 0.0f, 1.0f, 1e30f, 1e30f), 0);
    // Also a condition for what follows: the mean is taken from planes that still hold their noisy
    // input.
    EXPECT_EQ(other.all(), before);
    // Without the denoiser the wavelet route's steps grow by 4 per unit and
    // its range steps stay finite: one cell with one bin takes the plane's
    // mean.
    double mean = 0;
    for (float v : nltest::pixels(other.y))
        mean += v;
    // 64 * 64 = 4096 pixels. The sum is kept in double and finished before processWavelet
    // overwrites the plane.
    mean /= 64 * 64;
    ASSERT_EQ(b.processWavelet(other.ptr, 0.11f, 0.009f, 0.5f, 3.0f, 1.5f, 0.0f, 1e30f, 1.0f, 0.5f, 0.5f, 1e30f), 0);
    for (float v : nltest::pixels(other.y))
        ASSERT_NEAR(v, mean, 1e-5);
    EXPECT_TRUE(nltest::allFinite(other.y) && nltest::allFinite(other.c1) && nltest::allFinite(other.c2));
}

TEST(DenoisePipe, RefusesPlanesTooSmallForTheirStages)
{
    // 60 wide: the full plane holds a 48 window, its half-size copy does not.
    const NoiseProfile p{0.25f, 0.05f, 0.5f, 0.25f, 0.05f, 0.5f};
    Planes narrow(60, 120, 0.05f), small(40, 40, 0.05f);
    Img odd(60, 119);
    const std::vector<float> before = narrow.all();
    CDenoisePipeA a;
    // An object without a set-up answers with the same code 4 as planes that are too small.
    EXPECT_EQ(a.process(narrow.ptr, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0, 0, 0), 4);  // no set-up
    a.setup(&p, false, true);
    // Pins the window size on which the refusals below depend; with a window of 32, the 40 pixel
    // planes would no longer be smaller than it.
    EXPECT_EQ(a.fftSize, 48);
    EXPECT_EQ(a.process(narrow.ptr, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0, 0, 0), 4);
    // A third argument of 0 does not lift the size limit: 40 is below the window of 48 and the
    // call is still refused.
    EXPECT_EQ(a.process(small.ptr, 0.11f, 0.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.5f, 0, 0), 4);
    // The third plane is one row shorter, 119 against 120. The answer is 2 although planes of 60 x
    // 120 alone give 4, so unequal sizes are reported ahead of the window check.
    GIMG<float>* mixed[3] = {&narrow.y, &narrow.c1, &odd};
    EXPECT_EQ(a.process(mixed, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0, 0, 0), 2);
    EXPECT_EQ(narrow.all(), before);

    // Wavelet stage: six levels need planes of at least 64 pixels.
    const NoiseProfile q{0.4f, 0.05f, 0.5f, 0.4f, 0.05f, 0.5f};
    CDenoisePipeB b;
    b.setup(&q, true, true);  // window 32
    Planes lowish(80, 60, 0.05f);
    const std::vector<float> lowBefore = lowish.all();
    EXPECT_EQ(b.processWavelet(lowish.ptr, 0.11f, 1.0f, 0.5f, 3.0f, 1.5f, 0, 0, 1.0f, 0.5f, 0.5f, 0), 4);
    EXPECT_EQ(lowish.all(), lowBefore);
}

// Borrowed views of one pixel claim any size: no entry may read past it.
TEST(DenoisePipe, PlanesWithoutPixelsOrPastTheIntRange)
{
    float pixel = 0.25f;
    // The value 9 marks each field, so a profile written to before the refusal would show up in
    // the checks below.
    const NoiseProfile untouched{9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    // The profile's mean divides by the half-size pixel count.
    for (const auto& [w, h] : {std::pair{0, 8}, std::pair{8, 0}, std::pair{-1, 8}, std::pair{8, INT_MIN},
                               std::pair{INT_MAX, 8}, std::pair{8, INT_MAX}}) {
        Img luma(w, h, &pixel, 64);
        CDenoisePipeA pipe;
        NoiseProfile profile = untouched;
        EXPECT_EQ(pipe.analyze(&luma, &profile), 0) << w << "x" << h;
        EXPECT_EQ(profile.mean, 9.0f);
        EXPECT_EQ(profile.sigmaHalf, 9.0f);
    }

    // fftSize is public: a window of 0 or less does not let planes without
    // pixels through (the smoothing would read their first pixel).
    const NoiseProfile q{0.4f, 0.05f, 0.5f, 0.4f, 0.05f, 0.5f};
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 64}, std::pair{64, 0}, std::pair{-1, -1},
                               std::pair{INT_MIN, 64}}) {
        Img y(w, h, &pixel, 64), c1(w, h, &pixel, 64), c2(w, h, &pixel, 64);
        GIMG<float>* planes[3] = {&y, &c1, &c2};
        CDenoisePipeA a;
        a.setup(&q, true, true);
        // Must follow setup, which chooses fftSize itself. With INT_MIN no extent is smaller than
        // the window, so comparing against it cannot refuse these planes; the 4 has to come from a
        // check on the extents themselves.
        a.fftSize = INT_MIN;
        EXPECT_EQ(a.process(planes, 0.11f, 0.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.5f, 0.5f, 0.5f), 4) << w << "x" << h;
        CDenoisePipeB b;
        b.setup(&q, true, true);
        b.fftSize = INT_MIN;
        EXPECT_EQ(b.process(planes, 0.11f, 0.0f, 0.5f, 3.0f, 1.5f, 1.0f, 0.5f, 1.0f, 0.5f, 0.5f), 4);
        EXPECT_EQ(b.processWavelet(planes, 0.11f, 0.0f, 0.5f, 3.0f, 1.5f, 0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f), 4);
        EXPECT_EQ(pixel, 0.25f);
    }

    // Planes INT_MAX wide and high pass the window checks (their half sizes
    // rounded up without overflowing) and have no work copy: 102, untouched.
    Img y(INT_MAX, INT_MAX, &pixel, 64), c1(INT_MAX, INT_MAX, &pixel, 64), c2(INT_MAX, INT_MAX, &pixel, 64);
    GIMG<float>* planes[3] = {&y, &c1, &c2};
    CDenoisePipeA a;
    a.setup(&q, true, true);
    // Unlike the refusals above, this failure leaves process as an exception, so the code is
    // caught by thrownCode and not returned.
    EXPECT_EQ(nltest::thrownCode([&] { a.process(planes, 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0, 0, 0); }), zvcode::kImageAlloc);
    CDenoisePipeB b;
    b.setup(&q, true, true);
    EXPECT_EQ(nltest::thrownCode([&] { b.process(planes, 0.11f, 1.0f, 0.5f, 3.0f, 1.5f, 1.0f, 0, 1.0f, 0, 0); }),
              zvcode::kImageAlloc);
    EXPECT_EQ(nltest::thrownCode([&] { b.processWavelet(planes, 0.11f, 1.0f, 0.5f, 3.0f, 1.5f, 0, 0, 1.0f, 0.5f, 0.5f, 0); }),
              zvcode::kImageAlloc);
    EXPECT_EQ(pixel, 0.25f);
}

TEST(DenoisePipe, SecondPipelineProcessesWithGrainAndWavelets)
{
    for (const bool wavelet : {false, true}) {
        Planes img(96, 80, 0.06f);
        CDenoisePipeB pipe;
        NoiseProfile profile{};
        // Fills the profile that setup reads next, so the order of these two calls matters.
        pipe.analyze(&img.y, &profile);
        pipe.setup(&profile, true, true);
        // Grain 0: white noise, no detail boost (a boost lets fine
        // frequencies through, as suits coarse-grained noise).
        const float kGrain = 0.0f;
        // Baselines are taken anew in each round, since each round builds its own noisy planes.
        const double y0 = nltest::rmse(img.y, img.cleanY), c0 = nltest::rmse(img.c1, img.cleanC1);
        const int r = wavelet
                          ? pipe.processWavelet(img.ptr, 0.11f, 1.0f, kGrain, 3.0f, 1.5f, 0.3f, 0.3f, 1.0f, 0.5f, 0.5f, 0.3f)
                          : pipe.process(img.ptr, 0.11f, 1.0f, kGrain, 3.0f, 1.5f, 1.0f, 0.3f, 1.0f, 0.2f, 0.2f);
        ASSERT_EQ(r, 0) << wavelet;
        EXPECT_LT(nltest::rmse(img.y, img.cleanY), 0.7 * y0) << wavelet;
        EXPECT_LT(nltest::rmse(img.c1, img.cleanC1), 0.7 * c0) << wavelet;
        EXPECT_TRUE(nltest::allFinite(img.y) && nltest::allFinite(img.c1) && nltest::allFinite(img.c2));
    }
}

TEST(DenoisePipe, SecondPipelineControlMappings)
{
    struct Ex { float grain; int half, full; };
    const float nan = std::nanf("");
    // Results stay within 1 to 3: 1e30 ends at 3, -1e30 and NaN at 1. Grain 1.3 tells the two
    // functions apart, with 1 for the half size and 3 for the full size.
    for (const Ex& e : {Ex{0.2f, 1, 1}, Ex{1.0f, 1, 2}, Ex{1.3f, 1, 3}, Ex{2.6f, 3, 3}, Ex{-1.0f, 1, 1},
                        Ex{1e30f, 3, 3}, Ex{-1e30f, 1, 1}, Ex{nan, 1, 1}}) {
        EXPECT_EQ(CDenoisePipeB::halfExclude(e.grain), e.half) << e.grain;
        EXPECT_EQ(CDenoisePipeB::fullExclude(e.grain), e.full) << e.grain;
    }
    // The threshold falls as the first argument grows: 0.0005 gives 1, 0.0625 gives 0.7 and 1
    // gives 0. The two ends are compared exactly.
    EXPECT_EQ(CDenoisePipeB::chromaThreshold(1.0f, 14.0f, 1.0f, 0.1f), 0.0f);
    EXPECT_EQ(CDenoisePipeB::chromaThreshold(0.0005f, 14.0f, 1.0f, 0.1f), 1.0f);
    EXPECT_NEAR(CDenoisePipeB::chromaThreshold(0.0625f, 14.0f, 1.0f, 0.1f), 0.7f, 1e-6);
    // An ordinary value between the limits of 3 and 35 that the next lines reach; NaN lands on the
    // lower one.
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(0.8f, 1.0f), 10);
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(0.8f, 0.1f), 3);
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(5.0f, 1.0f), 35);
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(1e30f, 1e30f), 35);
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(1e30f, -1e30f), 3);
    EXPECT_EQ(CDenoisePipeB::sharpenIterations(nan, 1.0f), 3);
    EXPECT_EQ(gridSpatialStep(1.0f, 10.0f, 8.0f), 18);
    // Steps past the int range are held to it.
    EXPECT_EQ(gridSpatialStep(1e30f, 10.0f, 8.0f), INT_MAX);
    EXPECT_EQ(truncatedGridStep(6.7), 6);
    // Converting 1e30 to int directly would be undefined behaviour, so the value has to be limited
    // before the conversion.
    EXPECT_EQ(truncatedGridStep(1e30), INT_MAX);
    EXPECT_NEAR(gridRangeRamp(1.0f, 0.02f, 4), 0.1f, 1e-7);
    // At 0.5 the ramp gives exactly 0, while 1.0 with the same other arguments gives 0.1.
    EXPECT_EQ(gridRangeRamp(0.5f, 0.02f, 4), 0.0f);
}

}  // namespace
