/*
 * Owns an array of Gaussian taps and runs it over an image, using the same taps for rows and
 * columns. setup has to succeed before filter can work, and a later setup replaces the array.
 */
#include "zvenhlib/cgausskernel.h"

#include <cmath>

#include "platform/zvp_alloc.h"
#include "zvutils/zvgausskernel.h"
#include "zvutils/zvseparable.h"

namespace {

constexpr int kMinTaps = 3;
constexpr int kMaxTaps = 512;
// Spare floats after the taps, kept for callers that read a few past the end.
constexpr int kSpareTaps = 10;
constexpr int kMirrorBorder = 2;

}  // namespace

CGaussKernel::~CGaussKernel()
{
    zvp::signalFree(kernel_);
}

int CGaussKernel::setup(int taps, float sigma)
{
    // The negated comparison also refuses a NaN sigma.
    if (taps < kMinTaps || taps > kMaxTaps || !(sigma > 0.0f) || !std::isfinite(sigma))
        return kBadArgument;
    zvp::signalFree(kernel_);
    // Cleared before the allocation, so that if it fails and throws, the destructor does not free
    // the old array a second time.
    kernel_ = nullptr;
    taps_ = 0;
    auto* k = static_cast<float*>(zvp::signalMalloc(sizeof(float) * static_cast<std::size_t>(taps + kSpareTaps)));
    if (!k)
        throw kKernelAlloc;
    for (int i = taps; i < taps + kSpareTaps; ++i)
        k[i] = 0.0f;
    computeGaussFilter(k, taps, sigma);
    kernel_ = k;
    taps_ = taps;
    return kDone;
}

int CGaussKernel::filter(const GIMG<float>* src, GIMG<float>* dst)
{
    if (!kernel_ || !src || !dst || dst->roiWidth < src->roiWidth || dst->roiHeight < src->roiHeight)
        return kWrongSize;
    const int status = filterSeparable_32f(src->roi, src->step, dst->roi, dst->step,
                                           zvp::Size{src->roiWidth, src->roiHeight}, kernel_, taps_, kernel_,
                                           taps_, kMirrorBorder, 0.0f);
    if (status == kSeparableNoMemory)
        throw zvcode::kKernelAlloc;
    return kDone;
}
