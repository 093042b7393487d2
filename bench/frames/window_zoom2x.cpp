// 2x zoom through the frame-window pipeline: one run per frame t of a
// low-resolution sequence, window frames t - 3 .. t + 4 (the first and last
// frames repeat at the ends), output twice the input's size, so the pipeline
// takes its 2x path and the output lands on frame t (window frame 3). The
// inputs are shifted a quarter pixel first, as for the adapter-level zoom, so
// that the zoom lines up with the fixtures' pixel-area alignment. Prints
// seconds per stage per frame and the mean PSNR against the truth, beside a
// single-frame Lanczos-3 2x of the same frames and beside the stages alone
// (no crop, finishing or grain), which shows what finishing costs.
#include "bench/frames/frame_mode.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "bench/frames/fixture_alignment.h"
#include "bench/frames/window_run.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;

int run(const std::vector<std::string>& args)
{
    zvbench::WindowSettings settings;
    std::vector<std::string> dirs;
    if (!zvbench::parseWindowOptions(args, settings, dirs) || dirs.size() < 2 || dirs.size() > 3) {
        std::fprintf(stderr, "bench_frames --mode zoom2x [OPTIONS] IN_DIR OUT_DIR [TRUTH_DIR]\n");
        return 2;
    }
    const fs::path inDir = dirs[0], outDir = dirs[1];
    const std::vector<fs::path> names = zvbench::listFrames(inDir);
    std::vector<Image8> sequence;
    const fs::path truthDir = zvbench::truthDirFor(inDir, dirs.size() > 2 ? dirs[2] : std::string());
    zvbench::TruthScore score(truthDir), lanczos(truthDir), unfinished(truthDir);
    for (const fs::path& p : names) {
        Image8 rgb;
        if (!zvbench::readFrameRGB(p, rgb)) return 2;
        if (!sequence.empty() && (rgb.width != sequence[0].width || rgb.height != sequence[0].height)) {
            std::fprintf(stderr, "bench_frames zoom2x: %s differs in size from the first frame\n", p.c_str());
            return 2;
        }
        lanczos.add(p.filename().string(), zvbench::lanczos2x(rgb));
        sequence.push_back(zvbench::rgbaOf(zvbench::quarterPixelShift(rgb)));
    }
    if (sequence.empty()) {
        std::fprintf(stderr, "bench_frames zoom2x: no NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    const int W = sequence[0].width, H = sequence[0].height;
    std::error_code ec;
    fs::create_directories(outDir, ec);

    zvbench::StageSeconds sum;
    const int n = int(sequence.size());
    for (int t = 0; t < n; ++t) {
        std::vector<Image8> window = zvbench::cutWindow(sequence, t - 3, 1);
        const std::string name = names[t].filename().string();
        if (zvbench::runScoredWindow("zoom2x", window, 2 * W, 2 * H, settings, outDir.string(), name, score,
                                     unfinished, sum) != 1)
            return 1;
    }
    std::printf("zoom2x %s: %d frames %dx%d -> %dx%d, field order %s, denoise %.2f, sharpen %.2f, stretch %.2f / "
                "%.2f\n",
                inDir.c_str(), n, W, H, 2 * W, 2 * H, zvbench::fieldModeName(settings.fieldMode), settings.denoise,
                settings.sharpen, settings.luma, settings.chroma);
    sum.print("seconds per frame", n);
    if (score.frames() > 0)
        std::printf("  mean PSNR %.2f dB over %d scored frames (Lanczos-3 2x: %.2f dB)\n", score.meanPsnr(),
                    score.frames(), lanczos.meanPsnr());
    if (unfinished.frames() > 0)
        std::printf("  before crop and finishing (stages alone): %.2f dB\n", unfinished.meanPsnr());
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{
    "zoom2x",
    "[--field-order detect|progressive|odd|even] [--denoise S] [--sharpen A] [--luma L] [--chroma C] [--grain G] "
    "IN_DIR OUT_DIR [TRUTH_DIR]",
    "2x output of processFrameWindow for every frame (quarter-pixel aligned input); seconds per stage and PSNR",
    run});

}  // namespace
