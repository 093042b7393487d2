/*
 * Denoises one float plane or three colour planes in place by preparing data for the block
 * denoisers it owns between calls. setup has to succeed before process: it drops the old denoiser
 * and builds one for the chosen scale. process checks the image, estimates the noise if the record
 * holds none, copies or splits the pixels, runs the denoiser and puts the result into the caller's
 * planes. Above scale 1 the pixels pass through two image sets, source phases and result phases,
 * which share one index order. Noise estimation needs just the stored scale and window, not a
 * denoiser.
 */
#include "zvenhlib/cnldenoiser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/zvp_size_math.h"
#include "zvenhlib/cnlimageset.h"
#include "zvutils/zvcolorfloat.h"

namespace {

// These four go unchanged into each setParams call of both classes; the single-plane path at scale
// 1 uses none of them.
constexpr float kMinGain = 0.11f;
constexpr float kMatchScale = 1.5f;
constexpr float kMatchOffset = 0.03f;
constexpr int kJointExclude = 2;

void copyPlane(const GIMG<float>* src, GIMG<float>* dst)
{
#pragma omp parallel for schedule(static)
    // The size is taken from dst, so src must have a region at least as large. Rows are copied
    // separately because nothing here relies on one row following the next in memory.
    for (int y = 0; y < dst->roiHeight; ++y)
        std::memcpy(dst->roiRow(y), src->roiRow(y), sizeof(float) * static_cast<std::size_t>(dst->roiWidth));
}

// a = (a + b) * 0.5
void meanInto(GIMG<float>* a, const GIMG<float>* b)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a->roiHeight; ++y) {
        float* r = a->roiRow(y);
        const float* s = b->roiRow(y);
        for (int x = 0; x < a->roiWidth; ++x) r[x] = (r[x] + s[x]) * 0.5f;
    }
}

// Callers test this before dividing by scale, so a scale of 0 is turned away before it reaches a
// division.
bool validSetup(int scale, int windowSize) { return scale >= 1 && scale <= 4 && windowSize >= 1; }

// The per-phase search window of a set-up: one the block walk cannot index
// (see nlFloatsFitInt) is refused by setup, before anything is planned.
bool plannableWindow(int scale, int windowSize)
{
    // The division rounds down: a window of 32 gives 16 at scale 2 and 10 at scale 3. A result of
    // 0, as for 3 / 4, passes this test, which is concerned with windows that are too large.
    const int w = scale == 1 ? windowSize : windowSize / scale;
    return w < 1 || nlFloatsFitInt(w, w, 1);
}

// Noise can be estimated at any valid scale: the phase count limit of the
// joint denoiser concerns the filtering only.
bool estimable(const GIMG<float>* image, int scale, int windowSize)
{
    // The order matters: the pointer is tested before its fields are read.
    return image && image->roi && validSetup(scale, windowSize) && image->roiWidth >= windowSize &&
           image->roiHeight >= windowSize;
}

bool estimable(GIMG<float>* const rgb[3], int scale, int windowSize)
{
    // Planes 1 and 2 are compared with plane 0 here; plane 0's own pixels and the size against the
    // window are left to the one-plane test at the end.
    if (!rgb || !rgb[0] || !rgb[1] || !rgb[2]) return false;
    for (int k = 1; k < 3; ++k)
        if (rgb[k]->roiWidth != rgb[0]->roiWidth || rgb[k]->roiHeight != rgb[0]->roiHeight || !rgb[k]->roi)
            return false;
    return estimable(rgb[0], scale, windowSize);
}

}  // namespace

// --- one plane ---------------------------------------------------------------

CNLDenoiser::CNLDenoiser() = default;
CNLDenoiser::~CNLDenoiser() noexcept(false) = default;

int CNLDenoiser::setup(int scaleArg, int windowArg, bool fastArg)
{
    // Both denoisers go first, so a refused set-up, or one whose constructor throws, leaves none
    // behind and accepts turns every image down. Scale and window are stored even when 4 is
    // returned.
    nlDenoise_.reset();
    nlJoint_.reset();
    scale = scaleArg;
    windowSize = windowArg;
    fast = fastArg;
    if (!validSetup(scale, windowSize) || !plannableWindow(scale, windowSize)) return 4;
    if (scale == 1) {
        // The first argument is a base-2 logarithm: groups hold up to 2^3 = 8 blocks in fast mode
        // and 2^4 = 16 otherwise. Blocks are 10 pixels wide, so steps of 5 or 4 leave neighbouring
        // blocks overlapping.
        nlDenoise_ = std::make_unique<CNLImDenoise>(fast ? 3 : 4, 2, 10, windowSize);
        nlDenoise_->stepX = nlDenoise_->stepY = fast ? 5 : 4;
    } else {
        // The caller's window is in full-resolution pixels, while this denoiser works on phases,
        // where one pixel step spans scale pixels of the image.
        nlJoint_ = std::make_unique<CNLImDnCn>(fast ? 8 : 12, 1, 8, windowSize / scale);
        nlJoint_->stepX = nlJoint_->stepY = fast ? 4 : 3;
    }
    return 0;
}

bool CNLDenoiser::accepts(const GIMG<float>* image) const
{
    // scale and windowSize are public: a scale changed since the set-up to
    // one outside 1..4 has no phases (0 would divide by zero).
    if (!image || !validSetup(scale, windowSize) || image->roiWidth < windowSize || image->roiHeight < windowSize)
        return false;
    // setup fills one pointer and leaves the other null, so a scale changed afterwards from 1 to a
    // higher one, or back, finds no denoiser and is refused.
    if (scale == 1) return nlDenoise_ && nlDenoise_->acceptsSize(image->roiWidth, image->roiHeight);
    // One plane gives scale * scale channels, 9 at scale 3. Sizes are rounded up to match the
    // phases: 33 pixels at scale 2 make phases of 17.
    return nlJoint_ && scale * scale <= CNLImDnCn::kMaxChannels &&
           nlJoint_->acceptsSize(zvp::ceilDiv(image->roiWidth, scale), zvp::ceilDiv(image->roiHeight, scale));
}

int CNLDenoiser::estimateNoise(const GIMG<float>* image, NoiseEstimate* out)
{
    if (!estimable(image, scale, windowSize) || !out) return 0;
    if (scale == 1) return estimateImageNoise(image, out);
    CNLImageSet set;
    // split takes non-const pointers but just reads its sources, so the cast does not let the
    // image change.
    GIMG<float>* src[1] = {const_cast<GIMG<float>*>(image)};
    set.split(1, src, scale, scale);
    GIMG<float> binned(zvp::ceilDiv(image->roiWidth, scale), zvp::ceilDiv(image->roiHeight, scale));
    GIMG<float>* avg[1] = {&binned};
    // The estimate belongs to the binned plane, the same one process measures. A record filled at
    // one scale should therefore not be reused at another, where the averaging leaves a different
    // amount of noise.
    set.average(1, avg);
    return estimateImageNoise(&binned, out);
}

int CNLDenoiser::process(GIMG<float>* image, NoiseEstimate* noise, float thrScaleArg, float rampEndArg,
                         float noiseScaleArg)
{
    if (!accepts(image) || !noise) return 4;
    // The arguments replace the public fields on each call, so values written to those fields
    // beforehand have no effect here.
    thrScale = thrScaleArg;
    rampEnd = rampEndArg;
    noiseScale = noiseScaleArg;
    float sigma = noise->sigma;
    const int W = image->roiWidth, H = image->roiHeight;
    if (scale == 1) {
        // Written as a negated comparison so that a NaN sigma is estimated too, as well as one
        // that is zero, negative or tiny.
        if (!(sigma >= 0.0001f)) {
            estimateImageNoise(image, noise);
            sigma = noise->sigma;
        }
        nlDenoise_->thrScale[0] = thrScale;
        nlDenoise_->sigma[0] = sigma;
        nlDenoise_->rampEnd = rampEnd;
        nlDenoise_->groupFactor = 2.5f;
        // The denoiser clears its destination before it reads any block, so filtering needs a copy
        // of the pixels when the result goes back to the same image.
        GIMG<float> work(W, H);
        copyPlane(image, &work);
        GIMG<float>* src[1] = {&work};
        GIMG<float>* dst[1] = {image};
        return nlDenoise_->run(&work, 1, src, dst);
    }
    CNLImageSet phases, results;
    GIMG<float>* src[1] = {image};
    phases.split(1, src, scale, scale);
    // Same count, size and factors as the split above, so index i names the same phase in both
    // sets and the pairing of in and out below holds.
    results.allocate(1, W, H, scale, scale);
    GIMG<float> binned(zvp::ceilDiv(W, scale), zvp::ceilDiv(H, scale));
    GIMG<float>* avg[1] = {&binned};
    phases.average(1, avg);
    // This has to follow the averaging: sigma describes the binned plane, not the full-resolution
    // one.
    if (!(sigma >= 0.0001f)) {
        estimateImageNoise(&binned, noise);
        sigma = noise->sigma;
    }
    nlJoint_->setParams(kJointExclude, kMinGain, thrScale, rampEnd, sigma, kMatchScale, kMatchOffset, noiseScale, 0.0f);
    const int n = phases.count();
    std::vector<GIMG<float>*> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] = phases.phase(i);
        out[static_cast<std::size_t>(i)] = results.phase(i);
    }
    GIMG<float>* match[1] = {&binned};
    const int r = nlJoint_->run(1, match, &binned, nullptr, n, in.data(), out.data());
    if (r != 0) return r;  // unwritten result phases never reach the image
    GIMG<float>* dst[1] = {image};
    return results.merge(1, dst);
}

// --- three planes ------------------------------------------------------------

CNLDenoiserCn::CNLDenoiserCn() = default;
CNLDenoiserCn::~CNLDenoiserCn() noexcept(false) = default;

int CNLDenoiserCn::setup(int scaleArg, int windowArg, bool fastArg)
{
    nlJoint_.reset();
    scale = scaleArg;
    windowSize = windowArg;
    fast = fastArg;
    if (!validSetup(scale, windowSize) || !plannableWindow(scale, windowSize)) return 4;
    if (scale == 1) {
        // The joint denoiser serves scale 1 as well here, with the three planes as its channels;
        // at scale 2 its channels are the 3 * 2 * 2 = 12 phases.
        nlJoint_ = std::make_unique<CNLImDnCn>(fast ? 8 : 12, 1, 10, windowSize);
        nlJoint_->stepX = nlJoint_->stepY = fast ? 5 : 4;
    } else {
        nlJoint_ = std::make_unique<CNLImDnCn>(fast ? 8 : 12, 1, 8, windowSize / scale);
        nlJoint_->stepX = nlJoint_->stepY = fast ? 4 : 3;
    }
    return 0;
}

bool CNLDenoiserCn::accepts(GIMG<float>* const rgb[3]) const
{
    // The scale is checked here because it is public and divides the sizes further down.
    if (!rgb || !rgb[0] || !rgb[1] || !rgb[2] || !nlJoint_ || !validSetup(scale, windowSize)) return false;
    const int W = rgb[0]->roiWidth, H = rgb[0]->roiHeight;
    for (int k = 1; k < 3; ++k)
        if (rgb[k]->roiWidth != W || rgb[k]->roiHeight != H) return false;
    if (W < windowSize || H < windowSize) return false;
    if (scale == 1) return nlJoint_->acceptsSize(W, H);
    // Each plane contributes scale * scale phases, so the channel count is three times that of the
    // one-plane class.
    return 3 * scale * scale <= CNLImDnCn::kMaxChannels &&
           nlJoint_->acceptsSize(zvp::ceilDiv(W, scale), zvp::ceilDiv(H, scale));
}

int CNLDenoiserCn::estimateNoise(GIMG<float>* const rgb[3], NoiseEstimate* out)
{
    if (!estimable(rgb, scale, windowSize) || !out) return 0;
    const int W = rgb[0]->roiWidth, H = rgb[0]->roiHeight;
    if (scale == 1) {
        GIMG<float> luma(W, H);
        rgbToGray_32f(rgb, &luma);
        return estimateImageNoise(&luma, out);
    }
    CNLImageSet set;
    // The phases of the three planes are interleaved: R, G and B of one phase position sit at
    // consecutive indices.
    set.split(3, rgb, scale, scale);
    const int pw = zvp::ceilDiv(W, scale), ph = zvp::ceilDiv(H, scale);
    GIMG<float> r(pw, ph), g(pw, ph), b(pw, ph), luma(pw, ph);
    GIMG<float>* binned[3] = {&r, &g, &b};
    set.average(3, binned);
    rgbToGray_32f(binned, &luma);
    return estimateImageNoise(&luma, out);
}

int CNLDenoiserCn::process(GIMG<float>* const rgb[3], NoiseEstimate* noise, float thrScaleArg, float rampEndArg,
                           float noiseScaleArg)
{
    if (!accepts(rgb) || !noise) return 4;
    thrScale = thrScaleArg;
    rampEnd = rampEndArg;
    noiseScale = noiseScaleArg;
    float sigma = noise->sigma;
    const int W = rgb[0]->roiWidth, H = rgb[0]->roiHeight;
    // sigma is captured by reference, so this must be called after a missing estimate has been
    // filled in; an earlier call would pass on the unusable value.
    auto params = [&]() {
        nlJoint_->setParams(kJointExclude, kMinGain, thrScale, rampEnd, sigma, kMatchScale, kMatchOffset, noiseScale,
                            0.0f);
    };
    if (scale == 1) {
        GIMG<float> r(W, H), g(W, H), b(W, H), luma(W, H);
        // The caller's planes receive the result, so matching and filtering read from these
        // copies.
        copyPlane(rgb[0], &r);
        copyPlane(rgb[1], &g);
        copyPlane(rgb[2], &b);
        GIMG<float>* work[3] = {&r, &g, &b};
        rgbToGray_32f(work, &luma);
        if (!(sigma >= 0.0001f)) {
            estimateImageNoise(&luma, noise);
            sigma = noise->sigma;
        }
        params();
        GIMG<float>* dst[3] = {rgb[0], rgb[1], rgb[2]};
        if (matchImages == 2) {
            // The mean of R and B needs a plane of its own, because r is still one of the sources
            // being filtered.
            GIMG<float> m(W, H);
            copyPlane(&r, &m);
            meanInto(&m, &b);
            GIMG<float>* match[2] = {&g, &m};
            return nlJoint_->run(2, match, &luma, nullptr, 3, work, dst);
        }
        return nlJoint_->run(3, work, &luma, nullptr, 3, work, dst);
    }
    CNLImageSet phases, results;
    phases.split(3, rgb, scale, scale);
    results.allocate(3, W, H, scale, scale);
    const int pw = zvp::ceilDiv(W, scale), ph = zvp::ceilDiv(H, scale);
    GIMG<float> r(pw, ph), g(pw, ph), b(pw, ph), luma(pw, ph);
    GIMG<float>* binned[3] = {&r, &g, &b};
    phases.average(3, binned);
    rgbToGray_32f(binned, &luma);
    if (!(sigma >= 0.0001f)) {
        estimateImageNoise(&luma, noise);
        sigma = noise->sigma;
    }
    params();
    const int n = phases.count();
    std::vector<GIMG<float>*> in(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] = phases.phase(i);
        out[static_cast<std::size_t>(i)] = results.phase(i);
    }
    int result;
    if (matchImages == 2) {
        // Overwriting r is fine at this point: the luminance has already been computed from it,
        // and the filter reads the phases instead. A red of 0.2 and a blue of 0.6 become 0.4.
        meanInto(&r, &b);
        GIMG<float>* match[2] = {&r, &g};
        result = nlJoint_->run(2, match, &luma, nullptr, n, in.data(), out.data());
    } else {
        result = nlJoint_->run(3, binned, &luma, nullptr, n, in.data(), out.data());
    }
    // The caller's planes are written by merge alone, so leaving here keeps them as they were.
    if (result != 0) return result;
    return results.merge(3, rgb);
}
