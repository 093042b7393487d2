/*
 * Finds a region's maximum with an OpenMP max reduction over rows; regions of at most 65536 pixels
 * stay on the calling thread.
 */
#include "zvenhlib/planestats.h"

#include <algorithm>
#include <limits>

float planeMax(const IMG<float, 1>* image)
{
    float m = -std::numeric_limits<float>::infinity();
    const int w = image->roiWidth, h = image->roiHeight;
#pragma omp parallel for reduction(max : m) schedule(static) if (static_cast<long>(w) * h > 65536)
    for (int y = 0; y < h; ++y) {
        const float* r = image->roiRow(y);
        for (int x = 0; x < w; ++x)
            m = r[x] > m ? r[x] : m;
    }
    return m;
}
