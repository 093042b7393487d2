// Times the frame library's edge enhancement and small filters on a
// 1920x1080 frame and a 12-MP image.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/benchkit.h"
#include "kplib/src/edge_entries.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/planes.h"

namespace {

// A textured frame: smooth gradients, edges and a little noise.
std::vector<std::uint8_t> makeFrame(int w, int h)
{
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = ((x / 64) + (y / 48)) % 2 ? 60 : 0;
            // The integer quotients reach at most 89 and 39, so v runs from 60 - 6 = 54 to 60 + 89
            // + 39 + 60 + 6 = 254 at either frame size.
            const int v = 60 + (x * 90) / w + (y * 40) / h + edge + noise(rng);
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(std::clamp(v, 0, 255));
            // The other two channels stay within 122 to 134 and carry no gradient or edges; all
            // the structure is in the first.
            p[1] = std::uint8_t(128 + noise(rng));
            p[2] = std::uint8_t(128 + noise(rng));
        }
    return px;
}

// Measures one frame size and prints one line. Edge enhancement works on a copy that is restored
// from frame for each run. The plane filters have an empty set-up step instead, so each run starts
// from whatever the previous one left in plane.
void timeSize(int w, int h)
{
    const std::vector<std::uint8_t> frame = makeFrame(w, h);
    std::vector<std::uint8_t> work;
    const double enhance = benchkit::medianMs(
        7, [&] { work = frame; },
        [&] {
            kp::enhanceEdges_8u(work.data(), 3, w * 3, w, h, 1.2, 0.02, 1.0, 1.0, 3.0, 0.8, 0.8, 0, 0, 1.2, 1.2,
                                0.004);
        });
    // Same call with the nonzero arguments after 3.0 set to zero, so the gap between the two
    // figures is the cost of what those arguments switch on.
    const double lumaOnly = benchkit::medianMs(
        7, [&] { work = frame; },
        [&] { kp::enhanceEdges_8u(work.data(), 3, w * 3, w, h, 1.2, 0.02, 1.0, 1.0, 3.0, 0, 0, 0, 0, 0, 0, 0); });
    kp::Plane<std::uint8_t> plane(w, h), temp(w, h);
    // Index times 3 picks the first channel of each pixel, the one that holds the gradients and
    // edges.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane.at(x, y) = frame[(std::size_t(y) * w + x) * 3];
    const double gauss9 = benchkit::medianMs(7, [] {}, [&] { kp::guass9Filter(plane, temp, 1.5f, 1.5f); });
    const double median5 = benchkit::medianMs(7, [] {}, [&] { kp::medianSeparable5_8u(plane, temp); });
    // The 3 is a type selector, not a width: the result is printed as the 5x5 median. It gets five
    // runs where the other filters get seven.
    const double square5 = benchkit::medianMs(5, [] {}, [&] { kp::medianByType_8u(plane, 3, temp); });
    std::printf("%5d x %-5d enhanceEdges_8u %7.1f ms (luma only %6.1f ms)  guass9Filter 8u %6.1f ms  "
                "medianSeparable5_8u %6.1f ms  5x5 median 8u %6.1f ms\n",
                w, h, enhance, lumaOnly, gauss9, median5, square5);
}

}  // namespace

int main()
{
    std::printf("frame filters, %d threads (median of several runs)\n", omp_get_max_threads());
    timeSize(1920, 1080);
    timeSize(4000, 3000);
    return 0;
}
