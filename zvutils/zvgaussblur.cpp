#include "zvutils/zvgaussblur.h"

#include <algorithm>
#include <cstring>

#include "platform/zvp_filter.h"
#include "zvutils/zvgausskernel.h"

namespace {

constexpr int kMinLength = 5;
constexpr int kMaxLength = 17;

// Compared in double precision: a float 0.4 lies just above 0.4 and passes.
bool passRuns(float sigma)
{
    return static_cast<double>(sigma) > 0.4;
}

void copyRows(const GIMG<float>& from, GIMG<float>& to, int y0, int y1)
{
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(from.width);
    for (int y = y0; y < y1; ++y)
        std::memcpy(to.row(y), from.row(y), bytes);
}

void copyColumns(const GIMG<float>& from, GIMG<float>& to, int x0, int x1)
{
    if (x1 <= x0)
        return;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(x1 - x0);
    for (int y = 0; y < from.height; ++y)
        std::memcpy(to.row(y) + x0, from.row(y) + x0, bytes);
}

// Columns of `src` blurred into `dst` for the rows h .. height - h - 1; the
// other rows are copied. Returns h.
int columnPass(const GIMG<float>& src, GIMG<float>& dst, float sigma)
{
    const int length = gaussColumnLength(sigma);
    const int h = length / 2;
    float kernel[kMaxLength];
    computeGaussFilter(kernel, length, sigma);
    const int y0 = std::min(h, src.height);
    const int y1 = std::max(src.height - h, y0);
    if (y1 > y0)
        zvp::filterColumn32f(src.row(y0), src.step, dst.row(y0), dst.step, zvp::Size{src.width, y1 - y0}, kernel,
                             length, h);
    copyRows(src, dst, 0, y0);
    copyRows(src, dst, y1, src.height);
    return h;
}

// Rows of `src` blurred into `dst` for the columns h .. width - h - 1; the
// other columns are copied. Returns h.
int rowPass(const GIMG<float>& src, GIMG<float>& dst, float sigma)
{
    const int length = gaussRowLength(sigma);
    const int h = length / 2;
    float kernel[kMaxLength];
    computeGaussFilter(kernel, length, sigma);
    const int x0 = std::min(h, src.width);
    const int x1 = std::max(src.width - h, x0);
    if (x1 > x0)
        zvp::filterRow32f(src.row(0) + x0, src.step, dst.row(0) + x0, dst.step, zvp::Size{x1 - x0, src.height},
                          kernel, length, h);
    copyColumns(src, dst, 0, x0);
    copyColumns(src, dst, x1, src.width);
    return h;
}

// trunc(4 sigma), kept in int range (any value above 17 gives the longest kernel).
int fourSigma(float sigma)
{
    return static_cast<int>(std::min(4.0f * sigma, 64.0f));
}

}  // namespace

int gaussColumnLength(float sigma)
{
    const int t = fourSigma(sigma);
    return std::clamp((t & ~1) + 3, kMinLength, kMaxLength);
}

int gaussRowLength(float sigma)
{
    const int t = fourSigma(sigma);
    return std::clamp(t | 1, kMinLength, kMaxLength);
}

int guassFilter(IMG<float, 1>* image, float sigmaX, float sigmaY)
{
    const bool vertical = passRuns(sigmaY);
    const bool horizontal = passRuns(sigmaX);
    if (!vertical && !horizontal)
        return 0;

    // The whole image, whatever its region of interest.
    GIMG<float> whole(image->width, image->height, image->data, image->step);
    GIMG<float> work(image->width, image->height);
    int half = 0;
    if (vertical)
        half = columnPass(whole, work, sigmaY);
    else
        copyRows(whole, work, 0, whole.height);
    if (horizontal)
        half = std::max(half, rowPass(work, whole, sigmaX));
    else
        copyRows(work, whole, 0, whole.height);
    return half;
}
