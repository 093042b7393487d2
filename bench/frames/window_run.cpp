/*
 * Feeds eight-frame windows to the kp pipeline and turns each run into stage times, a PNG and a
 * score. A mode parses its options, loads the sequence, cuts one window per run and passes it on,
 * either to runFrameWindow directly or through runScoredWindow. Stage times come from timestamps
 * that a progress callback collects during the run and that are sorted into stages afterwards.
 * Both kinds of run may overwrite the window, so a window serves one run and a second needs its
 * own copy.
 */
#include "bench/frames/window_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kplib/src/deinterlace_frames.h"
#include "kplib/src/denoise_zoom_stages.h"
#include "kplib/src/field_order.h"
#include "kplib/src/frame_window.h"
#include "kplib/src/window_noise.h"

namespace zvbench {

namespace {

using Clock = std::chrono::steady_clock;

// The numbers double as indices into the table of fieldModeName; -1 marks an unknown name, which
// the option parser rejects.
int fieldModeOf(const std::string& name)
{
    if (name == "detect") return 0;
    if (name == "progressive") return 1;
    if (name == "odd") return 2;
    if (name == "even") return 3;
    return -1;
}

// Progress values with the time each arrived. The pipeline never calls the
// callback concurrently.
struct Timeline {
    // Kept in order of arrival, which the stage split in runFrameWindow depends on.
    std::vector<std::pair<int, Clock::time_point>> marks;
    static int call(void* user, int permille)
    {
        static_cast<Timeline*>(user)->marks.emplace_back(permille, Clock::now());
        return 1;
    }
};

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

bool parseWindowOptions(const std::vector<std::string>& args, WindowSettings& s, std::vector<std::string>& positional)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // True only when the argument does not begin with two dashes, so a lone "-" prefix still
        // counts as positional.
        if (a.rfind("--", 0) != 0) {
            positional.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "bench_frames: %s needs a value\n", a.c_str());
            return false;
        }
        // Takes the next argument whatever it looks like, so negative numbers work as values, and
        // steps i past it.
        const std::string& v = args[++i];
        if (a == "--field-order") {
            s.fieldMode = fieldModeOf(v);
            if (s.fieldMode < 0) {
                std::fprintf(stderr, "bench_frames: --field-order detect|progressive|odd|even, not %s\n", v.c_str());
                return false;
            }
        } else if (a == "--denoise") {
            s.denoise = std::strtof(v.c_str(), nullptr);
        } else if (a == "--sharpen") {
            s.sharpen = std::strtof(v.c_str(), nullptr);
        } else if (a == "--luma") {
            s.luma = std::strtof(v.c_str(), nullptr);
        } else if (a == "--chroma") {
            s.chroma = std::strtof(v.c_str(), nullptr);
        } else if (a == "--grain") {
            s.grain = std::atoi(v.c_str());
        } else {
            std::fprintf(stderr, "bench_frames: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

const char* fieldModeName(int fieldMode)
{
    static const char* const names[] = {"detect", "progressive", "odd first", "even first"};
    return fieldMode >= 0 && fieldMode <= 3 ? names[fieldMode] : "?";
}

void StageSeconds::add(const StageSeconds& o)
{
    decision += o.decision;
    noise += o.noise;
    deinterlace += o.deinterlace;
    denoise += o.denoise;
    resize += o.resize;
    finish += o.finish;
    total += o.total;
}

void StageSeconds::print(const char* label, int runs) const
{
    // At least 1, so that a sum over no runs prints zeros instead of dividing by zero.
    const double n = std::max(1, runs);
    std::printf("  %s: decision %.4f, noise %.4f, deinterlace %.4f, denoise/zoom %.4f, crop+resize %.4f, "
                "finishing+grain %.4f, total %.4f s\n",
                label, decision / n, noise / n, deinterlace / n, denoise / n, resize / n, finish / n, total / n);
}

bool readSequenceRGBA(const std::vector<std::string>& paths, std::vector<zvtest::Image8>& frames)
{
    frames.assign(paths.size(), zvtest::Image8());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string error;
        if (!zvtest::readPng(paths[i], 4, frames[i], &error)) {
            std::fprintf(stderr, "bench_frames: %s\n", error.c_str());
            return false;
        }
        // Frame 0 is compared with itself first; later frames must match it, because a window is
        // passed on with a single width, height and stride.
        if (frames[i].width != frames[0].width || frames[i].height != frames[0].height) {
            std::fprintf(stderr, "bench_frames: %s differs in size from the first frame\n", paths[i].c_str());
            return false;
        }
    }
    // An empty path list counts as failure, so callers may read frames[0] after success.
    return !frames.empty();
}

std::vector<zvtest::Image8> cutWindow(const std::vector<zvtest::Image8>& sequence, int first, int direction)
{
    std::vector<zvtest::Image8> window;
    const int last = int(sequence.size()) - 1;
    // The sequence must not be empty, or the clamp range would be invalid. With ten frames, first
    // = -3 and direction 1 give 0, 0, 0, 0, 1, 2, 3, 4; first = 3 and direction -1 give 3, 2, 1,
    // 0, 0, 0, 0, 0.
    for (int i = 0; i < 8; ++i) window.push_back(sequence[std::clamp(first + i * direction, 0, last)]);
    return window;
}

int runFrameWindow(std::vector<zvtest::Image8>& window, zvtest::Image8& out, const WindowSettings& s,
                   StageSeconds& seconds)
{
    // Borrowed pointers into the window's own pixel buffers, so the images must stay in place
    // until the pipeline returns.
    std::vector<unsigned char*> frames;
    for (zvtest::Image8& f : window) frames.push_back(f.pixels.data());
    const int w = window[0].width, h = window[0].height;
    Timeline timeline;
    // Room made before the clock starts, so the first 1024 marks cause no reallocation inside the
    // timed run.
    timeline.marks.reserve(1024);
    const Clock::time_point start = Clock::now();
    const int result = kp::processFrameWindow(frames.data(), 8, int(window[0].step()), w, h, out.pixels.data(),
                                              int(out.step()), out.width, out.height, 0, 0, 0, 0, s.fieldMode,
                                              s.grain, &Timeline::call, &timeline, s.denoise, s.sharpen, s.luma,
                                              s.chroma);
    // Cleared because callers reuse the struct: a stage whose closing value does not arrive then
    // reads 0, not the time of an earlier run.
    seconds = StageSeconds();
    seconds.total = secondsBetween(start, Clock::now());
    // Each stage ends at the value that closes it. The deinterlace stage's
    // seven values start with 114, which no denoise tile step (850 / tiles)
    // can produce from 50.
    Clock::time_point stageStart = start;
    const auto& m = timeline.marks;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const int v = m[i].first;
        // Stays null for progress values inside a stage, which are passed over without moving the
        // stage start.
        double* stage = nullptr;
        if (v == 20) {
            stage = &seconds.decision;
        } else if (v == 50) {
            stage = &seconds.noise;
        } else if (v == 114 && i > 0 && m[i - 1].first == 50 && i + 6 < m.size()) {
            // Lands on the seventh value, whose time ends the stage; the bound checked above keeps
            // that index inside the list. Skipping the values between also keeps them from being
            // matched as closing values.
            i += 6;  // through 498
            stage = &seconds.deinterlace;
        } else if (v == 905) {
            stage = &seconds.denoise;
        } else if (v == 950) {
            stage = &seconds.resize;
        } else if (v == 1000) {
            stage = &seconds.finish;
        }
        if (stage) {
            *stage = secondsBetween(stageStart, m[i].second);
            // The next stage is measured from here. If 20 arrives at 0.01 s and 50 at 0.03 s,
            // decision gets 0.01 and noise 0.02.
            stageStart = m[i].second;
        }
    }
    return result;
}

int runStagesUnfinished(std::vector<zvtest::Image8>& window, zvtest::Image8& out, const WindowSettings& s)
{
    std::vector<unsigned char*> frames;
    for (zvtest::Image8& f : window) frames.push_back(f.pixels.data());
    const int w = window[0].width, h = window[0].height, stride = int(window[0].step());
    int fieldMode = s.fieldMode;
    // Detection replaces only the local copy, so the caller's settings still say "detect" for the
    // next window.
    if (fieldMode == 0) fieldMode = kp::detectFieldOrder(frames.data(), 8, stride, w, h, double(0.015f));
    float measured[3] = {3.0f, 3.0f, 3.0f};
    kp::noiseEstYCbCr(frames.data(), 8, stride, w, h, measured);
    kp::NoiseEstimate noise;
    noise.y = measured[0];
    noise.cb = measured[1];
    noise.cr = measured[2];
    // Progressive input (1) skips this step. Otherwise the frames are rewritten in place, and a
    // failure returns before any denoising.
    if (fieldMode != 1 &&
        kp::DeinterlaceFrames(frames.data(), 8, stride, w, h, noise, fieldMode, nullptr, nullptr, 50, 500) != 1)
        return 0;
    // Width alone picks the path: a 720-wide window with a 1440-wide output is zoomed, any other
    // width is treated as same size. Both paths take seven frames, the number deinterlacing
    // leaves; the eighth serves only the steps before.
    if (out.width == 2 * w)
        return kp::denoiseAnd2X_v5(frames.data(), 7, stride, w, h, out.pixels.data(), int(out.step()), noise,
                                   nullptr, nullptr, 500, 900, s.denoise, 1.2f);
    return kp::denoiseAndEnhance_v5(frames.data(), 7, stride, w, h, out.pixels.data(), int(out.step()), noise,
                                    nullptr, nullptr, 500, 900, s.denoise, 1.1f);
}

zvtest::Image8 rgbOf(const zvtest::Image8& rgba)
{
    zvtest::Image8 rgb(rgba.width, rgba.height, 3);
    // One running index covers the whole image, which relies on rows being packed without padding
    // in both images.
    for (std::size_t i = 0; i < std::size_t(rgba.width) * rgba.height; ++i)
        for (int c = 0; c < 3; ++c) rgb.pixels[3 * i + c] = rgba.pixels[4 * i + c];
    return rgb;
}

zvtest::Image8 rgbaOf(const zvtest::Image8& rgb)
{
    zvtest::Image8 rgba(rgb.width, rgb.height, 4);
    for (std::size_t i = 0; i < std::size_t(rgb.width) * rgb.height; ++i) {
        for (int c = 0; c < 3; ++c) rgba.pixels[4 * i + c] = rgb.pixels[3 * i + c];
        rgba.pixels[4 * i + 3] = 255;
    }
    return rgba;
}

int runScoredWindow(const char* mode, std::vector<zvtest::Image8>& window, int outW, int outH,
                    const WindowSettings& settings, const std::string& outDir, const std::string& name,
                    TruthScore& score, TruthScore& unfinished, StageSeconds& sum)
{
    // The extra run is made only when there is a truth to score it against, and it stays out of
    // the stage times in `sum`.
    if (unfinished.active()) {
        // The stages may rewrite their frames, so they get a copy and the full run below still
        // starts from the original window.
        std::vector<zvtest::Image8> copy = window;
        zvtest::Image8 stageOut(outW, outH, 4);
        // A failure here only leaves this frame out of the `unfinished` score; the full run goes
        // ahead.
        if (runStagesUnfinished(copy, stageOut, settings) == 1)
            unfinished.add(name, rgbOf(stageOut));
    }
    zvtest::Image8 out(outW, outH, 4);
    StageSeconds seconds;
    const int result = runFrameWindow(window, out, settings, seconds);
    // Returns before the times, the image and `score` are touched, though `unfinished` may already
    // hold this frame.
    if (result != 1) {
        std::fprintf(stderr, "bench_frames %s: %s: result %d\n", mode, name.c_str(), result);
        return result;
    }
    sum.add(seconds);
    const zvtest::Image8 rgb = rgbOf(out);
    std::string error;
    // A failed write is reported but does not fail the run: the frame is scored from memory, and
    // the result stays 1.
    if (!zvtest::writePng(outDir + "/" + name, rgb, &error))
        std::fprintf(stderr, "bench_frames %s: %s\n", mode, error.c_str());
    score.add(name, rgb);
    return result;
}

}  // namespace zvbench
