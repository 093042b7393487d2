/*
 * Shrinks noise in three float planes while leaving their smooth base alone. denoise lets CBLF32f
 * move each plane's detail into a work plane, converts the three details to luma and chroma, has
 * zywltDn shrink them, converts them back and adds them to what is left in the planes. zywltDn
 * measures local energy on the luma detail only and applies the resulting gains to all three
 * channels, one orientation after another. It writes its planes after the last orientation, and
 * denoise counts on that to restore its input when something throws.
 */
#include "zvenhlib/cwltdenoise.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/zvp_correlate9.h"
#include "zvenhlib/cblf32f.h"
#include "zvenhlib/omp_tasks.h"
#include "zvenhlib/oriented_kernels.h"
#include "zvutils/zvcolorfloat.h"
#include "zvutils/zvgaussblur.h"

namespace {

constexpr int kFrame = 4;  // half the kernel size
constexpr float kBlurSigma = 2.0f;
constexpr float kMinGain = 0.1f;

void fill(GIMG<float>& img, float v)
{
    for (int y = 0; y < img.roiHeight; ++y)
        std::fill(img.roiRow(y), img.roiRow(y) + img.roiWidth, v);
}

void copyInto(const GIMG<float>& src, GIMG<float>& dst)
{
    for (int y = 0; y < src.roiHeight; ++y)
        std::copy(src.roiRow(y), src.roiRow(y) + src.roiWidth, dst.roiRow(y));
}

// dst's interior = src correlated with the 9x9 kernel; the frame is left alone.
void filterInterior(const GIMG<float>& src, GIMG<float>& dst, const float* kernel)
{
    // The pointers start at pixel (4, 4) and the size loses 8 each way, so the kernel's reach of 4
    // pixels stays inside src: a 100 x 80 region yields 92 x 72 results.
    const zvp::Size inner{src.roiWidth - 2 * kFrame, src.roiHeight - 2 * kFrame};
    zvp::correlate9x9_32f(src.roiRow(kFrame) + kFrame, src.step, dst.roiRow(kFrame) + kFrame, dst.step, inner,
                          kernel);
}

// coarse holds a response: fine = response - blur, coarse = blur.
void splitResponse(GIMG<float>& coarse, GIMG<float>& fine)
{
    // The copy has to come first because the blur overwrites coarse in place. Afterwards fine +
    // coarse gives the response back up to rounding, so gains of 1 on both parts would change
    // nothing.
    copyInto(coarse, fine);
    guassFilter(&coarse, kBlurSigma, kBlurSigma);
    for (int y = 0; y < fine.roiHeight; ++y) {
        float* __restrict f = fine.roiRow(y);
        const float* __restrict c = coarse.roiRow(y);
#pragma omp simd
        for (int x = 0; x < fine.roiWidth; ++x)
            f[x] -= c[x];
    }
}

// gain = max(0.1, (|a| + |b| - t) / (|a| + |b| + 1e-10)); written over b.
void softGain(const GIMG<float>& a, GIMG<float>& b, float t, GIMG<float>& gain)
{
    for (int y = 0; y < a.roiHeight; ++y) {
        const float* __restrict pa = a.roiRow(y);
        const float* __restrict pb = b.roiRow(y);
        float* __restrict g = gain.roiRow(y);
#pragma omp simd
        for (int x = 0; x < a.roiWidth; ++x) {
            // With t = 0.01, responses 0.03 and -0.01 give e = 0.04 and a gain of 0.75, while e =
            // 0.011 gives about 0.09, raised to 0.1. The 1e-10 keeps the division defined where
            // both responses are 0.
            const float e = std::fabs(pa[x]) + std::fabs(pb[x]);
            const float v = (e - t) / (e + 1e-10f);
            g[x] = v < kMinGain ? kMinGain : v;
        }
    }
}

// acc += gf * fine + gc * coarse over the interior.
void accumulate(GIMG<float>& acc, const GIMG<float>& gf, const GIMG<float>& fine, const GIMG<float>& gc,
                const GIMG<float>& coarse)
{
    for (int y = kFrame; y < acc.roiHeight - kFrame; ++y) {
        float* __restrict a = acc.roiRow(y);
        const float *__restrict f = fine.roiRow(y), *__restrict c = coarse.roiRow(y);
        const float *__restrict wf = gf.roiRow(y), *__restrict wc = gc.roiRow(y);
#pragma omp simd
        for (int x = kFrame; x < acc.roiWidth - kFrame; ++x)
            a[x] += wf[x] * f[x] + wc[x] * c[x];
    }
}

// The plane's 4-pixel frame copied into dst.
void copyFrame(const GIMG<float>& src, GIMG<float>& dst)
{
    const int w = src.roiWidth, h = src.roiHeight;
    for (int y = 0; y < h; ++y) {
        const float* s = src.roiRow(y);
        float* d = dst.roiRow(y);
        if (y < kFrame || y >= h - kFrame) {
            std::copy(s, s + w, d);
        } else {
            std::copy(s, s + kFrame, d);
            std::copy(s + w - kFrame, s + w, d + w - kFrame);
        }
    }
}

bool sameRegion(const GIMG<float>* a, const GIMG<float>* b)
{
    return a->roiWidth == b->roiWidth && a->roiHeight == b->roiHeight;
}

}  // namespace

// Works like splitResponse, but the input plane itself becomes the blur. The loops follow fine's
// region, so image must be at least that large.
int CWLTDenoise::splitBands(IMG<float, 1>* image, IMG<float, 1>* fine)
{
    for (int y = 0; y < fine->roiHeight; ++y)
        std::copy(image->roiRow(y), image->roiRow(y) + fine->roiWidth, fine->roiRow(y));
    guassFilter(image, kBlurSigma, kBlurSigma);
    for (int y = 0; y < fine->roiHeight; ++y) {
        float* f = fine->roiRow(y);
        const float* s = image->roiRow(y);
        for (int x = 0; x < fine->roiWidth; ++x)
            f[x] -= s[x];
    }
    return 1;
}

int CWLTDenoise::zywltDn(GIMG<float>* const planes[3], const float params[2])
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    // From 25 pixels up, the interior left to the kernels is at least 17 x 17.
    if (w <= 24 || h <= 24)
        return 0;
    // Keeps the kernel index inside the bank and n at 1 or more, since n divides the thresholds
    // below.
    const int n = std::clamp(orientations, 1, zvenh::kOrientedKernelCount);
    GIMG<float> evenCoarse(w, h), oddCoarse(w, h), evenFine(w, h), oddFine(w, h);
    GIMG<float> fineGain(w, h), coarseGain(w, h);
    GIMG<float> acc0(w, h), acc1(w, h), acc2(w, h);
    GIMG<float>* acc[3] = {&acc0, &acc1, &acc2};
    for (GIMG<float>* a : acc)
        fill(*a, 0.0f);
    // The strengths are shared out over the orientations: params[0] = 0.04 with n = 8 gives 0.01 +
    // 0.00005 = 0.01005.
    const float tFine = params[0] / n * 2.0f + 0.00005f;
    const float tCoarse = params[1] / n * 2.0f;
    for (int i = 0; i < n; ++i) {
        const float* kernels[2] = {zvenh::orientedEvenKernel(i), zvenh::orientedOddKernel(i)};
        GIMG<float>* coarse[2] = {&evenCoarse, &oddCoarse};
        GIMG<float>* fine[2] = {&evenFine, &oddFine};
        // Luma: even and odd responses, each split into coarse and fine.
        zvenh::parallelTasks(2, true, [&](int k) {
            fill(*coarse[k], 0.0f);
            filterInterior(*planes[0], *coarse[k], kernels[k]);
            splitResponse(*coarse[k], *fine[k]);
        });
        // Each gain needs both the even and the odd response, so the gains form a second pair of
        // tasks after the splits.
        zvenh::parallelTasks(2, true, [&](int k) {
            if (k == 0)
                softGain(evenFine, oddFine, tFine, fineGain);
            else
                softGain(evenCoarse, oddCoarse, tCoarse, coarseGain);
        });
        // Luma must be added before the chroma loop, which reuses evenCoarse and evenFine as
        // scratch. The gains are only read from here on.
        accumulate(acc0, fineGain, evenFine, coarseGain, evenCoarse);
        // Chroma: even responses only, weighted by the luma gains.
        for (int c = 1; c < 3; ++c) {
            fill(evenCoarse, 0.0f);
            filterInterior(*planes[c], evenCoarse, kernels[0]);
            // The blur in splitResponse reaches into the frame; with the plane's own values there,
            // chroma near the border is not pulled towards 0. The frame itself is skipped by
            // accumulate.
            copyFrame(*planes[c], evenCoarse);
            splitResponse(evenCoarse, evenFine);
            accumulate(*acc[c], fineGain, evenFine, coarseGain, evenCoarse);
        }
    }
    // First write to the caller's planes; the chroma loop above still read them for each
    // orientation.
    for (int c = 0; c < 3; ++c)
        copyInto(*acc[c], *planes[c]);
    return 1;
}

int CWLTDenoise::denoise(GIMG<float>* const planes[3], const float params[2])
{
    if (!sameRegion(planes[0], planes[1]) || !sameRegion(planes[0], planes[2]))
        return 2;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    GIMG<float> d0(w, h), d1(w, h), d2(w, h);
    GIMG<float>* detail[3] = {&d0, &d1, &d2};
    CBLF32f split;
    const float strength = 1.5f * params[0];
    int splitCount = 0;
    bool inLumaChroma = false;
    try {
        // The counter rises only after proc returns, so it equals the number of planes whose
        // detail has been moved out. A throw on plane 1 leaves it at 1, and the handler restores
        // plane 0 alone.
        for (; splitCount < 3; ++splitCount)
            split.proc(planes[splitCount], detail[splitCount], strength);
        rgbToYcc_32f(detail, true);
        inLumaChroma = true;
        zywltDn(detail, params);  // writes the details only once it has finished
    } catch (...) {
        // Give the planes that were split their detail back, unfiltered.
        if (inLumaChroma)
            yccToRGB_32f(detail, true);
        for (int c = 0; c < splitCount; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    planes[c]->roiRow(y)[x] += detail[c]->roiRow(y)[x];
        throw;
    }
    // A region too small for zywltDn also arrives here, its detail unshrunk, and so gets that
    // detail added back; the return value of zywltDn is not needed.
    yccToRGB_32f(detail, true);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < h; ++y) {
            float* __restrict p = planes[c]->roiRow(y);
            const float* __restrict d = detail[c]->roiRow(y);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                p[x] += d[x];
        }
    }
    return 0;
}
