/*
 * Collects the numbered input frames of a mode, reads them as RGB and averages the PSNR of its
 * results against truth frames. Results pair with truth by file name alone, so each must be added
 * under the name of its input frame. An empty truth folder turns scoring off, and a frame without
 * a truth file leaves the mean untouched.
 */
#include "bench/frames/frame_sequence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zvbench {

namespace fs = std::filesystem;

std::vector<fs::path> listFrames(const fs::path& dir)
{
    std::vector<fs::path> frames;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return frames;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string stem = e.path().stem().string();
        // isdigit is undefined for negative values, hence the unsigned char parameter.
        if (e.path().extension() == ".png" && !stem.empty() &&
            std::all_of(stem.begin(), stem.end(), [](unsigned char c) { return std::isdigit(c); }))
            frames.push_back(e.path());
    }
    // The order is by text, not by number: 10.png sorts before 9.png, so names need equal zero
    // padding.
    std::sort(frames.begin(), frames.end());
    return frames;
}

bool readFrameRGB(const fs::path& path, zvtest::Image8& out)
{
    std::string error;
    if (zvtest::readPng(path.string(), 3, out, &error))
        return true;
    std::fprintf(stderr, "bench_frames: %s\n", error.c_str());
    return false;
}

fs::path truthDirFor(const fs::path& inDir, const std::string& explicitDir)
{
    if (!explicitDir.empty())
        return explicitDir;
    std::error_code ec;
    const fs::path beside = fs::absolute(inDir, ec).lexically_normal().parent_path() / "progressive";
    return fs::is_directory(beside, ec) ? beside : fs::path();
}

void TruthScore::add(const std::string& name, const zvtest::Image8& out)
{
    if (!active())
        return;
    std::error_code ec;
    if (!fs::exists(dir_ / name, ec))
        return;
    zvtest::Image8 truth;
    if (!readFrameRGB(dir_ / name, truth))
        return;
    if (truth.width != out.width || truth.height != out.height) {
        std::fprintf(stderr, "bench_frames: %s: truth is %dx%d, result %dx%d\n", name.c_str(), truth.width,
                     truth.height, out.width, out.height);
        return;
    }
    // The mean is taken over per-frame decibels, not over pooled squared error.
    sum_ += zvtest::psnr(out, truth, 8);
    ++count_;
}

}  // namespace zvbench
