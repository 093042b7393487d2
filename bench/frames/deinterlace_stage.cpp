// The tiled deinterlace stage of the frame-window pipeline.
//
// distage: times it on a synthetic window of eight interlaced frames (a
// textured scene panning 2.2, 1.3 px per frame, even field first): seconds
// per call (seven field-rate frames) and per output frame. Each call gets a
// fresh copy of the window, since the stage writes its result over the
// frames; the copy is not timed.
//
// distage-psnr: scores it on a fixture sequence (top field first) against
// the progressive truth, beside the same windows deinterlaced as one tile:
// the kernel estimates one field motion per tile, so the two differ where
// tiles find different motions. Only the frames at the instant of a top
// field have truth, so output frames 0, 2, 4 and 6 of each window are scored.
#include "bench/frames/frame_mode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "kplib/src/deinterlace_frames.h"
#include "kplib/src/field_tiles.h"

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

// Bytes 0, 1, 2 of four-byte frame pixels as an RGB image.
zvtest::Image8 rgbOf(const Frame& f, int width, int height)
{
    zvtest::Image8 out(width, height, 3);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        for (int c = 0; c < 3; ++c)
            out.pixels[3 * i + c] = f[4 * i + c];
    return out;
}

int runPsnr(const std::vector<std::string>& args)
{
    if (args.empty())
        return 2;
    namespace fs = std::filesystem;
    const fs::path inDir = args[0];
    const std::vector<fs::path> files = zvbench::listFrames(inDir);
    zvbench::TruthScore tiled(zvbench::truthDirFor(inDir, "")), whole(zvbench::truthDirFor(inDir, ""));
    if (files.size() < 8 || !tiled.active()) {
        std::fprintf(stderr, "distage-psnr: %s needs 8 or more frames and a progressive folder beside it\n",
                     inDir.string().c_str());
        return 2;
    }
    std::vector<Frame> input;
    int width = 0, height = 0;
    for (const fs::path& f : files) {
        zvtest::Image8 img;
        std::string error;
        if (!zvtest::readPng(f.string(), 4, img, &error)) {
            std::fprintf(stderr, "distage-psnr: %s\n", error.c_str());
            return 2;
        }
        width = img.width;
        height = img.height;
        input.push_back(std::move(img.pixels));
    }
    const int stride = width * 4;
    const kp::NoiseEstimate noise;
    const float sigma = 5.0f;  // the default noise estimate, clamped to 5 .. 8
    for (std::size_t s0 = 0; s0 + 8 <= input.size(); s0 += 4) {
        std::vector<Frame> window(input.begin() + s0, input.begin() + s0 + 8);
        unsigned char* frames[8];
        for (int i = 0; i < 8; ++i)
            frames[i] = window[i].data();
        if (kp::DeinterlaceFrames(frames, 8, stride, width, height, noise, 3, nullptr, nullptr, 50, 500) != 1)
            return 1;
        for (int k = 0; k < 7; k += 2) {
            const std::string name = files[s0 + k / 2 + 2].filename().string();
            tiled.add(name, rgbOf(window[k], width, height));
            const unsigned char* five[5];
            const int strides[5] = {stride, stride, stride, stride, stride};
            for (int i = 0; i < 5; ++i)
                five[i] = input[s0 + k / 2 + i].data();
            Frame out = input[s0 + k / 2 + 2];
            kp::deinterlaceTileARGB(five, strides, 5, out.data(), stride, width, height, 0, 0, width, height, 1, 1, 2,
                                    0, sigma, 0.05f, 0.62f, 0);
            whole.add(name, rgbOf(out, width, height));
        }
    }
    const kp::DeinterlaceTileGrid g = kp::deinterlaceTileGrid(width, height);
    std::printf("%s: %dx%d, %d x %d tiles; mean PSNR over %d frames: tiled %.2f dB, one tile %.2f dB\n",
                inDir.string().c_str(), width, height, g.nx, g.ny, tiled.frames(), tiled.meanPsnr(),
                whole.meanPsnr());
    return 0;
}

ZV_FRAME_MODE({"distage-psnr", "IN_DIR",
               "the tiled deinterlace stage on a fixture sequence (top field first): mean PSNR against the truth, "
               "tiled and as one tile",
               runPsnr});

ZV_FRAME_MODE({"distage", "[WIDTH HEIGHT REPEATS]",
               "the tiled deinterlace stage on a synthetic 8-frame window (720x576 by default): seconds per call "
               "and per output frame",
               run});

}  // namespace
