/*
 * Sharpens a blurred float image by iterative Richardson-Lucy deconvolution. create() copies the
 * kernel and allocates four work planes for the largest area. run() pads the source into g, takes
 * it as the first estimate f, and in each iteration blurs f into t, turns t into the ratio g / t,
 * blurs that into u and multiplies f by u. The planes belong to the object, so two run() calls on
 * one object must not overlap in time.
 */
#include "platform/zvp_lucyrichardson.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/zvp_alloc.h"

namespace zvp {
namespace {

// A buffer of the padded area (pw x ph) inside a halo of r pixels: element
// (x, y) of the padded area sits at base[(y + r) * stride + x + r].
struct Plane {
    float* base;
    int stride;
    int r;
    float* at(int x, int y) const { return base + static_cast<std::ptrdiff_t>(y + r) * stride + x + r; }
};

// Fills the halo of the pw x ph area by repeating its edge samples.
void replicateHalo(const Plane& p, int pw, int ph)
{
    const int r = p.r;
    for (int y = 0; y < ph; ++y) {
        float* row = p.at(0, y);
        for (int k = 1; k <= r; ++k) {
            row[-k] = row[0];
            row[pw - 1 + k] = row[pw - 1];
        }
    }
    // Whole rows are copied, side halos included, so the corners take the corner samples. This
    // works only because the sides were filled first.
    const std::size_t rowBytes = sizeof(float) * static_cast<std::size_t>(pw + 2 * r);
    for (int k = 1; k <= r; ++k) {
        std::memcpy(p.at(-r, -k), p.at(-r, 0), rowBytes);
        std::memcpy(p.at(-r, ph - 1 + k), p.at(-r, ph - 1), rowBytes);
    }
}

// out = kernel * in over the pw x ph area; in's halo must be filled.
void convolve(const Plane& in, const Plane& out, int pw, int ph, const float* kernel, int n)
{
    // With n = 5, r is 2 and each output sums inputs from -2 to +2 around it. An even n = 4
    // reaches from -2 to +1, still inside the halo.
    const int r = n / 2;
#pragma omp parallel for schedule(static)
    // One thread writes each output row and adds its terms in a fixed order, so the thread count
    // does not change the result.
    for (int y = 0; y < ph; ++y) {
        float* o = out.at(0, y);
        for (int x = 0; x < pw; ++x) o[x] = 0.0f;
        for (int j = 0; j < n; ++j) {
            const float* s = in.at(-r, y + j - r);
            for (int k = 0; k < n; ++k) {
                const float w = kernel[static_cast<std::size_t>(j) * n + k];
                const float* sk = s + k;
#pragma omp simd
                // Adds one kernel coefficient across the whole row, which lets the loop vectorise.
                // The input must be another plane, as output rows are overwritten while neighbours
                // still read theirs.
                for (int x = 0; x < pw; ++x) o[x] += w * sk[x];
            }
        }
    }
}

}  // namespace

LucyRichardson32f* LucyRichardson32f::create(const float* kernel, int n, float threshold, Size maxSize)
{
    if (!kernel || n < 1 || maxSize.width < 1 || maxSize.height < 1) return nullptr;
    // run() indexes the padded area and its halo (r = n / 2 on each side, twice)
    // with int: a largest area whose buffers leave that range has no state.
    const int r = n / 2;
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    if (maxSize.width + 4 * std::int64_t{r} > kIntMax || maxSize.height + 4 * std::int64_t{r} > kIntMax)
        return nullptr;
    LucyRichardson32f* s = new (std::nothrow) LucyRichardson32f;
    if (!s) return nullptr;
    s->n_ = n;
    s->threshold_ = threshold;
    s->max_ = maxSize;
    // The image plus r of padding and r of halo on each side: a width of 100 with n = 5 needs 100
    // + 4 * 2 = 108 floats per row.
    const std::size_t w = static_cast<std::size_t>(maxSize.width) + 4 * static_cast<std::size_t>(r);
    const std::size_t h = static_cast<std::size_t>(maxSize.height) + 4 * static_cast<std::size_t>(r);
    const std::size_t bytes = w * h * sizeof(float);
    s->kernel_ = static_cast<float*>(signalMalloc(sizeof(float) * static_cast<std::size_t>(n) * n));
    s->g_ = static_cast<float*>(signalMalloc(bytes));
    s->f_ = static_cast<float*>(signalMalloc(bytes));
    s->t_ = static_cast<float*>(signalMalloc(bytes));
    s->u_ = static_cast<float*>(signalMalloc(bytes));
    // Tested only after all five pointers are assigned, so the destructor run by delete never
    // reads an unset one.
    if (!s->kernel_ || !s->g_ || !s->f_ || !s->t_ || !s->u_) {
        delete s;
        return nullptr;
    }
    std::memcpy(s->kernel_, kernel, sizeof(float) * static_cast<std::size_t>(n) * n);
    return s;
}

LucyRichardson32f::~LucyRichardson32f()
{
    signalFree(kernel_);
    signalFree(g_);
    signalFree(f_);
    signalFree(t_);
    signalFree(u_);
}

bool LucyRichardson32f::run(const float* src, int srcStep, float* dst, int dstStep, Size size, int iterations)
{
    if (size.width < 1 || size.height < 1 || size.width > max_.width || size.height > max_.height) return false;
    const int r = n_ / 2;
    const int pw = size.width + 2 * r, ph = size.height + 2 * r;
    // Taken from the current size, not the largest, so a smaller image uses just the front of each
    // buffer.
    const int stride = pw + 2 * r;
    const Plane g{g_, stride, r}, f{f_, stride, r}, t{t_, stride, r}, u{u_, stride, r};

    // Padded observation: the source in the middle, its edges replicated.
    for (int y = 0; y < size.height; ++y)
        std::memcpy(g.at(r, y + r), reinterpret_cast<const char*>(src) + static_cast<std::ptrdiff_t>(y) * srcStep,
                    sizeof(float) * static_cast<std::size_t>(size.width));
    // For a width of 100 and r = 2, pw is 104: columns 0 and 1 repeat column 2, and columns 102
    // and 103 repeat column 101.
    for (int y = r; y < r + size.height; ++y) {
        float* row = g.at(0, y);
        for (int k = 0; k < r; ++k) {
            row[k] = row[r];
            row[pw - 1 - k] = row[pw - 1 - r];
        }
    }
    // Follows the side columns so that the copied rows bring their padded corners along.
    for (int k = 0; k < r; ++k) {
        std::memcpy(g.at(0, k), g.at(0, r), sizeof(float) * static_cast<std::size_t>(pw));
        std::memcpy(g.at(0, ph - 1 - k), g.at(0, ph - 1 - r), sizeof(float) * static_cast<std::size_t>(pw));
    }
    // With no iterations the result is therefore the source itself, passed through the final
    // threshold.
    for (int y = 0; y < ph; ++y) std::memcpy(f.at(0, y), g.at(0, y), sizeof(float) * static_cast<std::size_t>(pw));

    const float thr = threshold_;
    for (int it = 0; it < iterations; ++it) {
        replicateHalo(f, pw, ph);
        convolve(f, t, pw, ph, kernel_, n_);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < ph; ++y) {
            const float* gr = g.at(0, y);
            float* tr = t.at(0, y);
#pragma omp simd
            // An observed 6 over a reblurred 4 gives 1.5, which raises the estimate there. Where
            // the reblurred value is within the threshold, the ratio is 0 instead of a huge
            // quotient.
            for (int x = 0; x < pw; ++x) tr[x] = std::fabs(tr[x]) > thr ? gr[x] / tr[x] : 0.0f;
        }
        // Has to follow the division: the second convolution needs the ratio's edges in the halo,
        // not those of the blurred estimate.
        replicateHalo(t, pw, ph);
        convolve(t, u, pw, ph, kernel_, n_);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < ph; ++y) {
            float* fr = f.at(0, y);
            const float* ur = u.at(0, y);
#pragma omp simd
            for (int x = 0; x < pw; ++x)
                fr[x] = (std::fabs(fr[x]) > kTiny && std::fabs(ur[x]) > kTiny) ? fr[x] * ur[x] : 0.0f;
        }
    }
    // Drops the padding by reading from (r, r). The source was fully read before this first write
    // to dst, so both may be the same array.
    for (int y = 0; y < size.height; ++y) {
        const float* fr = f.at(r, y + r);
        float* d = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep);
        for (int x = 0; x < size.width; ++x) d[x] = std::fabs(fr[x]) > thr ? fr[x] : 0.0f;
    }
    return true;
}

}  // namespace zvp
