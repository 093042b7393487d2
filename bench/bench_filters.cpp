// Timings of the engine's shared filters and colour conversions on a 12
// megapixel plane (medians on 3 megapixels): Gaussian blur, separable filter,
// quantised medians, morphological clamp, RGB -> YUV.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "zvutils/zvgaussblur.h"
#include "zvutils/zvgausskernel.h"
#include "zvutils/zvmedian.h"
#include "zvutils/zvmorph.h"
#include "zvutils/zvseparable.h"
#include "zvutils/zvyuv.h"

namespace {

// Times image filters by passing each call as a callable to a helper that runs it several times
// and returns the smallest wall time in milliseconds. The blur, the separable filter and the clamp
// share one large plane in that order, so whatever a call leaves in it is the input of the next.
// The medians get new planes for each size, and the colour conversions run last as a pair.
template <class Fn>
double bestMs(Fn&& fn, int runs = 3)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// A photograph-like plane: smooth shading plus a little noise.
void fill(GIMG<float>& p, unsigned seed)
{
    // The fixed seed makes the plane repeatable. Shading stays between 0.2 and 0.8, and the noise
    // is added without clamping.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = 0.5f + 0.3f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + noise(rng);
}

}  // namespace

int main()
{
    std::printf("threads: %d\n", omp_get_max_threads());
    const int w = 4000, h = 3000;
    GIMG<float> big(w, h);
    fill(big, 1);

    std::printf("guassFilter sigma 2, %dx%d: %.1f ms\n", w, h, bestMs([&] { guassFilter(&big, 2.0f, 2.0f); }));

    float kernel[7];
    computeGaussFilter(kernel, 7, 1.5f);
    GIMG<float> out(w, h);
    std::printf("filterSeparable_32f 7x7 mirror, %dx%d: %.1f ms\n", w, h, bestMs([&] {
                    filterSeparable_32f(big.roi, big.step, out.roi, out.step, zvp::Size{w, h}, kernel, 7, kernel, 7,
                                        2, 0.0f);
                }));

    // One run only, so this figure is a single wall time rather than a minimum.
    std::printf("morphClamp_32f n 4, %dx%d: %.1f ms\n", w, h, bestMs([&] { morphClamp_32f(&big, 4); }, 1));

    const int mw = 2000, mh = 1500;
    for (int size : {1, 2, 3, 4, 5}) {
        std::unique_ptr<GIMG<float>> planes[3];
        GIMG<float>* raw[3];
        for (int c = 0; c < 3; ++c) {
            planes[c] = std::make_unique<GIMG<float>>(mw, mh);
            // Seeds 10, 11 and 12 put different noise on the same shading. Refilling inside the
            // size loop gives every size identical starting data.
            fill(*planes[c], 10 + c);
            // The filter takes an array of plain pointers; ownership stays with planes, which
            // frees the images at the end of each pass.
            raw[c] = planes[c].get();
        }
        const int sizes[3] = {size, size, size};
        std::printf("medianFilter size %d, 3 planes %dx%d: %.1f ms\n", size, mw, mh,
                    bestMs([&] { medianFilter(raw, 3, sizes, 1.0f, 0.0f); }, 1));
    }

    // Every byte is 77, so the conversions work on a flat grey image of 36,000,000 bytes.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3, 77);
    std::unique_ptr<GIMG<short>> yuv[3];
    GIMG<short>* raw[3];
    for (int c = 0; c < 3; ++c) {
        yuv[c] = std::make_unique<GIMG<short>>(w, h);
        raw[c] = yuv[c].get();
    }
    std::printf("zvRGBToYUV 8-bit, %dx%d: %.1f ms\n", w, h, bestMs([&] { zvRGBToYUV(rgb.data(), w * 3, w, h, raw); }));
    // Reads the planes the previous conversion filled and writes over rgb, so the two calls must
    // keep this order.
    std::printf("zvYUVToRGB 8-bit, %dx%d: %.1f ms\n", w, h, bestMs([&] { zvYUVToRGB(raw, rgb.data(), w * 3, w, h); }));
    return 0;
}
