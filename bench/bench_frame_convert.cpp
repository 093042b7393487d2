// Host frame conversions of the frame library: a 12-megapixel four-byte
// host buffer to planar YCbCr and back (8-bit), and the 16-bit host buffer
// to float planes and back. Prints the median wall time of several runs.
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/benchkit.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/planes.h"

int main()
{
    constexpr int W = 4000, H = 3000, rowBytes = 4 * W;
    constexpr int kRuns = 15;
    std::vector<std::uint8_t> host(static_cast<std::size_t>(rowBytes) * H), back(host.size());
    std::mt19937 rng(1);
    for (auto& b : host)
        b = static_cast<std::uint8_t>(rng());

    kp::PlaneSet3<std::uint8_t> ycc(W, H), scratch(W, H);
    const auto none = [] {};
    // Touch every buffer once so that page faults are not timed.
    kp::argbToYCbCr_8u_AC4P3(host.data(), rowBytes, W, H, 0, 0, ycc, scratch);
    kp::yCbCrToARGB_8u_P3AC4(ycc, 0, 0, back.data(), rowBytes, W, H, 0, 0, W, H, 1, scratch);

    const double toPlanes = benchkit::medianMs(kRuns, none, [&] {
        kp::argbToYCbCr_8u_AC4P3(host.data(), rowBytes, W, H, 0, 0, ycc, scratch);
    });
    const double toHost = benchkit::medianMs(kRuns, none, [&] {
        kp::yCbCrToARGB_8u_P3AC4(ycc, 0, 0, back.data(), rowBytes, W, H, 0, 0, W, H, 1, scratch);
    });

    std::vector<unsigned short> host16(static_cast<std::size_t>(4) * W * H), back16(host16.size());
    for (auto& s : host16)
        s = static_cast<unsigned short>(rng() % 32769);
    kp::PlaneSet3<float> planes(W, H);
    kp::Plane<unsigned short> s16;
    kp::argbToPlanes_16u32f_AC4P3(host16.data(), 8 * W, W, H, 0, 0, planes, s16);
    kp::planesToARGB_32f16u_P3AC4(planes, 0, 0, back16.data(), 8 * W, W, H, 0, 0, W, H, s16);
    const double toFloat = benchkit::medianMs(kRuns, none, [&] {
        kp::argbToPlanes_16u32f_AC4P3(host16.data(), 8 * W, W, H, 0, 0, planes, s16);
    });
    const double fromFloat = benchkit::medianMs(kRuns, none, [&] {
        kp::planesToARGB_32f16u_P3AC4(planes, 0, 0, back16.data(), 8 * W, W, H, 0, 0, W, H, s16);
    });

    std::printf("frame conversions, %d x %d host pixels, %d threads, median of %d runs\n", W, H,
                omp_get_max_threads(), kRuns);
    std::printf("  8-bit ARGB -> planar YCbCr      %7.2f ms\n", toPlanes);
    std::printf("  planar YCbCr -> 8-bit ARGB      %7.2f ms\n", toHost);
    std::printf("  16-bit ARGB -> float planes     %7.2f ms\n", toFloat);
    std::printf("  float planes -> 16-bit ARGB     %7.2f ms\n", fromFloat);
    return 0;
}
