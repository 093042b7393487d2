// Speed of the frame-window pipeline at 720x576 input: eight frames of an
// interlaced sequence (default ../shared/data/video/GT05/interlaced) resized
// to the size asked for, then deinterlaced (even-row field first) and either
// zoomed 2x or enhanced at the same size. Prints seconds per stage and per
// output frame (the mean of three runs after one warm-up; copying the
// window back between runs is not timed) with the thread count.
#include "bench/frames/frame_mode.h"

#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "bench/frames/window_run.h"
#include "platform/zvp_resize_lanczos.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;

int run(const std::vector<std::string>& args)
{
    const fs::path inDir = args.size() > 0 ? fs::path(args[0]) : fs::path(ZV_SHARED_DATA_DIR) / "video/GT05/interlaced";
    const int W = args.size() > 2 ? std::atoi(args[1].c_str()) : 720;
    const int H = args.size() > 2 ? std::atoi(args[2].c_str()) : 576;
    std::vector<std::string> paths;
    for (const fs::path& p : zvbench::listFrames(inDir)) paths.push_back(p.string());
    if (paths.size() > 8) paths.resize(8);
    std::vector<Image8> source;
    if (paths.size() < 8 || W < 16 || H < 16 || !zvbench::readSequenceRGBA(paths, source)) {
        std::fprintf(stderr, "bench_frames window-speed: [SEQ_DIR [WIDTH HEIGHT]] with 8 NNN.png frames (%s)\n",
                     inDir.c_str());
        return 2;
    }
    std::vector<Image8> window;
    for (const Image8& f : source) {
        Image8 big(W, H, 4);
        zvp::resizeLanczos_8u_C4(f.pixels.data(), int(f.step()), {f.width, f.height}, {f.width, f.height},
                                 big.pixels.data(), int(big.step()), {W, H}, double(W) / f.width,
                                 double(H) / f.height);
        window.push_back(std::move(big));
    }

    zvbench::WindowSettings settings;
    settings.fieldMode = 3;
    settings.sharpen = 1.0f;
    settings.luma = settings.chroma = 0.5f;
    std::printf("window-speed: 8 frames %dx%d from %s, %d threads\n", W, H, inDir.c_str(), omp_get_max_threads());
    for (int zoom : {2, 1}) {
        Image8 out(zoom * W, zoom * H, 4);
        zvbench::StageSeconds sum, seconds;
        const int runs = 3;
        for (int r = 0; r <= runs; ++r) {
            std::vector<Image8> copy = window;
            if (zvbench::runFrameWindow(copy, out, settings, seconds) != 1) {
                std::fprintf(stderr, "bench_frames window-speed: the run failed\n");
                return 1;
            }
            if (r > 0) sum.add(seconds);
        }
        char label[96];
        std::snprintf(label, sizeof label, "deinterlace + %s to %dx%d, seconds per output frame",
                      zoom == 2 ? "2x" : "enhance", zoom * W, zoom * H);
        sum.print(label, runs);
    }
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{"window-speed", "[SEQ_DIR [WIDTH HEIGHT]]",
                                 "processFrameWindow time per stage at 720x576: deinterlace + 2x and + enhance", run});

}  // namespace
