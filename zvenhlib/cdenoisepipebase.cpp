/*
 * Measures the noise of a luma plane, turns it into block-matching parameters and runs the
 * NL-means passes and grid smoothing that the pipelines share. setupWith has to come first: it
 * creates the denoiser from the stored profile, and checkPlanes refuses planes until it exists.
 * nlStages works from coarse to fine through a pyramid, so the half-size result is in place before
 * the full-size detail is taken. The later steps overwrite the planes in place and leave a plane
 * as it was when their own set-up fails.
 */
#include "zvenhlib/cdenoisepipebase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/zvp_resize_cubic.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/cdeblurlr.h"
#include "zvenhlib/cpyramid32f.h"
#include "zvutils/zvborder.h"

namespace {

constexpr float kMatchScale = 1.5f;
constexpr float kMatchOffset = 0.03f;

// blockStep is below blockSize in every row of both tables, so neighbouring blocks overlap.
// fftSize is the search window that checkPlanes compares with the plane sides.
struct Params { int maxGroup, blockSize, blockStep, fftSize; };

// Rows: (twoPass, fastSearch) = (false, true), (false, false), (true, true),
// (true, false); columns by d: < 30/255, < 40/255, < 45/255, above.
const Params kTable[4][4] = {
    {{8, 12, 7, 32}, {8, 12, 7, 32}, {12, 16, 9, 48}, {12, 16, 9, 48}},
    {{8, 8, 4, 32}, {12, 12, 6, 48}, {12, 12, 6, 48}, {12, 16, 8, 48}},
    {{8, 8, 4, 24}, {12, 12, 6, 32}, {12, 12, 6, 32}, {12, 16, 8, 48}},
    {{12, 8, 3, 48}, {16, 12, 5, 64}, {16, 12, 5, 64}, {16, 16, 7, 64}},
};
// Differs from the two-pass fast row of kTable only in its first three windows: 32, 48 and 48
// instead of 24, 32 and 32.
const Params kWiderFastRow[4] = {{8, 8, 4, 32}, {12, 12, 6, 48}, {12, 12, 6, 48}, {12, 16, 8, 48}};

void resizePlane(const GIMG<float>* src, GIMG<float>* dst, double factor)
{
    zvp::resizeCubicCentred_32f(src->roiRow(0), src->step, zvp::Size{src->roiWidth, src->roiHeight}, dst->roiRow(0),
                                dst->step, zvp::Size{dst->roiWidth, dst->roiHeight}, factor, factor);
}

}  // namespace

void copyPlaneRegion(const GIMG<float>* src, GIMG<float>* dst)
{
    // Only the overlap of the two regions, taken from the top left, is copied; a larger
    // destination keeps its remaining pixels.
    const int w = std::min(src->roiWidth, dst->roiWidth), h = std::min(src->roiHeight, dst->roiHeight);
    for (int y = 0; y < h; ++y) std::memcpy(dst->roiRow(y), src->roiRow(y), sizeof(float) * static_cast<std::size_t>(w));
}

void planeMinMax(const GIMG<float>* plane, float* lo, float* hi)
{
    // Needs at least one pixel. A NaN in this first pixel stays in both results, while a later NaN
    // is passed over because its comparisons are false.
    float a = plane->roiRow(0)[0], b = a;
    for (int y = 0; y < plane->roiHeight; ++y) {
        const float* r = plane->roiRow(y);
        for (int x = 0; x < plane->roiWidth; ++x) {
            a = std::min(a, r[x]);
            b = std::max(b, r[x]);
        }
    }
    *lo = a;
    *hi = b;
}

CDenoisePipeBase::~CDenoisePipeBase() noexcept(false) = default;

int CDenoisePipeBase::estimateNoise(GIMG<float>* image, NoiseEstimate* out) { return estimateImageNoise(image, out); }

int CDenoisePipeBase::analyze(const GIMG<float>* luma, NoiseProfile* out)
{
    // The mean divides by the half-size pixel count: a luma without pixels
    // has no profile.
    if (!luma || !out || luma->roiWidth < 1 || luma->roiHeight < 1) return 0;
    CPyramid32f p;
    if (p.build(luma, 1, false) != 0) return 0;
    const GIMG<float>* half = p.level(1);
    double sum = 0;
    for (int y = 0; y < half->height; ++y) {
        const float* r = half->row(y);
        double row = 0;
        for (int x = 0; x < half->width; ++x) row += r[x];
        sum += row;
    }
    // The one mean, taken from the half-size luma, serves as both mean and meanHalf in the
    // profile; only sigma and grain are measured per size.
    const float m = static_cast<float>(sum / (static_cast<double>(half->width) * half->height));
    NoiseEstimate full{}, halfEst{};
    estimateImageNoise(p.level(0), &full);
    estimateImageNoise(half, &halfEst);
    *out = NoiseProfile{m, full.sigma * 1.5f, full.grain, m, halfEst.sigma * 1.5f, halfEst.grain};
    return 1;
}

void CDenoisePipeBase::setupWith(const NoiseProfile* p, bool fast, bool twoPassArg, bool widerFastWindows)
{
    // Dropped before anything else changes, so if creating the new denoiser throws, dn is null and
    // checkPlanes answers 4 instead of running with mixed parameters.
    dn.reset();
    profile = *p;
    fastSearch = fast;
    twoPass = twoPassArg;
    float d = profile.sigma;
    // Refers the noise of a dark image to a mean of 0.5: sigma 0.06 at mean 0.25 gives 0.12, which
    // is column 1 instead of 0. The negated test also sends a NaN mean through here, so it ends in
    // the last column.
    if (!(profile.mean > 0.5f)) d = d * 0.5f / profile.mean;
    const int column = d < 0.11764706f ? 0 : d < 0.15686275f ? 1 : d < 0.17647059f ? 2 : 3;  // NaN: last
    const int row = (twoPass ? 2 : 0) + (fastSearch ? 0 : 1);
    const Params& chosen = (twoPass && fastSearch && widerFastWindows) ? kWiderFastRow[column] : kTable[row][column];
    maxGroup = chosen.maxGroup;
    blockSize = chosen.blockSize;
    blockStep = chosen.blockStep;
    fftSize = chosen.fftSize;
    dn = std::make_unique<CNLImDnCn>(maxGroup, 2, blockSize, fftSize);
    // A step beyond the denoiser's block width would leave pixels between blocks uncovered, so it
    // becomes one less than the width.
    dn->stepX = dn->stepY = blockStep > dn->blockW ? dn->blockW - 1 : blockStep;
}

int CDenoisePipeBase::checkPlanes(GIMG<float>* const* planes, bool nlStage) const
{
    if (!planes || !planes[0] || !planes[1] || !planes[2]) return 4;
    const int W = planes[0]->roiWidth, H = planes[0]->roiHeight;
    // Compared before the set-up is looked at, so unequal planes give 2 even while dn is null.
    for (int k = 1; k < 3; ++k)
        if (planes[k]->roiWidth != W || planes[k]->roiHeight != H) return 2;
    // fftSize is a public field: planes without pixels are refused whatever
    // window it names (the smoothing reads a plane's first pixel).
    if (!dn || W < 1 || H < 1 || fftSize > W || fftSize > H) return 4;
    // Half sizes rounded up in 64 bits: W + 1 overflows at INT_MAX.
    const auto halfUp = [](int n) { return static_cast<int>((std::int64_t{n} + 1) / 2); };
    // The half-size pass needs room for its window too: a plane 1921 wide is checked as 961.
    if (nlStage && !dn->acceptsSize(halfUp(W), halfUp(H))) return 4;
    return 0;
}

void CDenoisePipeBase::setParams(const Pass& p, float minGain, float sigma)
{
    // dn holds one set of parameters at a time, so each pass calls this right before its run.
    // Exclusion, threshold scale and boost belong to the pass; rampEnd and noiseScale are shared
    // by all passes.
    dn->setParams(p.exclude, minGain, p.thrScale, rampEnd, sigma, kMatchScale, kMatchOffset, noiseScale, p.boostSigma);
}

void CDenoisePipeBase::nlStages(GIMG<float>* Y, GIMG<float>* C1, GIMG<float>* C2, const GIMG<float>* orig,
                                float minGain, float chromaMatch, const Pass& half, const Pass& full,
                                const Pass& second)
{
    const int W = Y->roiWidth, H = Y->roiHeight;
    CPyramid32f P;
    P.build(Y, 1, false);
    // Work sizes follow the pyramid's level 0, which can be padded beyond Y.
    const int W0 = P.level(0)->width, H0 = P.level(0)->height, W1 = W0 / 2, H1 = H0 / 2;
    {
        GIMG<float> Yh(W1, H1);
        // A separate copy, because the run below writes its result into level 1 while it still
        // reads this luma.
        copyPlaneRegion(P.level(1), &Yh);
        setParams(half, minGain, profile.sigmaHalf);
        if (C1 && C2) {
            GIMG<float> C1h(W1, H1), C2h(W1, H1), M(W1, H1), C1o(W1, H1), C2o(W1, H1);
            resizePlane(C1, &C1h, 0.5);
            resizePlane(C2, &C2h, 0.5);
            // M is the mean of both chroma planes times chromaMatch: 0.1 and 0.3 with a
            // chromaMatch of 2 give 0.4. A larger value gives colour more weight against luma in
            // the matching.
            const float k = chromaMatch * 0.5f;
            for (int y = 0; y < H1; ++y) {
                const float* a = C1h.row(y);
                const float* b = C2h.row(y);
                float* m = M.row(y);
                for (int x = 0; x < W1; ++x) m[x] = (a[x] + b[x]) * k;
            }
            GIMG<float>* match[2] = {&Yh, &M};
            GIMG<float>* src[3] = {&Yh, &C1h, &C2h};
            GIMG<float>* dst[3] = {P.level(1), &C1o, &C2o};
            dn->run(2, match, &Yh, nullptr, 3, src, dst);
            resizePlane(&C1o, C1, 2.0);
            resizePlane(&C2o, C2, 2.0);
        } else {
            GIMG<float>* match[1] = {&Yh};
            GIMG<float>* dst[1] = {P.level(1)};
            dn->run(1, match, &Yh, nullptr, 1, match, dst);
        }
    }
    {
        GIMG<float> D(W0, H0), Dd(W0, H0), Yp(W0, H0);
        // Has to follow the half-size pass: the detail is taken against the filtered level 1.
        P.getDetail(0, &D);
        extendReplicate_32f(Y, &Yp);
        setParams(full, minGain, profile.sigma);
        GIMG<float>* match[1] = {&Yp};
        GIMG<float>* src[1] = {&D};
        GIMG<float>* dst[1] = {&Dd};
        // Blocks are matched on the padded luma Yp, which is not yet filtered, but the detail D is
        // what gets filtered.
        dn->run(1, match, &D, nullptr, 1, src, dst);
        for (int y = 0; y < H0; ++y) {
            float* o = Yp.row(y);
            const float* base = P.level(0)->row(y);
            const float* d = Dd.row(y);
            for (int x = 0; x < W0; ++x) o[x] = base[x] + d[x];
        }
        extendReplicate_32f(&Yp, Y);
    }
    if (twoPass) {
        GIMG<float> K(W, H);
        setParams(second, minGain, profile.sigma);
        GIMG<float>* match[1] = {Y};
        GIMG<float>* src[1] = {const_cast<GIMG<float>*>(orig)};
        GIMG<float>* dst[1] = {&K};
        // The unfiltered luma is filtered afresh, with the first result Y for matching and as
        // guide. K collects the output because Y is still being read; if the run fails, Y keeps
        // the first result.
        if (dn->run(1, match, const_cast<GIMG<float>*>(orig), Y, 1, src, dst) == 0) copyPlaneRegion(&K, Y);
    }
}

void CDenoisePipeBase::sharpen(GIMG<float>* Y, GIMG<float>* work, float sigma, int iterations)
{
    CDeblurLR lr;
    // Y is replaced only when both set-up and deconvolution return 0; otherwise it keeps its
    // pixels.
    if (lr.Setup(sigma, iterations, -1.0f) != 0) return;
    if (lr.apply(Y, work) == 0) copyPlaneRegion(work, Y);
}

int gridSpatialStep(float amount, float perUnit, float offset)
{
    // The added 0.5 rounds positive steps to nearest: amount 0.52 with 10 and 8 gives 13.2, then
    // 13.7, then 13.
    return truncatedGridStep(static_cast<double>(perUnit * amount + offset) + 0.5);
}

// scale x (t + 4 t^power) with t = (amount - 0.5) x 2 above 0.5, else 0.
float gridRangeRamp(float amount, float scale, int power)
{
    // Written so that NaN gives 0 as well. Above it, amount 0.75 with scale 0.02 and power 4 has t
    // = 0.5 and gives 0.02 x (0.5 + 0.25) = 0.015; any power other than 4 uses the cube.
    if (!(amount > 0.5f)) return 0.0f;
    const float t = (amount - 0.5f) * 2.0f;
    return scale * (t + 4.0f * (power == 4 ? t * t * t * t : t * t * t));
}

void CDenoisePipeBase::gridSmoothing(GIMG<float>* Y, GIMG<float>* C1, GIMG<float>* C2, float lumaSmooth,
                                     float chromaSmooth) const
{
    if (lumaSmooth > 0.01f || lumaGridStep > 0) {
        int s = std::max(3, gridSpatialStep(lumaSmooth, 10.0f, 8.0f));
        float r = lumaSmooth * 0.5f * profile.sigma + gridRangeRamp(lumaSmooth, 0.02f, 4);
        if (lumaGridStep > 0) {
            // The override is not held to the minimum of 3. A range left at its default of -1
            // becomes 0.005 through the limit in the call below.
            s = truncatedGridStep(lumaGridStep);
            r = lumaGridRange;
        }
        smoothPlane(Y, s, 0.0f, 1.0f, std::max(0.005f, r));
    }
    if (chromaSmooth > 0.01f || chromaGridStep > 0) {
        int s = std::max(3, gridSpatialStep(chromaSmooth, 10.0f, 8.0f));
        // The lower limit applies before the ramp is added: with sigma 0.04, amount 0.1 gives
        // 0.002, raised to about 0.0054, and amount 0.75 gives 0.015 + 0.015 = 0.03.
        float r = std::max(0.0053725503f, chromaSmooth * 0.5f * profile.sigma) + gridRangeRamp(chromaSmooth, 0.02f, 4);
        if (chromaGridStep > 0) {
            s = truncatedGridStep(chromaGridStep);
            r = chromaGridRange;
        }
        smoothPlane(C1, s, kChromaMin, kChromaMax, std::max(0.005f, r));
        smoothPlane(C2, s, kChromaMin, kChromaMax, std::max(0.005f, r));
    }
}

void CDenoisePipeBase::smoothPlane(GIMG<float>* plane, int spatialStep, float lo, float hi, float rangeStep)
{
    CBilateralGrid grid;
    // A grid that cannot be set up leaves the plane unsmoothed, and the caller is not told.
    if (grid.setup(plane->roiWidth, plane->roiHeight, spatialStep, 0, lo, hi, rangeStep) != CBilateralGrid::kDone)
        return;
    grid.filter(plane, plane, 0.0f);
}
