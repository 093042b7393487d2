#include "kplib/src/window_noise.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/zvp_ycbcr.h"

namespace kp {

namespace {

// The histogram span along one axis: the inner part clear of an 8-pixel
// border on large frames, else all of it. The differences exist only for the
// first n - 4 positions (the last two columns have no partner two columns on,
// and rows are kept in step with columns), so the span never reaches past them.
struct Span {
    int first;
    int count;
};

Span histogramSpan(int n)
{
    if (n > 32) return {8, n - 16};
    return {0, n - 4};
}

}  // namespace

int noiseEstYCbCr(const unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                  float* noise)
{
    // A window of no frame has no middle one to read, and a frame of no
    // pixels no difference to measure (a negative size wrapped the plane
    // size into one no vector holds).
    if (frameCount < 1 || width < 1 || height < 1)
        return 0;
    const unsigned char* frame = frames[frameCount / 2];
    const std::size_t planeSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> ycc;
    try {
        ycc.resize(3 * planeSize);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::uint8_t* planes[3] = {ycc.data(), ycc.data() + planeSize, ycc.data() + 2 * planeSize};

#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = frame + static_cast<std::ptrdiff_t>(y) * frameStride;
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const unsigned char* px = src + 4 * std::ptrdiff_t{x};
            zvp::rgbToYCbCrPixel_8u(px[0], px[1], px[2], planes[0][row + x], planes[1][row + x], planes[2][row + x]);
        }
    }

    const Span cols = histogramSpan(width);
    const Span rows = histogramSpan(height);
    int estimate[3];
#pragma omp parallel for schedule(static) num_threads(3)
    for (int c = 0; c < 3; ++c) {
        // A bin counts up to width x height differences: 64 bits.
        std::int64_t bins[256] = {};
        for (int y = rows.first; y < rows.first + rows.count; ++y) {
            const std::uint8_t* a = planes[c] + static_cast<std::size_t>(y) * width;
            for (int x = cols.first; x < cols.first + cols.count; ++x) {
                const int d = a[x + 2] - a[x];
                ++bins[d < 0 ? -d : d];
            }
        }
        double total = 0.0;
        for (int k = 1; k <= 254; ++k) total += static_cast<double>(bins[k]);
        int median = 254;
        double running = 0.0;
        for (int k = 1; k <= 254; ++k) {
            running += static_cast<double>(bins[k]);
            if (running > 0.5 * total) {
                median = k;
                break;
            }
        }
        estimate[c] = median;
    }
    for (int c = 0; c < 3; ++c) noise[c] = static_cast<float>(estimate[c]);
    return 1;
}

}  // namespace kp
