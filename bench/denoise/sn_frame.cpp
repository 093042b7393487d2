// The frame library's 8-bit single-frame denoisers on 8-bit RGB photos: the
// similarity smoothing entry (with its median fallback) and the SUSAN
// smoothing drivers. Both need context around the region they filter, so the
// photo is padded by replicating its border and the whole photo is the
// region. Range thresholds scale with the noise deviation sigma (8-bit units);
// the multiples were tuned on the shared photos.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/denoise/denoise_method.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/sn_denoise.h"
#include "kplib/src/susan_smoothing.h"

namespace {

constexpr int kPad = 16;

// The photo with kPad replicated pixels on every side.
std::vector<std::uint8_t> padded(const zvtest::Image8& in)
{
    const int W = in.width + 2 * kPad, H = in.height + 2 * kPad;
    std::vector<std::uint8_t> out(std::size_t(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* src = in.row(std::clamp(y - kPad, 0, in.height - 1));
        for (int x = 0; x < W; ++x) {
            const int sx = std::clamp(x - kPad, 0, in.width - 1);
            std::copy(src + 3 * sx, src + 3 * sx + 3, &out[(std::size_t(y) * W + x) * 3]);
        }
    }
    return out;
}

void unpad(const std::vector<std::uint8_t>& px, zvtest::Image8& out, int w, int h)
{
    out = zvtest::Image8(w, h, 3);
    const int W = w + 2 * kPad;
    for (int y = 0; y < h; ++y)
        std::copy_n(&px[(std::size_t(y + kPad) * W + kPad) * 3], std::size_t(w) * 3, out.row(y));
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr float kSnRange = 2.2f, kSnSpatial = 1.5f;

void runSimilarity(const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    std::vector<std::uint8_t> px = padded(in);
    const int W = in.width + 2 * kPad, H = in.height + 2 * kPad;
    const float t = static_cast<float>(kSnRange * sigma);
    const float scales[3] = {t, t, t}, sigmas[3] = {kSnSpatial, kSnSpatial, kSnSpatial};
    const auto t0 = std::chrono::steady_clock::now();
    if (kp::snDenoiseRGB_8uC3(px.data(), W, H, kPad, kPad, in.width, in.height, scales, sigmas, 0, 1.0f, 1.0f,
                              0.0f) != 1)
        throw 1;
    zvbench::reportMethodSeconds(secondsSince(t0));
    unpad(px, out, in.width, in.height);
}

constexpr float kSusanRange = 2.0f, kSusanSpatial = 1.5f;

// YUV with the chroma guided by the luma, two passes with the prefilter.
void runSusan(const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    std::vector<std::uint8_t> px = padded(in);
    const int W = in.width + 2 * kPad, H = in.height + 2 * kPad;
    const int t = static_cast<int>(std::lround(kSusanRange * sigma));
    const int th[3] = {t, t, t};
    const float sg[3] = {kSusanSpatial, kSusanSpatial, kSusanSpatial};
    const auto t0 = std::chrono::steady_clock::now();
    kp::rgbToYUV_8u_C3IR(px.data(), 3 * W, W, H);
    if (kp::susan_denoise_8uC3(px.data(), W, H, kPad, kPad, in.width, in.height, th, sg, 2, 1) != 1)
        throw 1;
    kp::yuvToRGB_8u_C3IR(px.data(), 3 * W, W, H);
    zvbench::reportMethodSeconds(secondsSince(t0));
    unpad(px, out, in.width, in.height);
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "sn-rgb",
    "similarity smoothing of the RGB planes, one exclude-centre pass, t = 2.2 sigma, spatial sigma 1.5, no edge filter",
    runSimilarity, nullptr});

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "susan-yuv",
    "SUSAN smoothing in 8-bit YUV with luma-guided chroma, 2 passes, median prefilter, t = 2 sigma, spatial sigma 1.5",
    runSusan, nullptr});

}  // namespace
