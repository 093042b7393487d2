/*
 * Moves one plane into the complex wavelet domain, multiplies each coefficient by a real gain
 * worked out from its own power, and transforms back into the same plane. The two filter methods
 * check their settings and derive constants; shrink does the shared work and calls their row
 * function to turn powers into gains. setup has to succeed first, because shrink refuses while the
 * transform is not ready.
 */
#include "zvenhlib/cdtdwt2ddenoise.h"

#include <cmath>
#include <exception>

#include "zvenhlib/dtcwt_shrink.h"

using namespace zvenh::dtcwt;

namespace {
constexpr bool kNeeded[TransformSet::kMaxTransforms] = {true, false, false, false};
}

int CDTDWT2dDenoise::setup(int width, int height, int levels)
{
    return transforms_.setup(width, height, levels, kNeeded);
}

template <class Gain>
int CDTDWT2dDenoise::shrink(IMG<float, 1>* plane, Gain&& gain)
{
    const IMG<float, 1>* planes[1] = {plane};
    // Both tests come before the first write, which is what leaves a refused plane untouched.
    if (!transforms_.ready(kNeeded) || !planesOfSize(planes, 1, transforms_.width(), transforms_.height()))
        return kRefused;
    CDTCWT2d* transform_ = transforms_[0];
    const int size[2] = {transforms_.width(), transforms_.height()};
    loadForward(*transform_, *plane, size);
    for (int l = 0; l < transforms_.levels(); ++l) {
        const int w = subbandWidth(*transform_, l), h = subbandHeight(*transform_, l);
        // Each task has its own orientation's bands and its own power image. The gain function is
        // shared between tasks, so it must not keep changing state.
        parallelTasks(kOrientations, true, [&](int o) {
            GIMG<float>* re = transform_->band(l, o, true);
            GIMG<float>* im = transform_->band(l, o, false);
            GIMG<float> power(w, h);
            for (int y = 0; y < h; ++y) {
                const float* __restrict r = re->roiRow(y);
                const float* __restrict i = im->roiRow(y);
                float* __restrict p = power.roiRow(y);
#pragma omp simd
                for (int x = 0; x < w; ++x)
                    p[x] = r[x] * r[x] + i[x] * i[x];
                // The function must replace all w powers with gains in place, since applyGain
                // reads this same image.
                gain(p, w);
            }
            applyGain(*transform_, l, o, power);
        });
    }
    inverseStore(*transform_, *plane, size);
    return kOk;
}

int CDTDWT2dDenoise::Smooth(IMG<float, 1>* plane, float sigma)
{
    // A NaN sigma passes the gain's clamp and would fill the plane with NaN.
    if (std::isnan(sigma))
        return kRefused;
    const float sigma2 = sigma * sigma;
    return shrink(plane, [sigma2](float* __restrict p, int w) {
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // The added constant keeps a zero coefficient from dividing by zero. With sigma 2, a
            // power of 16 gives 12 / 16 = 0.75, and a power of 3 gives 0.
            const float q = p[x] + 1e-14f;
            float v = p[x] - sigma2;
            v = v < 0.0f ? 0.0f : v;
            p[x] = v / q;
        }
    });
}

int CDTDWT2dDenoise::denoise(IMG<float, 1>* plane, float lowThreshold, float highThreshold)
{
    // Infinite thresholds give inf - inf in the gain's slope.
    if (!std::isfinite(lowThreshold) || !std::isfinite(highThreshold))
        return kRefused;
    const float hi = lowThreshold > highThreshold ? lowThreshold + 1e-7f : highThreshold;
    const float lo2 = lowThreshold * lowThreshold;
    // With thresholds 1 and 3 this is 1/8, so power 5 gets a gain of 0.5 and power 9 a gain of 1.
    const float inv = 1.0f / (hi * hi + 1e-10f - lo2);
    return shrink(plane, [lo2, inv](float* __restrict p, int w) {
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            float v = (p[x] - lo2) * inv;
            v = v < 0.0f ? 0.0f : v;
            p[x] = v > 1.0f ? 1.0f : v;
        }
    });
}
