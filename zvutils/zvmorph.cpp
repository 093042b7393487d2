/*
 * Pushes each pixel of a plane's region to its local maximum or minimum, whichever is nearer. The
 * region is copied into two work images; iterate grows one by dilation and shrinks the other by
 * erosion, repairing the borders after each step. Only then is the plane overwritten, so both
 * extremes come from unmodified input.
 */
#include "zvutils/zvmorph.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/zvp_morph.h"

namespace {

constexpr long long kParallelPixels = 1 << 15;

// Outermost rows, then outermost columns of every row, from their neighbours.
void replicateEdges(GIMG<float>& image)
{
    const int w = image.width;
    const int h = image.height;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(w);
    // Row 1 and row h - 2 must exist; morphClamp_32f ensures this by returning early below 3
    // pixels.
    std::memcpy(image.row(0), image.row(1), bytes);
    std::memcpy(image.row(h - 1), image.row(h - 2), bytes);
    // Columns go second so that corners are right: r[0] in row 0 takes row 0's new second sample,
    // which came from pixel (1, 1).
    for (int y = 0; y < h; ++y) {
        float* r = image.row(y);
        r[0] = r[1];
        r[w - 1] = r[w - 2];
    }
}

using Step3x3 = void (*)(float*, int, zvp::Size);

// k in-place 3x3 steps, each followed by replicating the outermost rows and
// columns. Scratch shortage becomes the engine's allocation failure.
void iterate(GIMG<float>& image, int k, Step3x3 step)
{
    const zvp::Size size{image.width, image.height};
    for (int i = 0; i < k; ++i) {
        try {
            step(image.data, image.step, size);
        } catch (const std::bad_alloc&) {
            throw zvcode::kImageAlloc;
        }
        replicateEdges(image);
    }
}

}  // namespace

int morphClamp_32f(IMG<float, 1>* plane, int n)
{
    const int w = plane->roiWidth;
    const int h = plane->roiHeight;
    if (n <= 0 || w < 3 || h < 3)
        return 1;
    const int k = std::min(n, kMorphClampMaxSteps);

    GIMG<float> dmax(w, h), emin(w, h);
    const bool threads = static_cast<long long>(w) * h >= kParallelPixels;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(w);
#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < h; ++y) {
        std::memcpy(dmax.row(y), plane->roiRow(y), bytes);
        std::memcpy(emin.row(y), plane->roiRow(y), bytes);
    }
    iterate(dmax, k, zvp::dilate3x3InsetInPlace32f);
    iterate(emin, k, zvp::erode3x3InsetInPlace32f);

#pragma omp parallel for schedule(static) if (threads)
    for (int y = 0; y < h; ++y) {
        float* p = plane->roiRow(y);
        const float* hi = dmax.row(y);
        const float* lo = emin.row(y);
#pragma omp simd
        // With hi = 10 and lo = 0, p = 4 gives 6 > 4 and becomes 0, while p = 5 ties and becomes
        // 10.
        for (int x = 0; x < w; ++x)
            p[x] = (hi[x] - p[x] > p[x] - lo[x]) ? lo[x] : hi[x];
    }
    return 1;
}
