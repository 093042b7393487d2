#pragma once
// Sharpening by Richardson-Lucy deconvolution with a small Gaussian
// point-spread function.
//
// Life cycle: construct; Setup (builds the kernel); apply (deblurs one image
// and drops the kernel); Setup again before the next apply. Used on one
// thread at a time.
#include "zvutils/zvimg.h"

namespace zvp { class LucyRichardson32f; }

class CDeblurLR {
public:
    CDeblurLR() = default;
    ~CDeblurLR();
    CDeblurLR(const CDeblurLR&) = delete;
    CDeblurLR& operator=(const CDeblurLR&) = delete;

    // Builds a kernel for sigma and sets the iteration count (a count of 0 or
    // less takes defaultIterations(sigma)) and the threshold (a negative value
    // keeps the current one). Returns 0, or 4 with nothing changed when sigma
    // is not above 0.01. Throws zvcode::kKernelAlloc (108) when the kernel
    // cannot be allocated.
    int Setup(float sigma, int iterations, float threshold);

    // Chooses the kernel size for sigma and builds the kernel only.
    void calGaussKernal(float sigma);

    // Stores and returns the default iteration count: 5, 10, 15 or 20 below
    // sigma 0.6, 0.9, 1.4 and above.
    int defaultIterations(float sigma);

    // Deblurs src into dst (distinct images, dst at least src's size), puts
    // src's pixels back into the outer border that the padding influences
    // (4 to 8 pixels wide by sigma), and drops the kernel. Returns 0; 4 when no
    // kernel is held (no successful Setup since the last apply), 2 when dst's
    // region is smaller than src's -- dst untouched in both cases.
    int apply(const IMG<float, 1>* src, IMG<float, 1>* dst);

    // Drops the kernel and any deconvolution state.
    void release();

    int kernelSize() const { return kernelSize_; }
    const float* kernel() const { return kernel_; }
    int iterations() const { return iterations_; }
    float threshold() const { return threshold_; }
    // Width of the border that apply restores from the source, by sigma.
    static int borderWidth(float sigma);

private:
    float* kernel_ = nullptr;
    zvp::LucyRichardson32f* state_ = nullptr;
    int kernelSize_ = 0;
    int iterations_ = 20;
    float threshold_ = 0.0001f;
    float sigma_ = 0.0f;
};
