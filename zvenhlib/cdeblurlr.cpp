/*
 * Deblurs an image region by Richardson-Lucy iterations with a small Gaussian kernel whose weights
 * sum to 1. Setup stores the kernel, iteration count, threshold and sigma as members, and apply
 * feeds them to a deconvolution state made for that one image. Sigma also picks the kernel size,
 * the default iteration count and the width of the border copied back from the source, each from
 * its own set of limits.
 */
#include "zvenhlib/cdeblurlr.h"

#include <cmath>

#include "platform/zvp_alloc.h"
#include "platform/zvp_lucyrichardson.h"
#include "zvutils/zvborder.h"

namespace {

int kernelSizeFor(float sigma)
{
    // The limits are compared in double, which decides the edge cases: 0.6f widens to slightly
    // more than 0.6 and takes 5 taps, while 0.9f and 1.4f widen to slightly less than their limits
    // and take 5 and 7.
    const double s = sigma;
    return s < 0.6 ? 3 : s < 0.9 ? 5 : s < 1.4 ? 7 : 9;
}

}  // namespace

CDeblurLR::~CDeblurLR() { release(); }

void CDeblurLR::release()
{
    delete state_;
    state_ = nullptr;
    if (kernel_) zvp::signalFree(kernel_);
    kernel_ = nullptr;
    kernelSize_ = 0;
}

int CDeblurLR::defaultIterations(float sigma)
{
    const double s = sigma;
    iterations_ = s < 0.6 ? 5 : s < 0.9 ? 10 : s < 1.4 ? 15 : 20;
    return iterations_;
}

int CDeblurLR::borderWidth(float sigma)
{
    return sigma < 0.65f ? 4 : sigma < 1.0f ? 5 : sigma < 1.5f ? 6 : 8;
}

void CDeblurLR::calGaussKernal(float sigma)
{
    // A kernel still held from a Setup without apply is replaced, not leaked.
    if (kernel_) zvp::signalFree(kernel_);
    // Cleared before the new allocation, so that a throw below leaves no freed pointer for release
    // to free again.
    kernel_ = nullptr;
    const int n = kernelSizeFor(sigma);
    kernelSize_ = n;
    float taps[9];
    const int c = n / 2;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const float d = static_cast<float>(i - c);
        taps[i] = std::exp(-(d * d) / (2.0f * sigma * sigma));
    }
    kernel_ = static_cast<float*>(zvp::signalMalloc(sizeof(float) * static_cast<std::size_t>(n * n)));
    if (!kernel_) throw zvcode::kKernelAlloc;
    float sum = 0.0f;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
            kernel_[j * n + k] = taps[j] * taps[k];
            sum += kernel_[j * n + k];
        }
    // Dividing by the sum makes the weights add up to 1, so the blur model keeps the mean
    // brightness.
    for (int i = 0; i < n * n; ++i) kernel_[i] /= sum;
}

int CDeblurLR::Setup(float sigma, int iterations, float threshold)
{
    // Written as a negated test so that a NaN sigma is refused too.
    if (!(sigma > 0.01f)) return 4;
    calGaussKernal(sigma);
    if (iterations > 0)
        iterations_ = iterations;
    else
        defaultIterations(sigma);
    if (threshold >= 0.0f) threshold_ = threshold;
    sigma_ = sigma;
    return 0;
}

int CDeblurLR::apply(const IMG<float, 1>* src, IMG<float, 1>* dst)
{
    if (!kernel_) return 4;
    const int w = src->roiWidth, h = src->roiHeight;
    if (dst->roiWidth < w || dst->roiHeight < h) return 2;
    if (w > 0 && h > 0) {
        const int n = kernelSize_;
        state_ = zvp::LucyRichardson32f::create(kernel_, n, threshold_, zvp::Size{w, h});
        // Without a state the interior keeps its content; the border is still restored.
        if (state_) state_->run(src->roi, src->step, dst->roi, dst->step, zvp::Size{w, h}, iterations_);
        // Borrowed views: the strip copy works on the regions of both images.
        GIMG<float> s(w, h, src->roi, src->step), d(w, h, dst->roi, dst->step);
        const int b = borderWidth(sigma_);
        copyBorderStrips_32f(&s, &d, b, b, b, b);
    }
    // The size refusal returns before this point, so the kernel survives it and apply can be
    // retried with a larger dst. An empty source does drop the kernel.
    release();
    return 0;
}
