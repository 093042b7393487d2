#include "kplib/src/gauss_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_filter.h"
#include "platform/zvp_filter_div.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// Copies the rows [y0, y1) of src into dst (same columns, full width).
template <class T, class P, class Q>
void copyRows(const P& src, Q& dst, int y0, int y1)
{
    const std::size_t bytes = std::size_t(src.width) * sizeof(T);
    for (int y = y0; y < y1; ++y)
        std::memcpy(rowAt(dst.data, dst.step, y), rowAt(src.data, src.step, y), bytes);
}

// Copies the columns [x0, x1) of rows [y0, y1) of src into dst.
template <class T>
void copyBlock(const T* src, int srcStep, T* dst, int dstStep, int x0, int x1, int y0, int y1)
{
    if (x1 <= x0)
        return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(rowAt(dst, dstStep, y) + x0, rowAt(src, srcStep, y) + x0, std::size_t(x1 - x0) * sizeof(T));
}

// The integer kernel trunc(512 * exp(-0.5 * d^2 / s^2)) of 2 * half + 1 taps.
int integerGaussKernel(int* kernel, int half, float sigma)
{
    return computeGauss(kernel, 2 * half + 1, sigma);
}

// Float Gaussian rows of the two tables, built once.
struct GaussTables {
    std::array<std::array<float, 17>, 5> rows17{};
    std::array<std::array<float, 7>, 20> rows7{};

    GaussTables()
    {
        const double sigmas17[5] = {1.0, 2.5, 4.0, 2.0, 5.0};
        for (int r = 0; r < 5; ++r) {
            double taps[17];
            double sum = 0;
            for (int i = 0; i < 17; ++i) {
                const double d = i - 8;
                taps[i] = std::exp(-0.5 * d * d / (sigmas17[r] * sigmas17[r]));
                sum += taps[i];
            }
            for (int i = 0; i < 17; ++i)
                rows17[r][i] = static_cast<float>(taps[i] / sum);
        }
        // The sigma-1 row as stored: its outermost taps are rounded figures.
        rows17[0][1] = rows17[0][15] = 9.13e-12f;
        rows17[0][0] = rows17[0][16] = 1e-14f;
        rows17[0][8] = 0.398942292f;

        for (int k = 0; k < 20; ++k) {
            const double sigma = 0.5 + 0.1 * k;
            double taps[7];
            double sum = 0;
            for (int i = 0; i < 7; ++i) {
                const double d = i - 3;
                taps[i] = std::exp(-0.5 * d * d / (sigma * sigma));
                sum += taps[i];
            }
            for (int i = 0; i < 7; ++i)
                rows7[k][i] = static_cast<float>(std::round(taps[i] / sum * 1e4) / 1e4);
        }
    }
};

const GaussTables& tables()
{
    static const GaussTables t;
    return t;
}

// Float separable pass pair: vertical src -> work over rows m .. h - m - 1,
// open work rows filled from src, horizontal work -> dst over columns
// m .. w - m - 1.
void separableFloatPasses(const float* src, int srcStep, float* dst, int dstStep, float* work, int workStep,
                          int w, int h, const float* kernel, int n)
{
    // A plane of no pixels has nothing to filter, and h - 2 m of a height
    // near INT_MIN would not be an int.
    if (w <= 0 || h <= 0)
        return;
    const int m = n / 2;
    const BorderBands rows = borderBands(h, m);
    zvp::filterColumn32f(rowAt(src, srcStep, m), srcStep, rowAt(work, workStep, m), workStep,
                         zvp::Size{w, h - 2 * m}, kernel, n, m);
    copyBlock(src, srcStep, work, workStep, 0, w, 0, rows.head);
    copyBlock(src, srcStep, work, workStep, 0, w, rows.tail, h);
    zvp::filterRow32f(work + m, workStep, dst + m, dstStep, zvp::Size{w - 2 * m, h}, kernel, n, m);
}

// Every trunc(k sigma) of at least 16 gives the longest kernel (17 taps), so
// the product is held to 64 before it becomes an int: a sigma beyond the int
// range has the same kernel length as 64 / k.
int kernelTrunc(double product) { return zvp::truncSaturate<int>(product < 64.0 ? product : 64.0); }

// Float taps of the set filter: n = 2 * floor(floor(3 sigma) / 2) + 3 within 5 .. 17.
int setKernelLength(float sigma)
{
    const int t = kernelTrunc(3.0 * static_cast<double>(sigma));
    return std::clamp(2 * (t / 2) + 3, 5, 17);
}

}  // namespace

int computeGauss(int* kernel, int n, float sigma)
{
    if (n < 1)
        return 0;
    const float s2 = sigma * sigma;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const double d = i - n / 2;
        // A variance of 0 (sigma 0, or one whose square underflows) or not a
        // number makes the centre tap 0 / 0: saturated, it is 0.
        kernel[i] = zvp::truncSaturate<int>(512.0 * std::exp(-0.5 * d * d / static_cast<double>(s2)));
        sum += kernel[i];
    }
    return sum;
}

void computeGauss(float* kernel, int n, float sigma)
{
    if (n < 1)
        return;
    const float s2 = sigma * sigma;
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        const double d = i - n / 2;
        kernel[i] = static_cast<float>(std::exp(-0.5 * d * d / static_cast<double>(s2)));
        sum += kernel[i];
    }
    for (int i = 0; i < n; ++i)
        kernel[i] /= sum;
}

const float* gauss17Row(int type)
{
    if (type < 1 || type > 5)
        return nullptr;
    return tables().rows17[type - 1].data();
}

void gauss17Filter_32f(const Plane<float>& src, Plane<float>& dst, int type, Plane<float>& work)
{
    const float* kernel = gauss17Row(type);
    if (!kernel)
        return;
    const int w = src.width, h = src.height;
    if (w <= 16 || h <= 16)
        return;
    zvp::filterColumn32f(rowAt(src.data, src.step, 8) + 8, src.step, rowAt(work.data, work.step, 8) + 8, work.step,
                         zvp::Size{w - 16, h - 16}, kernel, 17, 8);
    // The horizontal pass reads 8 columns either side of the region.
    copyBlock(src.data, src.step, work.data, work.step, 0, 8, 8, h - 8);
    copyBlock(src.data, src.step, work.data, work.step, w - 8, w, 8, h - 8);
    zvp::filterRow32f(rowAt(work.data, work.step, 8) + 8, work.step, rowAt(dst.data, dst.step, 8) + 8, dst.step,
                      zvp::Size{w - 16, h - 16}, kernel, 17, 8);
}

const float* gauss7Kernel(float sigma)
{
    const double k = std::trunc((static_cast<double>(sigma) - 0.54) * 10.0);
    // Written so that a sigma that is not a number takes row 0.
    const int row = k > 0 ? (k > 19 ? 19 : static_cast<int>(k)) : 0;
    return tables().rows7[row].data();
}

int gauss7Filter_32f(Plane<float>& plane, float sigmaX, float sigmaY)
{
    const int w = plane.width, h = plane.height;
    if (w <= 0 || h <= 0)
        return 1;  // nothing to filter (and h - 6 of a height near INT_MIN is no int)
    Plane<float> scratch(w, h);
    if (sigmaPasses(sigmaY)) {
        zvp::filterColumn32f(rowAt(plane.data, plane.step, 3), plane.step, rowAt(scratch.data, scratch.step, 3),
                             scratch.step, zvp::Size{w, h - 6}, gauss7Kernel(sigmaY), 7, 3);
        const BorderBands rows = borderBands(h, 3);
        copyBlock(plane.data, plane.step, scratch.data, scratch.step, 0, w, 0, rows.head);
        copyBlock(plane.data, plane.step, scratch.data, scratch.step, 0, w, rows.tail, h);
    } else {
        copyPlane_32f(plane, scratch);
    }
    if (sigmaPasses(sigmaX)) {
        zvp::filterRow32f(scratch.data + 3, scratch.step, plane.data + 3, plane.step, zvp::Size{w - 6, h},
                          gauss7Kernel(sigmaX), 7, 3);
    } else {
        copyPlane_32f(scratch, plane);
    }
    return 1;
}

int guassFilter(const PlaneSet3<float>& src, PlaneSet3<float>& dst, float sigma)
{
    if (!sigmaPasses(sigma))
        return 0;
    const int n = setKernelLength(sigma);
    float kernel[17];
    computeGauss(kernel, n, sigma);
    PlaneSet3<float> work(src.width, src.height);
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < 3; ++k)
        separableFloatPasses(src.plane[k], src.step, dst.plane[k], dst.step, work.plane[k], work.step, src.width,
                             src.height, kernel, n);
    return 1;
}

int guassFilter(const PlaneSet3<float>& src, PlaneSet3<float>& dst, Plane<float>& work, float sigma)
{
    if (!sigmaPasses(sigma))
        return 0;
    const int n = setKernelLength(sigma);
    float kernel[17];
    computeGauss(kernel, n, sigma);
    for (int k = 0; k < 3; ++k)
        separableFloatPasses(src.plane[k], src.step, dst.plane[k], dst.step, work.data, work.step, src.width,
                             src.height, kernel, n);
    return 1;
}

int guassFilter(Plane<float>& plane, float sigmaX, float sigmaY)
{
    const bool vertical = sigmaPasses(sigmaY), horizontal = sigmaPasses(sigmaX);
    if (!vertical && !horizontal)
        return 0;
    Plane<short> a, b(plane.width, plane.height);
    convertPlane_32f16s(plane, a);
    // Vertical kernels are two taps longer than horizontal ones of the same sigma.
    int kernelY[17], kernelX[17];
    int halfY = 0, halfX = 0;
    if (vertical) {
        const int t = kernelTrunc(4.0f * sigmaY);
        halfY = std::clamp(2 * (t / 2) + 3, 5, 17) / 2;
        integerGaussKernel(kernelY, halfY, sigmaY);
    }
    if (horizontal) {
        const int t = kernelTrunc(4.0f * sigmaX);
        halfX = std::clamp(2 * (t / 2) + 1, 5, 17) / 2;
        integerGaussKernel(kernelX, halfX, sigmaX);
    }
    separableIntPasses(a.data, a.step, a.data, a.step, b.data, b.step, a.width, a.height,
                       vertical ? kernelY : nullptr, halfY, horizontal ? kernelX : nullptr, halfX);
    convertPlane_16s32f(a, plane);
    return std::max(halfY, halfX);
}

template <class T>
void separableIntPasses(const T* src, int srcStep, T* dst, int dstStep, T* work, int workStep, int w, int h,
                        const int* kernelY, int halfY, const int* kernelX, int halfX)
{
    // A raster of no pixels has nothing to filter, and h - 2 halfY of a
    // height near INT_MIN would not be an int.
    if (w <= 0 || h <= 0)
        return;
    if (kernelY) {
        const int n = 2 * halfY + 1;
        int divisor = 0;
        for (int i = 0; i < n; ++i)
            divisor += kernelY[i];
        zvp::filterColumnDiv(rowAt(src, srcStep, halfY), srcStep, rowAt(work, workStep, halfY), workStep,
                             zvp::Size{w, h - 2 * halfY}, kernelY, n, halfY, divisor);
        const BorderBands rows = borderBands(h, halfY);
        copyBlock(src, srcStep, work, workStep, 0, w, 0, rows.head);
        copyBlock(src, srcStep, work, workStep, 0, w, rows.tail, h);
    } else {
        copyBlock(src, srcStep, work, workStep, 0, w, 0, h);
    }
    if (kernelX) {
        const int n = 2 * halfX + 1;
        int divisor = 0;
        for (int i = 0; i < n; ++i)
            divisor += kernelX[i];
        zvp::filterRowDiv(work + halfX, workStep, dst + halfX, dstStep, zvp::Size{w - 2 * halfX, h}, kernelX, n,
                          halfX, divisor);
        // The outer columns of an in-place result keep their values; a
        // separate destination gets them from the vertical pass.
        if (dst != src) {
            const BorderBands cols = borderBands(w, halfX);
            copyBlock(work, workStep, dst, dstStep, 0, cols.head, 0, h);
            copyBlock(work, workStep, dst, dstStep, cols.tail, w, 0, h);
        }
    } else {
        copyBlock(work, workStep, dst, dstStep, 0, w, 0, h);
    }
}

template void separableIntPasses<std::uint8_t>(const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int,
                                               int, int, const int*, int, const int*, int);
template void separableIntPasses<short>(const short*, int, short*, int, short*, int, int, int, const int*, int,
                                        const int*, int);

namespace {

// guass9Filter's in-place body for both sample types.
template <class T>
int guass9InPlace(Plane<T>& plane, Plane<T>* work, float sigmaX, float sigmaY)
{
    const bool vertical = sigmaPasses(sigmaY), horizontal = sigmaPasses(sigmaX);
    if (!vertical && !horizontal)
        return 0;
    Plane<T> own;
    if (!work) {
        own.alloc(plane.width, plane.height);
        work = &own;
    } else if (!vertical && (work->width != plane.width || work->height != plane.height)) {
        // The copy that replaces the vertical pass sizes the work plane.
        work->alloc(plane.width, plane.height);
    }
    int kernelY[9], kernelX[9];
    if (vertical)
        integerGaussKernel(kernelY, 4, sigmaY);
    if (horizontal)
        integerGaussKernel(kernelX, 4, sigmaX);
    separableIntPasses(plane.data, plane.step, plane.data, plane.step, work->data, work->step, plane.width,
                       plane.height, vertical ? kernelY : nullptr, 4, horizontal ? kernelX : nullptr, 4);
    return 1;
}

}  // namespace

int guass9Filter(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& work,
                 float sigmaX, float sigmaY)
{
    const bool vertical = sigmaPasses(sigmaY), horizontal = sigmaPasses(sigmaX);
    const int w = set.width, h = set.height;
    if (!vertical && !horizontal) {
        copyBlock(set.plane[0], set.step, dst.data, dst.step, 0, w, 0, h);
        return 0;
    }
    int kernelY[9], kernelX[9];
    if (vertical)
        integerGaussKernel(kernelY, 4, sigmaY);
    if (horizontal)
        integerGaussKernel(kernelX, 4, sigmaX);
    separableIntPasses<std::uint8_t>(set.plane[0], set.step, dst.data, dst.step, work.data, work.step, w, h,
                                     vertical ? kernelY : nullptr, 4, horizontal ? kernelX : nullptr, 4);
    return 1;
}

int guass9Filter(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& work, float sigmaX, float sigmaY)
{
    return guass9InPlace(plane, &work, sigmaX, sigmaY);
}

int guass9Filter(Plane<std::uint8_t>& plane, float sigmaX, float sigmaY)
{
    return guass9InPlace<std::uint8_t>(plane, nullptr, sigmaX, sigmaY);
}

int guass9Filter(Plane<short>& plane, Plane<short>& work, float sigmaX, float sigmaY)
{
    return guass9InPlace(plane, &work, sigmaX, sigmaY);
}

int guass9Filter(Plane<short>& plane, float sigmaX, float sigmaY)
{
    return guass9InPlace<short>(plane, nullptr, sigmaX, sigmaY);
}

}  // namespace kp
