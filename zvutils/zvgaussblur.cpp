#include "zvutils/zvgaussblur.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/zvp_filter.h"
#include "platform/zvp_round.h"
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
    // A row of a negative width copies nothing (not a wrapped size_t count).
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(std::max(from.width, 0));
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

// A pass's normalised kernel and the positions it filters along an axis of
// n samples: first .. last - 1, those whose whole window lies inside.
struct Pass {
    int length;
    int half;
    int first;
    int last;
    float kernel[kMaxLength];

    Pass(int taps, float sigma, int n) : length(taps), half(taps / 2)
    {
        computeGaussFilter(kernel, length, sigma);
        first = std::min(half, n);
        // In 64 bits: an axis of a negative extent near INT_MIN has no n - half.
        last = static_cast<int>(std::max<std::int64_t>(std::int64_t{n} - half, first));
    }
    bool filtersAny() const { return last > first; }
};

// Columns of `src` blurred into `dst` where the kernel fits; the other rows
// are copied. Returns the half-length.
int columnPass(const GIMG<float>& src, GIMG<float>& dst, float sigma)
{
    const Pass p(gaussColumnLength(sigma), sigma, src.height);
    if (p.filtersAny())
        zvp::filterColumn32f(src.row(p.first), src.step, dst.row(p.first), dst.step,
                             zvp::Size{src.width, p.last - p.first}, p.kernel, p.length, p.half);
    copyRows(src, dst, 0, p.first);
    copyRows(src, dst, p.last, src.height);
    return p.half;
}

// Rows of `src` blurred into `dst` where the kernel fits; the other columns
// are copied. Returns the half-length.
int rowPass(const GIMG<float>& src, GIMG<float>& dst, float sigma)
{
    const Pass p(gaussRowLength(sigma), sigma, src.width);
    if (p.filtersAny())
        zvp::filterRow32f(src.row(0) + p.first, src.step, dst.row(0) + p.first, dst.step,
                          zvp::Size{p.last - p.first, src.height}, p.kernel, p.length, p.half);
    copyColumns(src, dst, 0, p.first);
    copyColumns(src, dst, p.last, src.width);
    return p.half;
}

// trunc(4 sigma), kept in int range (any value above 17 gives the longest
// kernel, any below 5 the shortest); not a number gives 0.
int fourSigma(float sigma)
{
    return zvp::truncSaturate<int>(std::min(4.0f * sigma, 64.0f));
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
    if (!passRuns(sigmaY) && !passRuns(sigmaX))
        return 0;
    GIMG<float> work(image->width, image->height);
    return guassFilter(image, sigmaX, sigmaY, &work);
}

int guassFilter(IMG<float, 1>* image, float sigmaX, float sigmaY, GIMG<float>* work)
{
    const bool vertical = passRuns(sigmaY);
    const bool horizontal = passRuns(sigmaX);
    if (!vertical && !horizontal)
        return 0;
    if (!work || work->width < image->width || work->height < image->height)
        return -1;

    // The whole image, whatever its region of interest; the work image's
    // top-left part of the same size.
    GIMG<float> whole(image->width, image->height, image->data, image->step);
    GIMG<float> scratch(image->width, image->height, work->data, work->step);
    int half = 0;
    if (vertical)
        half = columnPass(whole, scratch, sigmaY);
    else
        copyRows(whole, scratch, 0, whole.height);
    if (horizontal)
        half = std::max(half, rowPass(scratch, whole, sigmaX));
    else
        copyRows(scratch, whole, 0, whole.height);
    return half;
}
