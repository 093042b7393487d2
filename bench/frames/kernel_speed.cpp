// Time of one 2x frame (seven-frame window through the YCbCr tile adapter)
// and of one deinterlaced frame (five-frame window through the nine-field
// tile front end) on a synthetic moving window, default 720 x 576. Prints
// wall seconds and process CPU seconds per frame: on a shared machine the
// least CPU figure is the steadier one.
#include "bench/frames/frame_mode.h"
#include "bench/frames/thread_tiles.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "kplib/src/field_tiles.h"
#include "kplib/src/zoom_adapters.h"

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Four bytes a pixel, every byte a smooth pattern moving by (1.5, 0.5)
// pixels a frame (0.75 a field vertically for the deinterlacer's rows).
Frames movingWindow(int count, int W, int H)
{
    Frames host(count, std::vector<std::uint8_t>(std::size_t(W) * H * 4));
    for (int k = 0; k < count; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double u = x + 1.5 * k, v = y + 0.5 * k;
                    host[k][(std::size_t(y) * W + x) * 4 + c] = std::uint8_t(
                        128 + 60 * std::sin(0.31 * u + 0.11 * v + c) * std::cos(0.07 * u - 0.23 * v));
                }
    return host;
}

// Runs `tiles` calls of tileFn in a dynamic tile loop; the first error is
// rethrown after the loop.
template <class TileFn>
void tileLoop(int tiles, TileFn tileFn)
{
    std::exception_ptr error;
#pragma omp parallel for schedule(dynamic, 1)
    for (int t = 0; t < tiles; ++t) {
        try {
            tileFn(t);
        } catch (...) {
#pragma omp critical(kernel_speed_error)
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Mean wall time, and the least CPU time of the runs: other load on the
// machine only ever adds to it.
template <class FrameFn>
void report(const char* what, int runs, FrameFn frame)
{
    frame();  // warm-up
    double wall = 0, cpu = 1e300;
    for (int r = 0; r < runs; ++r) {
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = std::min(cpu, cpuSeconds() - c0);
    }
    std::printf("  %-12s %.4f s wall / frame (mean), %.3f CPU-s / frame (least)\n", what, wall / runs, cpu);
}

void zoomFrames(const Frames& host, int W, int H, int runs)
{
    const zvbench::ThreadTiles grid = zvbench::threadTiles(W, H);
    std::vector<const std::uint8_t*> window;
    for (const auto& f : host)
        window.push_back(f.data());
    const std::vector<int> strides(7, 4 * W);
    std::vector<std::uint8_t> out(std::size_t(16) * W * H);
    const float strength[4] = {0.5f, 3.0f, 3.0f, 3.0f};
    const float base[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    const float chroma[4] = {1, 1, 1, 1};
    const float balance[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    const int slots[2] = {3, 3};
    report("2x", runs, [&] {
        tileLoop(grid.count(), [&](int t) {
            kp::tileZoom2X_8u_AC4(window.data(), strides.data(), W, H, 7, grid.x(t), grid.y(t), grid.width, grid.height,
                                  1.8f, out.data(), 8 * W, strength, base, chroma, slots, balance, 0);
        });
    });
}

void deinterlaceFrames(const Frames& host, int W, int H, int runs)
{
    const int tileW = 256, tileH = 128;
    const int tilesX = (W + tileW - 1) / tileW, tilesY = (H + tileH - 1) / tileH;
    const std::uint8_t* window[5];
    int strides[5];
    for (int k = 0; k < 5; ++k) {
        window[k] = host[k + 1].data();
        strides[k] = 4 * W;
    }
    std::vector<std::uint8_t> out(std::size_t(4) * W * H);
    report("deinterlace", runs, [&] {
        tileLoop(tilesX * tilesY, [&](int t) {
            kp::deinterlaceTileARGB(window, strides, 5, out.data(), 4 * W, W, H, (t % tilesX) * tileW,
                                    (t / tilesX) * tileH, tileW, tileH, 1, 1, 2, 0, 6.0f, 0.05f, 0.62f, 0);
        });
    });
}

int run(const std::vector<std::string>& args)
{
    const std::string which = args.size() > 0 ? args[0] : "both";
    const int W = args.size() > 1 ? std::atoi(args[1].c_str()) : 720;
    const int H = args.size() > 2 ? std::atoi(args[2].c_str()) : 576;
    const int runs = args.size() > 3 ? std::atoi(args[3].c_str()) : 5;
    if ((which != "both" && which != "2x" && which != "deinterlace") || W < 128 || H < 128 || runs < 1) {
        std::fprintf(stderr, "bench_frames kernel-speed: [both|2x|deinterlace [WIDTH HEIGHT [RUNS]]], at least "
                             "128 x 128\n");
        return 2;
    }
    const Frames host = movingWindow(7, W, H);
    std::printf("%dx%d, %d threads, mean of %d runs after a warm-up\n", W, H, omp_get_max_threads(), runs);
    if (which != "deinterlace")
        zoomFrames(host, W, H, runs);
    if (which != "2x")
        deinterlaceFrames(host, W, H, runs);
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{"kernel-speed", "[both|2x|deinterlace [WIDTH HEIGHT [RUNS]]]",
                                 "wall and CPU seconds of one 2x frame and one deinterlaced frame (default 720x576)",
                                 run});

}  // namespace
