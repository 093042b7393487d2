// 8-bit RGB images to three float planes (0..1) and back, for the methods
// that run the engine's float-plane denoisers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "tests/support/pngio.h"
#include "zvutils/zvimg.h"

namespace zvbench {

struct FloatPlanes {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* planes[3] = {};
};

// Three planes of width x height, touched once so that their pages exist.
inline FloatPlanes allocateFloatPlanes(int width, int height)
{
    FloatPlanes f;
    for (int c = 0; c < 3; ++c) {
        f.p[c] = std::make_unique<GIMG<float>>(width, height);
        f.planes[c] = f.p[c].get();
        for (int y = 0; y < height; ++y)
            std::fill(f.planes[c]->roiRow(y), f.planes[c]->roiRow(y) + width, 0.0f);
    }
    return f;
}

inline void toFloatPlanes(const zvtest::Image8& in, FloatPlanes& f)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* s = in.row(y);
        float* d[3] = {f.planes[0]->roiRow(y), f.planes[1]->roiRow(y), f.planes[2]->roiRow(y)};
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 3; ++c)
                d[c][x] = s[3 * x + c] * (1.0f / 255.0f);
    }
}

// OUT must already be width x height x 3.
inline void fromFloatPlanes(const FloatPlanes& f, zvtest::Image8& out, int width, int height)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = out.row(y);
        const float* s[3] = {f.planes[0]->roiRow(y), f.planes[1]->roiRow(y), f.planes[2]->roiRow(y)};
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = static_cast<std::uint8_t>(std::lround(std::clamp(s[c][x] * 255.0f, 0.0f, 255.0f)));
    }
}

// Seconds since t0.
inline double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace zvbench
