// Dual-tree complex wavelet denoisers of the engine on 8-bit RGB photos.
//
// Noise of deviation sigma (8-bit units) is s = sigma / 255 in the float
// planes; each tree of the transform is orthonormal, so the real and the
// imaginary part of a coefficient carry deviation s too (after the
// luma/chroma transform s times the norm of the coefficient row: 0.668 for Y,
// about 0.486 for the colour differences). Every threshold below is a
// multiple of that deviation; the multiples were tuned on the shared photos.
//
// The reported seconds leave out the set-up (allocating the planes and the
// transforms), which a caller pays once per image size.
#include "bench/denoise/denoise_method.h"
#include "bench/denoise/float_planes.h"
#include "zvenhlib/cdtdwt2ddenoise.h"
#include "zvenhlib/cdtdwt2ddncbcr.h"
#include "zvenhlib/cdtdwt2ddnycbcr.h"
#include "zvenhlib/dtcwt_tables.h"
#include "zvutils/zvcolorfloat.h"

namespace {

using zvtest::Image8;

constexpr int kLevels = 5;
constexpr float kLumaNorm = 0.668f, kChromaNorm = 0.486f;
// Ramp of the single-plane denoiser: gain 0 up to 2.2 deviations, 1 from 5.
constexpr float kRampLow = 2.2f, kRampHigh = 5.0f;
// The guided shrinkers divide their thresholds by the level factor (about
// 1.6) and with the low threshold row (sigma argument 0.1) keep them at every
// level: a threshold argument of t x 1.6 x deviation zeroes coefficients up to
// t deviations and passes them fully from 3.5 t.
const float kLevelFactor = zvenh::dtcwt::levelFactor(0);
constexpr float kFlatRows = 0.1f;

void rampDenoise(CDTDWT2dDenoise& dn, GIMG<float>* plane, float deviation)
{
    if (dn.denoise(plane, kRampLow * deviation, kRampHigh * deviation) != 0)
        throw 4;
}

void setupOrThrow(int result)
{
    if (result != 0)
        throw result;
}

void runPerChannel(const Image8& in, Image8& out, double sigma)
{
    zvbench::FloatPlanes f = zvbench::allocateFloatPlanes(in.width, in.height);
    out = Image8(in.width, in.height, 3);
    CDTDWT2dDenoise dn;
    setupOrThrow(dn.setup(in.width, in.height, kLevels));
    const auto t0 = std::chrono::steady_clock::now();
    zvbench::toFloatPlanes(in, f);
    const float s = static_cast<float>(sigma / 255.0);
    for (GIMG<float>* p : f.planes)
        rampDenoise(dn, p, s);
    zvbench::fromFloatPlanes(f, out, in.width, in.height);
    zvbench::reportMethodSeconds(zvbench::secondsSince(t0));
}

void runYCbCr(const Image8& in, Image8& out, double sigma)
{
    zvbench::FloatPlanes f = zvbench::allocateFloatPlanes(in.width, in.height);
    out = Image8(in.width, in.height, 3);
    CDTDWT2dDenoise luma;
    CDTDWT2dDnCbCr chroma;
    setupOrThrow(luma.setup(in.width, in.height, kLevels));
    setupOrThrow(chroma.setup(in.width, in.height, kLevels, false));
    const auto t0 = std::chrono::steady_clock::now();
    zvbench::toFloatPlanes(in, f);
    rgbToYcc_32f(f.planes, true);
    const float s = static_cast<float>(sigma / 255.0);
    rampDenoise(luma, f.planes[0], kLumaNorm * s);
    // Chroma: own threshold 1.6 deviations; the denoised luma guides the
    // finest two levels (guide threshold 1.6 luma deviations).
    const float chromaThreshold = 1.6f * kLevelFactor * kChromaNorm * s;
    const float guideThreshold = 1.6f * kLevelFactor * kLumaNorm * s;
    if (chroma.denoiseC(f.planes[0], f.planes[1], f.planes[2], chromaThreshold, chromaThreshold, kFlatRows,
                        guideThreshold, kFlatRows) != 0)
        throw 4;
    yccToRGB_32f(f.planes, true);
    zvbench::fromFloatPlanes(f, out, in.width, in.height);
    zvbench::reportMethodSeconds(zvbench::secondsSince(t0));
}

void runJoint(const Image8& in, Image8& out, double sigma)
{
    zvbench::FloatPlanes f = zvbench::allocateFloatPlanes(in.width, in.height);
    out = Image8(in.width, in.height, 3);
    CDTDWT2dDnYCbCr dn;
    setupOrThrow(dn.setup(in.width, in.height, kLevels));
    const auto t0 = std::chrono::steady_clock::now();
    zvbench::toFloatPlanes(in, f);
    rgbToYcc_32f(f.planes, true);
    const float s = static_cast<float>(sigma / 255.0);
    const float lumaThreshold = 1.8f * kLevelFactor * kLumaNorm * s;
    const float lumaChromaThreshold = 6.0f * kLevelFactor * kLumaNorm * s;
    const float chromaThreshold = 2.5f * kLevelFactor * kChromaNorm * s;
    if (dn.denoise(f.planes[0], f.planes[1], f.planes[2], 0, lumaThreshold, kFlatRows, lumaChromaThreshold,
                   chromaThreshold, chromaThreshold, kFlatRows) != 0)
        throw 4;
    yccToRGB_32f(f.planes, true);
    zvbench::fromFloatPlanes(f, out, in.width, in.height);
    zvbench::reportMethodSeconds(zvbench::secondsSince(t0));
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "dtcwt-rgb",
    "single-plane DT-CWT shrinkage per RGB channel, 5 levels: gain 0 below 2.2 s, 1 above 5 s (s = sigma/255)",
    runPerChannel, nullptr});
ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "dtcwt-ycbcr",
    "Y: single-plane DT-CWT (2.2 / 5 x 0.668 s); Cb, Cr: chroma shrinkage guided by Y, thresholds 1.6 x "
    "deviation (0.486 s chroma, 0.668 s luma) x level factor; 5 levels; s = sigma/255",
    runYCbCr, nullptr});
ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "dtcwt-ycbcr-joint",
    "joint luma/chroma DT-CWT shrinkage, 5 levels: luma threshold 1.8 x 0.668 s, luma-driven chroma 6 x 0.668 s, "
    "chroma 2.5 x 0.486 s (each x level factor); s = sigma/255",
    runJoint, nullptr});

}  // namespace
