#pragma once
// Richardson-Lucy deconvolution of a float image with a small square kernel.
//
// The observed W x H area g is padded by r = n / 2 pixels on every side by
// replicating its edge pixels; the estimate f starts as the padded g. Every
// iteration, over the padded area, with convolutions that replicate the padded
// area's edge:
//   c = h * f;  q = g / c where |c| > threshold, else 0;  u = h * q;
//   f = f u where |f| > kTiny and |u| > kTiny, else 0.
// The result is the inner W x H part of f, with values of magnitude not above
// threshold written as 0. Each convolution sums the kernel rows top to bottom
// and each row left to right in single precision (no contraction), so a plain
// loop of the same order reproduces it exactly.
#include "platform/zvp_arith.h"

namespace zvp {

class LucyRichardson32f {
public:
    static constexpr float kTiny = 1.1754943e-15f;

    // Returns null when the work buffers for an area of at most maxSize (the
    // unpadded size) cannot be allocated, also when that area padded twice by
    // n / 2 on each side leaves the int range, and for an empty kernel or
    // maxSize. kernel holds n x n values, row-major; it is copied.
    static LucyRichardson32f* create(const float* kernel, int n, float threshold, Size maxSize);
    ~LucyRichardson32f();
    LucyRichardson32f(const LucyRichardson32f&) = delete;
    LucyRichardson32f& operator=(const LucyRichardson32f&) = delete;

    // Deconvolves the W x H area at src into dst (same size, distinct
    // buffers). Returns false, writing nothing, when size is empty or exceeds
    // the size the state was created for.
    bool run(const float* src, int srcStep, float* dst, int dstStep, Size size, int iterations);

private:
    LucyRichardson32f() = default;
    float* kernel_ = nullptr;
    int n_ = 0;
    float threshold_ = 0;
    Size max_{0, 0};
    // Padded area plus a convolution halo of n / 2 on every side.
    float* g_ = nullptr;
    float* f_ = nullptr;
    float* t_ = nullptr;  // c, then q
    float* u_ = nullptr;
};

}  // namespace zvp
