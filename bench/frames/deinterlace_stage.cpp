// Times the tiled deinterlace stage of the frame-window pipeline on a
// synthetic window of eight interlaced frames (a textured scene panning
// 2.2, 1.3 px per frame, even field first): seconds per call (seven
// field-rate frames) and per output frame. Each call gets a fresh copy of
// the window, since the stage writes its result over the frames; the copy
// is not timed.
#include "bench/frames/frame_mode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kplib/src/deinterlace_frames.h"

namespace {

using Frame = std::vector<std::uint8_t>;

std::uint8_t toByte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

Frame interlacedFrame(int width, int height, int i)
{
    Frame f(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = i + (y % 2 ? 0.5 : 0.0);
            const double u = x - 2.2 * t, v = y - 1.3 * t;
            const double s = 128 + 50 * std::sin(0.21 * u + 0.13 * v) + 35 * std::cos(0.17 * u - 0.29 * v + 0.7) +
                             20 * std::sin(0.41 * u + 0.37 * v);
            std::uint8_t* p = &f[(std::size_t(y) * width + x) * 4];
            p[0] = toByte(s);
            p[1] = toByte(0.8 * s + 20);
            p[2] = toByte(255 - s);
            p[3] = 255;
        }
    return f;
}

int run(const std::vector<std::string>& args)
{
    const int width = args.size() > 0 ? std::stoi(args[0]) : 720;
    const int height = args.size() > 1 ? std::stoi(args[1]) : 576;
    const int repeats = args.size() > 2 ? std::stoi(args[2]) : 3;
    if (width < 4 || height < 4 || repeats < 1)
        return 2;
    std::vector<Frame> input;
    for (int i = 0; i < 8; ++i)
        input.push_back(interlacedFrame(width, height, i));

    double best = 1e30, total = 0;
    for (int r = 0; r < repeats; ++r) {
        std::vector<Frame> window = input;
        unsigned char* frames[8];
        for (int i = 0; i < 8; ++i)
            frames[i] = window[i].data();
        const kp::NoiseEstimate noise;
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = kp::DeinterlaceFrames(frames, 8, width * 4, width, height, noise, 3, nullptr, nullptr, 50, 500);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 1) {
            std::fprintf(stderr, "DeinterlaceFrames returned %d\n", rc);
            return 1;
        }
        best = std::min(best, s);
        total += s;
    }
    const kp::DeinterlaceTileGrid g = kp::deinterlaceTileGrid(width, height);
    std::printf("%dx%d, %d x %d tiles of %dx%d, %d calls\n", width, height, g.nx, g.ny, g.tileWidth, g.tileHeight,
                repeats);
    std::printf("seconds per call: best %.3f, mean %.3f; per output frame: best %.3f\n", best, total / repeats,
                best / 7);
    return 0;
}

ZV_FRAME_MODE({"distage", "[WIDTH HEIGHT REPEATS]",
               "the tiled deinterlace stage on a synthetic 8-frame window (720x576 by default): seconds per call "
               "and per output frame",
               run});

}  // namespace
