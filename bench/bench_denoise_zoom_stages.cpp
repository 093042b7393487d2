// Seconds per call of the parallel denoise-and-enhance and denoise-and-2x
// stages on a synthetic window of seven 720 x 576 frames (a noisy picture
// panning a pixel a frame), with the thread count they ran on.
//   bench_denoise_zoom_stages [WIDTH HEIGHT [RUNS]]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kplib/src/denoise_zoom_stages.h"

namespace {

// Builds frames of four bytes per pixel without row padding; the fourth byte stays 0. One
// generator runs on through the frames, so their noise differs from frame to frame but repeats
// from run to run.
std::vector<std::vector<std::uint8_t>> movingFrames(int W, int H, int count)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 4);
    std::vector<std::vector<std::uint8_t>> frames(count, std::vector<std::uint8_t>(std::size_t(W) * H * 4, 0));
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The pattern moves 1.5 pixels across and 0.5 down from one frame to the next,
                    // so the seventh frame is displaced by 9 and 3. The noise does not move with
                    // it.
                    const double u = x - 1.5 * k, v = y - 0.5 * k;
                    const double value = 128 + 70 * std::sin(0.05 * u + 0.03 * v + c) *
                                                   std::cos(0.021 * v - 0.013 * u * (c + 1)) +
                                         noise(rng);
                    // The pattern spans 58..198 before noise; rounding and clamping come before
                    // the narrowing so that a rare outlier cannot wrap around.
                    frames[k][(std::size_t(y) * W + x) * 4 + c] =
                        std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
                }
    return frames;
}

// Returns the shortest run, the one least disturbed by other load. The start value is replaced by
// the first run, so runs must be at least 1; main checks that.
template <class Run>
double bestSeconds(int runs, Run&& run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    // Width and height count as a pair: a lone width is ignored and the default size is used.
    const int W = argc > 2 ? std::atoi(argv[1]) : 720;
    const int H = argc > 2 ? std::atoi(argv[2]) : 576;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    // Text that is not a number reads as 0, so it ends up here as well.
    if (W < 8 || H < 8 || runs < 1) {
        std::fprintf(stderr, "usage: bench_denoise_zoom_stages [WIDTH HEIGHT [RUNS]]\n");
        return 2;
    }
    const auto frames = movingFrames(W, H, 7);
    // Holds pointers into the frames, which must stay alive and unresized while the stages run.
    std::vector<const std::uint8_t*> window;
    for (const auto& f : frames)
        window.push_back(f.data());
    const kp::NoiseEstimate noise{4.0f, 2.0f, 2.0f};
    // Doubling both sides gives four times the pixels: 720 x 576 becomes 1440 x 1152, or 6,635,520
    // bytes, with rows of 8 * 720 = 5760 bytes.
    std::vector<std::uint8_t> same(std::size_t(W) * H * 4), zoomed(std::size_t(4) * W * H * 4);

    const double enhance = bestSeconds(runs, [&] {
        kp::denoiseAndEnhance_v5(window.data(), 7, 4 * W, W, H, same.data(), 4 * W, noise, nullptr, nullptr, 50,
                                 900, 1.0f, 1.1f);
    });
    const double zoom = bestSeconds(runs, [&] {
        kp::denoiseAnd2X_v5(window.data(), 7, 4 * W, W, H, zoomed.data(), 8 * W, noise, nullptr, nullptr, 50, 900,
                            1.0f, 1.2f);
    });
    std::printf("%d x %d, 7 frames, %d threads, best of %d\n", W, H, omp_get_max_threads(), runs);
    std::printf("denoiseAndEnhance_v5  %.3f s per call\n", enhance);
    std::printf("denoiseAnd2X_v5       %.3f s per call\n", zoom);
    return 0;
}
