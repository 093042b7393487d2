// Multi-frame 2x zoom of a PNG sequence through the tile adapter of the
// denoise-and-2x stage: every frame with the three frames before and after
// it (repeating the first and last frame at the ends), tiles run in
// parallel, each writing its 2x pixels into the output frame.
#include "bench/frames/frame_mode.h"
#include "bench/frames/thread_tiles.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/fixture_alignment.h"
#include "bench/frames/frame_sequence.h"
#include "kplib/src/zoom_adapters.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;

// Host frame: four bytes a pixel with R, G, B in bytes 1, 2, 3.
std::vector<std::uint8_t> toHost(const Image8& rgb)
{
    // The cast comes first so that the whole size is computed in size_t, not int. Byte 0 of a
    // pixel keeps the zero written here; the loop fills bytes 1 to 3, so source bytes 6, 7, 8 of
    // pixel 2 go to host bytes 9, 10, 11.
    std::vector<std::uint8_t> host(std::size_t(rgb.width) * rgb.height * 4, 0);
    for (std::size_t i = 0; i < std::size_t(rgb.width) * rgb.height; ++i)
        for (int c = 0; c < 3; ++c)
            host[4 * i + 1 + c] = rgb.pixels[3 * i + c];
    return host;
}

// Reverses toHost and drops byte 0. The buffer carries no size of its own, so w and h must be
// those of the frame it holds: run passes 2 * W and 2 * H for a zoomed frame.
Image8 fromHost(const std::vector<std::uint8_t>& host, int w, int h)
{
    Image8 rgb(w, h, 3);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c)
            rgb.pixels[3 * i + c] = host[4 * i + 1 + c];
    return rgb;
}

// Settings for clean, slightly soft video: phase 00 keeps the (sharpened)
// source samples, the half-sample phases are fused with a narrow weight.
struct ZoomSettings {
    float strength[4] = {0.5f, 3.0f, 3.0f, 3.0f};
    float baseWeight[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255};
    float chromaWeight[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float balance[4] = {0.62f, 0.62f, 0.62f, 0.62f};
    int slots[2] = {3, 3};
    float sharpen = 1.8f;
};

// The 2x frame of window[3] (seven host frames of W x H).
void zoomFrame(const std::vector<const std::uint8_t*>& window, int W, int H, const ZoomSettings& s,
               std::vector<std::uint8_t>& out)
{
    const zvbench::ThreadTiles grid = zvbench::threadTiles(W, H);
    // Rows are packed without padding: a 720-pixel source row is 2880 bytes, and the output row of
    // 1440 pixels is 8 * W = 5760.
    const int strides[7] = {4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W, 4 * W};
    // An exception may not leave an OpenMP loop body, or the program ends. So a tile's exception
    // is caught on its own thread, kept here and rethrown once the loop is over.
    std::exception_ptr error;
#pragma omp parallel for schedule(dynamic, 1)
    for (int t = 0; t < grid.count(); ++t) {
        try {
            kp::tileZoom2X_8u_AC4(window.data(), strides, W, H, 7, grid.x(t), grid.y(t), grid.width, grid.height,
                                  s.sharpen, out.data(), 8 * W, s.strength, s.baseWeight, s.chromaWeight, s.slots,
                                  s.balance, 0);
        } catch (...) {
#pragma omp critical(zoom2x_bench_error)
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Reads and checks the whole sequence before the first zoom, since the window of a frame reaches
// three frames ahead; all frames stay in memory until the end. Failures found here return 2.
int run(const std::vector<std::string>& args)
{
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "bench_frames zoom2x-adapter: IN_DIR OUT_DIR [TRUTH_DIR]\n");
        return 2;
    }
    const fs::path inDir = args[0], outDir = args[1];
    const std::vector<fs::path> names = zvbench::listFrames(inDir);
    if (names.empty()) {
        std::fprintf(stderr, "bench_frames zoom2x-adapter: no NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    zvbench::TruthScore score(zvbench::truthDirFor(inDir, args.size() > 2 ? args[2] : std::string()));

    std::vector<std::vector<std::uint8_t>> host(names.size());
    zvbench::TruthScore lanczosScore(zvbench::truthDirFor(inDir, args.size() > 2 ? args[2] : std::string()));
    int W = 0, H = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Image8 img;
        if (!zvbench::readFrameRGB(names[i], img))
            return 2;
        if (i == 0) {
            W = img.width;
            H = img.height;
        } else if (img.width != W || img.height != H) {
            std::fprintf(stderr, "bench_frames zoom2x-adapter: %s is not %dx%d\n", names[i].c_str(), W, H);
            return 2;
        }
        // The zoom gets the shifted frame, the Lanczos baseline below the unshifted one.
        host[i] = toHost(zvbench::quarterPixelShift(img));
        if (lanczosScore.active())
            lanczosScore.add(names[i].filename().string(), zvbench::lanczos2x(img));
    }

    const ZoomSettings settings;
    double seconds = 0;
    // 2W x 2H pixels of four bytes, 6,635,520 for 720 x 576. The one buffer serves all frames, so
    // a result is copied out by fromHost before the next zoom.
    std::vector<std::uint8_t> out(std::size_t(4) * W * H * 4);
    const int last = int(names.size()) - 1;
    for (int f = 0; f <= last; ++f) {
        // Frame f sits at index 3. With ten frames, f = 0 gives the indices 0, 0, 0, 0, 1, 2, 3
        // and f = 9 gives 6, 7, 8, 9, 9, 9, 9; a single frame fills all seven places.
        std::vector<const std::uint8_t*> window(7);
        for (int k = -3; k <= 3; ++k)
            window[k + 3] = host[std::clamp(f + k, 0, last)].data();
        // The clock covers zoomFrame alone; conversion, PNG writing and scoring stay outside the
        // reported time.
        const auto t0 = std::chrono::steady_clock::now();
        zoomFrame(window, W, H, settings, out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Image8 result = fromHost(out, 2 * W, 2 * H);
        const std::string name = names[f].filename().string();
        std::string error;
        if (!zvtest::writePng((outDir / name).string(), result, &error)) {
            std::fprintf(stderr, "bench_frames zoom2x-adapter: %s\n", error.c_str());
            return 2;
        }
        score.add(name, result);
    }
    std::printf("%s: %zu frames %dx%d -> %dx%d, %.4f s / frame", inDir.c_str(), names.size(), W, H, 2 * W, 2 * H,
                seconds / names.size());
    if (score.frames() > 0)
        std::printf(", mean PSNR %.2f dB over %d scored frames (Lanczos-3 2x: %.2f dB)", score.meanPsnr(),
                    score.frames(), lanczosScore.meanPsnr());
    std::printf("\n");
    return 0;
}

// Seconds per frame of the zoom on a synthetic W x H window (default
// 720 x 576) whose frames move by (1.5, 0.5) pixels a frame.
int runSpeed(const std::vector<std::string>& args)
{
    // atoi returns 0 for text that is no number, so such an argument fails the size check below
    // and prints the usage.
    const int W = args.size() > 0 ? std::atoi(args[0].c_str()) : 720;
    const int H = args.size() > 1 ? std::atoi(args[1].c_str()) : 576;
    if (W < 64 || H < 64) {
        std::fprintf(stderr, "bench_frames zoom2x-speed: [WIDTH HEIGHT], at least 64 x 64\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> host(7, std::vector<std::uint8_t>(std::size_t(W) * H * 4));
    for (int k = 0; k < 7; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 1; c < 4; ++c) {
                    // Frame k samples the pattern 1.5 * k to the right and 0.5 * k down, so its
                    // content moves left and up: at k = 2 pixel (0, 0) shows the pattern at (3,
                    // 1).
                    const double u = x + 1.5 * k, v = y + 0.5 * k;
                    // The sine and cosine product lies in -1 to 1, so values stay within 68 to 188
                    // and the cast can't wrap. Adding c shifts the phase, which makes the three
                    // channels differ.
                    host[k][(std::size_t(y) * W + x) * 4 + c] = std::uint8_t(
                        128 + 60 * std::sin(0.31 * u + 0.11 * v + c) * std::cos(0.07 * u - 0.23 * v));
                }
    std::vector<const std::uint8_t*> window;
    for (auto& f : host)
        window.push_back(f.data());
    std::vector<std::uint8_t> out(std::size_t(4) * W * H * 4);
    const ZoomSettings settings;
    // The first call also starts OpenMP's threads, a cost that the five timed runs below then
    // don't carry.
    zoomFrame(window, W, H, settings, out);  // warm-up
    const int runs = 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; ++r)
        zoomFrame(window, W, H, settings, out);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
    std::printf("%dx%d -> %dx%d: %.4f s / frame (%.1f frames / s)\n", W, H, 2 * W, 2 * H, s, 1.0 / s);
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{"zoom2x-speed", "[WIDTH HEIGHT]",
                                 "multi-frame 2x zoom time on a synthetic moving window (default 720x576)", runSpeed});

ZV_FRAME_MODE(zvbench::FrameMode{"zoom2x-adapter", "IN_DIR OUT_DIR [TRUTH_DIR]",
                                 "multi-frame 2x zoom of NNN.png frames; seconds per frame, PSNR against truth", run});

}  // namespace
