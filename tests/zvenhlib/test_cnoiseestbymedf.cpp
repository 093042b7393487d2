#include "zvenhlib/cnoiseestbymedf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nltestkit.h"

namespace {

using nltest::Img;

// Plain scalar statement of both estimators, pixel by pixel on 16-bit
// values, for comparison with the optimised code.
struct Raster {
    int w, h;
    std::vector<int> v;
    Raster(int w_, int h_) : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_) {}
    int& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    int at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
    double mean() const
    {
        double s = 0;
        for (int e : v) s += e;
        return s / v.size();
    }
};

int sat16(double d) { return static_cast<int>(std::min(32767.0, std::max(-32768.0, d))); }

Raster toRaster(const Img& img, bool nearest)
{
    Raster r(img.width, img.height);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const double s = img.row(y)[x] * 32767.0f;
            r.at(x, y) = sat16(nearest ? std::nearbyint(s) : std::trunc(s));
        }
    return r;
}

// Cross median of src with the given radius inside the two-pixel frame; the
// frame keeps dst's values.
void crossMedian(const Raster& src, Raster& dst, int radius)
{
    for (int y = 2; y < src.h - 2; ++y)
        for (int x = 2; x < src.w - 2; ++x) {
            std::vector<int> s{src.at(x, y)};
            for (int d = 1; d <= radius; ++d)
                for (int e : {src.at(x - d, y), src.at(x + d, y), src.at(x, y - d), src.at(x, y + d)}) s.push_back(e);
            std::sort(s.begin(), s.end());
            dst.at(x, y) = s[s.size() / 2];
        }
}

float referenceEstNoise(const Img& img, int window)
{
    Raster A = toRaster(img, false);
    const int m = *std::min_element(A.v.begin(), A.v.end());
    Raster B = A;
    crossMedian(A, B, window == 3 ? 1 : 2);
    const Raster C = B;
    const float localMean = static_cast<float>(C.mean() / 32767.0);
    for (std::size_t i = 0; i < B.v.size(); ++i) B.v[i] = std::min(32767, std::abs(sat16(B.v[i] - A.v[i])));
    crossMedian(B, A, 2);
    const float top = static_cast<float>(std::min(32767.0, 2.0 * A.mean()));
    const float M = localMean * 32767.0f;
    const int low = sat16(std::trunc(m + (M - m) * 0.1f));
    const int high = sat16(std::trunc(M));
    for (std::size_t i = 0; i < A.v.size(); ++i) {
        A.v[i] = std::min(32767, A.v[i] + 1);
        if (C.v[i] < low || C.v[i] > high) A.v[i] = 0;
    }
    const int w = std::max(1, static_cast<int>(top / 110.0f));
    std::vector<int> edge(111);
    for (int k = 1; k <= 109; ++k) edge[k] = 1 + (k - 1) * w;
    edge[110] = 32767;
    std::vector<float> bins(110, 0.0f);
    for (int a : A.v)
        for (int k = 1; k < 110; ++k)
            if (a >= edge[k] && a < edge[k + 1]) bins[k] += 1.0f;
    float total = 0;
    for (int k = 1; k <= 109; ++k) total += bins[k];
    float run = 0;
    int k = 1;
    for (; k <= 109; ++k) {
        run += bins[k];
        if (run > total * 0.5f) break;
    }
    return (static_cast<float>(edge[k] - 1) + 0.5f * w) / 32767.0f * 1.54f;
}

float referenceEstNoiseByBlocks(const Img& img)
{
    const Raster A = toRaster(img, true);
    Raster B = A;
    crossMedian(A, B, 2);
    const Raster C = B;
    for (std::size_t i = 0; i < B.v.size(); ++i) B.v[i] = sat16(B.v[i] - A.v[i]);
    const double J = C.mean();
    const double lower = std::min(J, std::max(327.67, 0.2 * J)), upper = std::min(29490.3, 1.5 * J);
    double best = 1e30;
    if (img.width > 36 && img.height > 36)
        for (int y = 4; y < img.height - 32; y += 2)
            for (int x = 4; x < img.width - 32; x += 2) {
                if (C.at(x, y) < lower || C.at(x, y) > upper) continue;
                double sum = 0;
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 16; ++i)
                        sum += std::min(32767, std::abs(sat16(B.at(x + 2 + i, y + 2 + j) - B.at(x + i, y + j))));
                best = std::min(best, sum / 256);
            }
    return best < 1e20 ? static_cast<float>(best * 1.09 / 32767) : 1e-5f;
}

Img& noisyScene(Img& img, float sigma, unsigned seed)
{
    nltest::fillScene(img, static_cast<int>(seed));
    nltest::addNoise(img, sigma, seed);
    return img;
}

TEST(NoiseEstimate, EstimatorsMatchTheirScalarStatement)
{
    // Sizes with and without an interior, the frame a large or a small part
    // of the image; values partly outside 0..1 saturate.
    const struct {
        int w, h;
        float sigma;
    } cases[] = {{64, 48, 0.03f}, {160, 120, 0.05f}, {37, 40, 0.01f}, {7, 6, 0.2f}, {4, 9, 0.05f}, {1, 1, 0.1f},
                 {90, 41, 0.8f}};
    unsigned seed = 5;
    for (const auto& c : cases) {
        Img img(c.w, c.h);
        noisyScene(img, c.sigma, seed++);
        CNoiseEstbyMedf est;
        for (const int window : {3, 5}) {
            est.window = window;
            EXPECT_EQ(est.estNoise(&img), referenceEstNoise(img, window)) << c.w << "x" << c.h << " window " << window;
            EXPECT_EQ(est.sigma, referenceEstNoise(img, window));
        }
        EXPECT_FLOAT_EQ(est.estNoiseByBlocks(&img), referenceEstNoiseByBlocks(img)) << c.w << "x" << c.h;
        EXPECT_EQ(est.sigma, est.estNoiseByBlocks(&img));
        NoiseEstimate out{};
        ASSERT_EQ(est.estimate(&img, &out), 1);
        EXPECT_EQ(out.sigma, referenceEstNoise(img, 5));
        EXPECT_EQ(out.grain, CNoiseEstbyMedf::grainForRatio(referenceEstNoise(img, 3) /
                                                            (referenceEstNoise(img, 5) + 1e-8f)));
    }
}

TEST(NoiseEstimate, FrameValuesCountOnSmallImages)
{
    // On 64 x 48 the frame the medians cannot reach is an eighth of the
    // image; its image values raise the mean residual (and so the bin
    // width) and fill the upper bins. Counted, they lift the estimate to the
    // level the consumers were tuned on.
    Img img(64, 48);
    noisyScene(img, 0.03f, 9);
    CNoiseEstbyMedf est;
    NoiseEstimate out{};
    est.estimate(&img, &out);
    EXPECT_NEAR(out.sigma, 0.03f, 0.003f);
    EXPECT_GT(out.sigma, 0.0285f);
}

TEST(NoiseEstimate, BlockEstimatorFindsNoiseAndItsLimits)
{
    // White noise on a flat mid-grey image: the calmest block reads a
    // little under sigma.
    for (const float sigma : {0.02f, 0.05f}) {
        Img img(200, 160);
        for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, 0.5f);
        nltest::addNoise(img, sigma, 21);
        const std::vector<float> before = nltest::pixels(img);
        CNoiseEstbyMedf est;
        const float s = est.estNoiseByBlocks(&img);
        EXPECT_GT(s, 0.6f * sigma) << sigma;
        EXPECT_LT(s, 1.1f * sigma) << sigma;
        EXPECT_NEAR(est.localMean, 0.5f, 0.01f);
        EXPECT_EQ(nltest::pixels(img), before);
    }
    // No block fits in 36 pixels or less; a flat image of any level
    // qualifies (the bounds follow the mean level) and reads 0.
    struct Case {
        int w, h;
        float value, sigma;
    } const cases[] = {{36, 100, 0.5f, 1e-5f}, {100, 36, 0.5f, 1e-5f}, {37, 37, 0.5f, 0.0f}, {60, 60, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Img img(c.w, c.h);
        for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, c.value);
        CNoiseEstbyMedf est;
        EXPECT_EQ(est.estNoiseByBlocks(&img), c.sigma) << c.w << "x" << c.h;
    }
    // Blocks whose level (at their top-left corner) lies far below or above
    // the mean level are not counted: with a clean patch in the top-left
    // corner, where no counted block reaches, the estimate comes from the
    // noisy rest, not 0.
    for (const float patch : {0.0f, 0.95f}) {
        Img img(100, 100);
        for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, 0.5f);
        nltest::addNoise(img, 0.05f, 3);
        for (int y = 0; y < 40; ++y) std::fill_n(img.row(y), 40, patch);
        CNoiseEstbyMedf est;
        EXPECT_GT(est.estNoiseByBlocks(&img), 0.02f) << patch;
    }
}

TEST(NoiseEstimate, RefusesImagesWithoutPixels)
{
    Img empty(0, 0);
    CNoiseEstbyMedf est;
    NoiseEstimate out{0.5f, 0.5f};
    EXPECT_EQ(est.estimate(nullptr, &out), 0);
    EXPECT_EQ(est.estimate(&empty, &out), 0);
    EXPECT_EQ(out.sigma, 0.5f);
    EXPECT_EQ(est.estNoise(&empty), -1.0f);
    EXPECT_EQ(est.estNoiseByBlocks(nullptr), -1.0f);
}

TEST(NoiseEstimate, FindsKnownNoiseOnFlatAndTexturedImages)
{
    for (const float sigma : {0.02f, 0.05f}) {
        for (const bool textured : {false, true}) {
            Img img(300, 240);
            if (textured) {
                nltest::fillScene(img);
            } else {
                for (int y = 0; y < img.height; ++y) std::fill_n(img.row(y), img.width, 0.5f);
            }
            nltest::addNoise(img, sigma, 17);
            const std::vector<float> before = nltest::pixels(img);
            CNoiseEstbyMedf est;
            NoiseEstimate out{};
            ASSERT_EQ(est.estimate(&img, &out), 1);
            // The estimator's fixed calibration reads white Gaussian noise
            // about a tenth low; consumers scale it up themselves.
            EXPECT_NEAR(out.sigma, sigma, 0.15 * sigma) << "sigma " << sigma << (textured ? " textured" : " flat");
            // White noise is fine-grained.
            EXPECT_LE(out.grain, 0.6f) << sigma;
            EXPECT_EQ(nltest::pixels(img), before);
            EXPECT_EQ(est.window, 5);
        }
    }
}

TEST(NoiseEstimate, CoarseNoiseHasLargerGrain)
{
    Img fine(240, 240), coarse(240, 240);
    for (int y = 0; y < 240; ++y) {
        std::fill_n(fine.row(y), 240, 0.5f);
        std::fill_n(coarse.row(y), 240, 0.5f);
    }
    nltest::addNoise(fine, 0.04f, 3);
    // Noise blobs of 2 x 2 pixels.
    Img blobs(120, 120);
    for (int y = 0; y < 120; ++y) std::fill_n(blobs.row(y), 120, 0.0f);
    nltest::addNoise(blobs, 0.04f, 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; ++x) coarse.row(y)[x] += blobs.row(y / 2)[x / 2];
    CNoiseEstbyMedf est;
    NoiseEstimate f{}, c{};
    est.estimate(&fine, &f);
    est.estimate(&coarse, &c);
    EXPECT_GT(c.grain, f.grain + 0.2f);
}

TEST(NoiseEstimate, EdgeCasesOfTheEstimator)
{
    Img zeros(32, 32);
    for (int y = 0; y < 32; ++y) std::fill_n(zeros.row(y), 32, 0.0f);
    CNoiseEstbyMedf est;
    NoiseEstimate out{};
    est.estimate(&zeros, &out);
    EXPECT_FLOAT_EQ(out.sigma, 0.77f / 32767.0f);
    EXPECT_EQ(out.grain, 0.0f);
    est.window = 4;
    EXPECT_EQ(est.estNoise(&zeros), -1.0f);

    // One estimator over images of two sizes agrees with fresh ones.
    Img a(64, 48), b(50, 70);
    nltest::fillScene(a);
    nltest::addNoise(a, 0.03f, 1);
    nltest::fillScene(b, 1);
    nltest::addNoise(b, 0.06f, 2);
    CNoiseEstbyMedf shared, freshA, freshB;
    NoiseEstimate sa{}, sb{}, fa{}, fb{};
    shared.estimate(&a, &sa);
    shared.estimate(&b, &sb);
    freshA.estimate(&a, &fa);
    freshB.estimate(&b, &fb);
    EXPECT_EQ(sa.sigma, fa.sigma);
    EXPECT_EQ(sb.sigma, fb.sigma);
    EXPECT_EQ(sb.grain, fb.grain);

    struct Case { float ratio, grain; };
    const Case cases[] = {{0.9f, 0.0f}, {0.88206f, 0.5f}, {0.8211f, 0.5f}, {0.42193f, 1.0f},
                          {0.25626f, 1.5f}, {0.1f, 1.5f}, {(0.82103f + 0.72558f) / 2, 0.55f}};
    for (const Case& c : cases) EXPECT_NEAR(CNoiseEstbyMedf::grainForRatio(c.ratio), c.grain, 1e-5) << c.ratio;
}

}  // namespace
