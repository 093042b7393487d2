#pragma once
// A normalised 1-D Gaussian kernel applied separably (rows, then columns) to
// one-channel float images, with mirrored borders.
#include "zvutils/zvimg.h"

class CGaussKernel {
public:
    // Result codes.
    static constexpr int kDone = 0;
    static constexpr int kWrongSize = 2;   // destination smaller than the source
    static constexpr int kBadArgument = 4; // tap count or sigma refused
    // Thrown when the kernel array cannot be allocated.
    static constexpr int kKernelAlloc = 20;

    CGaussKernel() = default;
    ~CGaussKernel();
    // The kernel array is owned; copies would share it.
    CGaussKernel(const CGaussKernel&) = delete;
    CGaussKernel& operator=(const CGaussKernel&) = delete;

    // Builds taps values exp(-(i - taps/2)^2 / (2 sigma^2)), normalised to
    // sum 1 (see computeGaussFilter). Returns kBadArgument with the old kernel
    // kept when taps is outside 3..512 or sigma is not a positive finite
    // number. Throws kKernelAlloc when the array cannot be had; the old kernel
    // is gone by then.
    // An even tap count is accepted; its peak (tap taps/2) lies one tap right
    // of the anchor (taps-1)/2 both passes use, so it shifts the image by half
    // a pixel towards the top left.
    int setup(int taps, float sigma);

    // Filters src's region into dst's region (the two may be the same image):
    // rows first, then columns, the anchor at tap (taps-1)/2, positions outside
    // the region mirrored with the edge repeated (-1 reads 0, -2 reads 1).
    // Returns kWrongSize, writing nothing, when dst's region is smaller than
    // src's or there is no kernel yet; throws 108 when the filter's work
    // buffer cannot be allocated.
    int filter(const GIMG<float>* src, GIMG<float>* dst);

    int taps() const { return taps_; }
    const float* kernel() const { return kernel_; }

private:
    int taps_ = 0;
    float* kernel_ = nullptr;
};
