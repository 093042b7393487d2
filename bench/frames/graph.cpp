// The frame graph over frame sequences: the sequence's frames are source
// frames converted to YCbCr on demand, a deinterlaced frame (five-frame
// window) or a 2x frame (seven-frame window) is moved one frame at a time,
// so the graph recycles one source per move. Each frame's content is written
// as a PNG. Prints seconds per frame for each stage (source conversions, the
// deinterlaced frames, the 2x frames, the output conversion; PNG input and
// output are not timed) and, with a truth folder, the mean PSNR of the
// scored frames.
//
//   graph all OUT_DIR [VIDEO_DIR]   deinterlace and 2x of every sequence of
//                                   VIDEO_DIR (default: the shared fixtures),
//                                   then the chained speed line at 720x576
//   graph zoom2x|deinterlace IN_DIR OUT_DIR [TRUTH_DIR]
//   graph chain [WIDTH HEIGHT]      deinterlace + 2x in one graph on a
//                                   synthetic interlaced video
//
// Sequence ends: positions before the first frame or after the last show the
// nearest frame, as the other frame modes repeat their end frames. 2x input
// is shifted by a quarter pixel first (fixture_alignment.h), as in the zoom2x
// mode, so its PSNR compares with that mode's.
#include "bench/frames/frame_mode.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/frames/fixture_alignment.h"
#include "bench/frames/frame_sequence.h"
#include "kplib/src/frame_deinterlace.h"
#include "kplib/src/frame_zoom2x.h"
#include "kplib/src/host_windows.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;
using u8 = std::uint8_t;
constexpr int kPeriod = 100;  // position units of one frame
// Frame t of a video sits at position (t + kFirstFrame) * kPeriod: the
// frame classes take a negative position for a missing source, and the
// windows reach three frames before the first.
constexpr int kFirstFrame = 4;

// Seconds spent in each stage of the graph.
enum Stage { kSources, kDeinterlace, kZoom, kOutput, kStageCount };
const char* const kStageNames[kStageCount] = {"sources", "deinterlace", "2x", "output"};

struct StageClock {
    double seconds[kStageCount] = {};
    template <class Fn>
    auto time(Stage s, Fn&& fn)
    {
        const auto start = std::chrono::steady_clock::now();
        auto result = fn();
        seconds[s] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
};

// A video as host frames: four bytes a pixel, R, G, B in bytes 1, 2, 3.
struct HostVideo {
    int width = 0, height = 0;
    std::vector<std::vector<u8>> frames;
    std::vector<std::string> names;  // input file name of each frame (NNN.png)

    void add(const Image8& rgb)
    {
        width = rgb.width;
        height = rgb.height;
        std::vector<u8>& host = frames.emplace_back(std::size_t(width) * height * 4, 0);
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
            for (int c = 0; c < 3; ++c)
                host[4 * i + 1 + c] = rgb.pixels[3 * i + c];
    }
};

// A frame of the video at position / period (clamped to the video) as
// YCbCr planes.
struct SourceFrame : kp::CFrameP<u8> {
    const HostVideo* video = nullptr;
    StageClock* clock = nullptr;

    int computeFrame() override
    {
        return clock->time(kSources, [&] {
            const std::int64_t last = std::int64_t(video->frames.size()) - 1;
            const std::int64_t index = std::clamp<std::int64_t>(position / kPeriod - kFirstFrame, 0, last);
            const int W = video->width, H = video->height;
            planeCount = 3;
            for (int k = 0; k < 3; ++k)
                if (planes[k].width != W || planes[k].height != H)
                    planes[k].alloc(W, H);
            kp::PlaneSet3<u8> unused;
            kp::argbToYCbCrPlanes_8u_AC4(video->frames[index].data(), 4 * W, W, H, 0, 0, planes[0], planes[1],
                                         planes[2], unused);
            return 0;
        });
    }
};

struct TimedDeinterlace : kp::CFrameDIP<u8> {
    StageClock* clock = nullptr;
    int computeFrame() override
    {
        return clock->time(kDeinterlace, [&] { return kp::CFrameDIP<u8>::computeFrame(); });
    }
};

struct TimedZoom : kp::CFrame2XP<u8> {
    StageClock* clock = nullptr;
    int computeFrame() override
    {
        return clock->time(kZoom, [&] { return kp::CFrame2XP<u8>::computeFrame(); });
    }
};

// Targets one period apart, centred on the position.
struct CentredWindow : kp::FrameWindow {
    explicit CentredWindow(int slots)
    {
        count = slots;
        period = kPeriod;
    }
    int setPosition(std::int64_t p) override
    {
        for (int i = 0; i < count; ++i)
            targets[i] = p + std::int64_t(i - count / 2) * kPeriod;
        return 0;
    }
};

int keepGoing(void*) { return 0; }

// Settings for the clean, slightly soft fixtures (as in the zoom2x and
// deinterlace modes).
kp::ZoomSettings zoomSettings()
{
    kp::ZoomSettings zs;
    zs.strength = 3.0f;
    zs.centreStrength = 0.5f;
    zs.balance = 0.62f;
    zs.sharpen = 1.8f;
    zs.slots = 3;
    zs.chromaMode = 0;
    return zs;
}
kp::DeinterlaceSettings deinterlaceSettings()
{
    kp::DeinterlaceSettings ds;
    ds.fieldOrder = 0;
    ds.slots = 2;
    ds.sigma = 6.0f;
    ds.gain = 0.05f;
    ds.balance = 0.62f;
    return ds;
}

template <class F>
void allocPlanes(F& frame, int w, int h)
{
    frame.planeCount = 3;
    for (int k = 0; k < 3; ++k)
        frame.planes[k].alloc(w, h);
}

// The frames of one graph, owned here. `sources` reads the video; `middle`
// (chained graphs) are deinterlaced frames over the sources; `top` is the
// frame the caller moves and reads.
struct Graph {
    Graph() = default;
    Graph(const Graph&) = delete;  // the frames point into it
    Graph& operator=(const Graph&) = delete;

    StageClock clock;
    kp::ZoomSettings zs = zoomSettings();
    kp::DeinterlaceSettings ds = deinterlaceSettings();
    std::vector<std::unique_ptr<SourceFrame>> sources;
    std::vector<std::unique_ptr<TimedDeinterlace>> middle;
    std::unique_ptr<kp::CFrameP<u8>> top;
    kp::FrameList sourceList, middleList;
    std::unique_ptr<CentredWindow> sourceWindow, middleWindow;

    // Slots + one spare: a one-frame move recycles the spare.
    void addSources(const HostVideo& video, int slots)
    {
        for (int i = 0; i < slots + 1; ++i) {
            auto& s = sources.emplace_back(std::make_unique<SourceFrame>());
            s->video = &video;
            s->clock = &clock;
            sourceList.entries.push_back(s.get());
        }
        sourceWindow = std::make_unique<CentredWindow>(slots);
    }
    std::unique_ptr<TimedDeinterlace> deinterlaceFrame(int W, int H)
    {
        auto f = std::make_unique<TimedDeinterlace>();
        f->clock = &clock;
        f->settings = &ds;
        f->callback = keepGoing;
        allocPlanes(*f, W, H);
        f->sources = &sourceList;
        f->window = sourceWindow.get();
        return f;
    }
    std::unique_ptr<TimedZoom> zoomFrame(int W, int H, kp::FrameList& list, kp::FrameWindow& window)
    {
        auto f = std::make_unique<TimedZoom>();
        f->clock = &clock;
        f->settings = &zs;
        f->processChroma = true;
        f->callback = keepGoing;
        allocPlanes(*f, 2 * W, 2 * H);
        f->sources = &list;
        f->window = &window;
        return f;
    }

    void buildDeinterlace(const HostVideo& v)
    {
        addSources(v, 5);
        top = deinterlaceFrame(v.width, v.height);
    }
    void buildZoom(const HostVideo& v)
    {
        addSources(v, 7);
        top = zoomFrame(v.width, v.height, sourceList, *sourceWindow);
    }
    // A 2x frame over seven deinterlaced frames (and a spare), which share
    // one source list: each deinterlaced frame brings it to its own window,
    // so a one-frame move converts one source and deinterlaces one frame.
    void buildChain(const HostVideo& v)
    {
        addSources(v, 5);
        for (int i = 0; i < 8; ++i) {
            middle.push_back(deinterlaceFrame(v.width, v.height));
            middleList.entries.push_back(middle.back().get());
        }
        middleWindow = std::make_unique<CentredWindow>(7);
        top = zoomFrame(v.width, v.height, middleList, *middleWindow);
    }
};

// Moves the graph's top frame over frames first..last, converting each
// result to a host image. `sink` gets (index, host RGB image) of every frame.
template <class Sink>
bool runGraph(Graph& g, int first, int last, Sink&& sink)
{
    kp::CFrameP<u8>& top = *g.top;
    const int OW = top.planes[0].width, OH = top.planes[0].height;
    std::vector<u8> host(std::size_t(OW) * OH * 4);
    Image8 out(OW, OH, 3);
    for (int t = first; t <= last; ++t) {
        const int rc = top.update(std::int64_t(t + kFirstFrame) * kPeriod);
        if (rc != 0 || !top.valid()) {
            std::fprintf(stderr, "bench_frames graph: frame %d: result %d\n", t, rc);
            return false;
        }
        g.clock.time(kOutput, [&] { return top.convertARGB(host.data(), OW * 4, OW, OH, true, 0); });
        for (std::size_t i = 0; i < std::size_t(OW) * OH; ++i)
            for (int c = 0; c < 3; ++c)
                out.pixels[3 * i + c] = host[4 * i + 1 + c];
        sink(t, out);
    }
    return true;
}

void printStages(const StageClock& clock, int frames)
{
    double total = 0;
    for (int s = 0; s < kStageCount; ++s) {
        total += clock.seconds[s];
        std::printf("  %s %.4f", kStageNames[s], clock.seconds[s] / frames);
    }
    std::printf("  | total %.4f s/frame (%.1f frames/s)\n", total / frames, frames / total);
}

bool loadVideo(const fs::path& dir, bool alignForZoom, HostVideo& video)
{
    for (const fs::path& p : zvbench::listFrames(dir)) {
        Image8 rgb;
        if (!zvbench::readFrameRGB(p, rgb))
            return false;
        if (!video.frames.empty() && (rgb.width != video.width || rgb.height != video.height)) {
            std::fprintf(stderr, "bench_frames graph: %s is not %dx%d\n", p.c_str(), video.width, video.height);
            return false;
        }
        video.add(alignForZoom ? zvbench::quarterPixelShift(rgb) : rgb);
        video.names.push_back(p.filename().string());
    }
    if (video.frames.empty())
        std::fprintf(stderr, "bench_frames graph: no NNN.png frames in %s\n", dir.c_str());
    return !video.frames.empty();
}

// One sequence through a deinterlaced or a 2x frame; PNGs into outDir.
// Returns the mean PSNR (0 without truth), or a negative value on failure.
double runSequence(bool zoom, const fs::path& inDir, const fs::path& outDir, const std::string& truthDir,
                   const std::string& label)
{
    HostVideo video;
    if (!loadVideo(inDir, zoom, video))
        return -1;
    std::error_code ec;
    fs::create_directories(outDir, ec);
    Graph g;
    if (zoom)
        g.buildZoom(video);
    else
        g.buildDeinterlace(video);
    zvbench::TruthScore score(zvbench::truthDirFor(inDir, truthDir));
    const int frames = int(video.frames.size());
    bool written = true;
    const bool ok = runGraph(g, 0, frames - 1, [&](int t, const Image8& out) {
        // Named after its input frame, so the truth of the same frame number scores it.
        const std::string& name = video.names[t];
        std::string error;
        if (!zvtest::writePng((outDir / name).string(), out, &error)) {
            std::fprintf(stderr, "bench_frames graph: %s\n", error.c_str());
            written = false;
        }
        score.add(name, out);
    });
    if (!ok || !written)
        return -1;
    std::printf("%-12s %-11s %dx%d -> %dx%d, %d frames", label.c_str(), zoom ? "2x" : "deinterlace", video.width,
                video.height, g.top->planes[0].width, g.top->planes[0].height, frames);
    if (score.frames() > 0)
        std::printf(", PSNR %.2f dB over %d scored frames", score.meanPsnr(), score.frames());
    std::printf("\n");
    printStages(g.clock, frames);
    return score.frames() > 0 ? score.meanPsnr() : 0.0;
}

// A synthetic interlaced video of W x H: a textured scene moving (2.2, 1.3)
// pixels a frame; the odd rows are taken half a frame later than the even
// rows, as in the fixtures.
HostVideo syntheticInterlaced(int W, int H, int frames)
{
    HostVideo video;
    Image8 rgb(W, H, 3);
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double t = f + 0.5 * (y & 1);
                const double u = x + 2.2 * t, v = y + 1.3 * t;
                for (int c = 0; c < 3; ++c)
                    rgb.row(y)[3 * x + c] = u8(std::lround(
                        128 + 50 * std::sin(0.31 * u + 0.11 * v + c) * std::cos(0.07 * u - 0.23 * v) +
                        30 * std::sin(0.9 * u * (1 + 0.3 * c) - 0.5 * v) * std::sin(0.013 * (u + v))));
            }
        video.add(rgb);
    }
    return video;
}

// Deinterlace + 2x chained in one graph: seconds per output frame after the
// graph is filled (the first frame computes all seven deinterlaced frames).
int runChain(int W, int H)
{
    constexpr int kWarm = 4, kMoves = 12;
    const HostVideo video = syntheticInterlaced(W, H, kWarm + kMoves);
    Graph g;
    g.buildChain(video);
    if (!runGraph(g, 0, kWarm - 1, [](int, const Image8&) {}))
        return 1;
    g.clock = StageClock{};
    if (!runGraph(g, kWarm, kWarm + kMoves - 1, [](int, const Image8&) {}))
        return 1;
    std::printf("chain deinterlace + 2x, %dx%d -> %dx%d, %d threads, %d moves:\n", W, H, 2 * W, 2 * H,
                omp_get_max_threads(), kMoves);
    printStages(g.clock, kMoves);
    return 0;
}

int runAll(const fs::path& outDir, const fs::path& videoDir)
{
    const char* const names[] = {"GT02", "GT05", "GT12", "GT26"};
    double sum[2] = {0, 0};
    int count = 0;
    for (const char* name : names) {
        const fs::path seq = videoDir / name;
        std::error_code ec;
        if (!fs::is_directory(seq, ec)) {
            std::fprintf(stderr, "bench_frames graph: no %s\n", seq.c_str());
            continue;
        }
        const double di = runSequence(false, seq / "interlaced", outDir / name / "deinterlace", "", name);
        const double zoom = runSequence(true, seq / "lowres", outDir / name / "zoom2x", "", name);
        if (di < 0 || zoom < 0)
            return 1;
        sum[0] += di;
        sum[1] += zoom;
        ++count;
    }
    if (count > 0)
        std::printf("mean over %d sequences: deinterlace %.2f dB, 2x %.2f dB\n", count, sum[0] / count,
                    sum[1] / count);
    return runChain(720, 576);
}

int run(const std::vector<std::string>& args)
{
    const std::string what = args.empty() ? "" : args[0];
    if (what == "all" && (args.size() == 2 || args.size() == 3))
        return runAll(args[1], args.size() == 3 ? fs::path(args[2]) : fs::path(ZV_SHARED_DATA_DIR) / "video");
    if ((what == "zoom2x" || what == "deinterlace") && (args.size() == 3 || args.size() == 4))
        return runSequence(what == "zoom2x", args[1], args[2], args.size() == 4 ? args[3] : "", args[1]) < 0 ? 1 : 0;
    if (what == "chain" && (args.size() == 1 || args.size() == 3)) {
        const int W = args.size() == 3 ? std::atoi(args[1].c_str()) : 720;
        const int H = args.size() == 3 ? std::atoi(args[2].c_str()) : 576;
        if (W < 64 || H < 64) {
            std::fprintf(stderr, "bench_frames graph chain: at least 64 x 64\n");
            return 2;
        }
        return runChain(W, H);
    }
    std::fprintf(stderr,
                 "usage: --mode graph all OUT_DIR [VIDEO_DIR]\n"
                 "       --mode graph zoom2x|deinterlace IN_DIR OUT_DIR [TRUTH_DIR]\n"
                 "       --mode graph chain [WIDTH HEIGHT]\n");
    return 2;
}

ZV_FRAME_MODE(zvbench::FrameMode{
    "graph", "all OUT_DIR [VIDEO_DIR] | zoom2x|deinterlace IN_DIR OUT_DIR [TRUTH_DIR] | chain [WIDTH HEIGHT]",
    "deinterlaced and 2x frames through the frame graph; seconds per frame per stage, PSNR", run});

}  // namespace
