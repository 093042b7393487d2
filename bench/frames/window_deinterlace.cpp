// Deinterlacing through the frame-window pipeline: eight-frame windows of an
// interlaced PNG sequence, each run with the field order of --field-order
// (default even: the fixtures' top field comes first). After a run the
// window's frames 0 .. 6 hold seven progressive frames at field rate; frames
// 0, 2, 4, 6 are at the instants of the first fields of window frames 2 .. 5,
// the integer times that the truth folder holds. Windows start every fourth
// frame, so 16 frames give times 2 .. 13. Prints seconds per stage per
// window and the mean PSNR of those frames.
#include "bench/frames/frame_mode.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "bench/frames/window_run.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;

int run(const std::vector<std::string>& args)
{
    zvbench::WindowSettings settings;
    settings.fieldMode = 3;
    std::vector<std::string> dirs;
    if (!zvbench::parseWindowOptions(args, settings, dirs) || dirs.size() < 2 || dirs.size() > 3) {
        std::fprintf(stderr, "bench_frames --mode deinterlace [OPTIONS] IN_DIR OUT_DIR [TRUTH_DIR]\n");
        return 2;
    }
    const fs::path inDir = dirs[0], outDir = dirs[1];
    const std::vector<fs::path> files = zvbench::listFrames(inDir);
    std::vector<std::string> paths;
    for (const fs::path& p : files) paths.push_back(p.string());
    std::vector<Image8> sequence;
    if (paths.size() < 8 || !zvbench::readSequenceRGBA(paths, sequence)) {
        std::fprintf(stderr, "bench_frames deinterlace: need at least 8 NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    const int W = sequence[0].width, H = sequence[0].height;
    if (settings.fieldMode == 0 && (W < 500 || H < 400))
        std::printf("note: frames below 500x400 are taken as progressive by the field-order decision\n");
    std::error_code ec;
    fs::create_directories(outDir, ec);
    zvbench::TruthScore score(zvbench::truthDirFor(inDir, dirs.size() > 2 ? dirs[2] : std::string()));

    zvbench::StageSeconds sum;
    int windows = 0;
    for (int first = 0; first + 7 < int(sequence.size()); first += 4) {
        std::vector<Image8> window = zvbench::cutWindow(sequence, first, 1);
        Image8 out(W, H, 4);
        zvbench::StageSeconds seconds;
        const int result = zvbench::runFrameWindow(window, out, settings, seconds);
        if (result != 1) {
            std::fprintf(stderr, "bench_frames deinterlace: window at %d: result %d\n", first, result);
            return 1;
        }
        sum.add(seconds);
        ++windows;
        for (int k = 0; k < 7; k += 2) {
            // Named after the input frame it stands for, so the truth of the
            // same frame number scores it.
            const std::string name = files[first + 2 + k / 2].filename().string();
            const Image8 rgb = zvbench::rgbOf(window[k]);
            std::string error;
            if (!zvtest::writePng((outDir / name).string(), rgb, &error))
                std::fprintf(stderr, "bench_frames deinterlace: %s\n", error.c_str());
            score.add(name, rgb);
        }
    }
    std::printf("deinterlace %s: %d windows of 8 frames %dx%d, field order %s, output %dx%d\n", inDir.c_str(),
                windows, W, H, zvbench::fieldModeName(settings.fieldMode), W, H);
    sum.print("seconds per window", windows);
    if (score.frames() > 0)
        std::printf("  mean PSNR %.2f dB over %d deinterlaced frames at the first fields' instants\n",
                    score.meanPsnr(), score.frames());
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{
    "deinterlace",
    "[--field-order detect|progressive|odd|even] [--denoise S] [--sharpen A] [--luma L] [--chroma C] IN_DIR OUT_DIR "
    "[TRUTH_DIR]",
    "deinterlacing through processFrameWindow (8-frame windows); seconds per stage and PSNR", run});

}  // namespace
