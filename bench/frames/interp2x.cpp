// Times the 2x polyphase phase interpolation on a 1920 x 1080 frame: each
// phase, and all four phases, of the 8-bit and 16-bit planar forms.
#include "bench/frames/frame_mode.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "bench/benchkit.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/planes.h"

namespace {

template <class T>
void fillNoise(kp::PlaneSet3<T>& s, int lo, int hi)
{
    // The fixed seed gives every run the same samples. Values are drawn as int because the
    // standard distribution does not support 8-bit types; both bounds are inclusive.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(lo, hi);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.row(k, y)[x] = T(dist(rng));
}

template <class T, class Fn>
void timePhases(const char* label, Fn interpolate, int lo, int hi)
{
    kp::PlaneSet3<T> src(1920, 1080), dst[4];
    fillNoise(src, lo, hi);
    // Allocated up front, which keeps allocation out of the timed calls.
    for (auto& d : dst)
        d.alloc(1920, 1080);
    const char* names[4] = {"00", "10", "01", "11"};
    for (int q = 0; q < 4; ++q) {
        // The low bit of q is the first phase argument and the high bit the second, matching
        // names: q = 1 passes (1, 0) for "10", q = 2 passes (0, 1) for "01".
        const double ms = benchkit::medianMs(15, [] {}, [&] { interpolate(src, dst[q], q & 1, q >> 1); });
        std::printf("  %s phase %s: %7.2f ms\n", label, names[q], ms);
    }
    // One sample spans four calls, so this is the cost of a full set, not of one phase.
    const double all = benchkit::medianMs(9, [] {}, [&] {
        for (int q = 0; q < 4; ++q)
            interpolate(src, dst[q], q & 1, q >> 1);
    });
    std::printf("  %s all four phases: %7.2f ms\n", label, all);
}

int run(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        std::fprintf(stderr, "bench_frames interp2x: takes no arguments\n");
        return 2;
    }
    std::printf("1920x1080 planar YCbCr, median of repeated runs\n");
    timePhases<std::uint8_t>("8-bit ", kp::interpolatePhase2X_8u_P3, 0, 255);
    timePhases<short>("16-bit", kp::interpolatePhase2X_16s_P3, 0, 32767);
    return 0;
}

// The commas inside the braces split this into several macro arguments, which the variadic macro
// joins again.
ZV_FRAME_MODE(zvbench::FrameMode{"interp2x", "", "2x polyphase interpolation time on a 1920x1080 frame", run});

}  // namespace
