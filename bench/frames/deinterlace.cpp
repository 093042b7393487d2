// Deinterlaces a sequence of interlaced PNG frames with the nine-field tile
// front end: one progressive frame per input frame, the frame at the instant
// of its first field, from the window of the two frames before and after it
// (the first and last frames repeat at the ends). Tiles of each frame run in
// parallel. Prints seconds per frame (deinterlacing only, not PNG input and
// output) and, when the truth folder exists (IN_DIR/../progressive), the
// mean PSNR of the scored frames and of their made (odd or even) rows.
#include "bench/frames/frame_mode.h"

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "kplib/src/field_tiles.h"
#include "tests/support/pngio.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;

struct Settings {
    std::string order = "tff";
    float sigma = 6.0f, gain = 0.05f, balance = 0.62f;
    int slots = 2, tileW = 256, tileH = 128;
};

// Luma of a four-byte RGBA pixel, for the field-order test.
int lumaOf(const std::uint8_t* p) { return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8; }

// Mean absolute difference between the rows of one field of `a` and the
// rows of the other field of `b` that lie between them: small when the two
// fields were taken close together in time.
double fieldGap(const Image8& a, bool evenOfA, const Image8& b)
{
    double sum = 0;
    long n = 0;
    for (int y = evenOfA ? 0 : 1; y + 2 < a.height; y += 2) {
        const std::uint8_t* r0 = a.row(y);
        const std::uint8_t* r1 = b.row(y + 1);
        const std::uint8_t* r2 = a.row(y + 2);
        for (int x = 0; x < a.width; ++x, ++n)
            sum += std::abs(2 * lumaOf(r1 + 4 * x) - lumaOf(r0 + 4 * x) - lumaOf(r2 + 4 * x));
    }
    return n ? sum / n : 0.0;
}

// Top field first when the even field of a frame lies closer in time to the
// odd field of the frame before than to that of the frame after.
bool detectTopFieldFirst(const std::vector<Image8>& frames)
{
    double before = 0, after = 0;
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
        before += fieldGap(frames[i], true, frames[i - 1]);
        after += fieldGap(frames[i], true, frames[i + 1]);
    }
    return before <= after;
}

Image8 toRGB(const Image8& rgba)
{
    Image8 out(rgba.width, rgba.height, 3);
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.row(y)[3 * x + c] = rgba.row(y)[4 * x + c];
    return out;
}

// PSNR over the made rows (those of the other field) at least 8 px from the edges.
double madeRowsPsnr(const Image8& out, const Image8& truth, bool currentIsEven)
{
    double se = 0;
    long n = 0;
    for (int y = 8; y < out.height - 8; ++y) {
        if ((y % 2 == 0) == currentIsEven)
            continue;
        for (int x = 8 * 3; x < (out.width - 8) * 3; ++x, ++n) {
            const double d = double(out.row(y)[x]) - truth.row(y)[x];
            se += d * d;
        }
    }
    return n && se > 0 ? 10 * std::log10(255.0 * 255.0 * n / se) : 99.0;
}

int usage()
{
    std::fprintf(stderr,
                 "bench_frames --mode deinterlace-front [--field-order tff|bff|detect] [--sigma S] [--gain G] "
                 "[--balance B] [--slots N] [--tile WxH] IN_DIR OUT_DIR\n");
    return 2;
}

int run(const std::vector<std::string>& args)
{
    Settings s;
    std::vector<std::string> dirs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--field-order" && hasValue)
            s.order = args[++i];
        else if (a == "--sigma" && hasValue)
            s.sigma = std::strtof(args[++i].c_str(), nullptr);
        else if (a == "--gain" && hasValue)
            s.gain = std::strtof(args[++i].c_str(), nullptr);
        else if (a == "--balance" && hasValue)
            s.balance = std::strtof(args[++i].c_str(), nullptr);
        else if (a == "--slots" && hasValue)
            s.slots = std::atoi(args[++i].c_str());
        else if (a == "--tile" && hasValue &&
                 std::sscanf(args[++i].c_str(), "%dx%d", &s.tileW, &s.tileH) == 2 && s.tileW > 0 && s.tileH > 0)
            continue;
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            dirs.push_back(a);
    }
    if (dirs.size() != 2 || (s.order != "tff" && s.order != "bff" && s.order != "detect"))
        return usage();
    const fs::path inDir = dirs[0], outDir = dirs[1];
    const auto names = zvbench::listFrames(inDir);
    if (names.empty()) {
        std::fprintf(stderr, "bench_frames deinterlace-front: no NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    std::vector<Image8> frames(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string error;
        if (!zvtest::readPng(names[i].string(), 4, frames[i], &error)) {
            std::fprintf(stderr, "bench_frames deinterlace-front: %s\n", error.c_str());
            return 2;
        }
        if (frames[i].width != frames[0].width || frames[i].height != frames[0].height) {
            std::fprintf(stderr, "bench_frames deinterlace-front: %s differs in size from the first frame\n",
                         names[i].c_str());
            return 2;
        }
    }
    const bool tff = s.order == "detect" ? detectTopFieldFirst(frames) : s.order == "tff";
    // The output frame is the instant of the first field: the even field
    // when the top field comes first.
    const int currentIsEven = tff ? 1 : 0;
    std::error_code ec;
    fs::create_directories(outDir, ec);

    const int W = frames[0].width, H = frames[0].height, n = int(frames.size());
    const int tilesX = (W + s.tileW - 1) / s.tileW, tilesY = (H + s.tileH - 1) / s.tileH;
    zvbench::TruthScore score(zvbench::truthDirFor(inDir, ""));
    double seconds = 0, madeSum = 0;
    int madeCount = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* window[5];
        int strides[5];
        for (int k = 0; k < 5; ++k) {
            const int f = std::min(std::max(i + k - 2, 0), n - 1);
            window[k] = frames[f].pixels.data();
            strides[k] = int(frames[f].step());
        }
        Image8 out(W, H, 4);
        const auto t0 = std::chrono::steady_clock::now();
        // A tile that throws (out of memory) must not unwind through the
        // parallel region: the first error is kept and reported after it.
        std::exception_ptr firstError;
#pragma omp parallel for schedule(dynamic, 1)
        for (int t = 0; t < tilesX * tilesY; ++t) {
            try {
                kp::deinterlaceTileARGB(window, strides, 5, out.pixels.data(), int(out.step()), W, H,
                                        (t % tilesX) * s.tileW, (t / tilesX) * s.tileH, s.tileW, s.tileH,
                                        currentIsEven, tff ? 1 : 0, s.slots, 0, s.sigma, s.gain, s.balance, 0);
            } catch (...) {
#pragma omp critical(benchDeinterlaceError)
                if (!firstError)
                    firstError = std::current_exception();
            }
        }
        if (firstError) {
            std::fprintf(stderr, "bench_frames deinterlace-front: frame %s failed (out of memory)\n", names[i].c_str());
            return 1;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Image8 rgb = toRGB(out);
        const std::string name = names[i].filename().string();
        std::string error;
        if (!zvtest::writePng((outDir / name).string(), rgb, &error))
            std::fprintf(stderr, "bench_frames deinterlace-front: %s\n", error.c_str());
        const int before = score.frames();
        score.add(name, rgb);
        if (score.frames() > before) {
            Image8 truth;
            zvbench::readFrameRGB(zvbench::truthDirFor(inDir, "") / name, truth);
            madeSum += madeRowsPsnr(rgb, truth, currentIsEven != 0);
            ++madeCount;
        }
    }
    std::printf("deinterlace %s: %d frames %dx%d, field order %s, %d threads, %d tiles of %dx%d\n", inDir.c_str(), n, W,
                H, tff ? "tff" : "bff", omp_get_max_threads(), tilesX * tilesY, s.tileW, s.tileH);
    std::printf("  %.4f s per frame (%.1f frames/s)\n", seconds / n, n / seconds);
    if (score.active() && score.frames() > 0)
        std::printf("  mean PSNR %.2f dB over %d scored frames, made rows %.2f dB\n", score.meanPsnr(), score.frames(),
                    madeSum / madeCount);
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{"deinterlace-front",
                                 "[--field-order tff|bff|detect] [--sigma S] [--gain G] [--balance B] [--slots N] [--tile WxH] "
                                 "IN_DIR OUT_DIR",
                                 "nine-field deinterlacing of interlaced PNG frames; seconds per frame and PSNR",
                                 run});

}  // namespace
