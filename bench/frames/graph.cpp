// The frame graph over a PNG sequence: each frame of the sequence is a
// source frame read on demand; a 2x frame (seven-frame window) or a
// deinterlaced frame (five-frame window) is moved one frame at a time, so the
// graph recycles one source per move. Prints seconds per frame (the graph's
// update and the host output, not PNG input and output) and, when the truth
// folder exists (IN_DIR/../progressive), the mean PSNR of the scored frames.
#include "bench/frames/frame_mode.h"

#include <omp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "kplib/src/frame_deinterlace.h"
#include "kplib/src/frame_zoom2x.h"
#include "kplib/src/host_frames.h"

namespace {

namespace fs = std::filesystem;
using zvtest::Image8;
constexpr int kPeriod = 100;  // position units of one frame

// A frame of the sequence at position / period, as YCbCr planes.
struct SequenceFrame : kp::CFrameP<std::uint8_t> {
    const std::vector<Image8>* frames = nullptr;
    int computeFrame() override
    {
        const std::int64_t index = position / kPeriod;
        if (position < 0 || index >= std::int64_t(frames->size()))
            return kp::kNoContent;
        const Image8& rgb = (*frames)[index];
        kp::PlaneSet3<std::uint8_t> ycc(rgb.width, rgb.height), scratch(rgb.width, rgb.height);
        kp::rgbToYCbCr_8u_C3P3(rgb.pixels.data(), rgb.width * 3, rgb.width, rgb.height, ycc, scratch);
        planeCount = 3;
        for (int k = 0; k < 3; ++k) {
            planes[k].alloc(rgb.width, rgb.height);
            for (int y = 0; y < rgb.height; ++y)
                std::copy(ycc.row(k, y), ycc.row(k, y) + rgb.width, planes[k].row(y));
        }
        return 0;
    }
};

// Targets one period apart, centred on the position.
struct CentredWindow : kp::FrameWindow {
    int setPosition(std::int64_t p) override
    {
        for (int i = 0; i < count; ++i)
            targets[i] = p + std::int64_t(i - count / 2) * kPeriod;
        return 0;
    }
};

int keepGoing(void*) { return 0; }

int run(const std::vector<std::string>& args)
{
    if (args.size() < 3 || (args[0] != "zoom2x" && args[0] != "deinterlace")) {
        std::fprintf(stderr, "usage: --mode graph zoom2x|deinterlace IN_DIR OUT_DIR [TRUTH_DIR]\n");
        return 2;
    }
    const bool zoom = args[0] == "zoom2x";
    const fs::path inDir = args[1], outDir = args[2];
    std::vector<Image8> frames;
    for (const fs::path& p : zvbench::listFrames(inDir)) {
        frames.emplace_back();
        if (!zvbench::readFrameRGB(p, frames.back()))
            return 2;
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no NNN.png frames in %s\n", inDir.c_str());
        return 2;
    }
    fs::create_directories(outDir);
    const int W = frames[0].width, H = frames[0].height;
    const int slots = zoom ? 7 : 5;

    std::vector<std::unique_ptr<SequenceFrame>> sources;
    kp::FrameList list;
    for (int i = 0; i < slots + 1; ++i) {  // one spare to recycle
        sources.push_back(std::make_unique<SequenceFrame>());
        sources.back()->frames = &frames;
        list.entries.push_back(sources.back().get());
    }
    CentredWindow window;
    window.count = slots;
    window.period = kPeriod;

    kp::ZoomSettings zs;
    zs.strength = 3.0f;
    zs.centreStrength = 0.5f;
    zs.balance = 0.62f;
    zs.sharpen = 1.8f;
    zs.slots = 3;
    kp::DeinterlaceSettings ds;
    ds.slots = 2;
    ds.sigma = 6.0f;
    ds.gain = 0.05f;
    ds.balance = 0.62f;

    kp::CFrame2XP<std::uint8_t> zoomFrame;
    kp::CFrameDIP<std::uint8_t> diFrame;
    kp::CFrameP<std::uint8_t>& top = zoom ? static_cast<kp::CFrameP<std::uint8_t>&>(zoomFrame) : diFrame;
    const int OW = zoom ? 2 * W : W, OH = zoom ? 2 * H : H;
    top.planeCount = 3;
    for (int k = 0; k < 3; ++k)
        top.planes[k].alloc(OW, OH);
    top.sources = &list;
    top.window = &window;
    zoomFrame.settings = &zs;
    zoomFrame.processChroma = true;
    zoomFrame.callback = keepGoing;
    diFrame.settings = &ds;
    diFrame.callback = keepGoing;

    zvbench::TruthScore score(zvbench::truthDirFor(inDir, args.size() > 3 ? args[3] : ""));
    std::vector<std::uint8_t> host(std::size_t(OW) * OH * 4);
    Image8 out(OW, OH, 3);
    double seconds = 0;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = top.update(std::int64_t(t) * kPeriod);
        if (rc == 0 && top.valid())
            top.convertARGB(host.data(), OW * 4, OW, OH, true, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) {
            std::fprintf(stderr, "frame %zu: result %d\n", t, rc);
            return 1;
        }
        for (std::size_t i = 0; i < std::size_t(OW) * OH; ++i)
            for (int c = 0; c < 3; ++c)
                out.pixels[3 * i + c] = host[4 * i + 1 + c];
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.png", t);
        zvtest::writePng((outDir / name).string(), out);
        score.add(name, out);
    }
    std::printf("graph %s: %zu frames %dx%d -> %dx%d, %d threads, %.4f s/frame\n", args[0].c_str(), frames.size(), W,
                H, OW, OH, omp_get_max_threads(), seconds / frames.size());
    if (score.active())
        std::printf("mean PSNR %.2f dB over %d scored frames\n", score.meanPsnr(), score.frames());
    return 0;
}

ZV_FRAME_MODE(zvbench::FrameMode{"graph", "zoom2x|deinterlace IN_DIR OUT_DIR [TRUTH_DIR]",
                                 "2x or deinterlaced frames through the frame graph; seconds per frame and PSNR", run});

}  // namespace
