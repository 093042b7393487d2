/*
 * Applies median filters to float planes by way of 16-bit work images, and a small cross median to
 * a 16-bit plane directly. A float plane is quantised, filtered into a second image, given back
 * its unfiltered edge pixels and then scaled back over the original. Both entry points filter into
 * separate storage, so a median never reads a pixel that was already replaced, and the plane is
 * written only after its filter has finished.
 */
#include "zvutils/zvmedian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/zvp_median.h"
#include "platform/zvp_round.h"

namespace {

// Smaller images run the row loops on one thread; 256 x 128 = 32768 pixels is just enough for
// several.
constexpr long long kParallelPixels = 1 << 15;

struct MedianChoice {
    bool cross;
    int radius;
};

// Sizes of 0 or less must be skipped by the caller, because the default case would give them the
// largest square.
MedianChoice medianFor(int size)
{
    switch (size) {
    case 1: return {true, 1};
    case 2: return {true, 2};
    case 3: return {false, 3};
    case 4: return {false, 4};
    default: return {false, 5};
    }
}

// Copies into `to` every pixel of `from` that lies fewer than n pixels from an edge.
void copyOutsideInset(const GIMG<short>& from, GIMG<short>& to, int n)
{
    const int w = from.width;
    const int h = from.height;
    const int top = std::min(n, h);
    // The max keeps the bands from crossing on small images. With n = 5, a height of 20 gives rows
    // 5..14 as the inside, while a height of 6 gives top = bottom = 5 and every row is copied
    // whole.
    const int bottom = std::max(h - n, top);
    const int left = std::min(n, w);
    const int right = std::max(w - n, left);
    for (int y = 0; y < h; ++y) {
        const short* s = from.row(y);
        short* d = to.row(y);
        if (y < top || y >= bottom) {
            std::memcpy(d, s, sizeof(short) * static_cast<std::size_t>(w));
            continue;
        }
        std::copy(s, s + left, d);
        std::copy(s + right, s + w, d + right);
    }
}

}  // namespace

int medianFilter(GIMG<float>** planes, int count, const int* sizes, float hi, float lo)
{
    // For hi = 1 and lo = 0 the scale is 65435 and mid 0.5, so the range maps to about
    // -32717..32717, a little inside what a short holds. A value of 0.75 becomes 16358.75, is
    // stored as 16359 and returns as about 0.750004.
    const float scale = 65435.0f / (hi - lo);
    const float mid = (hi + lo) * 0.5f;
    // This test comes before planes[0] is read, so an empty list is never dereferenced. Equal
    // bounds give an infinite or NaN scale, and an infinite range gives a scale of 0, which has no
    // usable inverse.
    if (count <= 0 || !std::isfinite(scale) || scale == 0.0f || !std::isfinite(mid))
        return 1;
    const float unscale = 1.0f / scale;
    const int width = planes[0]->width;
    const int height = planes[0]->height;
    const bool threads = static_cast<long long>(width) * height >= kParallelPixels;

    // One plane after another, each plane's rows in parallel: every core works
    // on every plane, and the work images are made outside the parallel loops.
    for (int i = 0; i < count; ++i) {
        // Skipping before the quantisation leaves the plane's floats exact, not rounded to 16-bit
        // steps.
        if (sizes[i] <= 0)
            continue;
        GIMG<float>* plane = planes[i];
        GIMG<short> quantised(width, height);
        GIMG<short> filtered(width, height);

#pragma omp parallel for schedule(static) if (threads)
        for (int y = 0; y < height; ++y) {
            const float* s = plane->roiRow(y);
            short* d = quantised.row(y);
#pragma omp simd
            for (int x = 0; x < width; ++x)
                d[x] = zvp::cvt32f16s((s[x] - mid) * scale);
        }

        const MedianChoice m = medianFor(sizes[i]);
        const zvp::Size size{width, height};
        if (m.cross) {
            zvp::medianCross16s(quantised.data, quantised.step, filtered.data, filtered.step, size, m.radius);
        } else {
            try {
                zvp::medianSquare16s(quantised.data, quantised.step, filtered.data, filtered.step, size, m.radius);
            } catch (const std::bad_alloc&) {
                throw zvcode::kImageAlloc;  // its scratch is work memory like the images
            }
        }
        // The scaling loop below reads whole rows of filtered, so its border must hold valid
        // values first.
        copyOutsideInset(quantised, filtered, m.radius);

#pragma omp parallel for schedule(static) if (threads)
        for (int y = 0; y < height; ++y) {
            const short* s = filtered.row(y);
            float* d = plane->roiRow(y);
#pragma omp simd
            for (int x = 0; x < width; ++x)
                d[x] = static_cast<float>(s[x]) * unscale + mid;
        }
    }
    return 1;
}

int medianCross_16s(GIMG<short>* plane, int n)
{
    if (n <= 0)
        return 1;
    const int margin = n == 1 ? 1 : 2;
    const int width = plane->roiWidth;
    const int height = plane->roiHeight;
    // Without an inner pixel there is nothing to filter, and the subtraction for the copy length
    // below would give zero or a negative number turned into a huge size.
    if (width <= 2 * margin || height <= 2 * margin)
        return 1;
    GIMG<short> work(width, height);
    // With a 2-pixel margin the same 3x3 cross runs on the region inset by one,
    // so it reaches only the pixels two or more in.
    const int view = margin - 1;
    // For n = 2 on a 5x5 region, the cross runs on the 3x3 view starting at (1, 1), and only pixel
    // (2, 2) is copied back.
    const short* src = plane->roiRow(view) + view;
    short* dst = work.row(view) + view;
    zvp::medianCross16s(src, plane->step, dst, work.step, zvp::Size{width - 2 * view, height - 2 * view}, 1);
    const std::size_t bytes = sizeof(short) * static_cast<std::size_t>(width - 2 * margin);
    // Only the inner pixels are copied back, so the border of work is never read and the plane's
    // own border stays as it was.
    for (int y = margin; y < height - margin; ++y)
        std::memcpy(plane->roiRow(y) + margin, work.row(y) + margin, bytes);
    return 1;
}
