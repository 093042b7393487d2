// The block-matching 3-D DCT denoiser on a luma / colour-difference split of
// the photo.
//
// The 8-bit RGB samples (times 128) go to Y = (R + G + B) / 3,
// Cb = (B - R) / 2 and Cr = (R - 2G + B) / 4, 16-bit planes whose noise
// deviations are sigma x 128 x (0.577, 0.707, 0.612). Each plane's strength
// is its deviation in float-block units (sample / 32768), the chroma planes'
// scaled down (their noise is mostly left to the dropped finest chroma level,
// the guided wavelet step and the grid smoothing of colour order); the layer
// strengths are the multiples that scale the threshold tables.
//
// The reported seconds cover the denoiser alone (decomposition and run).
#include <cmath>
#include <algorithm>
#include <memory>

#include "bench/denoise/denoise_method.h"
#include "bench/denoise/float_planes.h"
#include "zvenhlib/Denoise3DCT.h"
#include "zvutils/NoiseNormalize.h"

namespace {

using zvtest::Image8;

// Tuned on the shared photos at sigma 15 and 30 (colour order); other
// sigmas interpolate linearly between the two and hold their values beyond.
struct Settings {
    float layer[4];       // layer strengths, multiples of the plane deviations
    float chromaFactor;   // chroma plane strengths relative to their deviations
    float chromaSmooth;   // bilateral-grid smoothing of the chroma planes
};

constexpr Settings kSigma15{{2.75f, 1.75f, 3.0f, 4.0f}, 0.1f, 0.01f};
constexpr Settings kSigma30{{2.75f, 2.0f, 3.0f, 3.0f}, 0.1f, 0.02f};
// Detail boost of the group filters and the final luma grid smoothing: the
// same at both sigmas.
constexpr float kGain = 1.0f;
constexpr float kLumaSmooth = 0.01f;

Settings settingsFor(double sigma)
{
    const float t = static_cast<float>(std::clamp((sigma - 15.0) / 15.0, 0.0, 1.0));
    auto mix = [t](float a, float b) { return a + (b - a) * t; };
    Settings s{};
    for (int i = 0; i < 4; ++i)
        s.layer[i] = mix(kSigma15.layer[i], kSigma30.layer[i]);
    s.chromaFactor = mix(kSigma15.chromaFactor, kSigma30.chromaFactor);
    s.chromaSmooth = mix(kSigma15.chromaSmooth, kSigma30.chromaSmooth);
    return s;
}

// Noise deviations of the three planes relative to the RGB deviation.
struct PlaneNoise {
    float luma, chroma1, chroma2;
};

// Runs the denoiser on three planes whose noise deviations are `deviation`
// x noise (float-block units, sample / 32768).
void denoisePlanes(std::unique_ptr<GIMG<short>> (&planes)[3], double sigma, float deviation, PlaneNoise noise)
{
    const Settings st = settingsFor(sigma);
    const float planeStrength[4] = {noise.luma * deviation, noise.chroma1 * deviation * st.chromaFactor,
                                    noise.chroma2 * deviation * st.chromaFactor, 0.0f};
    const auto t0 = std::chrono::steady_clock::now();
    {
        CDenoise3DCT dn;
        for (auto& p : planes)
            if (dn.addLevel(p.get()) != 0)
                throw 4;
        dn.setup(true, st.layer, planeStrength, 0.0f, kGain, kLumaSmooth, st.chromaSmooth);
        dn.proc();
    }
    zvbench::reportMethodSeconds(zvbench::secondsSince(t0));
}

void allocPlanes(std::unique_ptr<GIMG<short>> (&planes)[3], int w, int h)
{
    for (auto& p : planes)
        p = std::make_unique<GIMG<short>>(w, h);
}

void run(const Image8& in, Image8& out, double sigma)
{
    const int w = in.width, h = in.height;
    std::unique_ptr<GIMG<short>> planes[3];
    allocPlanes(planes, w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = in.row(y);
        short* Y = planes[0]->row(y);
        short* Cb = planes[1]->row(y);
        short* Cr = planes[2]->row(y);
        for (int x = 0; x < w; ++x) {
            const float r = s[3 * x] * 128.0f, g = s[3 * x + 1] * 128.0f, b = s[3 * x + 2] * 128.0f;
            Y[x] = static_cast<short>(std::nearbyint((r + g + b) / 3.0f));
            Cb[x] = static_cast<short>(std::nearbyint((b - r) * 0.5f));
            Cr[x] = static_cast<short>(std::nearbyint((r - 2.0f * g + b) * 0.25f));
        }
    }

    denoisePlanes(planes, sigma, static_cast<float>(sigma * 128.0 / 32768.0), {0.577f, 0.707f, 0.612f});

    out = Image8(w, h, 3);
    for (int y = 0; y < h; ++y) {
        const short* Y = planes[0]->row(y);
        const short* Cb = planes[1]->row(y);
        const short* Cr = planes[2]->row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x) {
            const float g = Y[x] - Cr[x] * (4.0f / 3.0f);
            const float rb = Y[x] + Cr[x] * (2.0f / 3.0f);
            const float rgb[3] = {rb - Cb[x], g, rb + Cb[x]};
            for (int c = 0; c < 3; ++c)
                d[3 * x + c] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(rgb[c] / 128.0f), 0.0f, 255.0f));
        }
    }
}

// The library's own colour front end: noise-normalising tables for a noise
// of sigma at every intensity (clipping correction factor 2), then Y, U, V
// planes, and back through the inverse tables.
void runNoiseNormalized(const Image8& in, Image8& out, double sigma)
{
    const int w = in.width, h = in.height;
    const float level = static_cast<float>(sigma / 255.0);
    CNoiseNormalize table;
    const float deviation = table.setup(level, level, level, 2.0f);
    const CNoiseNormalize* tables[3] = {&table, &table, &table};
    std::unique_ptr<GIMG<short>> planes[3];
    allocPlanes(planes, w, h);
    GIMG<short>* const yuv[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    zvRGBToYUV(in.row(0), 3 * w, w, h, yuv, tables);
    // Deviations of Y = .299 R + .587 G + .114 B, U = .492 (B - Y) and
    // V = .877 (R - Y) for independent channel noise of deviation 1.
    denoisePlanes(planes, sigma, deviation, {0.668f, 0.543f, 0.808f});
    out = Image8(w, h, 3);
    zvYUVToRGB(yuv, out.row(0), 3 * w, w, h, tables);
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "dct3d",
    "block-matching 3-D DCT denoiser, colour order, 3-level Laplacian pyramid on Y, (B-R)/2, (R-2G+B)/4; plane "
    "strengths = plane noise deviations (chroma x 0.1), layer strengths tuned per sigma, gain 1, luma and chroma "
    "grid smoothing",
    run, nullptr});

}  // namespace

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "dct3d-yuv",
    "the dct3d settings on the library's noise-normalised Y, U, V planes (tables for a flat noise of sigma, "
    "clipping factor 2); plane strengths = normalised noise deviation x the planes' noise gains",
    runNoiseNormalized, nullptr});
