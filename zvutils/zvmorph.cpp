#include "zvutils/zvmorph.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/zvp_morph.h"

namespace {

constexpr long long kParallelPixels = 1 << 15;

// Outermost rows, then outermost columns of every row, from their neighbours.
void replicateEdges(GIMG<float>& image)
{
    const int w = image.width;
    const int h = image.height;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(w);
    std::memcpy(image.row(0), image.row(1), bytes);
    std::memcpy(image.row(h - 1), image.row(h - 2), bytes);
    for (int y = 0; y < h; ++y) {
        float* r = image.row(y);
        r[0] = r[1];
        r[w - 1] = r[w - 2];
    }
}

using Step3x3 = void (*)(const float*, int, float*, int, zvp::Size);

// `image` (holding a copy of the plane) after k steps; `spare` is scratch of
// the same size. Returns whichever of the two holds the result.
GIMG<float>* iterate(GIMG<float>* image, GIMG<float>* spare, int k, Step3x3 step)
{
    const zvp::Size size{image->width, image->height};
    for (int i = 0; i < k; ++i) {
        step(image->data, image->step, spare->data, spare->step, size);
        replicateEdges(*spare);
        std::swap(image, spare);
    }
    return image;
}

}  // namespace

int morphClamp_32f(IMG<float, 1>* plane, int n)
{
    const int w = plane->roiWidth;
    const int h = plane->roiHeight;
    if (n <= 0 || w < 3 || h < 3)
        return 1;
    const int k = std::min(n, kMorphClampMaxSteps);

    GIMG<float> a(w, h), b(w, h), c(w, h);
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y) {
        std::memcpy(a.row(y), plane->roiRow(y), bytes);
        std::memcpy(b.row(y), plane->roiRow(y), bytes);
    }
    const GIMG<float>* dmax = iterate(&a, &c, k, zvp::dilate3x3Inset32f);
    // The erosion takes whichever image the dilation left free as scratch.
    GIMG<float>* freeImage = dmax == &a ? &c : &a;
    const GIMG<float>* emin = iterate(&b, freeImage, k, zvp::erode3x3Inset32f);

#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= kParallelPixels)
    for (int y = 0; y < h; ++y) {
        float* p = plane->roiRow(y);
        const float* hi = dmax->row(y);
        const float* lo = emin->row(y);
        #pragma omp simd
        for (int x = 0; x < w; ++x)
            p[x] = (hi[x] - p[x] > p[x] - lo[x]) ? lo[x] : hi[x];
    }
    return 1;
}
