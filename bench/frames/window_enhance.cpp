// The frame-window pipeline's own output at the input's size (denoise and
// enhance path): one run per frame t of the sequence, the window placed so
// that the output lands on t. The pipeline's output is the instant of the
// later field of window frame 3; fed in reverse time order an interlaced
// video swaps its field order, and the later field of window frame 3 is then
// the first field of frame t. So windows run backwards (frames t + 3 down to
// t - 4, repeating the first and last frames at the ends) with the opposite
// field order; progressive video is centred on t either way. Prints seconds
// per stage per frame and the mean PSNR against the truth, also of the
// stages alone (no crop, finishing or grain).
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
    std::vector<std::string> dirs;
    if (!zvbench::parseWindowOptions(args, settings, dirs) || dirs.size() < 2 || dirs.size() > 3) {
        std::fprintf(stderr, "bench_frames --mode enhance [OPTIONS] IN_DIR OUT_DIR [TRUTH_DIR]\n");
        return 2;
    }
    const fs::path inDir = dirs[0], outDir = dirs[1];
    const std::vector<fs::path> files = zvbench::listFrames(inDir);
    std::vector<std::string> paths;
    for (const fs::path& p : files) paths.push_back(p.string());
    std::vector<Image8> sequence;
    if (paths.empty() || !zvbench::readSequenceRGBA(paths, sequence)) {
        std::fprintf(stderr, "bench_frames enhance: no readable NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    const int W = sequence[0].width, H = sequence[0].height;
    zvbench::WindowSettings reversed = settings;
    if (settings.fieldMode == 2 || settings.fieldMode == 3) reversed.fieldMode = 5 - settings.fieldMode;
    std::error_code ec;
    fs::create_directories(outDir, ec);
    const fs::path truthDir = zvbench::truthDirFor(inDir, dirs.size() > 2 ? dirs[2] : std::string());
    zvbench::TruthScore score(truthDir), unfinished(truthDir);

    zvbench::StageSeconds sum;
    const int n = int(sequence.size());
    for (int t = 0; t < n; ++t) {
        std::vector<Image8> window = zvbench::cutWindow(sequence, t + 3, -1);
        // Named after its input frame, so a folder not numbered from 000 is
        // scored against the truth of the same frame number.
        const std::string name = files[t].filename().string();
        if (zvbench::runScoredWindow("enhance", window, W, H, reversed, outDir.string(), name, score, unfinished,
                                     sum) != 1)
            return 1;
    }
    std::printf("enhance %s: %d frames %dx%d, field order %s (fed backwards), denoise %.2f, sharpen %.2f, "
                "stretch %.2f / %.2f\n",
                inDir.c_str(), n, W, H, zvbench::fieldModeName(settings.fieldMode), settings.denoise,
                settings.sharpen, settings.luma, settings.chroma);
    sum.print("seconds per frame", n);
    if (score.frames() > 0)
        std::printf("  mean PSNR %.2f dB over %d scored frames\n", score.meanPsnr(), score.frames());
    if (unfinished.frames() > 0)
        std::printf("  before crop and finishing (stages alone): %.2f dB\n", unfinished.meanPsnr());
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{
    "enhance",
    "[--field-order detect|progressive|odd|even] [--denoise S] [--sharpen A] [--luma L] [--chroma C] [--grain G] "
    "IN_DIR OUT_DIR [TRUTH_DIR]",
    "same-size output of processFrameWindow for every frame; seconds per stage and PSNR", run});

}  // namespace
