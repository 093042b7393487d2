#include "zvutils/zvgausskernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/zvp_alloc.h"
#include "platform/zvp_round.h"
#include "zvutils/zvimg.h"

namespace {

// exp(-x^2 / (2 v)) in double precision; v is sigma^2 formed in single precision.
double gaussWeight(int i, int n, float sigma)
{
    const float v = sigma * sigma;
    const double x = i - n / 2;
    return std::exp(-0.5 * x * x / static_cast<double>(v));
}

// Squared distance of (i, j) from the centre of an n x n kernel.
float squaredDistance2D(int i, int j, int n)
{
    const float c = n * 0.5f - 0.5f;
    const float di = static_cast<float>(i) - c;
    const float dj = static_cast<float>(j) - c;
    return di * di + dj * dj;
}

// -d^2 / (2 s). At the centre this is 0/0 for s = 0 and -0: the 2-D kernels
// give the centre its value directly.
float gaussExponent2D(float d2, float s) { return d2 * -0.5f / s; }

template <class T>
T* allocateKernel2D(int n)
{
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n) : 1;
    T* kernel = static_cast<T*>(zvp::signalMalloc(count * sizeof(T)));
    if (!kernel)
        throw zvcode::kKernelAlloc;
    return kernel;
}

}  // namespace

void computeGaussFilter(float* kernel, int n, float sigma)
{
    // Summed in tap order: the kernel does not depend on the thread count.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        kernel[i] = static_cast<float>(gaussWeight(i, n, sigma));
        sum += kernel[i];
    }
    for (int i = 0; i < n; ++i)
        kernel[i] /= sum;
}

int computeGaussFilter(short* kernel, int n, int scale, float sigma)
{
    // Taps saturate at the 16-bit range (a scale beyond it) and a centre of
    // 0/0 (sigma 0 or not a number) gives 0; the sum of many saturated taps
    // saturates at the int range.
    std::int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        kernel[i] = zvp::truncSaturate<short>(gaussWeight(i, n, sigma) * scale);
        sum += kernel[i];
    }
    return zvp::saturate<int>(sum);
}

unsigned char* makeGaussKernel2D_8u(int n, float s)
{
    unsigned char* kernel = allocateKernel2D<unsigned char>(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float d2 = squaredDistance2D(i, j, n);
            const double q = gaussExponent2D(d2, s);
            kernel[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
                d2 == 0.0f ? 255 : zvp::truncSaturate<unsigned char>(static_cast<float>(std::exp(q) * 255.0));
        }
    return kernel;
}

int* makeGaussKernel2D_32s(int n, int scale, float s)
{
    int* kernel = allocateKernel2D<int>(n);
    const float fscale = static_cast<float>(scale);
    const float bound = std::fabs(fscale);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float d2 = squaredDistance2D(i, j, n);
            const float v = std::trunc((std::exp(gaussExponent2D(d2, s)) - 1.0f) * fscale);
            kernel[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
                d2 == 0.0f ? 0 : zvp::truncSaturate<int>(static_cast<double>(std::clamp(v, -bound, bound)));
        }
    return kernel;
}
